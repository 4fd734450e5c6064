#include "app/ui/kit/modal_layer.h"

#include "app/ui/kit/accessibility.h"
#include "app/ui/kit/snack_bar.h"

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace mirvanto::ui {

namespace {

constexpr auto kStateName = "mirvanto.modalLayer";

bool holds(const QList<QPointer<QWidget>>& list, const QWidget* item)
{
    return std::any_of(list.cbegin(), list.cend(), [item](const QPointer<QWidget>& p) { return p.data() == item; });
}

// The overlays open over one window and what they made inert. Lives as a
// child of the window while at least one overlay holds it.
class ModalState final : public QObject {
public:
    explicit ModalState(QWidget* window)
        : QObject(window)
        , m_window(window)
    {
        setObjectName(QString::fromLatin1(kStateName));
        ensureWindowInterface(window);
    }

    void push(QWidget* overlay)
    {
        if (std::any_of(m_entries.cbegin(), m_entries.cend(),
                        [overlay](const Entry& e) { return e.overlay == overlay; }))
            return;
        Entry entry{overlay, nullptr};
        // The widget that had the window's keyboard: a dialog (a window of its
        // own) leaves it in place, but disabling the screen behind clears it.
        // A sheet has taken the keyboard already and gives it back itself.
        QWidget* focused = m_window->focusWidget();
        if (focused && focused != overlay && !overlay->isAncestorOf(focused))
            entry.focus = focused;
        m_entries.append(entry);
        // Destroyed without a release (its parent went first): recomputed once
        // the widget is gone from the window's children.
        connect(overlay, &QObject::destroyed, this, [this] { QTimer::singleShot(0, this, [this] { update(); }); });
        update();
    }

    void remove(QWidget* overlay)
    {
        for (Entry& e : m_entries) {
            if (e.overlay == overlay)
                e.overlay = nullptr;
        }
        update();
    }

    bool isInert(const QWidget* child) const { return holds(m_inert, child); }

private:
    struct Entry {
        QPointer<QWidget> overlay;
        QPointer<QWidget> focus;
    };

    void update()
    {
        QList<QPointer<QWidget>> giveFocusBack;
        for (const Entry& e : std::as_const(m_entries)) {
            if (!e.overlay && e.focus)
                giveFocusBack.append(e.focus);
        }
        m_entries.removeIf([](const Entry& e) { return !e.overlay; });
        QWidget* open = m_entries.isEmpty() ? nullptr : m_entries.constLast().overlay.data();
        QList<QPointer<QWidget>> inert;
        QList<QWidget*> disable;
        if (open) {
            for (QObject* o : m_window->children()) {
                auto* child = qobject_cast<QWidget*>(o);
                // Snack bars stay readable above every overlay.
                if (!child || child->isWindow() || child == open || qobject_cast<SnackBarHost*>(child))
                    continue;
                inert.append(child);
                collectDisabled(child, open, disable);
            }
        }
        for (const QPointer<QWidget>& was : std::as_const(m_disabled)) {
            if (was && !disable.contains(was.data()))
                was->setEnabled(true);
        }
        m_disabled.removeIf([&disable](const QPointer<QWidget>& p) { return !p || !disable.contains(p.data()); });
        // A screen reader hears of the window's children going and coming
        // as "showing" changes. (Qt 6.4 sends a reorder of the window's
        // children in a form AT-SPI rejects.)
        for (const QPointer<QWidget>& was : std::as_const(m_inert)) {
            if (was && !holds(inert, was.data()))
                notify(was, QAccessible::ObjectShow);
        }
        // Disabling the widget that has the keyboard makes Qt hand it to the
        // next control, one after another while the screen goes inert: a
        // screen reader would hear each of them. The keyboard leaves the
        // screen at once instead, and comes back when the overlay closes.
        if (QWidget* focused = m_window->focusWidget()) {
            for (QWidget* w : std::as_const(disable)) {
                if (!holds(m_disabled, w) && (w == focused || w->isAncestorOf(focused))) {
                    focused->clearFocus();
                    break;
                }
            }
        }
        for (QWidget* now : std::as_const(disable)) {
            // A control its screen disabled stays so when the overlay closes.
            if (holds(m_disabled, now) || now->testAttribute(Qt::WA_ForceDisabled))
                continue;
            now->setEnabled(false);
            m_disabled.append(now);
        }
        for (const QPointer<QWidget>& now : std::as_const(inert)) {
            if (!holds(m_inert, now.data()))
                notify(now, QAccessible::ObjectHide);
        }
        m_inert = inert;
        for (auto it = giveFocusBack.crbegin(); it != giveFocusBack.crend(); ++it)
            giveBack(*it);
        if (!open) {
            setObjectName(QString()); // a new hold makes a state of its own
            deleteLater();
        }
    }

    // What to disable of `widget`, behind `open`: all of it, unless the open
    // overlay is a dialog inside it (a dialog made with a control of the
    // screen as its parent). Disabling a widget disables every window inside
    // it too, and the dialog would lose the keyboard it opened with; so along
    // the dialog's parents only their other children are disabled.
    static void collectDisabled(QWidget* widget, const QWidget* open, QList<QWidget*>& out)
    {
        if (!isParentOf(widget, open)) {
            out.append(widget);
            return;
        }
        for (QObject* o : widget->children()) {
            auto* child = qobject_cast<QWidget*>(o);
            if (!child || child == open)
                continue;
            // Windows of their own stay as they are, unless the open one lies
            // within (a dialog opened from a dialog).
            if (child->isWindow() && !isParentOf(child, open))
                continue;
            collectDisabled(child, open, out);
        }
    }

    // `widget` is a parent of `w` at some level, across windows.
    static bool isParentOf(const QWidget* widget, const QWidget* w)
    {
        for (const QWidget* p = w ? w->parentWidget() : nullptr; p; p = p->parentWidget()) {
            if (p == widget)
                return true;
        }
        return false;
    }

    // Only where the keyboard went nowhere: a sheet or a screen that moved it
    // on purpose keeps its choice.
    void giveBack(QWidget* focus)
    {
        if (!focus || !focus->isVisible() || !focus->isEnabled())
            return;
        const QWidget* now = m_window->focusWidget();
        if (!now || now == m_window || !now->isVisible() || !now->isEnabled())
            focus->setFocus(Qt::OtherFocusReason);
    }

    static void notify(QWidget* widget, QAccessible::Event type)
    {
        if (!QAccessible::isActive())
            return;
        QAccessibleEvent event(widget, type);
        QAccessible::updateAccessibility(&event);
    }

    QWidget* m_window;
    QList<Entry> m_entries; // oldest first; the last one is open
    QList<QPointer<QWidget>> m_inert;
    // The inert children this layer disabled; only these are enabled again.
    QList<QPointer<QWidget>> m_disabled;
};

// Modal dialogs, from their show to their hide. Qt's modality keeps the
// keyboard and the mouse from the window behind, not a screen reader's
// actions.
class DialogWatcher final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if ((type != QEvent::Show && type != QEvent::Hide) || event->spontaneous())
            return false;
        auto* dialog = qobject_cast<QDialog*>(watched);
        QWidget* parent = dialog ? dialog->parentWidget() : nullptr;
        if (!parent || !dialog->isModal())
            return false;
        if (type == QEvent::Show) {
            ModalLayer::hold(parent->window(), dialog);
        } else {
            closePopupsOf(dialog);
            ModalLayer::release(dialog);
        }
        return false;
    }

private:
    // A popup of the dialog outlives the dialog's hide: the completer of its
    // file name, open while the name is typed, is closed only once the key
    // that accepted the dialog has been handled, or when the dialog is
    // deleted. While a popup is open, Qt drops the window manager's
    // activation of the window behind as a stale focus change, and no other
    // comes: the window would stay inactive, its focus changes unheard and
    // unseen, while its keys still reach its hidden focus widget. So the
    // dialog's popups close with it.
    static void closePopupsOf(const QDialog* dialog)
    {
        while (QWidget* popup = QApplication::activePopupWidget()) {
            // A completer's popup has no parent; the field it completes is
            // its focus proxy.
            if (!isWithin(popup, dialog) && !isWithin(popup->focusProxy(), dialog))
                return;
            popup->hide();
            if (QApplication::activePopupWidget() == popup)
                return;
        }
    }

    static bool isWithin(const QWidget* widget, const QWidget* dialog)
    {
        for (const QWidget* w = widget; w; w = w->parentWidget()) {
            if (w == dialog)
                return true;
        }
        return false;
    }
};

ModalState* stateOf(const QWidget* window)
{
    return window ? window->findChild<ModalState*>(QString::fromLatin1(kStateName), Qt::FindDirectChildrenOnly)
                  : nullptr;
}

} // namespace

void ModalLayer::hold(QWidget* window, QWidget* overlay)
{
    if (!window || !overlay)
        return;
    ModalState* state = stateOf(window);
    if (!state)
        state = new ModalState(window);
    state->push(overlay);
}

void ModalLayer::release(QWidget* overlay)
{
    if (!overlay)
        return;
    QWidget* parent = overlay->parentWidget();
    if (ModalState* state = stateOf(parent ? parent->window() : nullptr))
        state->remove(overlay);
}

bool ModalLayer::isBehindOverlay(const QWidget* child)
{
    const ModalState* state = child ? stateOf(child->parentWidget()) : nullptr;
    return state && state->isInert(child);
}

bool ModalLayer::isHeld(const QWidget* window) { return stateOf(window) != nullptr; }

void ModalLayer::watchModalDialogs()
{
    static DialogWatcher* watcher = nullptr;
    if (!watcher && qApp) {
        watcher = new DialogWatcher(qApp);
        qApp->installEventFilter(watcher);
    }
}

} // namespace mirvanto::ui
