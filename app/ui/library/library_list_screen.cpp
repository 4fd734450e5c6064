/*
 * Shows the Library tab as a title bar with a More menu and a stacked body that is either an empty
 * state or a LibraryListView. redraw takes a fresh document list from the LibraryService each time
 * and hands it to the list model. It runs at construction, after initialisation, refresh, sharing,
 * deletion and clearing, and when an opened viewer is destroyed. The view only emits open, share
 * and delete requests. The screen acts on them: it pushes a DocumentViewerScreen on the navigator,
 * or runs a coroutine that guards `this` with a QPointer across each co_await and redraws only if
 * the screen still exists. After a deletion, landAfterDelete moves the keyboard, and failures
 * appear in floating snack bars lifted above the shell's tabs by floatingMargins.
 */
#include "app/ui/library/library_list_screen.h"

#include "app/library/library_service.h"
#include "app/ui/kit/accessibility.h"
#include "app/ui/kit/dialogs.h"
#include "app/ui/kit/guarded.h"
#include "app/ui/kit/icons.h"
#include "app/ui/kit/navigator.h"
#include "app/ui/kit/share_menu.h"
#include "app/ui/kit/snack_bar.h"
#include "app/ui/kit/theme.h"
#include "app/ui/library/delete_document_dialog.h"
#include "app/ui/library/document_viewer_screen.h"
#include "app/ui/library/library_list_view.h"
#include "app/ui/library/library_texts.h"
#include "app/utils/error_reasons.h"

#include <QAction>
#include <QDebug>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace mirvanto {

namespace {

// Style sheet for the title bar's pop-up menu, built from theme colours: a surface background, an
// outline border, text-coloured items and indigo at 30% opacity behind the selected item.
QString menuStyle()
{
    return QStringLiteral("QMenu { background: %1; border: 1px solid %2; padding: 4px; }"
                          "QMenu::item { padding: 8px 24px 8px 12px; color: %3; }"
                          "QMenu::item:selected { background: %4; }")
        .arg(ui::css(ui::color::surface), ui::css(ui::color::outline), ui::css(ui::color::text),
             ui::css(ui::withOpacity(ui::color::indigo, 0.3)));
}

} // namespace

