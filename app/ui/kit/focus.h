#pragma once

// Where the keyboard goes when a screen, a page or a sheet opens: to the
// first control a user needs there, never to the invisible container that
// holds the controls (a screen reader would announce nothing, and the user
// would see no focus anywhere).
//
//   ui::setInitialFocus(browseTile);      // the control this screen opens on
//   ui::focusFirstControl(page);          // after the page is shown

class QWidget;

namespace mirvanto::ui {

// Marks `control` as the one its screen or sheet gives the keyboard to when
// it opens. A marked screen itself (the document viewer, which turns its
// pages by the arrow keys) keeps the keyboard.
void setInitialFocus(QWidget* control);

// Gives the keyboard to the control inside `root` (or `root` itself when it
// is marked) that a user needs first: the first marked one that is shown and
// enabled; without one, the control inside `root` that has the keyboard
// already keeps it, else the first one Tab reaches gets it. `root` itself
// takes it only when it holds no control. Returns the widget that has it.
QWidget* focusFirstControl(QWidget* root);

} // namespace mirvanto::ui
