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

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QCompleter>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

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

// A file dialog's name field: Return accepts the dialog, and the field takes
// the key.
class FileNameField final : public QLineEdit {
public:
    explicit FileNameField(QDialog* dialog)
        : QLineEdit(dialog)
        , m_dialog(dialog)
    {
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() != Qt::Key_Return) {
            QLineEdit::keyPressEvent(event);
            return;
        }
        m_dialog->accept();
        event->accept();
    }

private:
    QDialog* m_dialog;
};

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

// A dialog made with a control of the screen as its parent (the export's
// save dialog) opens with the keyboard where it puts it, and gives it back
// to the screen's control when it closes; the screen's focus does not wander
// from control to control on the way.
TEST_F(Screen, ADialogInsideTheScreenKeepsItsKeyboard)
{
    QStringList focusTrail;
    QObject::connect(qApp, &QApplication::focusChanged, &window, [&](QWidget*, QWidget* now) {
        if (now && window.isAncestorOf(now))
            focusTrail << now->objectName();
    });
    QDialog dialog(undo->parentWidget());
    dialog.setModal(true);
    auto* column = new QVBoxLayout(&dialog);
    // Before the name in the Tab order, as a file dialog's "Look in" is.
    column->addWidget(new QPushButton(QStringLiteral("Look in"), &dialog));
    auto* name = new QLineEdit(&dialog);
    column->addWidget(name);
    // Where the dialog puts the keyboard (a file dialog: its file name).
    name->setFocus(Qt::OtherFocusReason);
    dialog.open();
    dialog.activateWindow();
    ASSERT_TRUE(h::waitUntil([&] { return QApplication::activeWindow() == &dialog; }));
    EXPECT_TRUE(dialog.isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), name);
    EXPECT_FALSE(close->isEnabled());
    EXPECT_TRUE(focusTrail.isEmpty()) << focusTrail.join(u',').toStdString();

    dialog.reject();
    window.activateWindow(); // as the window manager does when a dialog closes
    ASSERT_TRUE(h::waitUntil([&] { return window.isActiveWindow(); }));
    EXPECT_EQ(QApplication::focusWidget(), close);
    expectUsableAgain();
}

// Return accepts a dialog while the completer of its field is open (a file
// name being typed): the completer's popup would stay open past the dialog,
// and while a popup is open Qt drops the activation the window manager gives
// the window, which never comes again. The popup closes with the dialog, and
// the window takes its activation with the keyboard where it was.
TEST_F(Screen, ADialogAcceptedWithItsCompleterOpenLeavesTheWindowActive)
{
    auto* dialog = new QDialog(&window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(true);
    auto* name = new FileNameField(dialog);
    auto* completer = new QCompleter(QStringList{QStringLiteral("visit-record.pdf")}, name);
    name->setCompleter(completer);
    (new QVBoxLayout(dialog))->addWidget(name);
    dialog->open();
    dialog->activateWindow();
    ASSERT_TRUE(h::waitUntil([&] { return QApplication::activeWindow() == dialog; }));
    QTest::keyClicks(name, QStringLiteral("visit"));
    ASSERT_TRUE(h::waitUntil([&] { return completer->popup()->isVisible(); }));
    ASSERT_EQ(QApplication::activePopupWidget(), completer->popup());
    QPointer<QDialog> guard(dialog);

    QTest::keyClick(completer->popup(), Qt::Key_Return);
    EXPECT_FALSE(guard && guard->isVisible()) << "Return did not accept the dialog";
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "the popup outlived its dialog";
    window.activateWindow(); // as the window manager does when a dialog closes
    ASSERT_TRUE(h::waitUntil([&] { return window.isActiveWindow(); })) << "the window stayed inactive";
    EXPECT_EQ(QApplication::focusWidget(), close);
}

// A sheet that Escape closes offers the same as its accessible "Close"
// action; one that only its own control closes offers none.
TEST_F(Screen, ASheetClosesByItsAccessibleActionAsEscapeDoes)
{
    struct Case {
        const char* name;
        bool dismissible;
        bool escapeCloses;
        bool closes;
        bool dismissed;
    };
    const Case cases[] = {
        {"dismissible", true, false, true, true},
        {"closed by Escape", false, true, true, false},
        {"closed by its own control only", false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* content = new QWidget;
        content->setAccessibleName(QStringLiteral("Select Pages"));
        (new QVBoxLayout(content))->addWidget(new QPushButton(QStringLiteral("Continue"), content));
        ui::SheetOptions options;
        options.dismissible = c.dismissible;
        options.escapeCloses = c.escapeCloses;
        QPointer<ui::SheetOverlay> sheet = ui::SheetOverlay::open(page, content, options);
        std::optional<bool> dismissed;
        QObject::connect(sheet, &ui::SheetOverlay::finished, &window, [&](bool d) { dismissed = d; });
        QAccessibleInterface* seen = a11y::find(&window, QAccessible::Dialog, QStringLiteral("Select Pages"));
        ASSERT_NE(seen, nullptr);
        EXPECT_EQ(a11y::actions(seen).contains(QStringLiteral("Close")), c.closes)
            << a11y::actions(seen).join(u',').toStdString();
        seen->actionInterface()->doAction(QStringLiteral("Close"));
        if (!c.closes) {
            EXPECT_FALSE(dismissed.has_value());
            sheet->close();
        }
        ASSERT_TRUE(h::waitUntil([&] { return sheet.isNull(); }));
        ASSERT_TRUE(dismissed.has_value());
        EXPECT_EQ(*dismissed, c.closes && c.dismissed);
        EXPECT_EQ(window.focusWidget(), close) << "the keyboard goes back to the screen";
    }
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
