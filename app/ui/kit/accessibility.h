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
//
// Texts that appear on their own (snack bars, the chat's replies, the error
// line of a form) are notifications: a screen reader speaks one when it
// becomes showing.
//
//   ui::setNotificationRole(label);
//   label->setText(text);  ui::announce(label);

#include <QAccessible>
#include <QObject>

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

// `widget` is a notification (AT-SPI "notification"), named by its
// accessible name or, for a label, by its text.
void setNotificationRole(QWidget* widget);
// Shows `widget`, a notification, afresh (hidden first when it is shown), so
// that its appearance reaches a screen reader once: Qt's AT-SPI bridge tells
// of it as "showing", which a screen reader speaks for a notification. Qt 6.4
// forwards no QAccessible::Alert event, and a changed name is spoken only for
// the control that has the focus. A widget whose parent is not shown yet
// tells when the parent appears.
void announce(QWidget* widget);

// Every announce(), for whoever needs to know what was said (tests).
class Announcements final : public QObject {
    Q_OBJECT
public:
    static Announcements& instance();

signals:
    void announced(QWidget* widget);
};

// The window's accessible interface leaves out what lies behind its open
// sheet or dialog (see modal_layer.h). One made before our factory was
// installed is replaced.
void ensureWindowInterface(QWidget* window);

// Called by the ones above; needs the application object. The theme calls it
// at start, before any window is shown.
void ensureAccessibleFactory();

} // namespace mirvanto::ui
