#include "app/ui/kit/accessibility.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

namespace mirvanto::ui {

namespace {

constexpr auto kRoleProperty = "mirvanto.accessibleRole";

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
            if (QMenu* menu = role() == QAccessible::ButtonMenu ? menuOf(button()) : nullptr) {
                // popup, not exec: the caller (an AT bridge's call) returns at once.
                menu->popup(button()->mapToGlobal(QPoint(0, button()->height())));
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
    return nullptr;
}

} // namespace

void ensureAccessibleFactory()
{
    // Qt asks the factories installed last first, and QApplication installs
    // the widgets' own as it starts: ours goes in after it, on first use.
    static const bool installed = [] {
        QAccessible::installFactory(&factory);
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
    // already (a name set before this call announces itself): drop it, so
    // that the next query makes ours.
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(button);
    if (iface && !dynamic_cast<AccessibleButton*>(iface)) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
    }
}

} // namespace mirvanto::ui
