// While a sheet or a dialog is open, what lies behind it is inert for the
// keyboard and for a screen reader; texts that appear on their own are
// notifications a screen reader is told of.

#include "app/ui/kit/accessibility.h"
#include "app/ui/kit/form_widgets.h"
#include "app/ui/kit/kit.h"
#include "app/ui/kit/modal_layer.h"
#include "support/accessible.h"
#include "support/await.h"
#include "support/ui_harness.h"

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

using namespace mirvanto;
namespace h = mirvanto::test::ui;
namespace a11y = mirvanto::test::a11y;

namespace {

// A screen with a "Close" that would close the document, a control its
// screen disabled, and a snack bar on show.
struct Screen : ::testing::Test {
    void SetUp() override
    {
        ui::applyTheme();
        window.resize(800, 600);
        nav = new ui::Navigator(&window);
        window.setCentralWidget(nav);
        page = new QWidget;
        auto* column = new QVBoxLayout(page);
        close = new QPushButton(QStringLiteral("Close"), page);
        close->setAccessibleName(QStringLiteral("Close"));
        QObject::connect(close, &QPushButton::clicked, [this] { ++closed; });
        undo = new QPushButton(QStringLiteral("Undo"), page);
        undo->setAccessibleName(QStringLiteral("Undo"));
        undo->setEnabled(false);
        column->addWidget(close);
        column->addWidget(undo);
        // A key of the screen's own (the dashboard opens a file on Ctrl+O).
        auto* open = new QShortcut(QKeySequence::Open, page);
        QObject::connect(open, &QShortcut::activated, [this] { ++opened; });
        nav->setHome(page);
        snackBars = new ui::SnackBarHost(&window);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        close->setFocus(Qt::OtherFocusReason);
        // What a screen reader noted before anything opened.
        closeSeen = QAccessible::queryAccessibleInterface(close);
        ASSERT_EQ(a11y::find(&window, QAccessible::PushButton, QStringLiteral("Close")), closeSeen);
    }

    QAccessibleInterface* windowInterface() { return QAccessible::queryAccessibleInterface(&window); }

    // Every shown control the window's tree offers an action on (other than
    // taking the keyboard).
    QList<QAccessibleInterface*> actionable(QAccessibleInterface* root)
    {
        QList<QAccessibleInterface*> out;
        std::function<void(QAccessibleInterface*, int)> walk = [&](QAccessibleInterface* iface, int depth) {
            if (!iface || !iface->isValid() || iface->state().invisible || depth > 40)
                return;
            QStringList acts = a11y::actions(iface);
            acts.removeAll(QAccessibleActionInterface::setFocusAction());
            if (!iface->state().disabled && !acts.isEmpty())
                out << iface;
            for (int i = 0; i < iface->childCount(); ++i)
                walk(iface->child(i), depth + 1);
        };
        walk(root, 0);
        return out;
    }

    // The screen behind is out of reach while an overlay is open.
    void expectInert()
    {
        EXPECT_FALSE(close->isEnabled());
        EXPECT_TRUE(closeSeen->state().disabled) << "reported as enabled";
        EXPECT_FALSE(a11y::actions(closeSeen).contains(QAccessibleActionInterface::pressAction()))
            << a11y::actions(closeSeen).join(u',').toStdString();
        closeSeen->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        close->setFocus(Qt::OtherFocusReason);
        EXPECT_FALSE(close->hasFocus());
        EXPECT_EQ(closed, 0) << "the Close behind the overlay acted";
        EXPECT_FALSE(actionable(windowInterface()).contains(closeSeen));
        // The snack bar stays readable above the overlay.
        QAccessibleInterface* snack =
            a11y::find(&window, QAccessible::Notification, QStringLiteral("Saved to redacted_a.pdf"));
        EXPECT_NE(snack, nullptr) << a11y::names(windowInterface()).join(u'\n').toStdString();
    }

