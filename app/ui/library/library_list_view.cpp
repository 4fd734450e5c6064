/*
 * LibraryListView is a QListView over LibraryListModel whose rows are painted by
 * LibraryRowDelegate as fixed-height cards. cardIn, thumbIn and shareIn supply the geometry for
 * painting, hit testing, tooltips and accessibility alike, so all of them agree on where things
 * are. A left press records the row. A release without a drag opens that row, or shares it when
 * over the share button. A leftward drag past kDragStart slides the card over a red delete band,
 * and releasing far enough requests deletion, while a QVariantAnimation slides the card back.
 * Because rows are only painted, assistive technology sees custom interfaces (list, then one row
 * per document id, then that row's share button), installed through a factory once per process.
 * Thumbnails come from LibraryThumbnails keyed by id and updatedAt. The view emits openRequested,
 * shareRequested and deleteRequested and acts on none of them itself.
 */
#include "app/ui/library/library_list_view.h"

#include "app/library/library_service.h"
#include "app/ui/kit/icons.h"
#include "app/ui/kit/theme.h"
#include "app/ui/library/library_texts.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolTip>

#include <algorithm>
#include <mutex>

namespace mirvanto {

namespace {

// Thumbnail box in logical pixels; the thumbnail cache is given this size together with the view's
// device pixel ratio.
constexpr QSize kThumbSize{56, 72};
constexpr int kThumbRadius = 8;
constexpr int kCardRadius = 12;
// The card inside its row: 16 at the sides, a gap of 10 between cards.
constexpr int kSideMargin = 16;
constexpr int kGap = 10;
constexpr int kCardHeight = 92;
// 92 + 10 = 102 pixels per row; cardIn puts half the gap (5) above the card and leaves the other
// half below it.
constexpr int kRowHeight = kCardHeight + kGap;
constexpr int kPadLeft = 12;
constexpr int kPadRight = 8;
constexpr int kShareButton = 38;
constexpr int kShareIcon = 22;
// A press must move more than 8 pixels to the left before it becomes a drag; smaller moves still
// end as a click.
constexpr int kDragStart = 8;
// A drag deletes when the card slid at least 120 pixels or a third of the row's width, whichever
// is smaller: on a 300-pixel row, 100 is enough.
constexpr int kDeleteDistance = 120;
// Duration of the slide back to rest, used with an OutCubic easing.
constexpr int kSnapBackMs = 200;
constexpr auto kShareText = "Share";
constexpr auto kDeleteText = "Delete";

QString menuStyle()
{
    return QStringLiteral("QMenu { background: %1; border: 1px solid %2; padding: 4px; }"
                          "QMenu::item { padding: 8px 24px 8px 12px; color: %3; }"
                          "QMenu::item:selected { background: %4; }")
        .arg(ui::css(ui::color::surface), ui::css(ui::color::outline), ui::css(ui::color::text),
             ui::css(ui::withOpacity(ui::color::indigo, 0.3)));
}

// Example: a 400x102 row at y=204 gives a card at x=16, y=209, 368 wide and 92 high.
QRect cardIn(const QRect& row)
{
    return QRect(row.left() + kSideMargin, row.top() + kGap / 2, row.width() - 2 * kSideMargin, kCardHeight);
}

// Centred vertically: (92 - 72) / 2 = 10 below the card's top, 12 in from its left.
QRect thumbIn(const QRect& card)
{
    return QRect(card.left() + kPadLeft, card.top() + (card.height() - kThumbSize.height()) / 2, kThumbSize.width(),
                 kThumbSize.height());
}

// QRect::right() is left + width - 1, hence the +1, which makes the 38-pixel button end 8 pixels
// inside the card's right edge. For the card above (right 383), the button's left is 383 - 8 - 38
// + 1 = 338.
QRect shareIn(const QRect& card)
{
    return QRect(card.right() - kPadRight - kShareButton + 1, card.top() + (card.height() - kShareButton) / 2,
                 kShareButton, kShareButton);
}

// A copy of the base font with the given point size and weight, so the three text styles follow
// the option's font family.
QFont sized(const QFont& base, double points, bool bold)
{
    QFont f = base;
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

// Name, then what the row's other texts say, for screen readers.
QString rowDescription(const LibraryDocument& d)
{
    return formatCreatedLine(d.createdAt) + QStringLiteral(", ") + pageCountText(d.pageCount) + QStringLiteral(", ")
        + statusChipText(d.status);
}

} // namespace

// ---------------------------------------------------------------- model

LibraryListModel::LibraryListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

// std::equal compares the shared pointers, not the documents. The same objects in the same order
// keep the rows and the current index and only repaint every row, so edits made to those objects
// show. Any other list resets the model, which drops the current index, and rebuilds the id-to-row
// map. With duplicate ids the later row wins, because insert overwrites.
void LibraryListModel::setDocuments(QList<LibraryDocumentPtr> documents)
{
    const bool sameRows = documents.size() == m_documents.size()
        && std::equal(documents.cbegin(), documents.cend(), m_documents.cbegin());
    if (sameRows) {
        if (!m_documents.isEmpty())
            emit dataChanged(index(0), index(int(m_documents.size()) - 1));
        return;
    }
    beginResetModel();
    m_documents = std::move(documents);
    m_rows.clear();
    m_rows.reserve(m_documents.size());
    for (int i = 0; i < m_documents.size(); ++i)
        m_rows.insert(m_documents.at(i)->id, i);
    endResetModel();
}

int LibraryListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: a valid parent has no children.
    return parent.isValid() ? 0 : int(m_documents.size());
}

// The title serves as display text, tooltip and accessible name; the custom roles return the same
// texts the delegate paints.
QVariant LibraryListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_documents.size())
        return {};
    const LibraryDocument& d = *m_documents.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
    case Qt::AccessibleTextRole:
        return d.title;
    case Qt::AccessibleDescriptionRole:
        return rowDescription(d);
    case CreatedRole:
        return formatCreatedLine(d.createdAt);
    case PagesRole:
        return pageCountText(d.pageCount);
    case StatusRole:
        return statusChipText(d.status);
    default:
        return {};
    }
}

