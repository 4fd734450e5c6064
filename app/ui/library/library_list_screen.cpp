#include "app/ui/library/library_list_screen.h"

#include "app/services/library_service.h"
#include "app/ui/kit/dialogs.h"
#include "app/ui/kit/guarded.h"
#include "app/ui/kit/icons.h"
#include "app/ui/kit/navigator.h"
#include "app/ui/kit/share_menu.h"
#include "app/ui/kit/snack_bar.h"
#include "app/ui/kit/theme.h"
#include "app/ui/library/delete_document_dialog.h"
#include "app/ui/library/document_viewer_screen.h"
#include "app/ui/library/elided_label.h"
#include "app/ui/library/library_texts.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace mirvanto {

namespace {

constexpr QSize kThumbSize{56, 72};
constexpr int kThumbRadius = 8;
constexpr int kDragStart = 8;
constexpr int kDeleteDistance = 120;
constexpr int kSnapBackMs = 200;

QString menuStyle()
{
    return QStringLiteral("QMenu { background: %1; border: 1px solid %2; padding: 4px; }"
                          "QMenu::item { padding: 8px 24px 8px 12px; color: %3; }"
                          "QMenu::item:selected { background: %4; }")
        .arg(ui::css(ui::color::surface), ui::css(ui::color::outline), ui::css(ui::color::text),
             ui::css(ui::withOpacity(ui::color::indigo, 0.3)));
}

// The row's thumbnail: the stored image cropped to fill the rounded area, or
// a document icon on the card colour.
QPixmap thumbnailPixmap(const QImage& image, qreal dpr)
{
    QPixmap out(kThumbSize * dpr);
    out.setDevicePixelRatio(dpr);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box(QPointF(0, 0), QSizeF(kThumbSize));
    QPainterPath clip;
    clip.addRoundedRect(box, kThumbRadius, kThumbRadius);
    p.setClipPath(clip);
    if (image.isNull()) {
        p.fillRect(box, ui::color::surface);
        ui::paintGlyph(p, box.adjusted(14, 22, -14, -22), ui::Glyph::description, ui::color::dimmed);
    } else {
        const QSizeF filled = QSizeF(image.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
        p.drawImage(QRectF(box.center().x() - filled.width() / 2, box.center().y() - filled.height() / 2, filled.width(),
                           filled.height()),
                    image);
    }
    p.setClipping(false);
    p.setPen(QPen(ui::color::outline, 1));
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), kThumbRadius, kThumbRadius);
    return out;
}

QLabel* chip(DocumentStatus status, QWidget* parent)
{
    const QColor colour = statusChipColor(status);
    auto* label = new QLabel(statusChipText(status), parent);
    label->setObjectName(QStringLiteral("statusChip"));
    label->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border: 1px solid %3; border-radius: 6px;"
                                        " padding: 1px 8px; font-size: 8pt; font-weight: bold; }")
                             .arg(ui::css(ui::withOpacity(colour, 0.16)), ui::css(colour), ui::css(ui::withOpacity(colour, 0.5))));
    label->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return label;
}

} // namespace