// Builds every widget at once, then shows whatever the service holds now and starts
// initialisation. If the service was not yet initialised, the body is redrawn when that finishes,
// so a screen made early starts empty and fills in.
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
    title->setStyleSheet(
        QStringLiteral("color: %1; font-size: 16pt; font-weight: bold;").arg(ui::css(ui::color::text)));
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
    // Parented to the button, so it goes with it; with InstantPopup the click opens the menu
    // directly instead of pressing the button.
    auto* menu = new QMenu(m_menuButton);
    menu->setObjectName(QStringLiteral("library.menu.popup"));
    menu->setStyleSheet(menuStyle());
    auto* clearAllAction = menu->addAction(QStringLiteral("Clear all"));
    clearAllAction->setObjectName(QStringLiteral("library.menu.clearAll"));
    // Each trigger starts a new clearAll coroutine; clearAll itself ends early when the library is
    // empty or a document is open.
    connect(clearAllAction, &QAction::triggered, this, [this] { ui::launchGuarded(clearAll()); });
    m_menuButton->setMenu(menu);
    // Its accessible press opens the menu, as a click does (Qt's own would
    // press the button without opening an instant pop-up).
    ui::setAccessibleRole(m_menuButton, QAccessible::ButtonMenu);
    barRow->addWidget(m_menuButton);
    column->addWidget(bar);

    // Page 0 is the empty state and page 1 the list; redraw picks between them by index, so the
    // order of the two addWidget calls matters.
    m_body = new QStackedWidget(this);
    auto* empty = new QWidget(m_body);
    empty->setObjectName(QStringLiteral("library.empty"));
    // Where the keyboard lands when the last document was deleted.
    empty->setAccessibleName(QString::fromLatin1(kLibraryEmptyTitle));
    empty->setAccessibleDescription(QString::fromLatin1(kLibraryEmptyHint));
    // Tab focus only: a click on the empty area does not take the keyboard, but Tab and
    // landAfterDelete's explicit setFocus can put it there.
    empty->setFocusPolicy(Qt::TabFocus);
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->addStretch(1);
    emptyColumn->addWidget(ui::iconLabel(ui::Glyph::folder, 64, ui::color::dimmed, empty), 0, Qt::AlignHCenter);
    auto* emptyTitle = new QLabel(QString::fromLatin1(kLibraryEmptyTitle), empty);
    emptyTitle->setAlignment(Qt::AlignHCenter);
    emptyTitle->setStyleSheet(
        QStringLiteral("color: %1; font-size: 14pt; font-weight: bold;").arg(ui::css(ui::color::text)));
    emptyColumn->addWidget(emptyTitle);
    auto* emptyHint = new QLabel(QString::fromLatin1(kLibraryEmptyHint), empty);
    emptyHint->setAlignment(Qt::AlignHCenter);
    emptyHint->setWordWrap(true);
    emptyHint->setStyleSheet(QStringLiteral("color: %1; font-size: 10pt;").arg(ui::css(ui::color::dimmed)));
    emptyColumn->addWidget(emptyHint);
    emptyColumn->addStretch(2);
    m_body->addWidget(empty);

    m_list = new LibraryListView(m_library, m_body);
    m_list->setObjectName(QStringLiteral("library.list"));
    m_list->setAccessibleName(QStringLiteral("Documents"));
    // The view only reports requests; opening pushes a viewer, while sharing and deleting run as
    // coroutines that can outlive the signal that started them.
    connect(m_list, &LibraryListView::openRequested, this,
            [this](const LibraryDocumentPtr& document) { openDocument(document); });
    connect(m_list, &LibraryListView::shareRequested, this, [this](const LibraryDocumentPtr& document, QRect anchor) {
        ui::launchGuarded(shareDocument(document, anchor));
    });
    connect(m_list, &LibraryListView::deleteRequested, this,
            [this](const LibraryDocumentPtr& document) { ui::launchGuarded(deleteDocument(document)); });
    m_body->addWidget(m_list);
    column->addWidget(m_body, 1);

    // Shows the current snapshot at once; ensureInitialized redraws a second time only if the
    // service still had to initialise.
    redraw();
    ui::launchGuarded(ensureInitialized());
}

// Can run any number of times. setDocuments keeps the model's rows and only repaints them when the
// list holds the same entries in the same order, and resets otherwise. With no documents the More
// menu is hidden, so Clear all is never offered with nothing to clear.
void LibraryListScreen::redraw()
{
    // A fresh snapshot each time: the entries are the service's own objects.
    const auto documents = m_library.documents();
    m_menuButton->setVisible(!documents.isEmpty());
    m_body->setCurrentIndex(documents.isEmpty() ? 0 : 1);
    m_list->listModel()->setDocuments(documents);
}

// Floating snack bars are measured from the window's bottom, so the space between this screen's
// bottom edge and the window's is added. Example: window 800 high, screen bottom mapped to y=744
// gives 56 more pixels of bottom margin. std::max keeps the extra at 0 if the screen reaches past
// the window, and a missing window adds nothing.
ui::SnackBarMargins LibraryListScreen::floatingMargins() const
{
    // Above the shell's tabs, which lie below this screen: the host measures
    // from the window's bottom, and a bar there covered the tabs' labels.
    const QWidget* w = window();
    const int belowScreen = w ? std::max(0, w->height() - mapTo(w, QPoint(0, height())).y()) : 0;
    ui::SnackBarMargins margins;
    margins.bottom += belowScreen;
    return margins;
}

// Both callers run redraw first, so rowCount is the new count and the body already shows the empty
// page when it is 0. Example: the last of 6 rows (row 5) is deleted, 5 remain, and clamp(5, 0, 4)
// selects row 4, the one above. An unknown former row (-1) clamps to row 0.
void LibraryListScreen::landAfterDelete(int formerRow)
{
    const int rows = m_list->listModel()->rowCount();
    if (rows == 0) {
        m_body->currentWidget()->setFocus(Qt::OtherFocusReason);
        return;
    }
    m_list->setCurrentIndex(m_list->listModel()->index(std::clamp(formerRow, 0, rows - 1)));
    m_list->setFocus(Qt::OtherFocusReason);
}