// Out of range, including -1, gives nullptr, which every caller here treats as "no such row".
LibraryDocumentPtr LibraryListModel::document(int row) const
{
    return row >= 0 && row < m_documents.size() ? m_documents.at(row) : nullptr;
}

// -1 for an id not in the current list.
int LibraryListModel::rowOf(const QString& id) const { return m_rows.value(id, -1); }

// ---------------------------------------------------------------- painting

class LibraryRowDelegate final : public QStyledItemDelegate {
public:
    // Parented to the view. It reads the view's model, hovered share row and thumbnail cache
    // directly, so its painting follows the view's state.
    explicit LibraryRowDelegate(LibraryListView* view)
        : QStyledItemDelegate(view)
        , m_view(view)
    {
    }

    // Full width at a fixed height, matching setUniformItemSizes.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        return QSize(option.rect.width(), kRowHeight);
    }

    // The row's tip is its title; over its share button the tip says what
    // the button does.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override
    {
        // Over the share button, the tip reads "Share" and is tied to the button's rect, so Qt
        // hides it when the pointer leaves that rect. Anywhere else, the base class shows the
        // ToolTipRole, which is the title.
        if (event->type() == QEvent::ToolTip && index.isValid()) {
            const QRect share = m_view->shareButtonRect(index.row());
            if (share.contains(event->pos())) {
                QToolTip::showText(event->globalPos(), QString::fromLatin1(kShareText), view->viewport(), share);
                return true;
            }
        }
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }

    // Paints in order: the delete band of a dragged row, the card face with an optional focus
    // ring, the thumbnail, the share button, then the text block. save and restore undo the
    // translation and pens for the next row.
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const LibraryDocumentPtr document = m_view->m_model->document(index.row());
        if (!document)
            return;
        const LibraryDocument& d = *document;
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->setRenderHint(QPainter::SmoothPixmapTransform);
        const QRect card = cardIn(option.rect);
        // Only the dragged row has an offset, and it is never positive because setDragOffset
        // clamps it. The band and its icon are drawn at the card's resting place before the
        // translation, so the face slides left and uncovers the band's right end, where the icon
        // sits.
        const int offset = m_view->dragOffset(index.row());
        if (offset < 0) {
            // The band uncovered by a drag to the left.
            QPainterPath band;
            band.addRoundedRect(QRectF(card), kCardRadius, kCardRadius);
            p->fillPath(band, ui::color::red);
            const QRectF iconBox(card.right() - 56, card.top() + (card.height() - 28) / 2.0, 28, 28);
            ui::paintGlyph(*p, iconBox, ui::Glyph::deleteForever, ui::color::text);
            p->translate(offset, 0);
        }
        // The ring shows only on the current row and only while the view itself holds the
        // keyboard.
        const bool focused = option.state.testFlag(QStyle::State_HasFocus) && m_view->hasFocus();
        QPainterPath face;
        // Inset by half a pixel so the 1-pixel ring lies on pixel centres instead of blurring
        // across two.
        face.addRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), kCardRadius, kCardRadius);
        p->fillPath(face, ui::color::surface);
        if (focused) {
            p->setPen(QPen(ui::color::indigo, 1));
            p->drawPath(face);
        }
        paintThumbnail(p, thumbIn(card), d);
        const QRect share = shareIn(card);
        paintShare(p, share, index.row() == m_view->m_hoverShareRow);

        // The texts, as one block centred in the card.
        const QFont base = option.font;
        const QFont titleFont = sized(base, 11, true);
        const QFont lineFont = sized(base, 9, false);
        const QFont chipFont = sized(base, 8, true);
        const QFontMetrics titleMetrics(titleFont);
        const QFontMetrics lineMetrics(lineFont);
        const QFontMetrics chipMetrics(chipFont);
        // The text column runs from 12 pixels after the thumbnail to 12 before the share button;
        // on very narrow rows its width clamps to 0.
        const int left = thumbIn(card).right() + 1 + 12;
        const int right = share.left() - 12;
        const int width = std::max(0, right - left);
        const int chipHeight = chipMetrics.height() + 4;
        // Title, 3 pixels, created line, 3 pixels, then the taller of the chip and the page line;
        // the block is centred in the card.
        const int blockHeight =
            titleMetrics.height() + 3 + lineMetrics.height() + 3 + std::max(chipHeight, lineMetrics.height());
        int y = card.top() + (card.height() - blockHeight) / 2;

        p->setFont(titleFont);
        p->setPen(ui::color::text);
        p->drawText(QRect(left, y, width, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                    titleMetrics.elidedText(d.title, Qt::ElideRight, width));
        y += titleMetrics.height() + 3;
        p->setFont(lineFont);
        p->setPen(ui::color::dimmed);
        p->drawText(QRect(left, y, width, lineMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                    lineMetrics.elidedText(formatCreatedLine(d.createdAt), Qt::ElideRight, width));
        y += lineMetrics.height() + 3;
        const int metaHeight = std::max(chipHeight, lineMetrics.height());
        const QString pages = pageCountText(d.pageCount);
        const int pagesWidth = lineMetrics.horizontalAdvance(pages);
        p->drawText(QRect(left, y, pagesWidth, metaHeight), Qt::AlignLeft | Qt::AlignVCenter, pages);

        const QColor colour = statusChipColor(d.status);
        const QString chip = statusChipText(d.status);
        // The chip sits 8 pixels after the page count and is 16 pixels wider than its text for
        // padding; the half-pixel offsets keep its 1-pixel border crisp.
        const QRectF chipBox(left + pagesWidth + 8 + 0.5, y + (metaHeight - chipHeight) / 2.0 + 0.5,
                             chipMetrics.horizontalAdvance(chip) + 16, chipHeight - 1);
        // The chip is left out entirely when it would run past the text column, instead of being
        // clipped.
        if (chipBox.right() <= right) {
            p->setPen(QPen(ui::withOpacity(colour, 0.5), 1));
            p->setBrush(ui::withOpacity(colour, 0.16));
            p->drawRoundedRect(chipBox, 6, 6);
            p->setFont(chipFont);
            p->setPen(colour);
            p->drawText(chipBox, Qt::AlignCenter, chip);
        }
        p->restore();
    }

private:
    // lookup fills image only in the image state. The placeholder state shows a document glyph;
    // any other state leaves the plain background. The outline is drawn after restore, outside the
    // rounded clip, so that all of it shows.
    void paintThumbnail(QPainter* p, const QRect& box, const LibraryDocument& d) const
    {
        QImage image;
        const LibraryThumbnails::State state =
            m_view->m_thumbnails.lookup(m_view->thumbnailKey(d), m_view->thumbnailRoot(), d.thumbnailPath, &image);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(box), kThumbRadius, kThumbRadius);
        p->save();
        p->setClipPath(clip);
        if (state == LibraryThumbnails::State::image) {
            p->drawImage(QRectF(box), image);
        } else {
            p->fillRect(box, ui::color::background);
            // While it is read, the area stays plain: the icon would flash.
            if (state == LibraryThumbnails::State::placeholder)
                ui::paintGlyph(*p, QRectF(box).adjusted(14, 22, -14, -22), ui::Glyph::description, ui::color::dimmed);
        }
        p->restore();
        p->setPen(QPen(ui::color::outline, 1));
        p->setBrush(Qt::NoBrush);
        p->drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), kThumbRadius, kThumbRadius);
    }

    // The hover tint is a rounded square behind the icon; the 22-pixel icon is centred in the
    // 38-pixel button.
    void paintShare(QPainter* p, const QRect& box, bool hovered) const
    {
        if (hovered) {
            p->setPen(Qt::NoPen);
            p->setBrush(ui::withOpacity(ui::color::text, 0.08));
            p->drawRoundedRect(QRectF(box), 8, 8);
        }
        const QRect icon(box.left() + (box.width() - kShareIcon) / 2, box.top() + (box.height() - kShareIcon) / 2,
                         kShareIcon, kShareIcon);
        ui::paintGlyph(*p, QRectF(icon), ui::Glyph::iosShare, ui::color::text);
    }

    LibraryListView* m_view;
};