LibraryRow::LibraryRow(LibraryService& library, LibraryDocumentPtr document, QWidget* parent)
    : QWidget(parent)
    , m_document(std::move(document))
{
    setObjectName(QStringLiteral("library.row.") + m_document->id);
    setAccessibleName(m_document->title);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);

    m_face = new QWidget(this);
    m_face->setObjectName(QStringLiteral("libraryRowFace"));
    m_face->setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(m_face);
    row->setContentsMargins(12, 10, 8, 10);
    row->setSpacing(12);

    auto* thumb = new QLabel(m_face);
    thumb->setObjectName(objectName() + QStringLiteral(".thumbnail"));
    thumb->setFixedSize(kThumbSize);
    // Read as the library reads its files: a link at its name is not followed.
    const QImage stored = library.readThumbnail(*m_document);
    thumb->setPixmap(thumbnailPixmap(stored, devicePixelRatioF()));
    thumb->setProperty("placeholder", stored.isNull());
    row->addWidget(thumb);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    m_title = new ui::ElidedLabel(m_face);
    m_title->setObjectName(objectName() + QStringLiteral(".title"));
    m_title->setFullText(m_document->title);
    m_title->setStyleSheet(QStringLiteral("color: %1; font-size: 11pt; font-weight: bold;").arg(ui::css(ui::color::text)));
    texts->addWidget(m_title);
    auto* created = new QLabel(formatCreatedLine(m_document->createdAt), m_face);
    created->setObjectName(objectName() + QStringLiteral(".created"));
    created->setStyleSheet(QStringLiteral("color: %1; font-size: 9pt;").arg(ui::css(ui::color::dimmed)));
    texts->addWidget(created);
    auto* meta = new QHBoxLayout;
    meta->setSpacing(8);
    auto* pages = new QLabel(pageCountText(m_document->pageCount), m_face);
    pages->setObjectName(objectName() + QStringLiteral(".pages"));
    pages->setStyleSheet(QStringLiteral("color: %1; font-size: 9pt;").arg(ui::css(ui::color::dimmed)));
    meta->addWidget(pages);
    auto* status = chip(m_document->status, m_face);
    status->setObjectName(objectName() + QStringLiteral(".status"));
    meta->addWidget(status);
    meta->addStretch(1);
    texts->addLayout(meta);
    row->addLayout(texts, 1);

    auto* share = new QToolButton(m_face);
    share->setObjectName(objectName() + QStringLiteral(".share"));
    share->setToolTip(QStringLiteral("Share"));
    share->setAccessibleName(QStringLiteral("Share"));
    share->setIcon(ui::icon(ui::Glyph::iosShare, ui::color::text));
    share->setIconSize(QSize(22, 22));
    share->setAutoRaise(true);
    share->setFocusPolicy(Qt::TabFocus);
    share->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 8px; }"
                                        "QToolButton:hover { background: %1; border-radius: 8px; }")
                             .arg(ui::css(ui::withOpacity(ui::color::text, 0.08))));
    connect(share, &QToolButton::clicked, this, &LibraryRow::shareRequested);
    row->addWidget(share);

    for (auto* child : m_face->findChildren<QLabel*>()) {
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    m_snapBack.setDuration(kSnapBackMs);
    m_snapBack.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_snapBack, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { setOffset(v.toInt()); });
    setMinimumHeight(kThumbSize.height() + 20);
    m_face->setStyleSheet(QStringLiteral("QWidget#libraryRowFace { background: %1; border-radius: 12px; }")
                              .arg(ui::css(ui::color::surface)));
}

void LibraryRow::setOffset(int offset)
{
    m_offset = std::min(0, offset);
    m_face->move(m_offset, 0);
    update();
}

void LibraryRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_face->setGeometry(m_offset, 0, width(), height());
}

void LibraryRow::paintEvent(QPaintEvent*)
{
    if (m_offset >= 0) {
        return;
    }
    // The band uncovered by a drag to the left.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath band;
    band.addRoundedRect(QRectF(rect()), 12, 12);
    p.fillPath(band, ui::color::red);
    const QRectF iconBox(width() - 56, (height() - 28) / 2.0, 28, 28);
    ui::paintGlyph(p, iconBox, ui::Glyph::deleteForever, ui::color::text);
}

void LibraryRow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    m_snapBack.stop();
    m_pressAt = event->position().toPoint();
    m_pressed = true;
    m_dragging = false;
}

void LibraryRow::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressed) {
        return;
    }
    const int dx = event->position().toPoint().x() - m_pressAt.x();
    if (!m_dragging && dx < -kDragStart) {
        m_dragging = true;
    }
    if (m_dragging) {
        setOffset(dx);
    }
}

