/*
 * Exercises the UI kit against a live Qt window: the snack bar host's queue and placement, ui::ask
 * dialogs, the Navigator's page stack, SheetOverlay dismissal and keyboard return, Return and
 * Enter on buttons and menu buttons, the guarded wrappers that log exceptions, the screen
 * registry's slots, icon glyphs, and the share menu with its file copy. Most tests run on the
 * KitWindow fixture, a themed 800x600 main window whose central widget is a Navigator. Tests that
 * open a dialog or menu schedule their interaction with QTimer::singleShot(0) before awaiting the
 * coroutine, because test::await does not return until the dialog or menu is answered; the timer's
 * lambda runs inside that wait.
 */
#include "app/library/library_service.h"
#include "app/model/ai_service.h"
#include "app/preferences/redaction_settings.h"
#include "app/ui/kit/accessibility.h"
#include "app/ui/kit/focus.h"
#include "app/ui/kit/kit.h"
#include "app/ui/kit/scrolled_column.h"
#include "app/ui/library/delete_document_dialog.h"
#include "app/ui/scanner/floating_toolbar.h"
#include "support/accessible.h"
#include "support/await.h"
#include "support/fake_model_runtime.h"
#include "support/log_capture.h"
#include "support/ui_harness.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoroTimer>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <fstream>

using namespace mirvanto;
using namespace std::chrono_literals;
namespace h = mirvanto::test::ui;