// ---------------------------------------------------------------- accessibility

namespace {

// A row's share button for assistive technology: a button named "Share"
// whose press shares the row's document.
class ShareAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    // Knows its document by id and its parent row by that row's registered accessible id; the
    // QPointer makes row() return -1 once the view is gone.
    ShareAccessible(LibraryListView* view, QString id, QAccessible::Id row)
        : m_view(view)
        , m_id(std::move(id))
        , m_row(row)
    {
    }

    // Looked up on every call, so the button follows its document when rows move.
    int row() const { return m_view ? m_view->listModel()->rowOf(m_id) : -1; }
    bool isValid() const override { return row() >= 0; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::accessibleInterface(m_row); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name || t == QAccessible::Description ? QString::fromLatin1(kShareText) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        const int r = row();
        if (r < 0)
            return {};
        const QRect local = m_view->shareButtonRect(r);
        return QRect(m_view->viewport()->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    // Never focusable; reported invisible when its button lies outside the visible viewport or the
    // view is gone.
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.focusable = false;
        s.invisible = !m_view || !m_view->viewport()->rect().intersects(m_view->shareButtonRect(row()));
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType t) override
    {
        return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    // Press shares only while the document is still listed; shareRow scrolls to the row and emits
    // the request with the button's rect.
    void doAction(const QString& action) override
    {
        if (action == pressAction() && isValid())
            m_view->shareRow(row());
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<LibraryListView> m_view;
    QString m_id;
    QAccessible::Id m_row;
};

// One row: a list item named by the document's title, described by its
// other texts; pressing it opens the document. Its one child is the share
// button. Rows are known by the document's id, so an interface stays with
// its document when the rows move.
class RowAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    // Holds only the document's id; the share child is created on first request and owned by this
    // interface.
    RowAccessible(LibraryListView* view, QString id)
        : m_view(view)
        , m_id(std::move(id))
    {
    }
    // Removes the share interface it registered, so it does not outlive its row.
    ~RowAccessible() override
    {
        if (m_share)
            QAccessible::deleteAccessibleInterface(m_share);
    }

    int row() const { return m_view ? m_view->listModel()->rowOf(m_id) : -1; }
    bool isValid() const override { return row() >= 0; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override
    {
        return m_view ? QAccessible::queryAccessibleInterface(m_view.data()) : nullptr;
    }
    // Created lazily on the first request for child 0 and registered once; m_share is mutable so
    // that this const call can remember it. The row's own unique id becomes the child's link to
    // its parent.
    QAccessibleInterface* child(int index) const override
    {
        if (index != 0 || !isValid())
            return nullptr;
        if (!m_share)
            m_share = QAccessible::registerAccessibleInterface(
                new ShareAccessible(m_view.data(), m_id, QAccessible::uniqueId(const_cast<RowAccessible*>(this))));
        return QAccessible::accessibleInterface(m_share);
    }
    // One child while the document is listed, none once it is gone.
    int childCount() const override { return isValid() ? 1 : 0; }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return m_share && child == QAccessible::accessibleInterface(m_share) ? 0 : -1;
    }
    // x and y are screen coordinates, the same space as the share interface's rect().
    QAccessibleInterface* childAt(int x, int y) const override
    {
        QAccessibleInterface* share = child(0);
        return share && share->rect().contains(x, y) ? share : nullptr;
    }
    QString text(QAccessible::Text t) const override
    {
        const LibraryDocumentPtr d = m_view ? m_view->listModel()->document(row()) : nullptr;
        if (!d)
            return {};
        if (t == QAccessible::Name)
            return d->title;
        if (t == QAccessible::Description)
            return rowDescription(*d);
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        const int r = row();
        if (r < 0)
            return {};
        const QRect local = m_view->rowRect(r);
        return QRect(m_view->viewport()->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    // With NoSelection, the current row stands for the selection; it counts as focused only while
    // the view holds the keyboard. Rows scrolled out of the viewport report invisible and
    // offscreen.
    QAccessible::State state() const override
    {
        QAccessible::State s;
        const int r = row();
        if (r < 0)
            return s;
        s.focusable = true;
        s.selectable = true;
        const bool current = m_view->currentIndex().row() == r;
        s.focused = current && m_view->hasFocus();
        s.selected = current;
        s.invisible = !m_view->viewport()->rect().intersects(m_view->rowRect(r));
        s.offscreen = s.invisible;
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType t) override
    {
        return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    // Press opens and "Delete" deletes; the key bindings name the Return and Delete keys that
    // keyPressEvent handles.
    QStringList actionNames() const override { return {pressAction(), QString::fromLatin1(kDeleteText)}; }
    void doAction(const QString& action) override
    {
        const int r = row();
        if (r < 0)
            return;
        if (action == pressAction())
            m_view->openRow(r);
        else if (action == QLatin1String(kDeleteText))
            m_view->deleteRow(r);
    }
    QStringList keyBindingsForAction(const QString& action) const override
    {
        if (action == pressAction())
            return {QStringLiteral("Return")};
        if (action == QLatin1String(kDeleteText))
            return {QStringLiteral("Delete")};
        return {};
    }

private:
    QPointer<LibraryListView> m_view;
    QString m_id;
    mutable QAccessible::Id m_share = 0;
};

// The list: one child per row, in the list's order.
class ListAccessible final : public QAccessibleWidget {
public:
    // Reports the view as a list whose children are rows built on demand by document id.
    explicit ListAccessible(LibraryListView* view)
        : QAccessibleWidget(view, QAccessible::List)
    {
    }
    // Removes every row interface it registered, which in turn removes their share children.
    ~ListAccessible() override
    {
        for (const QAccessible::Id id : std::as_const(m_rows))
            QAccessible::deleteAccessibleInterface(id);
    }

    LibraryListView* view() const { return static_cast<LibraryListView*>(widget()); }

    int childCount() const override { return view()->listModel()->rowCount(); }
    // Keeps one interface per document id, so assistive technology sees the same object for a
    // document across redraws and reorders. If the stored id no longer resolves to an interface, a
    // new one is registered in its place.
    QAccessibleInterface* child(int index) const override
    {
        const LibraryDocumentPtr d = view()->listModel()->document(index);
        if (!d)
            return nullptr;
        const QAccessible::Id known = m_rows.value(d->id);
        if (known)
            if (QAccessibleInterface* row = QAccessible::accessibleInterface(known))
                return row;
        const QAccessible::Id id = QAccessible::registerAccessibleInterface(new RowAccessible(view(), d->id));
        m_rows.insert(d->id, id);
        return QAccessible::accessibleInterface(id);
    }
    // Searches the registered rows and answers with the current row of that document, or -1 when
    // it is no longer listed.
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (!child)
            return -1;
        for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it)
            if (QAccessible::accessibleInterface(it.value()) == child)
                return view()->listModel()->rowOf(it.key());
        return -1;
    }
    // Global coordinates are mapped into the viewport before indexAt.
    QAccessibleInterface* childAt(int x, int y) const override
    {
        const QPoint local = view()->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex index = view()->indexAt(local);
        return index.isValid() ? child(index.row()) : nullptr;
    }
    // The view's accessible name, or the Library title when none is set.
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) {
            const QString name = view()->accessibleName();
            return name.isEmpty() ? QString::fromLatin1(kLibraryTitle) : name;
        }
        return QAccessibleWidget::text(t);
    }

private:
    mutable QHash<QString, QAccessible::Id> m_rows;
};

// Only LibraryListView objects get the custom interface; returning nullptr leaves all other
// objects to Qt's other factories.
QAccessibleInterface* libraryListAccessible(const QString&, QObject* object)
{
    if (auto* view = qobject_cast<LibraryListView*>(object))
        return new ListAccessible(view);
    return nullptr;
}

} // namespace