void LibraryRow::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_pressed || event->button() != Qt::LeftButton) {
        return;
    }
    m_pressed = false;
    if (!m_dragging) {
        if (rect().contains(event->position().toPoint())) {
            emit openRequested();
        }
        return;
    }
    m_dragging = false;
    const bool farEnough = -m_offset >= std::min(kDeleteDistance, width() / 3);
    // The row always slides back; a deletion removes it on the redraw.
    m_snapBack.setStartValue(m_offset);
    m_snapBack.setEndValue(0);
    m_snapBack.start();
    if (farEnough) {
        emit deleteRequested();
    }
}

void LibraryRow::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Delete:
        emit deleteRequested();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        emit openRequested();
        break;
    case Qt::Key_Down:
        focusNextChild();
        break;
    case Qt::Key_Up:
        focusPreviousChild();
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void LibraryRow::contextMenuEvent(QContextMenuEvent* event)
{
    // popup, not exec: no nested event loop. The menu deletes itself.
    auto* popup = new QMenu(this);
    popup->setStyleSheet(menuStyle());
    popup->setAttribute(Qt::WA_DeleteOnClose);
    auto* action = popup->addAction(ui::icon(ui::Glyph::deleteForever, ui::color::red), QStringLiteral("Delete"));
    action->setObjectName(QStringLiteral("library.row.delete"));
    connect(action, &QAction::triggered, this, &LibraryRow::deleteRequested);
    popup->popup(event->globalPos());
    event->accept();
}

void LibraryRow::focusInEvent(QFocusEvent* event)
{
    m_face->setStyleSheet(QStringLiteral("QWidget#libraryRowFace { background: %1; border: 1px solid %2; border-radius: 12px; }")
                              .arg(ui::css(ui::color::surface), ui::css(ui::color::indigo)));
    QWidget::focusInEvent(event);
}

void LibraryRow::focusOutEvent(QFocusEvent* event)
{
    m_face->setStyleSheet(QStringLiteral("QWidget#libraryRowFace { background: %1; border-radius: 12px; }")
                              .arg(ui::css(ui::color::surface)));
    QWidget::focusOutEvent(event);
}