namespace {

// Fixture for most tests: a themed main window of 800x600 with a Navigator as its central widget,
// shown and exposed before each test body runs.
struct KitWindow : ::testing::Test {
    void SetUp() override
    {
        ui::applyTheme();
        window = std::make_unique<QMainWindow>();
        window->resize(800, 600);
        nav = new ui::Navigator(window.get());
        window->setCentralWidget(nav);
        window->show();
        // ASSERT inside SetUp stops the test at once if the window is never exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    std::unique_ptr<QMainWindow> window;
    ui::Navigator* nav = nullptr;
};

// A blank page told apart by its object name; it has no parent, so the caller hands it on to
// whatever takes it.
QWidget* namedPage(const QString& name)
{
    auto* w = new QWidget;
    w->setObjectName(name);
    return w;
}

} // namespace

// ---- snack bars -----------------------------------------------------------

TEST_F(KitWindow, SnackBarsQueueAndShowOneAfterTheOther)
{
    // The host is looked up from the Navigator here and from the window below; both must give the
    // same object.
    auto* host = ui::SnackBarHost::of(nav);
    ASSERT_EQ(host, ui::SnackBarHost::of(window.get())) << "one host per window";
    ui::SnackBarOptions first;
    first.text = QStringLiteral("OCR failed on page 2");
    // The first bar lasts 150 ms and the second 60 s, so the second becomes current only after the
    // first expires and then stays for the rest of the test.
    first.duration = 150ms;
    host->show(first);
    ui::SnackBarOptions second;
    second.text = QStringLiteral("Automatic detection can make mistakes");
    second.duration = 60s;
    second.floating = true;
    second.margins = {16, 16, 80};
    second.radius = 12;
    host->show(second);

    // While the first bar shows, the second waits in the queue, so the count is 1.
    EXPECT_EQ(h::snackText(window.get()), first.text);
    EXPECT_EQ(host->queuedCount(), 1);
    // Ten seconds leave room for the 150 ms bar to expire on a slow machine.
    ASSERT_TRUE(h::waitUntil([&] { return host->currentText() == second.text; }, 10000));
    auto* bar = h::find(window.get(), QStringLiteral("snackBar"));
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    // Floating: inside the bottom margin of 80.
    EXPECT_EQ(host->geometry().bottom() + 1, window->height() - 80);
    h::shot(window.get(), QStringLiteral("kit-snackbar"));

    // A click dismisses it; nothing is left.
    QTest::mouseClick(host, Qt::LeftButton, {}, QPoint(5, 5));
    // After the click nothing is current and no queued bar replaces it, since the queue held only
    // the second bar.
    EXPECT_EQ(host->currentText(), QString());
    EXPECT_FALSE(host->isVisible());
}

// A bar shown while a sheet is open, or one that a sheet opens over, sits
// above the sheet's panel, and goes back to its place when the sheet closes.
TEST_F(KitWindow, SnackBarsShowAboveAnOpenSheet)
{
    auto* host = ui::SnackBarHost::of(window.get());
    auto* bar = h::find(window.get(), QStringLiteral("snackBar"));
    ASSERT_NE(bar, nullptr);
    // Maps the bar's bottom-left corner into window coordinates, so it can be compared with the
    // sheet panel's top.
    const auto barBottom = [&] { return bar->mapTo(window.get(), QPoint(0, bar->height())).y(); };
    // Four rounds: full-width and floating bars, each with the sheet opened before the bar and
    // after it.
    for (bool floating : {false, true}) {
        SCOPED_TRACE(floating ? "floating" : "full width");
        for (bool sheetFirst : {true, false}) {
            SCOPED_TRACE(sheetFirst ? "sheet opened first" : "bar shown first");
            // QPointer turns null once the sheet is deleted after close(), which the wait below
            // depends on.
            QPointer<ui::SheetOverlay> sheet;
            ui::SheetOptions options;
            options.heightFraction = 0.6;
            const auto openSheet = [&] {
                auto* content = new QLabel(QStringLiteral("Redacted 12 items across 8 categories"));
                // The content has no parent of its own; it goes to the sheet that open() creates
                // over the Navigator.
                sheet = ui::SheetOverlay::open(nav, content, options);
            };
            if (sheetFirst)
                openSheet();
            ui::SnackBarOptions o;
            o.text = QStringLiteral("Saved to redacted.pdf");
            o.duration = 60s;
            o.floating = floating;
            o.margins = {16, 16, 80};
            host->show(o);
            // The baseline is taken only when the bar is shown before the sheet; -1 marks the
            // rounds with no baseline, which skip the check after closing.
            const int alone = sheetFirst ? -1 : barBottom();
            if (!sheetFirst)
                openSheet();
            ASSERT_TRUE(h::waitUntil([&] {
                // The bar's bottom must be at or above the panel's top edge, so the panel never
                // covers it.
                return host->isVisible() && barBottom() <= sheet->panel()->mapTo(window.get(), QPoint(0, 0)).y();
            })) << barBottom()
                << " over a sheet from " << sheet->panel()->mapTo(window.get(), QPoint(0, 0)).y();
            EXPECT_GE(bar->mapTo(window.get(), QPoint(0, 0)).y(), 0) << "still inside the window";
            EXPECT_TRUE(h::waitUntil([&] {
                // Direct children come back in stacking order, where a widget raised later sits
                // later in the list; a higher index for the host than for the sheet means it is
                // drawn over the sheet's backdrop.
                const auto above = window->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
                return above.indexOf(host) > above.indexOf(sheet.data());
            })) << "drawn over the backdrop";
            if (floating && sheetFirst)
                h::shot(window.get(), QStringLiteral("kit-snack-over-sheet"));
            sheet->close();
            ASSERT_TRUE(h::waitUntil([&] { return sheet.isNull(); }));
            if (alone >= 0) {
                // The bar must return to the exact position it had before the sheet opened.
                EXPECT_TRUE(h::waitUntil([&] { return barBottom() == alone; })) << "back in its place";
            }
            // Empties the host so the next round starts with no bar and no queue.
            host->clearAll();
        }
    }
}

TEST_F(KitWindow, SnackBarClearOthersDropsTheQueue)
{
    auto* host = ui::SnackBarHost::of(window.get());
    // Three long bars: the first becomes current and the other two wait.
    for (const char* text : {"one", "two", "three"}) {
        ui::SnackBarOptions o;
        o.text = QString::fromLatin1(text);
        o.duration = 60s;
        host->show(o);
    }
    ui::SnackBarOptions urgent;
    urgent.text = QStringLiteral("Box removed");
    urgent.duration = 100ms;
    // clearOthers drops the queued bars and replaces the current one, so the urgent text shows at
    // once with a queue of 0.
    urgent.clearOthers = true;
    host->show(urgent);
    EXPECT_EQ(host->currentText(), urgent.text);
    EXPECT_EQ(host->queuedCount(), 0);
    // With the queue dropped, nothing follows the 100 ms bar, so the current text turns empty.
    ASSERT_TRUE(h::waitUntil([&] { return host->currentText().isEmpty(); }, 10000));
}

// ---- dialogs ----------------------------------------------------------------

namespace {
// The dialog spec shared by the ask tests: id confirmDelete, a Cancel button answering "no", a
// destructive Delete button answering "yes", and the keyboard on "no" at first. Buttons get object
// names of the form dialog.<id>.<answer>, as dialog.confirmDelete.yes below.
ui::DialogSpec confirmSpec(bool dismissible = true)
{
    ui::DialogSpec spec;
    spec.id = QStringLiteral("confirmDelete");
    spec.title = QStringLiteral("Delete document?");
    spec.text = QStringLiteral("This cannot be undone.");
    spec.icon = ui::Glyph::warningAmber;
    spec.iconColor = ui::color::amber;
    spec.buttons = {{QStringLiteral("no"), QStringLiteral("Cancel")},
                    {QStringLiteral("yes"), QStringLiteral("Delete"), ui::DialogButton::Role::destructive}};
    spec.focusAnswer = QStringLiteral("no");
    spec.dismissible = dismissible;
    return spec;
}
} // namespace

TEST_F(KitWindow, AskAnswersTheButtonPressedAndNulloptForEscape)
{
    struct Case {
        const char* how;
        bool dismissible;
        std::optional<QString> expected;
    };
    // Every row is dismissible; the non-dismissible case has its own test below. Escape and a
    // close of the window both answer nullopt.
    const Case cases[] = {
        {"yes", true, QStringLiteral("yes")},
        {"no", true, QStringLiteral("no")},
        {"escape", true, std::nullopt},
        {"close", true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        const QString how = QString::fromLatin1(c.how);
        // The lambda runs on the first turn of the event loop inside test::await, after ui::ask
        // has started; it waits for the dialog before acting on it.
        QTimer::singleShot(0, [how] {
            ASSERT_TRUE(h::waitUntil([] { return h::visibleDialog(QStringLiteral("confirmDelete")) != nullptr; }));
            QDialog* d = h::visibleDialog(QStringLiteral("confirmDelete"));
            // The Delete button's accessible name is its label, checked through its object name.
            EXPECT_EQ(d->findChild<QPushButton*>(QStringLiteral("dialog.confirmDelete.yes"))->accessibleName(),
                      QStringLiteral("Delete"));
            if (how == QLatin1String("escape")) {
                QTest::keyClick(d, Qt::Key_Escape);
            } else if (how == QLatin1String("close")) {
                d->close();
            } else {
                h::answerDialog(QStringLiteral("confirmDelete"), how);
            }
        });
        // await blocks until the dialog answers, so the timer's lambda must already be queued.
        const auto answer = test::await(ui::ask(window.get(), confirmSpec(c.dismissible)));
        EXPECT_EQ(answer, c.expected);
    }
}

TEST_F(KitWindow, AskThatCannotBeDismissedIgnoresEscape)
{
    // Escape and close() are both sent to a dialog that cannot be dismissed; after events settle
    // it must still be open, and only a button answer ends the ask.
    QTimer::singleShot(0, [this] {
        ASSERT_TRUE(h::waitUntil([] { return h::visibleDialog(QStringLiteral("confirmDelete")) != nullptr; }));
        QDialog* d = h::visibleDialog(QStringLiteral("confirmDelete"));
        h::shot(d, QStringLiteral("kit-dialog"));
        QTest::keyClick(d, Qt::Key_Escape);
        d->close();
        // Lets pending events settle so the dialog would have had time to close if Escape or
        // close() had worked.
        h::waitUntilStill(d);
        EXPECT_NE(h::visibleDialog(QStringLiteral("confirmDelete")), nullptr) << "still open";
        h::answerDialog(QStringLiteral("confirmDelete"), QStringLiteral("yes"));
    });
    const auto answer = test::await(ui::ask(window.get(), confirmSpec(false)));
    EXPECT_EQ(answer, QStringLiteral("yes"));
}

TEST_F(KitWindow, AnOpenDialogDimsTheWindowBehindItAndHasAnOutline)
{
    QTimer::singleShot(0, [this] {
        ASSERT_TRUE(h::waitUntil([] { return h::visibleDialog(QStringLiteral("confirmDelete")) != nullptr; }));
        // The backdrop is a child of the window named "dialog.backdrop" and covers the window's
        // whole rect while the dialog is open.
        QWidget* backdrop = window->findChild<QWidget*>(QStringLiteral("dialog.backdrop"));
        ASSERT_NE(backdrop, nullptr);
        EXPECT_TRUE(backdrop->isVisible());
        EXPECT_EQ(backdrop->geometry(), window->rect());
        // The page behind is darker than it was, the dialog's edge lighter than its ground.
        const QImage behind = window->grab().toImage();
        // A pixel 5 pixels in from the left at half height must be darker than the theme's
        // background colour, showing the dim.
        EXPECT_LT(qGray(behind.pixel(5, window->height() / 2)), qGray(ui::color::background.rgb()));
        QDialog* d = h::visibleDialog(QStringLiteral("confirmDelete"));
        const QImage dialog = d->grab().toImage();
        // The dialog's leftmost column at half height must be more than 20 grey levels lighter
        // than its surface colour: the outline.
        EXPECT_GT(qGray(dialog.pixel(0, dialog.height() / 2)), qGray(ui::color::surface.rgb()) + 20);
        h::answerDialog(QStringLiteral("confirmDelete"), QStringLiteral("no"));
    });
    test::await(ui::ask(window.get(), confirmSpec()));
    // After the answer the backdrop is deleted, not just hidden, so findChild finds nothing.
    EXPECT_TRUE(
        h::waitUntil([this] { return window->findChild<QWidget*>(QStringLiteral("dialog.backdrop")) == nullptr; }));
}

TEST_F(KitWindow, AskResumesWithNulloptWhenItsParentIsDestroyed)
{
    // A child of the window that the timer deletes while the dialog opened over it is showing.
    auto* parent = new QWidget(window.get());
    QTimer::singleShot(0, [parent] {
        ASSERT_TRUE(h::waitUntil([] { return h::visibleDialog(QStringLiteral("confirmDelete")) != nullptr; }));
        delete parent;
    });
    // With its parent gone, ask must still resume, answering nullopt rather than hanging.
    const auto answer = test::await(ui::ask(parent, confirmSpec()));
    EXPECT_EQ(answer, std::nullopt);
}

// ---- navigator ---------------------------------------------------------------

TEST_F(KitWindow, NavigatorPushPopAndHomeSwapKeepsPushedPages)
{
    // QPointer lets the test see when the Navigator deletes a page it no longer holds.
    QPointer<QWidget> firstHome = namedPage(QStringLiteral("home1"));
    nav->setHome(firstHome);
    EXPECT_EQ(nav->currentWidget(), firstHome.data());
    QPointer<QWidget> settings = namedPage(QStringLiteral("settings"));
    nav->push(settings, QStringLiteral("Settings"));
    // depth counts pushed pages only, not the home, so one push gives 1.
    EXPECT_EQ(nav->depth(), 1);
    EXPECT_EQ(nav->topPage(), settings.data());
    // The pushed page gets a title label and a back button named after the page's object name plus
    // ".title" and ".back".
    auto* title = h::find<QLabel>(nav, QStringLiteral("settings.title"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Settings"));
    h::shot(window.get(), QStringLiteral("kit-pushed-page"));

    // A new home under the pushed page: the page stays on top.
    QPointer<QWidget> secondHome = namedPage(QStringLiteral("home2"));
    // Swapping the home keeps the pushed page on top and still visible; the old home is deleted
    // later, hence the wait on firstHome.
    nav->setHome(secondHome);
    EXPECT_EQ(nav->depth(), 1);
    EXPECT_TRUE(settings->isVisibleTo(window.get()));
    EXPECT_EQ(nav->home(), secondHome.data());
    ASSERT_TRUE(h::waitUntil([&] { return firstHome.isNull(); }));

    ASSERT_TRUE(h::click(nav, QStringLiteral("settings.back")));
    EXPECT_EQ(nav->depth(), 0);
    EXPECT_EQ(nav->currentWidget(), secondHome.data());
    // Back pops the page and deletes it, leaving the new home current.
    ASSERT_TRUE(h::waitUntil([&] { return settings.isNull(); }));

    nav->push(namedPage(QStringLiteral("a")), QStringLiteral("A"));
    nav->push(namedPage(QStringLiteral("b")), QStringLiteral("B"));
    // With two pages pushed, Escape on the top page pops only that one.
    h::pressKey(nav->currentWidget(), Qt::Key_Escape);
    EXPECT_EQ(nav->depth(), 1);
    // popToFirst takes the depth from 1 to 0 here, leaving only the home.
    nav->popToFirst();
    EXPECT_EQ(nav->depth(), 0);
    nav->pop();
    EXPECT_EQ(nav->currentWidget(), secondHome.data()) << "pop on the home alone does nothing";
}

// ---- sheet -------------------------------------------------------------------

TEST_F(KitWindow, SheetDismissOnlyWhenAllowed)
{
    // One row per sheet setup: an outcome of nullopt means the sheet is still open, otherwise it
    // is the dismissed flag that finished reported.
    struct Case {
        bool dismissible;
        bool escapeCloses;
        std::optional<bool> afterBackdrop; // finished(dismissed), or still open
        std::optional<bool> afterEscape;
    };
    const Case cases[] = {
        {true, false, true, true},
        {false, false, std::nullopt, std::nullopt},
        {false, true, std::nullopt, false}, // the chat: Escape is its close control
    };
    // A screen's own Escape (going back a page) never fires under a sheet.
    int screenEscapes = 0;
    // Stands for a screen's Escape shortcut on the window; the count must stay 0 through every
    // row, as a sheet takes Escape before it.
    auto* back = new QShortcut(QKeySequence(Qt::Key_Escape), window.get());
    QObject::connect(back, &QShortcut::activated, [&] { ++screenEscapes; });
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "dismissible " << c.dismissible << " escapeCloses " << c.escapeCloses);
        // Each row is run twice, once with Escape and once with a click on the backdrop, on a
        // fresh sheet each time.
        for (bool escapeFirst : {false, true}) {
            auto* content = new QLabel(QStringLiteral("Choose pages"));
            content->setObjectName(QStringLiteral("pageSheet"));
            // Content taller than the window, so the panel's cap shows: at most 0.75 of 600, i.e.
            // 450 pixels.
            content->setMinimumHeight(2000);
            ui::SheetOptions options;
            options.dismissible = c.dismissible;
            options.escapeCloses = c.escapeCloses;
            QPointer<ui::SheetOverlay> sheet = ui::SheetOverlay::open(nav, content, options);
            std::optional<bool> finished;
            QObject::connect(sheet, &ui::SheetOverlay::finished, [&](bool dismissed) { finished = dismissed; });
            EXPECT_EQ(ui::SheetOverlay::current(nav), sheet.data());
            EXPECT_LE(sheet->panel()->height(), qRound(window->height() * 0.75)) << "capped";
            // The panel's bottom edge meets the overlay's bottom edge, with the same + 1 for
            // QRect::bottom().
            EXPECT_EQ(sheet->panel()->geometry().bottom() + 1, sheet->height()) << "docked at the bottom";
            if (c.dismissible && !escapeFirst) {
                h::shot(window.get(), QStringLiteral("kit-sheet"));
            }
            if (escapeFirst) {
                // Escape goes to whatever has the keyboard, as a user's key would.
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
                EXPECT_EQ(finished, c.afterEscape) << "Escape";
            } else {
                // The point (10, 10) is above the capped panel, on the backdrop.
                QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(10, 10)); // backdrop
                EXPECT_EQ(finished, c.afterBackdrop) << "backdrop";
            }
            // A sheet still open after the key or click is closed in code; close() must report
            // finished(false).
            if (sheet && !finished) {
                sheet->close();
                EXPECT_EQ(finished, std::optional<bool>(false));
            }
            // Waits for deletion so the next iteration starts with no sheet over the Navigator.
            ASSERT_TRUE(h::waitUntil([&] { return sheet.isNull(); }));
        }
    }
    EXPECT_EQ(screenEscapes, 0);
    delete back;
}

// The keyboard goes back where it was (the canvas keeps its undo key), also
// when the window was not the active one as the sheet opened (just after a
// dialog closed, before the window manager activates it again).
TEST_F(KitWindow, ClosedSheetGivesTheFocusBack)
{
    // Another widget that takes the keyboard, first in the focus chain.
    auto* other = new QPushButton(QStringLiteral("Other"), nav);
    // The button is created first, so it comes first in the focus chain; a focus that fell back to
    // the chain's start would land here rather than on the field.
    other->setFocusPolicy(Qt::StrongFocus);
    other->show();
    auto* field = new QLineEdit(nav);
    // Moved down so the field does not lie under the button.
    field->move(0, 60);
    field->show();
    for (bool active : {true, false}) {
        SCOPED_TRACE(active ? "active window" : "inactive window");
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        field->setFocus(Qt::OtherFocusReason);
        ASSERT_EQ(window->focusWidget(), field);
        QWidget elsewhere;
        // In the inactive round another top-level window is made active before the sheet opens; it
        // is destroyed at the end of the round.
        if (!active) {
            elsewhere.show();
            elsewhere.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
        }
        auto* content = new QLineEdit;
        ui::SheetOptions options;
        options.dismissible = true;
        QPointer<ui::SheetOverlay> sheet = ui::SheetOverlay::open(nav, content, options);
        content->setFocus(Qt::OtherFocusReason);
        // The sheet's field has taken the keyboard, so the check after closing proves the keyboard
        // came back.
        ASSERT_NE(window->focusWidget(), field);
        sheet->close();
        ASSERT_TRUE(h::waitUntil([&] { return sheet.isNull(); }));
        EXPECT_EQ(window->focusWidget(), field);
    }
}

// A sheet opened by a screen reader's press of a control and closed by the
// sheet's own Close action gives the keyboard to that control, as Escape
// after the keyboard's press does; not to where the keyboard was before.
TEST_F(KitWindow, ASheetOpenedByAPressGivesTheKeyboardBackToItsControl)
{
    auto* field = new QLineEdit(nav);
    field->show();
    auto* opener = new QPushButton(QStringLiteral("Export"), nav);
    // With TabFocus only, pressing the button does not move the keyboard to it, so the field keeps
    // it until the sheet opens.
    opener->setFocusPolicy(Qt::TabFocus); // as the toolbar's chips: a click leaves the keyboard where it was
    ui::setAccessibleRole(opener, QAccessible::PushButton);
    opener->move(0, 60);
    opener->show();
    QPointer<ui::SheetOverlay> sheet;
    QObject::connect(opener, &QPushButton::clicked, [&] {
        ui::SheetOptions options;
        options.dismissible = true;
        sheet = ui::SheetOverlay::open(nav, new QLineEdit, options);
    });
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    field->setFocus(Qt::OtherFocusReason);

    // act with no action name fires the control's default action, which emits clicked and so opens
    // the sheet synchronously.
    ASSERT_TRUE(mirvanto::test::a11y::act(QAccessible::queryAccessibleInterface(opener)));
    ASSERT_TRUE(sheet);
    QAccessibleInterface* dialog = QAccessible::queryAccessibleInterface(sheet.data());
    // The sheet's own accessible Close action, not Escape or a click.
    ASSERT_TRUE(mirvanto::test::a11y::act(dialog, QStringLiteral("Close")));
    ASSERT_TRUE(h::waitUntil([&] { return sheet.isNull(); }));
    // The keyboard goes to the control that opened the sheet, not back to the field that had it
    // before.
    EXPECT_EQ(window->focusWidget(), opener);
}

// Return and Enter press the focused button on screens, in sheets and in
// dialogs, as on the desktop, once: push and tool buttons, the toolbar's
// chips, and in a dialog the focused button also when another one is the
// default. Check boxes keep Space.
TEST_F(KitWindow, ReturnPressesTheFocusedButton)
{
    enum class Where { screen, sheet, dialog, dialogOther, toolButton, chip, checkBox };
    struct Row {
        const char* name;
        Where where;
        int key;
        Qt::KeyboardModifiers modifiers;
        // Clicks the focused control must get; the neighbour must get none in any row.
        int expectedClicks;
    };
    const Row rows[] = {
        {"Return on a screen", Where::screen, Qt::Key_Return, Qt::NoModifier, 1},
        {"keypad Enter on a screen", Where::screen, Qt::Key_Enter, Qt::KeypadModifier, 1},
        {"Shift+Return on a screen", Where::screen, Qt::Key_Return, Qt::ShiftModifier, 0},
        {"Space on a screen", Where::screen, Qt::Key_Space, Qt::NoModifier, 1},
        {"Return in a sheet", Where::sheet, Qt::Key_Return, Qt::NoModifier, 1},
        {"Return on a tool button (a back arrow)", Where::toolButton, Qt::Key_Return, Qt::NoModifier, 1},
        {"Return on a dialog's default", Where::dialog, Qt::Key_Return, Qt::NoModifier, 1},
        {"Return on a dialog's other button", Where::dialogOther, Qt::Key_Return, Qt::NoModifier, 1},
        {"keypad Enter on a dialog's other button", Where::dialogOther, Qt::Key_Enter, Qt::KeypadModifier, 1},
        {"Return on a toolbar chip", Where::chip, Qt::Key_Return, Qt::NoModifier, 1},
        {"keypad Enter on a toolbar chip", Where::chip, Qt::Key_Enter, Qt::KeypadModifier, 1},
        {"Space on a toolbar chip", Where::chip, Qt::Key_Space, Qt::NoModifier, 1},
        {"Return on a check box", Where::checkBox, Qt::Key_Return, Qt::NoModifier, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        std::unique_ptr<QWidget> owner;
        QPointer<ui::SheetOverlay> sheet;
        QAbstractButton* pressed = nullptr;
        QPushButton* neighbour = nullptr;
        // Builds the control under test and a "Print" push button beside it in a column; a key
        // that reached the neighbour or a default button would show in neighbourClicks.
        auto makeButtons = [&](QWidget* parent) {
            auto* column = new QVBoxLayout(parent);
            if (row.where == Where::toolButton) {
                auto* back = new QToolButton(parent);
                back->setFocusPolicy(Qt::StrongFocus);
                pressed = back;
            } else if (row.where == Where::chip) {
                auto* chip = new ToolbarChip(QStringLiteral("toolbar.fit"), parent);
                chip->setLook(ui::Glyph::fitScreen, QStringLiteral("Fit"), ui::color::text);
                pressed = chip;
            } else if (row.where == Where::checkBox) {
                pressed = new QCheckBox(QStringLiteral("Page 1"), parent);
            } else {
                pressed = new QPushButton(QStringLiteral("Save As\u2026"), parent);
            }
            neighbour = new QPushButton(QStringLiteral("Print"), parent);
            column->addWidget(pressed);
            column->addWidget(neighbour);
        };
        // Screen-like rows put the buttons in a plain child of the Navigator, owned by the
        // unique_ptr so they are deleted at the end of the row.
        if (row.where == Where::screen || row.where == Where::toolButton || row.where == Where::chip
            || row.where == Where::checkBox) {
            owner = std::make_unique<QWidget>(nav);
            makeButtons(owner.get());
            owner->show();
        } else if (row.where == Where::sheet) {
            auto* content = new QWidget;
            makeButtons(content);
            // Sheet rows put them in a sheet's content with default options.
            sheet = ui::SheetOverlay::open(nav, content, {});
        } else {
            auto dialog = std::make_unique<QDialog>(window.get());
            makeButtons(dialog.get());
            // As ui::ask() makes them: no button becomes the default by
            // having the keyboard; the default is the one given.
            for (QPushButton* b : dialog->findChildren<QPushButton*>())
                b->setAutoDefault(false);
            (row.where == Where::dialog ? static_cast<QPushButton*>(pressed) : neighbour)->setDefault(true);
            dialog->show();
            ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
            owner = std::move(dialog);
        }
        int clicks = 0;
        int neighbourClicks = 0;
        QObject::connect(pressed, &QAbstractButton::clicked, [&] { ++clicks; });
        QObject::connect(neighbour, &QPushButton::clicked, [&] { ++neighbourClicks; });
        pressed->setFocus(Qt::TabFocusReason);
        // The offscreen platform does not always hand a new dialog the
        // keyboard; the key goes to the button all the same.
        if (row.where != Where::dialog && row.where != Where::dialogOther) {
            ASSERT_TRUE(pressed->hasFocus());
        }
        // keyClick sends the key straight to the control, whether or not the platform gave the
        // dialog the keyboard.
        QTest::keyClick(pressed, static_cast<Qt::Key>(row.key), row.modifiers);
        EXPECT_EQ(clicks, row.expectedClicks);
        EXPECT_EQ(neighbourClicks, 0);
        // Sheets are closed and waited out each row; owner's widgets go with the unique_ptr at the
        // end of the loop body.
        if (sheet) {
            sheet->close();
            ASSERT_TRUE(h::waitUntil([&] { return sheet.isNull(); }));
        }
    }
}

// The library's Delete Document dialog through ui::ask(): Return answers the
// button that has the keyboard, the default when it opens and the one Tab
// moved to after.
TEST_F(KitWindow, ReturnInAnAskedDialogAnswersTheFocusedButton)
{
    struct Row {
        const char* name;
        // An empty string here gives the dialog no marked answer to start on.
        const char* focusAnswer; // the default, with the keyboard at first
        const char* focusTo; // the button Tab moves to, or none
        int key;
        Qt::KeyboardModifiers modifiers;
        const char* expected;
    };
    // The second field is the button Tab moves to; nullptr keeps the key on whatever has the
    // keyboard when the dialog opens.
    const Row rows[] = {
        {"Return on Delete", "", "delete", Qt::Key_Return, Qt::NoModifier, "delete"},
        {"keypad Enter on Delete", "", "delete", Qt::Key_Enter, Qt::KeypadModifier, "delete"},
        {"Return on the default Cancel", "cancel", nullptr, Qt::Key_Return, Qt::NoModifier, "cancel"},
        {"Return on Delete when Cancel is the default", "cancel", "delete", Qt::Key_Return, Qt::NoModifier, "delete"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        ui::DialogSpec spec = deleteDocumentDialog(QStringLiteral("Tax return"));
        spec.focusAnswer = QString::fromLatin1(row.focusAnswer);
        // The row is captured by reference; it lives until after the await below returns.
        QTimer::singleShot(0, [&row] {
            ASSERT_TRUE(h::waitUntil([] { return h::visibleDialog(QStringLiteral("deleteDocument")) != nullptr; }));
            QDialog* d = h::visibleDialog(QStringLiteral("deleteDocument"));
            QWidget* target = d->focusWidget();
            if (row.focusTo) {
                // Buttons of the Delete Document dialog are named dialog.deleteDocument.<answer>.
                target = d->findChild<QPushButton*>(QStringLiteral("dialog.deleteDocument.")
                                                    + QString::fromLatin1(row.focusTo));
                ASSERT_NE(target, nullptr);
                target->setFocus(Qt::TabFocusReason);
            }
            ASSERT_NE(target, nullptr);
            // Tracks the dialog so a deleted one is not touched in the wait below.
            QPointer<QDialog> open(d);
            QTest::keyClick(target, static_cast<Qt::Key>(row.key), row.modifiers);
            // A key that answered nothing leaves the dialog open: closed
            // here, it answers nullopt and the row fails instead of waiting.
            if (!h::waitUntil([&] { return open.isNull() || !open->isVisible(); }, 3000))
                open->reject();
        });
        // The await resumes once the timer's lambda has answered or closed the dialog.
        const auto answer = test::await(ui::ask(nav, spec));
        EXPECT_EQ(answer, std::optional<QString>(QString::fromLatin1(row.expected)));
    }
}

// Return on a menu button (the viewer's and the Library's "More") opens its
// menu, as Space does.
TEST_F(KitWindow, ReturnOpensTheMenuOfAMenuButton)
{
    auto* more = new QToolButton(nav);
    // TabFocus as on the app's menu buttons; setFocus with TabFocusReason still gives it the
    // keyboard.
    more->setFocusPolicy(Qt::TabFocus);
    auto* menu = new QMenu(more);
    menu->addAction(QStringLiteral("Rename"));
    more->setMenu(menu);
    more->setPopupMode(QToolButton::InstantPopup);
    more->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    for (int key : {int(Qt::Key_Return), int(Qt::Key_Enter)}) {
        SCOPED_TRACE(key);
        more->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(more->hasFocus());
        bool opened = false;
        // The menu runs a loop of its own: a timer looks at it from inside
        // that loop and closes it.
        QTimer watch;
        watch.setInterval(10);
        // The menu is the connection's context, so the slot runs while the menu's own loop is
        // spinning; it records that the menu opened and closes it to end that loop.
        QObject::connect(&watch, &QTimer::timeout, menu, [&] {
            if (menu->isVisible()) {
                opened = true;
                menu->close();
            }
        });
        watch.start();
        // Key_Enter is the keypad key, so it is sent with KeypadModifier as a real keypad press
        // would be.
        QTest::keyClick(more, static_cast<Qt::Key>(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        // Passes only once the menu was seen open and has closed again.
        EXPECT_TRUE(h::waitUntil([&] { return opened && !menu->isVisible(); }, 5000));
    }
}

// Pages and sheets open with the keyboard on their first control, or on the
// one they mark, never on the container that holds them; closing them gives
// it back to the control that opened them.
TEST_F(KitWindow, PagesAndSheetsOpenOnTheirFirstControlAndGiveTheKeyboardBack)
{
    auto* home = new QWidget;
    new QPushButton(QStringLiteral("Import"), home);
    // The opener is not the first control, where the keyboard would land anyway.
    auto* gear = new QPushButton(QStringLiteral("Settings"), home);
    gear->move(0, 40);
    nav->setHome(home);
    gear->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(window->focusWidget(), gear);

    struct Row {
        const char* name;
        bool markSecond;
    };
    for (const Row& row : {Row{"the first control", false}, Row{"the marked control", true}}) {
        SCOPED_TRACE(row.name);
        // A page as the settings screen makes it: a scrolled column of
        // controls, the page itself taking the keyboard for its keys.
        auto* page = new QWidget;
        page->setObjectName(QStringLiteral("settings"));
        // The page takes the keyboard itself, yet opening it must put the keyboard on a control in
        // the column, not on the page.
        page->setFocusPolicy(Qt::StrongFocus);
        const ui::ScrolledColumn column = ui::addScrolledColumn(page, {});
        // The label cannot take the keyboard, so the first control is Sign In.
        column.layout->addWidget(new QLabel(QStringLiteral("Account"), column.column));
        auto* signIn = new QPushButton(QStringLiteral("Sign In"), column.column);
        auto* toggle = new QPushButton(QStringLiteral("Delete original after export"), column.column);
        column.layout->addWidget(signIn);
        column.layout->addWidget(toggle);
        if (row.markSecond)
            ui::setInitialFocus(toggle);
        nav->push(page, QStringLiteral("Settings"));
        EXPECT_EQ(window->focusWidget(), row.markSecond ? toggle : signIn);
        // Popping the page deletes it and gives the keyboard back to the gear.
        nav->pop();
        EXPECT_EQ(window->focusWidget(), gear) << "back on the control that opened the page";
    }

    for (const Row& row : {Row{"the first control", false}, Row{"the marked control", true}}) {
        SCOPED_TRACE(row.name);
        auto* content = new QWidget;
        auto* layout = new QVBoxLayout(content);
        layout->addWidget(new QLabel(QStringLiteral("Export Redacted PDF"), content));
        auto* save = new QPushButton(QStringLiteral("Save As…"), content);
        auto* field = new QLineEdit(content);
        layout->addWidget(save);
        layout->addWidget(field);
        if (row.markSecond)
            ui::setInitialFocus(field);
        QPointer<ui::SheetOverlay> sheet = ui::SheetOverlay::open(nav, content, {});
        // The cast gives both arms of the conditional the type QWidget*, as a QLineEdit* and a
        // QPushButton* share no other pointer type.
        EXPECT_EQ(window->focusWidget(), row.markSecond ? static_cast<QWidget*>(field) : save);
        sheet->close();
        ASSERT_TRUE(h::waitUntil([&] { return sheet.isNull(); }));
        // Closing the sheet gives the keyboard back to the gear, the control that had it before
        // the sheet opened.
        EXPECT_EQ(window->focusWidget(), gear);
    }
}

// ---- guarded work --------------------------------------------------------------

TEST(Guarded, SafeBuildShowsTheFriendlyViewWhenTheFactoryThrows)
{
    test::LogCapture log;
    // A factory that throws yields the friendly error view in place of the widget, and the
    // exception's text is logged after "FATAL ERROR:".
    std::unique_ptr<QWidget> view(ui::safeBuild([]() -> QWidget* { throw std::runtime_error("layout exploded"); }));
    ASSERT_NE(qobject_cast<ui::FriendlyErrorView*>(view.get()), nullptr);
    auto* text = h::find<QLabel>(view.get(), QStringLiteral("friendlyError.text"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), QStringLiteral("This part of the screen couldn't be displayed. Go back and try again."));
    EXPECT_TRUE(log.contains(QStringLiteral("FATAL ERROR:\nlayout exploded\n\n")));

    // A factory that returns normally has its widget passed through as it is.
    std::unique_ptr<QWidget> good(ui::safeBuild([] { return new QLabel(QStringLiteral("fine")); }));
    EXPECT_NE(qobject_cast<QLabel*>(good.get()), nullptr);
}

TEST(Guarded, LaunchGuardedReportsTheExceptionOfAnUnawaitedTask)
{
    test::LogCapture log;
    bool reached = false;
    auto failing = [&reached]() -> QCoro::Task<> {
        // The sleep makes the task throw on a later event loop turn, after launchGuarded has
        // returned, so the exception is caught outside the caller.
        co_await QCoro::sleepFor(10ms);
        reached = true;
        throw std::runtime_error("boot went wrong");
    };
    ui::launchGuarded(failing());
    ASSERT_TRUE(h::waitUntil([&] { return log.contains(QStringLiteral("boot went wrong")); }));
    // reached shows the body ran up to the throw rather than never starting.
    EXPECT_TRUE(reached);
    EXPECT_TRUE(log.contains(QStringLiteral("FATAL ERROR:\n")));
}

TEST(Guarded, GuardedSlotKeepsExceptionsOutOfTheEventLoop)
{
    test::LogCapture log;
    QPushButton button;
    int calls = 0;
    // The button is the connection's context; the wrapped slot throws on each call, yet click()
    // returns and the error is logged.
    QObject::connect(&button, &QPushButton::clicked, &button, ui::guardedSlot([&calls] {
        ++calls;
        throw std::runtime_error("slot failed");
    }));
    button.click();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(log.contains(QStringLiteral("FATAL ERROR:\nslot failed")));
    // Arguments are passed through when the callable takes them.
    bool seen = false;
    // A callable that takes the signal's bool receives it; setChecked(true) emits toggled(true),
    // so seen turns true.
    QObject::connect(&button, &QPushButton::toggled, &button, ui::guardedSlot([&seen](bool on) { seen = on; }));
    button.setCheckable(true);
    button.setChecked(true);
    EXPECT_TRUE(seen);
}

// ---- registry ------------------------------------------------------------------

TEST(Registry, EmptySlotsShowTheNotAvailablePage)
{
    // Holds an empty slot table for this test's scope, so the registry falls back to its
    // placeholder page.
    ScopedScreenSlots empty;
    std::unique_ptr<QWidget> page(ScreenRegistry::placeholder());
    auto* text = h::find<QLabel>(page.get(), QStringLiteral("placeholder.text"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), QStringLiteral("Not available in this build."));
    // The hook before the window is given an argument list and, with no slot filled, answers true.
    EXPECT_TRUE(ScreenRegistry::beforeWindow({QStringLiteral("mirvanto")})) << "an empty hook lets start-up go on";
}

TEST(Registry, FilledSlotIsCalledAndAThrowingOneIsContained)
{
    test::LogCapture log;
    ScreenSlots table;
    int built = 0;
    // Builds a page on the first call and throws on the second, to test both paths through the
    // same slot.
    table.libraryTab = [&built](ShellContext&) -> QWidget* {
        if (++built == 2) {
            throw std::runtime_error("index unreadable");
        }
        return namedPage(QStringLiteral("library"));
    };
    ScopedScreenSlots scoped(table);
    QTemporaryDir dir;
    // The context needs a real AiService; here it runs on a fake model runtime with a temporary
    // directory for its files.
    AiService ai(AiServiceOptions{std::make_shared<test::FakeModelRuntime>(), dir.path(), {}, {}});
    ShellContext ctx{nullptr, nullptr, nullptr, ai, LibraryService::instance(), RedactionSettings::instance(), {}, {}};
    std::unique_ptr<QWidget> first(ScreenRegistry::libraryTab(ctx));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->objectName(), QStringLiteral("library"));
    // The second call throws inside the slot; the registry returns the friendly error view rather
    // than letting the exception out.
    std::unique_ptr<QWidget> second(ScreenRegistry::libraryTab(ctx));
    EXPECT_NE(qobject_cast<ui::FriendlyErrorView*>(second.get()), nullptr);
}

// ---- icons -----------------------------------------------------------------------

TEST(Icons, GlyphsPaintVisiblePixels)
{
    // The message points to the package that provides the icon font.
    ASSERT_TRUE(ui::iconFontAvailable()) << "fonts-material-design-icons-iconfont is in install-deps.sh";
    for (const ui::Glyph* g : {&ui::Glyph::shield, &ui::Glyph::folder, &ui::Glyph::wifiOff, &ui::Glyph::lock}) {
        // Each glyph is rendered in white at 48x48 and its opaque pixels, alpha above 128, are
        // counted.
        const QImage image = ui::icon(*g, Qt::white).pixmap(48, 48).toImage();
        int lit = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                lit += qAlpha(image.pixel(x, y)) > 128 ? 1 : 0;
            }
        }
        // At least 48 * 48 / 20 = 115 of the 2304 pixels must be lit, so the glyph is not blank;
        // the code is printed in hex on failure.
        EXPECT_GT(lit, 48 * 48 / 20) << "glyph " << std::hex << int(g->code);
        // At most 48 * 48 * 9 / 10 = 2073 may be lit, so a missing glyph drawn as a solid box
        // fails.
        EXPECT_LT(lit, 48 * 48 * 9 / 10) << "a glyph, not a filled square";
    }
}

// ---- share menu ------------------------------------------------------------------

// A desktop without a viewer, file manager or mail program (a bare X
// session) must say so: the entries never fail silently.
TEST_F(KitWindow, ShareEntriesWithoutTheirDesktopProgramSaySo)
{
    QTemporaryDir emptyBin;
    const QByteArray oldPath = qgetenv("PATH");
    // PATH points at an empty directory, so no helper program can be found; the old value is put
    // back before the helper tests below.
    qputenv("PATH", emptyBin.path().toLocal8Bit());
    auto* host = ui::SnackBarHost::of(nav);
    const ui::ShareActions actions = ui::defaultShareActions(nav);
    // The file is never created; only the file name shows in the Open message.
    const QString path = emptyBin.filePath(QStringLiteral("redacted_x.pdf"));
    const struct {
        const char* entry;
        std::function<bool(const QString&)> run;
        QString text;
    } cases[] = {
        {"Open", actions.open, QStringLiteral("No application was found to open \"redacted_x.pdf\".")},
        {"Show in folder", actions.showInFolder, QStringLiteral("No file manager was found to show the file.")},
        {"E-mail", actions.email,
         QStringLiteral("No e-mail program was found. Save a copy and attach it to a message yourself.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        // The host is cleared before each entry so the text compared is that entry's own message.
        host->clearAll();
        c.run(path);
        EXPECT_TRUE(h::waitUntil([&] { return host->currentText() == c.text; }, 10000))
            << host->currentText().toStdString();
    }
    qputenv("PATH", oldPath);

    // A helper that runs and fails is reported too; one that succeeds is not.
    host->clearAll();
    // The helper is given by absolute path, so it runs with PATH restored; exiting with 3 must
    // show the given failure text.
    ui::launchDesktopHelper(nav, QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exit 3")},
                            QStringLiteral("failed"));
    EXPECT_TRUE(h::waitUntil([&] { return host->currentText() == QStringLiteral("failed"); }, 10000));
    host->clearAll();
    bool done = false;
    // Both calls take a handler; the test expects done to turn true and no snack bar text, per the
    // comment at 1098 that a failure then goes to that handler instead of a snack bar.
    ui::launchDesktopHelper(nav, QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exit 0")},
                            QStringLiteral("failed"), [&] { done = true; });
    ui::launchDesktopHelper(nav, QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exit 4")},
                            QStringLiteral("failed"), [&] { done = true; });
    EXPECT_TRUE(h::waitUntil([&] { return done; }, 10000)) << "a failure goes to its own handler";
    EXPECT_EQ(host->currentText(), QString());
}

TEST_F(KitWindow, ShareMenuRunsTheChosenEntryAndAnswersAfterClosing)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("report.pdf"));
    {
        // The scope closes the stream, so the file is flushed before the share menu sees it.
        std::ofstream(source.toStdString()) << "%PDF-1.4 test";
    }
    // Each fake action records its name and path, to check later which entries ran.
    QStringList calls;
    ui::ShareActions actions;
    actions.open = [&](const QString& p) {
        calls << QStringLiteral("open ") + p;
        return true;
    };
    actions.showInFolder = [&](const QString& p) {
        calls << QStringLiteral("folder ") + p;
        return true;
    };
    actions.email = [&](const QString& p) {
        calls << QStringLiteral("email ") + p;
        return true;
    };
    const QString copy = dir.filePath(QStringLiteral("copy.pdf"));
    // The copy target is chosen at once, with no file dialog, so Save a copy writes to copy.pdf.
    actions.chooseCopyTarget = [copy](QWidget*, const QString&) -> QCoro::Task<std::optional<QString>> {
        co_return copy;
    };
    // Installs the fakes for shareFile; they are removed again after the cases.
    ui::setShareActionsForTesting(actions);

    struct Case {
        const char* action;
        ui::ShareChoice expected;
    };
    // The last row closes the menu with no choice, which must answer none.
    const Case cases[] = {
        {"shareMenu.open", ui::ShareChoice::open},
        {"shareMenu.email", ui::ShareChoice::email},
        {"shareMenu.saveCopy", ui::ShareChoice::saveCopy},
        {nullptr, ui::ShareChoice::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action ? c.action : "closed");
        const char* name = c.action;
        QTimer::singleShot(0, [name] {
            ASSERT_TRUE(h::waitUntil([] { return h::find<QMenu>(QStringLiteral("shareMenu")) != nullptr; }));
            auto* menu = h::find<QMenu>(QStringLiteral("shareMenu"));
            QStringList labels;
            for (QAction* a : menu->actions()) {
                labels << a->text();
            }
            // The menu lists its four entries in this order, the same for every row.
            EXPECT_EQ(labels,
                      (QStringList{QStringLiteral("Open"), QStringLiteral("Show in folder"),
                                   QStringLiteral("Save a copy\u2026"), QStringLiteral("E-mail\u2026")}));
            if (name) {
                QAction* action = menu->findChild<QAction*>(QString::fromLatin1(name));
                ASSERT_NE(action, nullptr);
                // The menu is hidden before the action is triggered, as the test name says the
                // answer comes after closing.
                menu->hide();
                action->trigger();
            } else {
                menu->hide();
            }
        });
        // shareFile is awaited until the timer's lambda has chosen or closed the menu.
        const ui::ShareChoice choice = test::await(ui::shareFile(nav, source));
        EXPECT_EQ(choice, c.expected);
    }
    ui::setShareActionsForTesting(std::nullopt);
    // Only Open and E-mail go through the recorded actions; Save a copy goes through the copy
    // target, checked by the file's existence.
    EXPECT_EQ(calls, (QStringList{QStringLiteral("open ") + source, QStringLiteral("email ") + source}));
    EXPECT_TRUE(QFileInfo::exists(copy));
}

TEST(ShareMenu, CopyNeverReplacesTheSourceItself)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("a.pdf"));
    {
        std::ofstream(source.toStdString()) << "original";
    }
    // The same path, and the same file written with "/./" inside it, both throw rather than copy a
    // file over itself.
    EXPECT_THROW(ui::copyFileSafely(source, source), std::runtime_error);
    EXPECT_THROW(ui::copyFileSafely(source, dir.path() + QStringLiteral("/./a.pdf")), std::runtime_error);
    QFile f(source);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The source still holds its content after both refused copies.
    EXPECT_EQ(f.readAll(), QByteArray("original"));
    // Over another existing file: replaced whole, no partial file left.
    const QString other = dir.filePath(QStringLiteral("b.pdf"));
    {
        // The target starts longer than the source, so a copy that only overwrote its start would
        // leave text behind.
        std::ofstream(other.toStdString()) << "older and longer content";
    }
    ui::copyFileSafely(source, other);
    QFile g(other);
    ASSERT_TRUE(g.open(QIODevice::ReadOnly));
    EXPECT_EQ(g.readAll(), QByteArray("original"));
    // No file with the ".partial" suffix is left beside the target after the copy.
    EXPECT_FALSE(QFileInfo::exists(other + QStringLiteral(".partial")));
}
