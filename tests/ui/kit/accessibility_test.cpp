// Every kind of control that a click works does the same through its
// accessible action, and tells a screen reader what it is.

#include "app/ui/kit/accessibility.h"
#include "app/ui/settings/settings_screen.h"
#include "support/accessible.h"
#include "support/ui_harness.h"

#include <QAccessible>
#include <QCheckBox>
#include <QFrame>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace mirvanto;
namespace h = mirvanto::test::ui;
namespace a11y = mirvanto::test::a11y;

namespace {

// A frame, not a button, that implements ui::Activatable; it counts activate() calls so the
// "Browse Files" row can require its Press action to reach activate() exactly once.
struct Card final : QFrame, ui::Activatable {
    int activated = 0;
    void activate() override { ++activated; }
};

// What a row's builder returns: the control to place in the window, and a check that is polled
// after the accessible action fires.
struct Built {
    QWidget* control = nullptr;
    std::function<bool()> done; // what the click does has happened
};

// One row of the parameter table: the accessible name given to the control, the role that
// a11y::find matches together with that name, the action that must be listed and is then fired,
// and the builder that makes the control under the test window.
struct ControlCase {
    const char* name;
    QAccessible::Role role;
    const char* action;
    std::function<Built(QWidget* parent)> build;
};

using Actions = QAccessibleActionInterface;

class AccessibleControl : public ::testing::TestWithParam<ControlCase> {};

} // namespace

TEST_P(AccessibleControl, ItsActionDoesWhatAClickDoes)
{
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    const Built built = GetParam().build(&window);
    column->addWidget(built.control);
    // The row's name is set after building, so the control is found under it whatever text the
    // builder gave.
    built.control->setAccessibleName(QString::fromLatin1(GetParam().name));
    window.resize(300, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    QAccessibleInterface* iface = a11y::find(&window, GetParam().role, QString::fromLatin1(GetParam().name));
    // On failure the message lists the accessible names found under the window, to show what was
    // there instead.
    ASSERT_NE(iface, nullptr) << a11y::names(QAccessible::queryAccessibleInterface(&window)).join(u'\n').toStdString();
    const QString action = QString::fromLatin1(GetParam().action);
    // EXPECT rather than ASSERT: an action missing from the list is reported, yet the action is
    // still fired below.
    EXPECT_TRUE(a11y::actions(iface).contains(action)) << a11y::actions(iface).join(u',').toStdString();
    ASSERT_TRUE(a11y::act(iface, action));
    // done is polled with waitUntil, so an effect that lands on a later turn of the event loop
    // still counts.
    EXPECT_TRUE(h::waitUntil(built.done));
}

INSTANTIATE_TEST_SUITE_P(
    Controls, AccessibleControl,
    ::testing::Values(
        // A tab switches on its click, which Qt's Toggle would not send.
        ControlCase{"Library", QAccessible::PageTab, "Press",
                    [](QWidget* parent) {
                        auto* tab = new QToolButton(parent);
                        tab->setCheckable(true);
                        ui::setAccessibleRole(tab, QAccessible::PageTab);
                        // The flag is shared by the clicked connection and the done check through
                        // the shared pointer, so it outlives this builder.
                        auto clicked = std::make_shared<bool>(false);
                        QObject::connect(tab, &QToolButton::clicked, [clicked] { *clicked = true; });
                        // Both must hold: the action has to check the tab and also emit clicked.
                        return Built{tab, [clicked, tab] { return *clicked && tab->isChecked(); }};
                    }},
        // A menu button opens its menu (an instant pop-up, which a click does not open).
        ControlCase{"More", QAccessible::ButtonMenu, "Press",
                    [](QWidget* parent) {
                        auto* more = new QToolButton(parent);
                        auto* menu = new QMenu(more);
                        menu->addAction(QStringLiteral("Rename"));
                        more->setMenu(menu);
                        more->setPopupMode(QToolButton::InstantPopup);
                        ui::setAccessibleRole(more, QAccessible::ButtonMenu);
                        // The check hides the menu once it sees it open, so no pop-up is left over
                        // the window when the check passes.
                        return Built{more, [menu] {
                                         const bool open = menu->isVisible();
                                         if (open)
                                             menu->hide();
                                         return open;
                                     }};
                    }},
        ControlCase{"More", QAccessible::ButtonMenu, "ShowMenu",
                    [](QWidget* parent) {
                        auto* more = new QToolButton(parent);
                        auto* menu = new QMenu(more);
                        menu->addAction(QStringLiteral("Delete"));
                        more->setMenu(menu);
                        more->setPopupMode(QToolButton::InstantPopup);
                        ui::setAccessibleRole(more, QAccessible::ButtonMenu);
                        return Built{more, [menu] {
                                         const bool open = menu->isVisible();
                                         if (open)
                                             menu->hide();
                                         return open;
                                     }};
                    }},
        // The settings switch: its Toggle changes it and its handlers hear of it.
        ControlCase{"Delete original after export", QAccessible::CheckBox, "Toggle",
                    [](QWidget* parent) {
                        auto* toggle = new ToggleSwitch(parent);
                        auto heard = std::make_shared<int>(0);
                        QObject::connect(toggle, &ToggleSwitch::clicked, [heard] { ++*heard; });
                        // After the action the switch must be checked, and clicked must have fired
                        // exactly once, not once per state change.
                        return Built{toggle, [toggle, heard] { return toggle->isChecked() && *heard == 1; }};
                    }},
        // A page row of the page picker.
        ControlCase{"Page 2", QAccessible::CheckBox, "Toggle",
                    [](QWidget* parent) {
                        auto* row = new QCheckBox(QStringLiteral("Page 2"), parent);
                        // Starts checked so that Toggle is seen to turn it off; done then requires
                        // it unchecked with one clicked emission.
                        row->setChecked(true);
                        ui::setAccessibleRole(row, QAccessible::CheckBox);
                        auto heard = std::make_shared<int>(0);
                        QObject::connect(row, &QCheckBox::clicked, [heard] { ++*heard; });
                        return Built{row, [row, heard] { return !row->isChecked() && *heard == 1; }};
                    }},
        // A card that is no button.
        ControlCase{"Browse Files", QAccessible::Button, "Press",
                    [](QWidget* parent) {
                        auto* card = new Card;
                        card->setParent(parent);
                        return Built{card, [card] { return card->activated == 1; }};
                    }}),
    [](const ::testing::TestParamInfo<ControlCase>& info) {
        // Names each instance by its action and row index: Press0, Press1, ShowMenu2, Toggle3,
        // Toggle4, Press5; the index keeps rows that share an action apart.
        return std::string(info.param.action) + std::to_string(info.index);
    });

TEST(AccessibleControlState, ATabSaysWhetherItIsSelected)
{
    QWidget window;
    auto* tab = new QToolButton(&window);
    tab->setText(QStringLiteral("&Scanner"));
    tab->setCheckable(true);
    ui::setAccessibleRole(tab, QAccessible::PageTab);
    window.show();
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(tab);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::PageTab);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Scanner")) << "the label, without its mnemonic";
    // selected follows the tab's checked state: false before setChecked(true), true right after,
    // with no event loop turn in between.
    EXPECT_FALSE(iface->state().selected);
    tab->setChecked(true);
    EXPECT_TRUE(iface->state().selected);
    EXPECT_FALSE(a11y::actions(iface).contains(Actions::toggleAction())) << "a tab is pressed, not toggled";
}