LibraryListScreen::LibraryListScreen(LibraryService& library, ui::Navigator* navigator, QWidget* parent)
    : QWidget(parent)
    , m_library(library)
    , m_navigator(navigator)
{
    setObjectName(QStringLiteral("library"));
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("library.titleBar"));
    bar->setFixedHeight(56);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(20, 0, 12, 0);
    auto* title = new QLabel(QString::fromLatin1(kLibraryTitle), bar);
    title->setObjectName(QStringLiteral("library.title"));
    title->setStyleSheet(QStringLiteral("color: %1; font-size: 16pt; font-weight: bold;").arg(ui::css(ui::color::text)));
    barRow->addWidget(title, 1);
    m_menuButton = new QToolButton(bar);
    m_menuButton->setObjectName(QStringLiteral("library.menu"));
    m_menuButton->setToolTip(QStringLiteral("More"));
    m_menuButton->setAccessibleName(QStringLiteral("More"));
    m_menuButton->setIcon(ui::icon(ui::Glyph::moreVert, ui::color::text));
    m_menuButton->setIconSize(QSize(22, 22));
    m_menuButton->setAutoRaise(true);
    m_menuButton->setPopupMode(QToolButton::InstantPopup);
    m_menuButton->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 6px; }"
                                               "QToolButton::menu-indicator { image: none; }"
                                               "QToolButton:hover { background: %1; border-radius: 8px; }")
                                    .arg(ui::css(ui::withOpacity(ui::color::text, 0.08))));
    auto* menu = new QMenu(m_menuButton);
    menu->setObjectName(QStringLiteral("library.menu.popup"));
    menu->setStyleSheet(menuStyle());
    auto* clearAllAction = menu->addAction(QStringLiteral("Clear all"));
    clearAllAction->setObjectName(QStringLiteral("library.menu.clearAll"));
    connect(clearAllAction, &QAction::triggered, this, [this] { ui::launchGuarded(clearAll()); });
    m_menuButton->setMenu(menu);
    barRow->addWidget(m_menuButton);
    column->addWidget(bar);

    m_body = new QStackedWidget(this);
    auto* empty = new QWidget(m_body);
    empty->setObjectName(QStringLiteral("library.empty"));
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->addStretch(1);
    emptyColumn->addWidget(ui::iconLabel(ui::Glyph::folder, 64, ui::color::dimmed, empty), 0, Qt::AlignHCenter);
    auto* emptyTitle = new QLabel(QString::fromLatin1(kLibraryEmptyTitle), empty);
    emptyTitle->setAlignment(Qt::AlignHCenter);
    emptyTitle->setStyleSheet(QStringLiteral("color: %1; font-size: 14pt; font-weight: bold;").arg(ui::css(ui::color::text)));
    emptyColumn->addWidget(emptyTitle);
    auto* emptyHint = new QLabel(QString::fromLatin1(kLibraryEmptyHint), empty);
    emptyHint->setAlignment(Qt::AlignHCenter);
    emptyHint->setWordWrap(true);
    emptyHint->setStyleSheet(QStringLiteral("color: %1; font-size: 10pt;").arg(ui::css(ui::color::dimmed)));
    emptyColumn->addWidget(emptyHint);
    emptyColumn->addStretch(2);
    m_body->addWidget(empty);

    m_list = new QScrollArea(m_body);
    m_list->setObjectName(QStringLiteral("library.list"));
    m_list->setWidgetResizable(true);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* rows = new QWidget(m_list);
    m_rows = new QVBoxLayout(rows);
    m_rows->setContentsMargins(16, 4, 16, 16);
    m_rows->setSpacing(10);
    m_list->setWidget(rows);
    m_body->addWidget(m_list);
    column->addWidget(m_body, 1);

    redraw();
    ui::launchGuarded(ensureInitialized());
}

