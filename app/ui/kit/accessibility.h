#pragma once

// What a screen reader (AT-SPI) sees of our own controls, and what its
// actions do. Qt's own button interface toggles a checkable button without
// the click its handlers listen to, presses a menu button without opening the
// menu, and knows nothing of a clickable card: every control here does
// through its accessible action what a click does.
//
//   ui::setAccessibleRole(tab, QAccessible::PageTab);    // Press selects the tab
//   ui::setAccessibleRole(more, QAccessible::ButtonMenu); // Press opens its menu
//   class Card : public QFrame, public ui::Activatable { void activate() override; };

#include <QAccessible>

class QAbstractButton;
class QWidget;

namespace mirvanto::ui {

// A widget that a click works but that is no button (a card, a row). Its
// accessible Press calls activate(), which does what the click does.
class Activatable {
public:
    Activatable();
    virtual ~Activatable() = default;
    virtual void activate() = 0;
    virtual QAccessible::Role accessibleRole() const { return QAccessible::Button; }
};

// The role `button` shows; its Press (and Toggle, for a checkable one) is a
// click. A ButtonMenu opens its menu without blocking.
void setAccessibleRole(QAbstractButton* button, QAccessible::Role role);

// Called by the two above; needs the application object.
void ensureAccessibleFactory();

} // namespace mirvanto::ui