// ---------------------------------------------------------------- view

LibraryListView::LibraryListView(LibraryService& library, QWidget* parent)
    : QListView(parent)
    , m_library(library)
    , m_model(new LibraryListModel(this))
    , m_thumbnails(kThumbSize, devicePixelRatioF())
{
    // Installed once per process however many views are made; the factory then stays installed.
    static std::once_flag factoryInstalled;
    std::call_once(factoryInstalled, [] { QAccessible::installFactory(libraryListAccessible); });

    setModel(m_model);
    // Parented to the view, so it is deleted with it.
    setItemDelegate(new LibraryRowDelegate(this));
    // Every row has the same height: the view lays out thousands of rows
    // without asking each one.
    setUniformItemSizes(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalScrollBar()->setSingleStep(24);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Nothing is selected; the current index alone marks the row for the focus ring, menus and
    // keys.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    // Moves arrive without a pressed button as well, which the share button's hover highlight
    // needs.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::PointingHandCursor);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; outline: 0; }"));
    // Adds kGap of space below the last row inside the scroll area.
    setViewportMargins(0, 0, 0, kGap);

    // Any thumbnail that becomes ready repaints the whole viewport; the key is not used.
    connect(&m_thumbnails, &LibraryThumbnails::ready, this, [this](const QString&) { viewport()->update(); });
    m_snapBack.setDuration(kSnapBackMs);
    m_snapBack.setEasingCurve(QEasingCurve::OutCubic);
    // The animation drives the offset step by step; when it finishes, m_dragRow is cleared, so
    // dragOffset is 0 for every row.
    connect(&m_snapBack, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { setDragOffset(v.toInt()); });
    connect(&m_snapBack, &QVariantAnimation::finished, this, [this] { m_dragRow = -1; });
}

// An empty root when the service has no root path.
QString LibraryListView::thumbnailRoot() const { return m_library.rootPath().value_or(QString()); }

QString LibraryListView::thumbnailKey(const LibraryDocument& document) const
{
    // A new redacted version makes the thumbnail again and moves updatedAt.
    return document.id + QLatin1Char('@') + QString::number(document.updatedAt.toMSecsSinceEpoch());
}

// In viewport coordinates; the other rects build on it, so they all follow scrolling.
QRect LibraryListView::rowRect(int row) const { return visualRect(m_model->index(row)); }
// Shifted with the drag so that hit tests and tooltips match the card as it is painted.
QRect LibraryListView::shareButtonRect(int row) const
{
    return shareIn(cardIn(rowRect(row))).translated(dragOffset(row), 0);
}
QRect LibraryListView::thumbnailRect(int row) const
{
    return thumbIn(cardIn(rowRect(row))).translated(dragOffset(row), 0);
}
int LibraryListView::dragOffset(int row) const { return row == m_dragRow ? m_dragOffset : 0; }

// A row with no document counts as a placeholder.
LibraryThumbnails::State LibraryListView::thumbnailState(int row)
{
    const LibraryDocumentPtr d = m_model->document(row);
    if (!d)
        return LibraryThumbnails::State::placeholder;
    return m_thumbnails.lookup(thumbnailKey(*d), thumbnailRoot(), d->thumbnailPath);
}

void LibraryListView::openRow(int row)
{
    if (const LibraryDocumentPtr d = m_model->document(row))
        emit openRequested(d);
}

// Scrolls first so that the anchor rect sent with the request is on screen when the share menu
// opens there.
void LibraryListView::shareRow(int row)
{
    if (const LibraryDocumentPtr d = m_model->document(row)) {
        scrollTo(m_model->index(row));
        emit shareRequested(d, shareButtonRect(row));
    }
}

void LibraryListView::deleteRow(int row)
{
    if (const LibraryDocumentPtr d = m_model->document(row))
        emit deleteRequested(d);
}

// Leftward only: a drag of dx = +30 gives 0. Only the dragged row's rect is repainted.
void LibraryListView::setDragOffset(int offset)
{
    m_dragOffset = std::min(0, offset);
    if (m_dragRow >= 0)
        viewport()->update(rowRect(m_dragRow));
}

void LibraryListView::mousePressEvent(QMouseEvent* event)
{
    // Non-left buttons keep QListView's handling. A left press on empty space clears the pressed
    // row and skips the base class.
    if (event->button() != Qt::LeftButton) {
        QListView::mousePressEvent(event);
        return;
    }
    const QModelIndex index = indexAt(event->position().toPoint());
    setFocus(Qt::MouseFocusReason);
    if (!index.isValid()) {
        m_pressRow = -1;
        return;
    }
    setCurrentIndex(index);
    // A new press stops any slide back; a different row still slid out is reset at once, so only
    // one row is ever offset.
    m_snapBack.stop();
    if (m_dragRow >= 0 && m_dragRow != index.row())
        setDragOffset(0);
    m_pressRow = index.row();
    m_pressAt = event->position().toPoint();
    m_dragging = false;
}

void LibraryListView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    const QModelIndex hovered = indexAt(at);
    // Hover is tracked per row, and only the old and new rows are repainted when the hovered share
    // button changes.
    const int shareRow = hovered.isValid() && shareButtonRect(hovered.row()).contains(at) ? hovered.row() : -1;
    if (shareRow != m_hoverShareRow) {
        if (m_hoverShareRow >= 0)
            viewport()->update(rowRect(m_hoverShareRow));
        m_hoverShareRow = shareRow;
        if (shareRow >= 0)
            viewport()->update(rowRect(shareRow));
    }
    if (m_pressRow < 0 || !(event->buttons() & Qt::LeftButton))
        return;
    const int dx = at.x() - m_pressAt.x();
    // From the moment dx passes -8, the offset follows the pointer, including back toward 0.
    if (!m_dragging && dx < -kDragStart) {
        m_dragging = true;
        m_dragRow = m_pressRow;
    }
    if (m_dragging)
        setDragOffset(dx);
}

