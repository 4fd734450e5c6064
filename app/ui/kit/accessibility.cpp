#include "app/ui/kit/accessibility.h"

#include "app/ui/kit/modal_layer.h"
#include "app/ui/kit/sheet.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

namespace mirvanto::ui {

namespace {

constexpr auto kRoleProperty = "mirvanto.accessibleRole";
constexpr auto kNotificationProperty = "mirvanto.notification";
constexpr auto kClosesOnTriggerProperty = "mirvanto.closesOnTrigger";
constexpr auto kSheetCloseAction = "Close";

QString stripMnemonic(QString text)
{
    // "&&" is a literal ampersand, a single "&" marks the mnemonic.
    text.replace(QLatin1String("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

QMenu* menuOf(QAbstractButton* button)
{
    if (auto* tool = qobject_cast<QToolButton*>(button)) {
        return tool->menu();
    }
    if (auto* push = qobject_cast<QPushButton*>(button)) {
        return push->menu();
    }
    return nullptr;
}

class AccessibleButton final : public QAccessibleWidget {
public:
    AccessibleButton(QAbstractButton* button, QAccessible::Role role)
        : QAccessibleWidget(button, role)
    {
    }

    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        QString s = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && s.isEmpty()) {
            s = stripMnemonic(button()->text());
        }
        if (t == QAccessible::Name && s.isEmpty()) {
            s = button()->toolTip();
        }
        return s;
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        if (button()->isCheckable()) {
            s.checkable = true;
            s.checked = button()->isChecked();
            if (role() == QAccessible::PageTab) {
                s.selectable = true;
                s.selected = button()->isChecked();
            }
        }
        s.pressed = button()->isDown();
        if (role() == QAccessible::ButtonMenu) {
            s.hasPopup = true;
        }
        return s;
    }

    QStringList actionNames() const override
    {
        QStringList names;
        if (widget()->isEnabled()) {
            if (role() == QAccessible::ButtonMenu) {
                names << showMenuAction() << pressAction();
            } else if (button()->isCheckable() && role() != QAccessible::PageTab) {
                names << toggleAction() << pressAction();
            } else {
                names << pressAction();
            }
        }
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& name) override
    {
        if (!widget()->isEnabled()) {
            return;
        }
        if (name == pressAction() || name == toggleAction() || name == showMenuAction()) {
            // The reader's press moves the keyboard to the control, as the
            // keyboard's own press finds it there: a sheet or menu that the
            // control opens gives the keyboard back to it when it closes.
            if ((button()->focusPolicy() & Qt::TabFocus) && button()->isVisible())
                button()->setFocus(Qt::OtherFocusReason);
            if (QMenu* menu = role() == QAccessible::ButtonMenu ? menuOf(button()) : nullptr) {
                // popup, not exec: the caller (an AT bridge's call) returns at once.
                menu->popup(button()->mapToGlobal(QPoint(0, button()->height())));
                // The first entry is the current one, so that the reader hears
                // where the menu opened.
                if (!menu->actions().isEmpty()) {
                    menu->setActiveAction(menu->actions().constFirst());
                }
                return;
            }
            button()->click();
            return;
        }
        QAccessibleWidget::doAction(name);
    }

    QStringList keyBindingsForAction(const QString& name) const override
    {
        if (name == pressAction() && !button()->shortcut().isEmpty()) {
            return {button()->shortcut().toString(QKeySequence::NativeText)};
        }
        return QAccessibleWidget::keyBindingsForAction(name);
    }
};

class AccessibleActivatable final : public QAccessibleWidget {
public:
    AccessibleActivatable(QWidget* widget, Activatable* target)
        : QAccessibleWidget(widget, target->accessibleRole())
        , m_target(target)
    {
    }

    QStringList actionNames() const override
    {
        QStringList names;
        if (widget()->isEnabled()) {
            names << pressAction();
        }
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& name) override
    {
        if (name == pressAction()) {
            if (widget()->isEnabled()) {
                m_target->activate();
            }
            return;
        }
        QAccessibleWidget::doAction(name);
    }

private:
    Activatable* m_target;
};

// A window whose children behind an open sheet or dialog are left out.
class AccessibleWindow final : public QAccessibleWidget {
public:
    explicit AccessibleWindow(QWidget* window)
        : QAccessibleWidget(window, QAccessible::Window)
    {
    }

    int childCount() const override { return int(shownChildren().size()); }
    QAccessibleInterface* child(int index) const override
    {
        const QList<QAccessibleInterface*> children = shownChildren();
        return index >= 0 && index < children.size() ? children.at(index) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return int(shownChildren().indexOf(const_cast<QAccessibleInterface*>(child)));
    }

private:
    QList<QAccessibleInterface*> shownChildren() const
    {
        QList<QAccessibleInterface*> out;
        const int n = QAccessibleWidget::childCount();
        for (int i = 0; i < n; ++i) {
            QAccessibleInterface* c = QAccessibleWidget::child(i);
            auto* w = c ? qobject_cast<QWidget*>(c->object()) : nullptr;
            if (c && !(w && ModalLayer::isBehindOverlay(w)))
                out.append(c);
        }
        return out;
    }
};

// A sheet is a modal dialog to a screen reader, named after its content.
// One that Escape closes has a "Close" action that does what Escape does:
// switch access and voice control work by actions, without a key.
class AccessibleSheet final : public QAccessibleWidget {
public:
    explicit AccessibleSheet(SheetOverlay* sheet)
        : QAccessibleWidget(sheet, QAccessible::Dialog)
    {
    }

    SheetOverlay* sheet() const { return static_cast<SheetOverlay*>(widget()); }

    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        if (sheet()->closesOnEscape())
            names.prepend(QString::fromLatin1(kSheetCloseAction));
        return names;
    }

    QString localizedActionDescription(const QString& name) const override
    {
        if (name == QLatin1String(kSheetCloseAction))
            return QStringLiteral("Closes the sheet, as Escape does");
        return QAccessibleWidget::localizedActionDescription(name);
    }

    QStringList keyBindingsForAction(const QString& name) const override
    {
        if (name == QLatin1String(kSheetCloseAction))
            return {QKeySequence(Qt::Key_Escape).toString(QKeySequence::NativeText)};
        return QAccessibleWidget::keyBindingsForAction(name);
    }

    void doAction(const QString& name) override
    {
        if (name == QLatin1String(kSheetCloseAction)) {
            if (sheet()->closesOnEscape())
                sheet()->closeAsEscape();
            return;
        }
        QAccessibleWidget::doAction(name);
    }

    QString text(QAccessible::Text t) const override
    {
        QString s = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && s.isEmpty()) {
            if (QWidget* content = static_cast<SheetOverlay*>(widget())->content())
                s = content->accessibleName();
        }
        return s;
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.modal = true;
        return s;
    }
};

class AccessibleNotification final : public QAccessibleWidget {
public:
    explicit AccessibleNotification(QWidget* widget)
        : QAccessibleWidget(widget, QAccessible::Notification)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        QString s = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && s.isEmpty()) {
            if (auto* label = qobject_cast<QLabel*>(widget()))
                s = label->text();
        }
        return s;
    }
};