void LibraryListScreen::redraw()
{
    // A fresh snapshot each time: the entries are the service's own objects.
    const auto documents = m_library.documents();
    while (auto* item = m_rows->takeAt(0)) {
        if (auto* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    m_menuButton->setVisible(!documents.isEmpty());
    m_body->setCurrentIndex(documents.isEmpty() ? 0 : 1);
    for (const auto& document : documents) {
        auto* row = new LibraryRow(m_library, document, m_rows->parentWidget());
        connect(row, &LibraryRow::openRequested, this, [this, document] { openDocument(document); });
        connect(row, &LibraryRow::shareRequested, this, [this, document, row] {
            // The menu opens at the row's share button, where the user clicked.
            QPointer<QWidget> anchor = row->findChild<QToolButton*>(row->objectName() + QStringLiteral(".share"));
            ui::launchGuarded(shareDocument(document, anchor));
        });
        connect(row, &LibraryRow::deleteRequested, this, [this, document] { ui::launchGuarded(deleteDocument(document)); });
        m_rows->addWidget(row);
    }
    m_rows->addStretch(1);
}

void LibraryListScreen::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F5) {
        ui::launchGuarded(refresh());
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

QCoro::Task<void> LibraryListScreen::ensureInitialized()
{
    if (m_library.initialized()) {
        co_return;
    }
    QPointer<LibraryListScreen> self(this);
    auto initializing = m_library.init();
    co_await initializing;
    if (self) {
        redraw();
    }
}

QCoro::Task<void> LibraryListScreen::refresh()
{
    // Nothing is read again once the service is initialised.
    QPointer<LibraryListScreen> self(this);
    auto initializing = m_library.init();
    co_await initializing;
    if (self) {
        redraw();
    }
}

void LibraryListScreen::openDocument(const LibraryDocumentPtr& document)
{
    if (!m_navigator) {
        return;
    }
    QPointer<ui::Navigator> navigator = m_navigator;
    auto pageRef = std::make_shared<QPointer<QWidget>>();
    auto* viewer = new DocumentViewerScreen(m_library, document, [navigator, pageRef] {
        if (navigator && *pageRef && navigator->topPage() == *pageRef) {
            navigator->pop();
        }
    });
    *pageRef = viewer;
    // Renames, deletions and shares made in the viewer show when it closes.
    connect(viewer, &QObject::destroyed, this, [this] { redraw(); });
    m_navigator->push(viewer, document->title);
}

QCoro::Task<void> LibraryListScreen::shareDocument(LibraryDocumentPtr document, QPointer<QWidget> anchor)
{
    // The stored file as it is: the redacted version when there is one, else
    // the original, without a question (the viewer's Send asks).
    // Handed to other programs by name only when the library's own reading
    // finds it: a regular file, reached through no link.
    const QString path = m_library.existingFile(document->redactedFilePath.value_or(document->originalFilePath)).value_or(QString());
    if (path.isEmpty()) {
        ui::SnackBarOptions options;
        options.text = QString::fromLatin1(kFileNotFound);
        options.duration = std::chrono::milliseconds(kLibrarySnackMs);
        ui::SnackBarHost::of(this)->show(options);
        co_return;
    }
    QPointer<LibraryListScreen> self(this);
    LibraryService& library = m_library;
    const QString id = document->id;
    auto sharing = ui::shareFile(anchor ? anchor.data() : this, path);
    co_await sharing;
    auto marking = library.markShared(id);
    co_await marking;
    if (self) {
        redraw();
    }
}

QCoro::Task<void> LibraryListScreen::deleteDocument(LibraryDocumentPtr document)
{
    const ui::DialogSpec spec = deleteDocumentDialog(document->title);
    QPointer<LibraryListScreen> self(this);
    auto asking = ui::ask(this, spec);
    const std::optional<QString> answer = co_await asking;
    if (!self || answer != QStringLiteral("delete")) {
        co_return;
    }
    const QString id = document->id;
    auto deleting = m_library.deleteDocument(id);
    co_await deleting;
    if (self) {
        redraw();
    }
}

QCoro::Task<void> LibraryListScreen::clearAll()
{
    const int count = static_cast<int>(m_library.documents().size());
    if (count == 0) {
        co_return;
    }
    if (m_library.openDocumentId) {
        ui::SnackBarOptions options;
        options.text = QString::fromLatin1(kCloseScannerFirst);
        options.duration = std::chrono::milliseconds(kLibrarySnackMs);
        options.floating = true;
        options.clearOthers = true;
        ui::SnackBarHost::of(this)->show(options);
        co_return;
    }
    ui::DialogSpec spec;
    spec.id = QStringLiteral("deleteAll");
    spec.title = QString::fromLatin1(kDeleteAllTitle);
    spec.text = deleteAllText(count);
    spec.buttons.append(ui::DialogButton{QStringLiteral("cancel"), QStringLiteral("Cancel")});
    spec.buttons.append(
        ui::DialogButton{QStringLiteral("deleteAll"), QStringLiteral("Delete all"), ui::DialogButton::Role::destructive});
    spec.focusAnswer = QStringLiteral("cancel");
    QPointer<LibraryListScreen> self(this);
    auto asking = ui::ask(this, spec);
    const std::optional<QString> answer = co_await asking;
    if (!self || answer != QStringLiteral("deleteAll")) {
        co_return;
    }
    auto deleting = m_library.deleteAllDocuments();
    const int failures = co_await deleting;
    if (!self) {
        co_return;
    }
    redraw();
    if (failures > 0) {
        ui::SnackBarOptions options;
        options.text = failedDeletionsText(failures);
        options.duration = std::chrono::milliseconds(kLibrarySnackMs);
        options.floating = true;
        options.clearOthers = true;
        ui::SnackBarHost::of(this)->show(options);
    }
}

} // namespace mirvanto