void LibraryListView::mouseReleaseEvent(QMouseEvent* event)
{
    // Releases that did not start with a left press on a row go to the base class.
    if (m_pressRow < 0 || event->button() != Qt::LeftButton) {
        QListView::mouseReleaseEvent(event);
        return;
    }
    const int row = m_pressRow;
    m_pressRow = -1;
    // A click counts only if released over the row that was pressed; moving onto another row
    // before releasing cancels it.
    if (!m_dragging) {
        const QPoint at = event->position().toPoint();
        if (indexAt(at).row() != row)
            return;
        if (shareButtonRect(row).contains(at))
            shareRow(row);
        else
            openRow(row);
        return;
    }
    m_dragging = false;
    // Example: on a 300-pixel row the threshold is min(120, 100) = 100, so a release at -110
    // deletes.
    const bool farEnough = -m_dragOffset >= std::min(kDeleteDistance, rowRect(row).width() / 3);
    // The row always slides back; a deletion removes it on the redraw.
    m_snapBack.setStartValue(m_dragOffset);
    m_snapBack.setEndValue(0);
    m_snapBack.start();
    if (farEnough)
        deleteRow(row);
}

// The base class handling is not run, so a double click does nothing more than its first click.
void LibraryListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The first click already opened the row.
    event->accept();
}