    void expectUsableAgain()
    {
        EXPECT_TRUE(close->isEnabled());
        EXPECT_FALSE(undo->isEnabled()) << "the screen disabled it; it stays so";
        EXPECT_EQ(a11y::find(&window, QAccessible::PushButton, QStringLiteral("Close")), closeSeen);
        EXPECT_TRUE(a11y::act(closeSeen));
        EXPECT_TRUE(h::waitUntil([this] { return closed == 1; }));
        EXPECT_FALSE(ui::ModalLayer::isHeld(&window));
    }

    QMainWindow window;
    ui::Navigator* nav = nullptr;
    QWidget* page = nullptr;
    QPushButton* close = nullptr;
    QPushButton* undo = nullptr;
    ui::SnackBarHost* snackBars = nullptr;
    QAccessibleInterface* closeSeen = nullptr;
    int closed = 0;
    int opened = 0;
};

ui::SheetOverlay* openSheetWithClose(QWidget* host)
{
    auto* content = new QWidget;
    content->setAccessibleName(QStringLiteral("Copilot"));
    auto* column = new QVBoxLayout(content);
    auto* own = new QPushButton(QStringLiteral("Close"), content);
    own->setObjectName(QStringLiteral("sheet.ownClose"));
    own->setAccessibleName(QStringLiteral("Close"));
    column->addWidget(own);
    ui::SheetOptions options;
    options.dismissible = false;
    ui::SheetOverlay* sheet = ui::SheetOverlay::open(host, content, options);
    QObject::connect(own, &QPushButton::clicked, sheet, [sheet] { sheet->close(); });
    return sheet;
}

ui::DialogSpec deleteSpec()
{
    ui::DialogSpec spec;
    spec.id = QStringLiteral("deleteAll");
    spec.title = QStringLiteral("Delete All Documents");
    spec.text = QStringLiteral("Delete all 3 documents?");
    spec.buttons = {{QStringLiteral("no"), QStringLiteral("Cancel")},
                    {QStringLiteral("yes"), QStringLiteral("Delete all"), ui::DialogButton::Role::destructive}};
    spec.focusAnswer = QStringLiteral("no");
    return spec;
}

} // namespace

TEST_F(Screen, AnOpenSheetLeavesTheScreenBehindItInert)
{
    snackBars->show(QStringLiteral("Saved to redacted_a.pdf"));
    QPointer<ui::SheetOverlay> sheet = openSheetWithClose(page);
    // One Close to a screen reader: the sheet's, inside a modal dialog.
    QAccessibleInterface* found = a11y::find(&window, QAccessible::PushButton, QStringLiteral("Close"));
    ASSERT_NE(found, nullptr);
    EXPECT_NE(found, closeSeen);
    QAccessibleInterface* dialog = found->parent();
    while (dialog && dialog->role() != QAccessible::Dialog)
        dialog = dialog->parent();
    ASSERT_NE(dialog, nullptr) << "the sheet is no dialog to a screen reader";
    EXPECT_TRUE(dialog->state().modal);
    EXPECT_EQ(a11y::name(dialog), QStringLiteral("Copilot"));
    EXPECT_EQ(actionable(windowInterface()), QList{found});
    expectInert();

    // Nor does the keyboard reach the screen's keys.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(opened, 0);

    // The sheet's own Close closes only the sheet.
    ASSERT_TRUE(a11y::act(found));
    ASSERT_TRUE(h::waitUntil([&] { return sheet.isNull(); }));
    expectUsableAgain();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(opened, 1);
}

TEST_F(Screen, AnOpenDialogLeavesTheWindowBehindItInertAndGivesTheKeyboardBack)
{
    snackBars->show(QStringLiteral("Saved to redacted_a.pdf"));
    auto asking = ui::ask(page, deleteSpec());
    ASSERT_TRUE(h::waitUntil([] { return h::visibleDialog(QStringLiteral("deleteAll")) != nullptr; }));
    QDialog* dialog = h::visibleDialog(QStringLiteral("deleteAll"));
    // The dialog belongs to the screen it disables and still works.
    EXPECT_TRUE(dialog->isEnabled());
    QAccessibleInterface* cancel = a11y::find(dialog, QAccessible::PushButton, QStringLiteral("Cancel"));
    ASSERT_NE(cancel, nullptr);
    EXPECT_FALSE(cancel->state().disabled);
    EXPECT_TRUE(actionable(windowInterface()).isEmpty());
    expectInert();

    ASSERT_TRUE(a11y::act(cancel));
    EXPECT_EQ(test::await(std::move(asking)), QStringLiteral("no"));
    EXPECT_EQ(window.focusWidget(), close) << "the keyboard goes back to the control that had it";
    expectUsableAgain();
}

