#pragma once

// While a sheet or a dialog is open over a window, everything behind it is
// inert, for the keyboard and for assistive technology alike: the window's
// other children are disabled (not focusable, their accessible actions do
// nothing, they are reported as not enabled) and left out of the window's
// accessible children, so that a screen reader walking the window finds the
// open sheet and the snack bars only. The backdrop alone would stop the
// mouse; a screen reader presses a control without the mouse.
//
//   ModalLayer::hold(window, sheet);   // the sheet is shown and has the keyboard
//   ...
//   ModalLayer::release(sheet);         // before the focus goes back behind it
//
// Overlays stack: the newest one is the open one, the ones under it are as
// inert as the screen. A dialog whose parent is a control of the screen stays
// usable: along its parents only their other children are disabled. The
// keyboard leaves the inert screen at once (not from control to control as
// each is disabled). A held window gets its controls back as they were (a
// control disabled by its screen stays disabled) and, when a dialog took the
// keyboard away, its focus widget back. An overlay that is destroyed releases
// itself.
//
// Sheets hold their window themselves; a modal QDialog (ours, a file or a
// print dialog) holds its parent's window while it is shown, once
// watchModalDialogs() ran (the theme runs it at start). The dialog's popups
// (the completer of a file name) close with it, or the window behind would
// not become active again.

class QWidget;

namespace mirvanto::ui {

class ModalLayer final {
public:
    // `overlay` is a direct child of `window` (a sheet) or a window of its own
    // whose parent is `window` (a dialog).
    static void hold(QWidget* window, QWidget* overlay);
    static void release(QWidget* overlay);

    // Whether `child`, a direct child of its window, lies behind the open
    // overlay of that window.
    static bool isBehindOverlay(const QWidget* child);
    // Whether an overlay holds `window` now.
    static bool isHeld(const QWidget* window);

    // From now on every modal dialog with a parent holds the parent's window
    // from its show to its hide. Runs once; later calls do nothing.
    static void watchModalDialogs();
};

} // namespace mirvanto::ui