void LibraryListView::keyPressEvent(QKeyEvent* event)
{
    // -1 when no row is current; then the handled keys are swallowed without effect.
    const int row = currentIndex().isValid() ? currentIndex().row() : -1;
    switch (event->key()) {
    case Qt::Key_Delete:
        if (row >= 0)
            deleteRow(row);
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (row >= 0)
            openRow(row);
        event->accept();
        return;
    case Qt::Key_Menu:
    case Qt::Key_F10:
        // The row's Share and Delete, as its share button and a right click
        // give them, for the keyboard: the Menu key and Shift+F10.
        if (event->key() == Qt::Key_F10 && !(event->modifiers() & Qt::ShiftModifier))
            break;
        if (row >= 0)
            openRowMenu(row, viewport()->mapToGlobal(rowRect(row).center()), true);
        event->accept();
        return;
    default:
        break;
    }
    QListView::keyPressEvent(event);
}

void LibraryListView::contextMenuEvent(QContextMenuEvent* event)
{
    // A mouse-triggered menu is for the row under the pointer and opens there; a
    // keyboard-triggered one is for the current row and opens at its centre.
    const QModelIndex at = event->reason() == QContextMenuEvent::Mouse ? indexAt(event->pos()) : currentIndex();
    if (!at.isValid())
        return;
    const bool mouse = event->reason() == QContextMenuEvent::Mouse;
    openRowMenu(at.row(), mouse ? event->globalPos() : viewport()->mapToGlobal(rowRect(at.row()).center()), !mouse);
    event->accept();
}