// A top-level QWidget or QMainWindow, and no other kind of window (dialogs,
// menus and tool tips keep Qt's own interfaces).
bool isPlainWindow(const QWidget* widget)
{
    if (!widget->isWindow() || widget->windowType() != Qt::Window)
        return false;
    for (const QMetaObject* mo = widget->metaObject(); mo; mo = mo->superClass()) {
        if (mo == &QMainWindow::staticMetaObject || mo == &QWidget::staticMetaObject)
            return true;
        const QByteArray name(mo->className());
        // Another class of Qt's, with an interface of its own.
        if (name.startsWith('Q') && !name.contains("::"))
            return false;
    }
    return false;
}

// Drops an interface Qt made before ours applied, so that the next query
// makes ours.
template<typename Ours>
void dropForeignInterface(QObject* object)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
    if (iface && !dynamic_cast<Ours*>(iface)) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
    }
}

// An entry of a menu pressed through its accessible action closes the menu,
// as a click on it does (Qt's own press only triggers the entry).
class MenuCloser final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show || event->spontaneous()) {
            return false;
        }
        auto* menu = qobject_cast<QMenu*>(watched);
        if (menu && !menu->property(kClosesOnTriggerProperty).toBool()) {
            menu->setProperty(kClosesOnTriggerProperty, true);
            QObject::connect(menu, &QMenu::triggered, menu, [menu] {
                if (menu->isVisible()) {
                    menu->hide();
                }
            });
        }
        return false;
    }
};

QAccessibleInterface* factory(const QString&, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget) {
        return nullptr;
    }
    if (auto* target = dynamic_cast<Activatable*>(widget)) {
        return new AccessibleActivatable(widget, target);
    }
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        const QVariant role = button->property(kRoleProperty);
        if (role.isValid()) {
            return new AccessibleButton(button, static_cast<QAccessible::Role>(role.toInt()));
        }
    }
    if (widget->property(kNotificationProperty).toBool()) {
        return new AccessibleNotification(widget);
    }
    if (auto* sheet = qobject_cast<SheetOverlay*>(widget)) {
        return new AccessibleSheet(sheet);
    }
    if (isPlainWindow(widget)) {
        return new AccessibleWindow(widget);
    }
    return nullptr;
}

} // namespace

void ensureAccessibleFactory()
{
    // Qt asks the factories installed last first, and QApplication installs
    // the widgets' own as it starts: ours goes in after it, on first use.
    static const bool installed = [] {
        QAccessible::installFactory(&factory);
        qApp->installEventFilter(new MenuCloser(qApp));
        return true;
    }();
    (void)installed;
}

Activatable::Activatable() { ensureAccessibleFactory(); }

void setAccessibleRole(QAbstractButton* button, QAccessible::Role role)
{
    ensureAccessibleFactory();
    button->setProperty(kRoleProperty, static_cast<int>(role));
    // With a screen reader running, Qt may have made the plain interface
    // already (a name set before this call announces itself).
    dropForeignInterface<AccessibleButton>(button);
}

void setNotificationRole(QWidget* widget)
{
    ensureAccessibleFactory();
    widget->setProperty(kNotificationProperty, true);
    dropForeignInterface<AccessibleNotification>(widget);
}

void announce(QWidget* widget)
{
    if (!widget) {
        return;
    }
    if (!widget->isHidden()) {
        widget->hide();
    }
    // A new accessible object each time (a new path on the bus): a reader
    // keeps what it read of an object, and one that does not listen for
    // name changes heard the earlier notification's text again when the
    // same bar came back with a new one.
    QList<QWidget*> renewed{widget};
    renewed += widget->findChildren<QWidget*>();
    for (QWidget* w : std::as_const(renewed)) {
        if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
    }
    widget->show();
    emit Announcements::instance().announced(widget);
}

Announcements& Announcements::instance()
{
    static auto* announcements = new Announcements; // lives as long as the process
    return *announcements;
}

void ensureWindowInterface(QWidget* window)
{
    ensureAccessibleFactory();
    if (window && isPlainWindow(window)) {
        dropForeignInterface<AccessibleWindow>(window);
    }
}

} // namespace mirvanto::ui
