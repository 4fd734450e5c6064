#include "app/ui/canvas/canvas_accessibility.h"

#include "app/ui/canvas/page_canvas_widget.h"
#include "app/ui/kit/accessibility.h"

#include <QAccessibleWidget>
#include <QMenu>
#include <QPointer>
#include <QWindow>

#include <algorithm>
#include <optional>
#include <utility>

namespace mirvanto {

namespace {

constexpr auto kBlackBox = "Black box";
constexpr auto kSwitchedOffBox = "Switched off";
constexpr auto kCanvasKeys = "Tab and Shift+Tab go from box to box; Return offers Remove or Restore; Delete removes; "
                             "Ctrl+Tab leaves the page";

// One box of a canvas: no object of its own, so it lives in the canvas's
// interface, which deletes it with itself or when the box goes.
class AccessibleBox final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    AccessibleBox(PageCanvasWidget* canvas, int index)
        : m_canvas(canvas)
        , m_index(index)
    {
    }

    // Valid while its canvas lives: a box that went is told gone before its
    // interface is deleted (canvas_accessibility::boxesChanged).
    bool isValid() const override { return !m_canvas.isNull(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_canvas ? m_canvas->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_canvas.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }

    QString text(QAccessible::Text t) const override
    {
        const std::optional<CanvasBoxReading> box = reading();
        if (!box)
            return {};
        if (t == QAccessible::Name)
            return box->name;
        if (t == QAccessible::Description)
            return QString::fromLatin1(box->black ? kBlackBox : kSwitchedOffBox);
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override
    {
        const std::optional<QRectF> r = m_canvas ? m_canvas->boxRect(m_index) : std::nullopt;
        if (!r)
            return {};
        const QRect local = r->toAlignedRect();
        return {m_canvas->mapToGlobal(local.topLeft()), local.size()};
    }

    QAccessible::Role role() const override { return QAccessible::Graphic; }

    QAccessible::State state() const override
    {
        QAccessible::State s;
        const std::optional<CanvasBoxReading> box = reading();
        if (!box || !m_canvas->isVisible())
            s.invisible = true;
        if (!m_canvas || !m_canvas->isEnabled())
            s.disabled = true;
        // Checked while black; a box switched off (removed, or turned off by
        // a command) is not.
        s.checkable = true;
        s.checked = box && box->black;
        s.hasPopup = true;
        s.focusable = true;
        s.focused = m_canvas && m_canvas->hasFocus() && m_canvas->focusedBox() == m_index;
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override
    {
        if (!m_canvas || !m_canvas->isEnabled() || !m_canvas->imageLoaded() || m_canvas->model().isDrawing())
            return {};
        return {pressAction(), showMenuAction()};
    }
    void doAction(const QString& name) override
    {
        if (!actionNames().contains(name) || !m_canvas->openMenuForBox(m_index))
            return;
        // Its entry is the menu's current one, so that the reader hears it at
        // once (a tap leaves the choice to the pointer).
        if (QMenu* menu = m_canvas->openMenu(); menu && !menu->actions().isEmpty())
            menu->setActiveAction(menu->actions().constFirst());
    }
    QStringList keyBindingsForAction(const QString& name) const override
    {
        if (name == pressAction() || name == showMenuAction())
            return {QStringLiteral("Return")};
        return {};
    }

private:
    std::optional<CanvasBoxReading> reading() const { return m_canvas ? m_canvas->boxReading(m_index) : std::nullopt; }

    QPointer<PageCanvasWidget> m_canvas;
    int m_index;
};

class AccessibleCanvas final : public QAccessibleWidget {
public:
    explicit AccessibleCanvas(PageCanvasWidget* canvas)
        : QAccessibleWidget(canvas, QAccessible::Canvas)
    {
    }

    ~AccessibleCanvas() override
    {
        for (QAccessible::Id id : std::as_const(m_boxes))
            QAccessible::deleteAccessibleInterface(id);
    }

    PageCanvasWidget* canvas() const { return static_cast<PageCanvasWidget*>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Description)
            return canvas()->boxSummary();
        // Tab stays on the page while it has boxes: how to review them and
        // how to leave.
        if (t == QAccessible::Help && canvas()->boxCount() > 0)
            return QString::fromLatin1(kCanvasKeys);
        return QAccessibleWidget::text(t);
    }

    int childCount() const override { return canvas()->boxCount(); }

    QAccessibleInterface* focusChild() const override
    {
        const std::optional<int> focused = canvas()->focusedBox();
        if (focused && canvas()->hasFocus() && *focused < childCount())
            return box(*focused);
        return QAccessibleWidget::focusChild();
    }

    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        return box(index);
    }

    // The interface of box `index`, made on first use; also for a box that
    // is gone and not yet told so.
    QAccessibleInterface* box(int index) const
    {
        while (m_boxes.size() <= index) {
            auto* box = new AccessibleBox(canvas(), int(m_boxes.size()));
            m_boxes.append(QAccessible::registerAccessibleInterface(box));
        }
        return QAccessible::accessibleInterface(m_boxes.at(index));
    }

    // The boxes from `count` on went (a cleared page): told gone, then
    // deleted. Only the ones a reader may have met have interfaces.
    void dropFrom(int count)
    {
        while (m_boxes.size() > count) {
            QAccessibleInterface* gone = QAccessible::accessibleInterface(m_boxes.constLast());
            if (gone && QAccessible::isActive()) {
                QAccessibleEvent event(gone, QAccessible::ObjectDestroyed);
                QAccessible::updateAccessibility(&event);
            }
            QAccessible::deleteAccessibleInterface(m_boxes.takeLast());
        }
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        const QAccessible::Id id = QAccessible::uniqueId(const_cast<QAccessibleInterface*>(child));
        return int(m_boxes.indexOf(id));
    }

    // The box under a point; the last one drawn over it wins, as for a tap.
    QAccessibleInterface* childAt(int x, int y) const override
    {
        for (int i = childCount() - 1; i >= 0; --i) {
            QAccessibleInterface* box = child(i);
            if (box && box->rect().contains(x, y))
                return box;
        }
        return nullptr;
    }

private:
    mutable QList<QAccessible::Id> m_boxes;
};

QAccessibleInterface* factory(const QString&, QObject* object)
{
    if (auto* canvas = qobject_cast<PageCanvasWidget*>(object))
        return new AccessibleCanvas(canvas);
    return nullptr;
}

void send(QAccessibleEvent&& event) { QAccessible::updateAccessibility(&event); }

// The black and the switched-off counts, which the canvas's description says.
std::pair<qsizetype, qsizetype> summaryOf(const QList<CanvasBoxReading>& boxes)
{
    const auto black = std::count_if(boxes.cbegin(), boxes.cend(), [](const CanvasBoxReading& b) { return b.black; });
    return {black, boxes.size() - black};
}

} // namespace

namespace canvas_accessibility {

void install()
{
    // The kit's: a box's menu entry pressed by a reader closes the menu.
    ui::ensureAccessibleFactory();
    static const bool installed = [] {
        QAccessible::installFactory(&factory);
        return true;
    }();
    (void)installed;
}

void boxFocused(PageCanvasWidget* canvas, int box)
{
    auto* iface = dynamic_cast<AccessibleCanvas*>(QAccessible::queryAccessibleInterface(canvas));
    if (!iface || box < 0 || box >= iface->childCount())
        return;
    send(QAccessibleEvent(iface->box(box), QAccessible::Focus));
}

void boxesChanged(PageCanvasWidget* canvas, const QList<CanvasBoxReading>& before, const QList<CanvasBoxReading>& after)
{
    auto* iface = dynamic_cast<AccessibleCanvas*>(QAccessible::queryAccessibleInterface(canvas));
    if (!iface)
        return;
    // Boxes come and go one by one (Qt 6.4 sends a reorder of children in a
    // form AT-SPI rejects).
    iface->dropFrom(int(after.size()));
    for (qsizetype i = 0; i < after.size(); ++i) {
        QAccessibleInterface* box = iface->box(int(i));
        if (i >= before.size()) {
            send(QAccessibleEvent(box, QAccessible::ObjectCreated));
            continue;
        }
        if (before.at(i).name != after.at(i).name)
            send(QAccessibleEvent(box, QAccessible::NameChanged));
        if (before.at(i).black != after.at(i).black) {
            QAccessible::State changed;
            changed.checked = true;
            send(QAccessibleStateChangeEvent(box, changed));
        }
    }
    if (summaryOf(before) != summaryOf(after))
        send(QAccessibleEvent(iface, QAccessible::DescriptionChanged));
}

} // namespace canvas_accessibility

} // namespace mirvanto
