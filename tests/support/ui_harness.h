#pragma once

// Driving screens in widget tests. Widgets are found by objectName
// ("<screen>.<element>") under a root, or among all top-level widgets when no
// root is given. Every action fails the current test (ADD_FAILURE) when the
// widget is missing and answers false.
//
//   auto* next = ui::find<QPushButton>(screen, "onboarding.next");
//   ASSERT_TRUE(ui::click("onboarding.next"));
//   ASSERT_TRUE(ui::waitUntil([&] { return ui::snackText() == "Saved."; }));
//   ASSERT_TRUE(ui::answerDialog("deleteDocument", "delete"));
//   ui::shot(window, "journey-03-boxes");   // $MIRVANTO_SCREENSHOT_DIR, else <build>/screenshots
//
// waitUntil spins the event loop; give it generous time-outs (the machines
// are loaded). Wait for a condition, never for a fixed time.

#include <QDialog>
#include <QString>
#include <QWidget>

#include <functional>

namespace mirvanto::test::ui {

// The widget named `name` under `root` (the root itself counts), or null.
QWidget* findWidget(QWidget* root, const QString& name);
// Same, among every top-level widget (visible ones first).
QWidget* findWidget(const QString& name);

template<typename T = QWidget>
T* find(QWidget* root, const QString& name)
{
    return qobject_cast<T*>(findWidget(root, name));
}
template<typename T = QWidget>
T* find(const QString& name)
{
    return qobject_cast<T*>(findWidget(name));
}

// Clicks the centre of a button (or any widget) with the left button. The
// widget must be visible and enabled.
bool click(QWidget* widget);
bool click(QWidget* root, const QString& name);
bool click(const QString& name);

// Focuses a line or text edit, selects all and types `text`.
bool typeInto(QWidget* widget, const QString& text);
bool typeInto(QWidget* root, const QString& name, const QString& text);
bool typeInto(const QString& name, const QString& text);

void pressKey(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

// Spins the event loop until `pred` holds or `timeoutMs` passed.
bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 10000);
// Spins the event loop for about `ms`. Prefer a wait on what should happen:
// waitUntil, waitForAnimations or waitUntilStill.
void spin(int ms);
// Waits until no animation of `root`'s window runs (endless loops aside).
bool waitForAnimations(QWidget* root, int timeoutMs = 10000);
// Waits until `widget` has settled: no animation of its window runs and two
// grabs a frame apart are the same picture (layouts applied, slides and
// scrolls ended), as a screenshot or a look at the screen needs.
bool waitUntilStill(QWidget* widget, int timeoutMs = 10000);

// The visible dialog "dialog.<id>", or null.
QDialog* visibleDialog(const QString& id);
// Waits for the dialog and clicks its button "dialog.<id>.<answer>".
bool answerDialog(const QString& id, const QString& answer, int timeoutMs = 10000);

// The text of the snack bar of the active window (or of any window with one).
QString snackText(QWidget* anyWidgetOfWindow = nullptr);

// Writes <dir>/<name>.png of `widget` (QWidget::grab offscreen, the screen
// under xcb) and answers its path, or empty on failure.
QString shot(QWidget* widget, const QString& name);
QString screenshotDir();

} // namespace mirvanto::test::ui