// Makes the row current, so the focus ring marks which document the menu is for. From the
// keyboard, Share is preselected so arrows and Enter work at once.
void LibraryListView::openRowMenu(int row, QPoint where, bool fromKeyboard)
{
    setCurrentIndex(m_model->index(row));
    const QString id = m_model->document(row)->id;
    // popup, not exec: no nested event loop. The menu deletes itself.
    auto* popup = new QMenu(this);
    popup->setObjectName(QStringLiteral("library.row.menu"));
    popup->setStyleSheet(menuStyle());
    popup->setAttribute(Qt::WA_DeleteOnClose);
    QAction* share = popup->addAction(ui::icon(ui::Glyph::iosShare, ui::color::text), QString::fromLatin1(kShareText));
    share->setObjectName(QStringLiteral("library.row.share"));
    QAction* remove =
        popup->addAction(ui::icon(ui::Glyph::deleteForever, ui::color::red), QString::fromLatin1(kDeleteText));
    remove->setObjectName(QStringLiteral("library.row.delete"));
    // By id: the rows may have changed while the menu was open.
    connect(share, &QAction::triggered, this, [this, id] { shareRow(m_model->rowOf(id)); });
    connect(remove, &QAction::triggered, this, [this, id] { deleteRow(m_model->rowOf(id)); });
    popup->popup(where);
    if (fromKeyboard)
        popup->setActiveAction(share);
}

// The share button's hover highlight cannot outlive the pointer leaving the view.
void LibraryListView::leaveEvent(QEvent* event)
{
    if (m_hoverShareRow >= 0) {
        viewport()->update(rowRect(m_hoverShareRow));
        m_hoverShareRow = -1;
    }
    QListView::leaveEvent(event);
}

} // namespace mirvanto