void LibraryListScreen::keyPressEvent(QKeyEvent* event)
{
    // F5 re-runs the service's init and redraws; every other key goes to QWidget, which passes it
    // on to the parent.
    if (event->key() == Qt::Key_F5) {
        ui::launchGuarded(refresh());
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Returns without waiting when the service is already initialised, since the constructor's redraw
// has already shown the documents. The QPointer turns null if the screen is destroyed while init
// runs, and redraw is then skipped because its widgets are gone.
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

// Unlike ensureInitialized, it awaits init even when the service is already initialised, then
// redraws from the service's current list.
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

// Without a navigator, rows do nothing. The viewer's close callback pops only while that viewer is
// still the navigator's top page. Navigator and viewer are held by QPointer, so a call after
// either is gone does nothing. pageRef is shared and filled after construction because the
// callback has to exist before the viewer does.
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
    const QString id = document->id;
    // Taken now, before anything changes in the viewer, so that if the document is gone when the
    // viewer closes, the keyboard lands where its row was.
    const int row = m_list->listModel()->rowOf(id);
    // redraw runs first so that rowOf answers from the new list, where -1 means the document was
    // deleted in the viewer. With `this` as context, the slot is dropped if the screen goes before
    // the viewer.
    connect(viewer, &QObject::destroyed, this, [this, id, row] {
        redraw();
        if (m_list->listModel()->rowOf(id) < 0)
            landAfterDelete(row);
    });
    m_navigator->push(viewer, document->title);
}

QCoro::Task<void> LibraryListScreen::shareDocument(LibraryDocumentPtr document, QRect anchor)
{
    // The stored file as it is: the redacted version when there is one, else
    // the original, without a question (the viewer's Send asks).
    // Handed to other programs by name only when the library's own reading
    // finds it: a regular file, reached through no link.
    const QString path =
        m_library.existingFile(document->redactedFilePath.value_or(document->originalFilePath)).value_or(QString());
    // existingFile's empty optional becomes an empty path, which only shows the not-found snack
    // bar: nothing is shared or marked.
    if (path.isEmpty()) {
        ui::SnackBarOptions options;
        options.text = QString::fromLatin1(kFileNotFound);
        options.duration = std::chrono::milliseconds(kLibrarySnackMs);
        ui::SnackBarHost::of(this)->show(options);
        co_return;
    }
    // The service reference and the id are copied into locals, so the steps after each co_await
    // read no members of a screen that may be gone. markShared still runs if the screen was
    // destroyed; only redraw is skipped.
    QPointer<LibraryListScreen> self(this);
    LibraryService& library = m_library;
    const QString id = document->id;
    // The menu opens at the row's share button, where the user clicked.
    auto sharing = ui::shareFile(m_list->viewport(), path, anchor);
    co_await sharing;
    // Runs once shareFile's task completes; its result is not looked at.
    auto marking = library.markShared(id);
    co_await marking;
    if (self) {
        redraw();
    }
}

QCoro::Task<void> LibraryListScreen::deleteDocument(LibraryDocumentPtr document)
{
    // Refuses while this very document is open (openDocumentId), with a floating bar that clears
    // any others. Otherwise the delete dialog asks, and only the answer "delete" goes on; any
    // other answer, or none, ends here.
    if (m_library.openDocumentId == document->id) {
        ui::SnackBarOptions options;
        options.text = QString::fromLatin1(kCloseScannerBeforeDelete);
        options.duration = std::chrono::milliseconds(kLibrarySnackMs);
        options.floating = true;
        options.margins = floatingMargins();
        options.clearOthers = true;
        ui::SnackBarHost::of(this)->show(options);
        co_return;
    }
    const ui::DialogSpec spec = deleteDocumentDialog(document->title);
    QPointer<LibraryListScreen> self(this);
    auto asking = ui::ask(this, spec);
    const std::optional<QString> answer = co_await asking;
    if (!self || answer != QStringLiteral("delete")) {
        co_return;
    }
    const QString id = document->id;
    // Read before deleting, because afterwards rowOf would give -1 for this id.
    const int formerRow = m_list->listModel()->rowOf(id);
    LibraryService& library = m_library;
    QString failure;
    // The exception is caught so that the screen still redraws and reports it. failure stays a
    // null QString on success, and the checks below use that to tell the two outcomes apart.
    try {
        auto deleting = library.deleteDocument(id);
        co_await deleting;
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
        qDebug().noquote() << QStringLiteral("Library: delete failed: ") + failure;
    }
    if (!self) {
        co_return;
    }
    redraw();
    // The keyboard moves only on success; after a failure the row may still be listed.
    if (failure.isNull())
        landAfterDelete(formerRow);
    if (!failure.isNull()) {
        // Tells the message whether the document is still in the service's fresh list after the
        // failed deletion; the model is not consulted.
        bool stays = false;
        for (const LibraryDocumentPtr& d : library.documents()) {
            stays = stays || d->id == id;
        }
        ui::SnackBarOptions options;
        options.text = deleteFailedText(stays, failure);
        options.duration = std::chrono::milliseconds(kLibrarySnackMs);
        options.floating = true;
        options.margins = floatingMargins();
        options.clearOthers = true;
        ui::SnackBarHost::of(this)->show(options);
    }
}

QCoro::Task<void> LibraryListScreen::clearAll()
{
    // Nothing to clear with zero documents. Unlike the single delete, which blocks only the open
    // document, any open document (openDocumentId set) blocks clearing. The dialog's focusAnswer
    // is Cancel, the non-destructive choice.
    const int count = static_cast<int>(m_library.documents().size());
    if (count == 0) {
        co_return;
    }
    if (m_library.openDocumentId) {
        ui::SnackBarOptions options;
        options.text = QString::fromLatin1(kCloseScannerFirst);
        options.duration = std::chrono::milliseconds(kLibrarySnackMs);
        options.floating = true;
        options.margins = floatingMargins();
        options.clearOthers = true;
        ui::SnackBarHost::of(this)->show(options);
        co_return;
    }
    ui::DialogSpec spec;
    spec.id = QStringLiteral("deleteAll");
    spec.title = QString::fromLatin1(kDeleteAllTitle);
    spec.text = deleteAllText(count);
    spec.buttons.append(ui::DialogButton{QStringLiteral("cancel"), QStringLiteral("Cancel")});
    spec.buttons.append(ui::DialogButton{QStringLiteral("deleteAll"), QStringLiteral("Delete all"),
                                         ui::DialogButton::Role::destructive});
    spec.focusAnswer = QStringLiteral("cancel");
    QPointer<LibraryListScreen> self(this);
    auto asking = ui::ask(this, spec);
    const std::optional<QString> answer = co_await asking;
    if (!self || answer != QStringLiteral("deleteAll")) {
        co_return;
    }
    LibraryService& library = m_library;
    int failures = 0;
    QString failure;
    try {
        auto deleting = library.deleteAllDocuments();
        // The task yields a count of documents that could not be deleted. An exception instead
        // sets failure and leaves the count at 0.
        failures = co_await deleting;
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
        qDebug().noquote() << QStringLiteral("Library: clearing failed: ") + failure;
    }
    if (!self) {
        co_return;
    }
    redraw();
    // A thrown error takes precedence in the message: reasonInErrorText pulls the reason from its
    // text, and withReason combines it with the general failure message. Otherwise the count is
    // reported by failedDeletionsText.
    if (failures > 0 || !failure.isNull()) {
        ui::SnackBarOptions options;
        options.text = failure.isNull()
            ? failedDeletionsText(failures)
            : withReason(QString::fromLatin1(kDeleteAllFailedMessage), reasonInErrorText(failure));
        options.duration = std::chrono::milliseconds(kLibrarySnackMs);
        options.floating = true;
        options.margins = floatingMargins();
        options.clearOthers = true;
        ui::SnackBarHost::of(this)->show(options);
    }
}

} // namespace mirvanto
