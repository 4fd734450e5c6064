#pragma once

// Driving screens the way a screen reader does: through QAccessible
// interfaces only. Controls are found by role and accessible name among the
// shown ones, pressed by their actions, and read through the interface.
//
//   QAccessibleInterface* scan = test::a11y::waitFor(&window, QAccessible::PushButton, "Scan");
//   ASSERT_TRUE(test::a11y::act(scan));              // its Press
//   EXPECT_EQ(test::a11y::name(label), "Page 1 of 3");

#include <QAccessible>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace mirvanto::test::a11y {

// The first shown control under `root` (depth first) with `role` (NoRole:
// any) whose name `matches`; null when there is none.
QAccessibleInterface* find(QAccessibleInterface* root, QAccessible::Role role,
                           const std::function<bool(const QString& name)>& matches);
QAccessibleInterface* find(QWidget* root, QAccessible::Role role, const QString& name);
// Same, among every top-level window (dialogs and menus are windows of their own).
QAccessibleInterface* findAnywhere(QAccessible::Role role, const QString& name);
// Waits (spinning the loop) until findAnywhere finds it.
QAccessibleInterface* waitFor(QAccessible::Role role, const QString& name, int timeoutMs = 10000);

QString name(QAccessibleInterface* iface);
QStringList actions(QAccessibleInterface* iface);
// Runs `action` (Press unless told) of `iface`; false when it offers none such.
bool act(QAccessibleInterface* iface, const QString& action = QAccessibleActionInterface::pressAction());

// Every shown control's name under `root`, for failure messages.
QStringList names(QAccessibleInterface* root);

} // namespace mirvanto::test::a11y
