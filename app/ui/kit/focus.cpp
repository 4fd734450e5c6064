#include "app/ui/kit/focus.h"

#include <QWidget>

namespace mirvanto::ui {

namespace {

constexpr auto kInitialFocusProperty = "mirvanto.initialFocus";

bool shownWithin(const QWidget* w, const QWidget* root)
{
    // Before the first show the root is hidden; its controls count as shown
    // when nothing between them and the root is hidden.
    return root->isVisible() ? w->isVisible() : w->isVisibleTo(root);
}

bool takesKeyboard(const QWidget* w, const QWidget* root)
{
    return (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && !w->focusProxy() && shownWithin(w, root);
}

bool isMarked(const QWidget* w) { return w->property(kInitialFocusProperty).toBool(); }

} // namespace

void setInitialFocus(QWidget* control)
{
    if (control)
        control->setProperty(kInitialFocusProperty, true);
}

QWidget* focusFirstControl(QWidget* root)
{
    if (!root)
        return nullptr;
    QWidget* marked = isMarked(root) && root->isEnabled() ? root : nullptr;
    QWidget* first = nullptr;
    // The window's focus chain is the Tab order; its part inside `root` need
    // not be in one piece (widgets made later join at its end).
    for (QWidget* w = root->nextInFocusChain(); w && w != root && !marked; w = w->nextInFocusChain()) {
        if (!root->isAncestorOf(w))
            continue;
        if (isMarked(w) && w->isEnabled() && shownWithin(w, root))
            marked = w;
        else if (!first && takesKeyboard(w, root))
            first = w;
    }
    QWidget* target = marked;
    if (!target) {
        // A control the screen chose itself, or the one the keyboard came
        // back to, keeps it.
        QWidget* current = root->window() ? root->window()->focusWidget() : nullptr;
        const bool inside = current && current != root && root->isAncestorOf(current) && shownWithin(current, root)
            && current->isEnabled();
        target = inside ? current : (first ? first : root);
    }
    target->setFocus(Qt::OtherFocusReason);
    return target;
}

} // namespace mirvanto::ui