// The export asks its questions while its page sheet is up: the sheet under
// the dialog is as inert as the screen, and usable again once answered.
TEST_F(Screen, ADialogOverASheetLeavesBothInertAndTheSheetComesBackFirst)
{
    snackBars->show(QStringLiteral("Saved to redacted_a.pdf"));
    QPointer<ui::SheetOverlay> sheet = openSheetWithClose(page);
    auto* own = sheet->findChild<QPushButton*>(QStringLiteral("sheet.ownClose"));
    QAccessibleInterface* ownSeen = QAccessible::queryAccessibleInterface(own);
    auto asking = ui::ask(page, deleteSpec());
    ASSERT_TRUE(h::waitUntil([] { return h::visibleDialog(QStringLiteral("deleteAll")) != nullptr; }));
    EXPECT_TRUE(ownSeen->state().disabled);
    EXPECT_TRUE(actionable(windowInterface()).isEmpty());
    expectInert();

    ASSERT_TRUE(h::answerDialog(QStringLiteral("deleteAll"), QStringLiteral("yes")));
    EXPECT_EQ(test::await(std::move(asking)), QStringLiteral("yes"));
    EXPECT_FALSE(ownSeen->state().disabled);
    expectInert(); // the sheet is still open
    ASSERT_TRUE(a11y::act(ownSeen));
    ASSERT_TRUE(h::waitUntil([&] { return sheet.isNull(); }));
    expectUsableAgain();
}

// A snack bar, and the error line of a form, are notifications; each one that
// appears is told once, also one that follows another on the same bar.
TEST_F(Screen, TextsThatAppearOnTheirOwnAreToldToAScreenReaderOnce)
{
    QList<std::pair<QAccessible::Role, QString>> told;
    QObject::connect(&ui::Announcements::instance(), &ui::Announcements::announced, &window, [&](QWidget* w) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
        told.append({iface->role(), a11y::name(iface)});
    });
    const auto notification = [](const char* text) {
        return std::pair{QAccessible::Notification, QString::fromUtf8(text)};
    };

    snackBars->show(QStringLiteral("Saved to redacted_a.pdf"));
    snackBars->show(QStringLiteral("Removed \"SSN\""));
    EXPECT_EQ(told, (QList{notification("Saved to redacted_a.pdf")}));
    snackBars->dismissCurrent();
    EXPECT_EQ(told, (QList{notification("Saved to redacted_a.pdf"), notification("Removed \"SSN\"")}));
    EXPECT_NE(a11y::find(&window, QAccessible::Notification, QStringLiteral("Removed \"SSN\"")), nullptr);
    EXPECT_TRUE(h::waitUntil([&] {
        QWidget* bar = snackBars->findChild<QWidget*>(QStringLiteral("snackBar"));
        return bar && bar->isVisible();
    })) << "the bar told of is shown";

    told.clear();
    auto* error = new ui::NoticeBox(ui::color::red, page);
    page->layout()->addWidget(error);
    error->setMessage(QStringLiteral("Enter your email and password."));
    // The form redraws as its state changes: the same line is not said again.
    error->setMessage(QStringLiteral("Enter your email and password."));
    error->setMessage(QStringLiteral("Invalid login credentials"));
    EXPECT_EQ(told, (QList{notification("Enter your email and password."), notification("Invalid login credentials")}));
    EXPECT_TRUE(error->isVisible());
    error->setMessage(QString());
    EXPECT_FALSE(error->isVisible());
    // The same failure again, after the line was cleared for a new try.
    error->setMessage(QStringLiteral("Invalid login credentials"));
    EXPECT_EQ(told.size(), 3);
}
