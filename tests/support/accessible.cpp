/*
 * Looks up controls the way a screen reader does, through QAccessible interfaces. Two recursive
 * walkers, one collecting names and one returning the first match, skip null, invalid and
 * invisible interfaces, which prunes their whole subtree, and stop below depth 60. The find
 * overloads, findAnywhere and waitFor add exact-name matching, visible top-level windows and
 * polling on top of the searching walker, and act checks the offered actions before running one.
 */
#include "support/accessible.h"

#include "support/ui_harness.h"

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

namespace mirvanto::test::a11y {

namespace {

bool shown(QAccessibleInterface* iface) { return iface && iface->isValid() && !iface->state().invisible; }

void collect(QAccessibleInterface* iface, QStringList& out, int depth)
{
    if (!shown(iface) || depth > 60) {
        return;
    }
    const QString n = iface->text(QAccessible::Name);
    if (!n.isEmpty()) {
        // Each entry is the name followed by the role's integer value; unnamed controls add
        // nothing, but their children are still walked.
        out << QStringLiteral("%1 (role %2)").arg(n).arg(int(iface->role()));
    }
    for (int i = 0; i < iface->childCount(); ++i) {
        collect(iface->child(i), out, depth + 1);
    }
}

QAccessibleInterface* search(QAccessibleInterface* iface, QAccessible::Role role,
                             const std::function<bool(const QString&)>& matches, int depth)
{
    if (!shown(iface) || depth > 60) {
        return nullptr;
    }
    // Preorder: a matching parent is returned before any child is looked at, and NoRole accepts
    // every role.
    if ((role == QAccessible::NoRole || iface->role() == role) && matches(iface->text(QAccessible::Name))) {
        return iface;
    }
    for (int i = 0; i < iface->childCount(); ++i) {
        if (QAccessibleInterface* hit = search(iface->child(i), role, matches, depth + 1)) {
            return hit;
        }
    }
    return nullptr;
}

} // namespace

QAccessibleInterface* find(QAccessibleInterface* root, QAccessible::Role role,
                           const std::function<bool(const QString& name)>& matches)
{
    return search(root, role, matches, 0);
}

QAccessibleInterface* find(QWidget* root, QAccessible::Role role, const QString& name)
{
    return find(QAccessible::queryAccessibleInterface(root), role, [&](const QString& n) { return n == name; });
}

QAccessibleInterface* findAnywhere(QAccessible::Role role, const QString& name)
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // Hidden top-level windows are skipped; the first visible one in topLevelWidgets order
        // that holds a match wins.
        if (!w->isVisible()) {
            continue;
        }
        if (QAccessibleInterface* hit = find(w, role, name)) {
            return hit;
        }
    }
    return nullptr;
}

QAccessibleInterface* waitFor(QAccessible::Role role, const QString& name, int timeoutMs)
{
    QAccessibleInterface* hit = nullptr;
    // The result of waitUntil is ignored; on time-out the last, failed try leaves hit null.
    ui::waitUntil([&] { return (hit = findAnywhere(role, name)) != nullptr; }, timeoutMs);
    return hit;
}

QString name(QAccessibleInterface* iface) { return iface ? iface->text(QAccessible::Name) : QString(); }

QStringList actions(QAccessibleInterface* iface)
{
    QAccessibleActionInterface* action = iface ? iface->actionInterface() : nullptr;
    return action ? action->actionNames() : QStringList();
}

bool act(QAccessibleInterface* iface, const QString& action)
{
    // Checked first so an action the interface does not offer, or a missing action interface,
    // gives false instead of a call.
    if (!iface || !actions(iface).contains(action)) {
        return false;
    }
    iface->actionInterface()->doAction(action);
    return true;
}

QStringList names(QAccessibleInterface* root)
{
    QStringList out;
    collect(root, out, 0);
    return out;
}

} // namespace mirvanto::test::a11y
