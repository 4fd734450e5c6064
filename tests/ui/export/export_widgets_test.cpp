// The export's dialogs and sheets as widgets, answered by object name, and
// printing a PDF to a file.

#include "app/ui/export/export_widgets.h"
#include "app/ui/kit/sheet.h"
#include "app/ui/kit/theme.h"
#include "app/workspace/export_service.h"
#include "app/workspace/pdf_service.h"

#include "support/accessible.h"
#include "support/await.h"
#include "support/ui_harness.h"

#include <gtest/gtest.h>

#include <functional>

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPainter>
#include <QPdfDocument>
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace mirvanto;
namespace tui = mirvanto::test::ui;
namespace a11y = mirvanto::test::a11y;

namespace {

// Runs `task` and writes its result into `*out` only when it finishes, so a test polls
// `out->has_value()` to learn that the flow resumed. The caller keeps the returned task (held as
// `running`) and the optional alive until then.
template<typename T>
QCoro::Task<void> capture(QCoro::Task<T> task, std::optional<T>* out)
{
    *out = co_await std::move(task);
}

// Each test runs once per window size given at the instantiation below. SetUp leaves a themed main
// window, shown and exposed at that size, with an ExportUi built on its central widget.
class ExportWidgetsTest : public ::testing::TestWithParam<QSize> {
protected:
    void SetUp() override
    {
        // The theme is applied before the window is shown and the UI is built, so the screenshots
        // and the pixel check of the focus ring see themed widgets.
        ui::applyTheme();
        m_window.setCentralWidget(new QWidget);
        m_window.resize(GetParam());
        m_window.show();
        // Waiting for exposure first means the window has its real size before the sheets measure
        // themselves against `m_window.height()`.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_window));
        // The sheets are hosted on this central widget, which is where the accessible-action test
        // looks for a leftover overlay.
        m_ui = makeWidgetExportUi(m_window.centralWidget());
    }
    // The width is 1280 only for the "large" run, so only the 800x600 run adds "-800", for example
    // "export-sheet-800", keeping the two runs' screenshots apart.
    QString suffix() const { return GetParam().width() == 1280 ? QString() : QStringLiteral("-800"); }

    // Members are destroyed in reverse order, so `m_ui` goes before the window that holds its
    // central widget.
    QMainWindow m_window;
    std::unique_ptr<ExportUi> m_ui;
};

} // namespace

TEST_P(ExportWidgetsTest, PageSheetCountsAndContinueNeedsAPage)
{
    // The outer optional is set only once `pickPages` finishes. An empty inner optional means the
    // sheet was dismissed; otherwise it holds the chosen pages, zero-based.
    std::optional<std::optional<QList<int>>> result;
    // `pickPages(3)` opens the sheet with all three pages ticked.
    QCoro::Task<void> running = capture(m_ui->pickPages(3), &result);
    // The sheet appears asynchronously, so the wait asks that it both exists and is visible.
    ASSERT_TRUE(tui::waitUntil([] {
        return tui::find(QStringLiteral("sheet.pages")) && tui::find(QStringLiteral("sheet.pages"))->isVisible();
    }));
    QWidget* sheet = tui::find(QStringLiteral("sheet.pages"));
    auto* count = tui::find<QLabel>(sheet, QStringLiteral("sheet.pages.count"));
    auto* next = tui::find<QPushButton>(sheet, QStringLiteral("sheet.pages.continue"));
    EXPECT_EQ(count->text(), QStringLiteral("3 of 3 selected"));
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(tui::find<QCheckBox>(sheet, QStringLiteral("sheet.pages.row%1").arg(i))->text(),
                  QStringLiteral("Page %1").arg(i));
    // At most three quarters of the window.
    EXPECT_LE(ui::SheetOverlay::current(sheet)->panel()->height(), int(m_window.height() * 0.75) + 1);
    // This screenshot is taken after the count and the height cap are checked, with every page
    // ticked.
    tui::shot(&m_window, QStringLiteral("export-pages-sheet") + suffix());

    // With no page ticked, the count reads zero and Continue is disabled.
    ASSERT_TRUE(tui::click(sheet, QStringLiteral("sheet.pages.none")));
    EXPECT_EQ(count->text(), QStringLiteral("0 of 3 selected"));
    EXPECT_FALSE(next->isEnabled());
    ASSERT_TRUE(tui::click(sheet, QStringLiteral("sheet.pages.all")));
    EXPECT_EQ(count->text(), QStringLiteral("3 of 3 selected"));
    // Clicking row 2 unticks page 2 and leaves pages 1 and 3, which come back as zero-based
    // indices 0 and 2.
    ASSERT_TRUE(tui::click(sheet, QStringLiteral("sheet.pages.row2")));
    EXPECT_EQ(count->text(), QStringLiteral("2 of 3 selected"));
    ASSERT_TRUE(tui::click(next));
    ASSERT_TRUE(tui::waitUntil([&] { return result.has_value(); }));
    // Worked example: rows "Page 1" to "Page 3" map to indices 0 to 2; with row 2 off, the answer
    // is {0, 2}.
    EXPECT_EQ(*result, (std::optional<QList<int>>{QList<int>{0, 2}}));
}

// A long document: the list scrolls inside the sheet; the note, the list and
// Continue never overlap, also at 800x600.
TEST_P(ExportWidgetsTest, LongPageListScrollsWithoutOverlap)
{
    // Twenty pages are more rows than the sheet can show at once, which forces the list to scroll.
    std::optional<std::optional<QList<int>>> result;
    QCoro::Task<void> running = capture(m_ui->pickPages(20), &result);
    ASSERT_TRUE(tui::waitUntil([] {
        return tui::find(QStringLiteral("sheet.pages")) && tui::find(QStringLiteral("sheet.pages"))->isVisible();
    }));
    QWidget* sheet = tui::find(QStringLiteral("sheet.pages"));
    // The sheet's slide and its layout settle first, so the rectangles below are final.
    ASSERT_TRUE(tui::waitUntilStill(&m_window));
    tui::shot(&m_window, QStringLiteral("export-pages-sheet-20") + suffix());
    // Each child's top-left is mapped into sheet coordinates. A missing child gives a null QRect,
    // which is invalid and fails the assertion that follows.
    const auto box = [&](const char* name) {
        QWidget* w = tui::find(sheet, QString::fromLatin1(name));
        return w ? QRect(w->mapTo(sheet, QPoint(0, 0)), w->size()) : QRect();
    };
    const QRect count = box("sheet.pages.count");
    const QRect list = box("sheet.pages.list");
    const QRect note = box("sheet.pages.note");
    const QRect next = box("sheet.pages.continue");
    ASSERT_TRUE(count.isValid() && list.isValid() && note.isValid() && next.isValid());
    // Read top to bottom inside the sheet, the order is count, list, note, Continue, and Continue
    // must end inside the sheet.
    EXPECT_LE(count.bottom(), list.top());
    EXPECT_LE(list.bottom(), note.top()) << "the page rows run under the note";
    EXPECT_LE(note.bottom(), next.top());
    EXPECT_LE(next.bottom(), sheet->height());
    // The list keeps at least 72 pixels of height even on the small screen; the failure message
    // reads this as two rows.
    EXPECT_GE(list.height(), 2 * 36) << "room for at least two rows";
    // The note may not be squeezed below the height it asks for to show its text.
    EXPECT_GE(note.height(), tui::find(sheet, QStringLiteral("sheet.pages.note"))->minimumSizeHint().height());
    // Worked numbers: at 800x600 the panel may be at most int(450)+1 = 451 pixels tall; at
    // 1280x860 the cap is int(645)+1 = 646.
    EXPECT_LE(ui::SheetOverlay::current(sheet)->panel()->height(), int(m_window.height() * 0.75) + 1);
    // Dismissing the sheet ends the pending `pickPages`, so the task finishes before the fixture
    // is torn down.
    ui::SheetOverlay::current(sheet)->requestDismiss();
    ASSERT_TRUE(tui::waitUntil([&] { return result.has_value(); }));
}

// The keyboard: Continue has it when the sheet opens (every page starts
// ticked); Return continues, also from a page's check box (not while no
// page is ticked); Escape dismisses.
TEST_P(ExportWidgetsTest, PageSheetAnswersReturnAndEscape)
{
    // Each pass opens a fresh sheet. The Escape pass ends early with an empty answer; the Return
    // pass checks the zero-page case first.
    for (bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape" : "Return");
        std::optional<std::optional<QList<int>>> result;
        QCoro::Task<void> running = capture(m_ui->pickPages(3), &result);
        ASSERT_TRUE(tui::waitUntil([] {
            return tui::find(QStringLiteral("sheet.pages")) && tui::find(QStringLiteral("sheet.pages"))->isVisible();
        }));
        QWidget* sheet = tui::find(QStringLiteral("sheet.pages"));
        QWidget* next = tui::find(sheet, QStringLiteral("sheet.pages.continue"));
        // Every page starts ticked, so Continue can take the keyboard as soon as the sheet opens.
        ASSERT_EQ(m_window.focusWidget(), next);
        // A ring shows where the keyboard is, as on every other control.
        const auto edge = [&] { return next->grab().toImage().pixelColor(1, next->height() / 2); };
        EXPECT_EQ(edge(), QColor(Qt::white));
        if (escape) {
            tui::pressKey(sheet, Qt::Key_Escape);
            ASSERT_TRUE(tui::waitUntil([&] { return result.has_value(); }));
            EXPECT_FALSE(result->has_value());
            continue;
        }
        // Ticking nothing disables Continue, so a Return that follows must not finish the sheet.
        ASSERT_TRUE(tui::click(sheet, QStringLiteral("sheet.pages.none")));
        QWidget* row3 = tui::find(sheet, QStringLiteral("sheet.pages.row3"));
        // When the keyboard moves to a row, the ring leaves Continue, and the sampled pixel stops
        // being white.
        row3->setFocus(Qt::TabFocusReason);
        EXPECT_NE(edge(), QColor(Qt::white)) << "the ring goes with the keyboard";
        tui::pressKey(row3, Qt::Key_Return);
        // Waiting until the window is still gives a wrongly triggered Continue time to land before
        // the result is checked.
        ASSERT_TRUE(tui::waitUntilStill(&m_window));
        EXPECT_FALSE(result.has_value()) << "continued with no page";
        // Clicking row 3 ticks page 3 alone, so Return from its check box answers {2}.
        ASSERT_TRUE(tui::click(sheet, QStringLiteral("sheet.pages.row3")));
        tui::pressKey(row3, Qt::Key_Return);
        ASSERT_TRUE(tui::waitUntil([&] { return result.has_value(); }));
        EXPECT_EQ(*result, (std::optional<QList<int>>{QList<int>{2}}));
    }
}

// A sheet dismissed through its overlay still completes the task, with the outer optional set and
// the inner one empty.
TEST_P(ExportWidgetsTest, DismissedPageSheetAnswersNothing)
{
    std::optional<std::optional<QList<int>>> result;
    QCoro::Task<void> running = capture(m_ui->pickPages(2), &result);
    ASSERT_TRUE(
        tui::waitUntil([] { return ui::SheetOverlay::current(tui::find(QStringLiteral("sheet.pages"))) != nullptr; }));
    ui::SheetOverlay::current(tui::find(QStringLiteral("sheet.pages")))->requestDismiss();
    ASSERT_TRUE(tui::waitUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(result->has_value());
}

TEST_P(ExportWidgetsTest, RemovedRedactionsDialogAnswersByButton)
{
    // The text is passed in whole; the dialog must show it unchanged in its label.
    const QString text =
        QStringLiteral("You removed 1 redaction on page 2.\n\nThese items will be VISIBLE in the exported file.");
    std::optional<bool> result;
    QCoro::Task<void> running = capture(m_ui->confirmRemovedRedactions(text), &result);
    ASSERT_TRUE(tui::waitUntil([] { return tui::visibleDialog(QStringLiteral("removedRedactions")) != nullptr; }));
    QDialog* dialog = tui::visibleDialog(QStringLiteral("removedRedactions"));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Removed Redactions"));
    EXPECT_EQ(tui::find<QLabel>(dialog, QStringLiteral("dialog.removedRedactions.text"))->text(), text);
    ASSERT_TRUE(tui::waitUntilStill(dialog));
    tui::shot(dialog, QStringLiteral("export-removed-dialog") + suffix());
    // The dialog is answered by its object name and the button's name; "exportAnyway" answers
    // true.
    ASSERT_TRUE(tui::answerDialog(QStringLiteral("removedRedactions"), QStringLiteral("exportAnyway")));
    ASSERT_TRUE(tui::waitUntil([&] { return result.has_value(); }));
    EXPECT_TRUE(*result);
}

TEST_P(ExportWidgetsTest, NoRedactionsEnterCancelsEscapeIsNo)
{
    // Return, sent to whatever has focus in the dialog, and Escape both answer false. Only the
    // "exportUnredactedCopy" button answers true.
    for (int key : {int(Qt::Key_Return), int(Qt::Key_Escape)}) {
        std::optional<bool> result;
        QCoro::Task<void> running = capture(m_ui->confirmNoRedactions(), &result);
        ASSERT_TRUE(tui::waitUntil([] { return tui::visibleDialog(QStringLiteral("noRedactions")) != nullptr; }));
        QDialog* dialog = tui::visibleDialog(QStringLiteral("noRedactions"));
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("No Redactions Applied"));
        if (key == Qt::Key_Return)
            tui::shot(dialog, QStringLiteral("export-no-redactions-dialog") + suffix());
        // The key goes to the dialog's focus widget, or to the dialog itself if nothing inside it
        // has focus.
        tui::pressKey(dialog->focusWidget() ? dialog->focusWidget() : dialog, key);
        ASSERT_TRUE(tui::waitUntil([&] { return result.has_value(); })) << key;
        EXPECT_FALSE(*result) << key;
    }
    // The button itself answers yes.
    std::optional<bool> result;
    // A third dialog, opened after the two keyed ones have finished, tells the button's answer
    // apart from the keys' answers.
    QCoro::Task<void> running = capture(m_ui->confirmNoRedactions(), &result);
    ASSERT_TRUE(tui::answerDialog(QStringLiteral("noRedactions"), QStringLiteral("exportUnredactedCopy")));
    ASSERT_TRUE(tui::waitUntil([&] { return result.has_value(); }));
    EXPECT_TRUE(*result);
}

// The two confirmations run one after the other: "export" on the manual-only dialog answers true,
// and "cancel" on the incomplete-redaction dialog answers false.
TEST_P(ExportWidgetsTest, ManualOnlyAndIncompleteDialogs)
{
    std::optional<bool> manual;
    QCoro::Task<void> a = capture(m_ui->confirmManualOnly(), &manual);
    ASSERT_TRUE(tui::waitUntil([] { return tui::visibleDialog(QStringLiteral("manualOnly")) != nullptr; }));
    tui::shot(tui::visibleDialog(QStringLiteral("manualOnly")), QStringLiteral("export-manual-only-dialog") + suffix());
    ASSERT_TRUE(tui::answerDialog(QStringLiteral("manualOnly"), QStringLiteral("export")));
    ASSERT_TRUE(tui::waitUntil([&] { return manual.has_value(); }));
    EXPECT_TRUE(*manual);

    std::optional<bool> incomplete;
    // `confirmIncompleteRedaction` takes a list of messages, here a single page-level finding.
    QCoro::Task<void> b =
        capture(m_ui->confirmIncompleteRedaction(
                    {QStringLiteral("Page 2: states 12 entries but only 11 SSN values were detected.")}),
                &incomplete);
    ASSERT_TRUE(tui::waitUntil([] { return tui::visibleDialog(QStringLiteral("incompleteRedaction")) != nullptr; }));
    tui::shot(tui::visibleDialog(QStringLiteral("incompleteRedaction")),
              QStringLiteral("export-incomplete-dialog") + suffix());
    ASSERT_TRUE(tui::answerDialog(QStringLiteral("incompleteRedaction"), QStringLiteral("cancel")));
    ASSERT_TRUE(tui::waitUntil([&] { return incomplete.has_value(); }));
    EXPECT_FALSE(*incomplete);
}

// The three delivery buttons are checked by accessible name or description, and a click on Print
// resolves the task to `DeliveryChoice::print`.
TEST_P(ExportWidgetsTest, DeliverySheetOffersSavePrintShare)
{
    std::optional<std::optional<DeliveryChoice>> result;
    QCoro::Task<void> running = capture(m_ui->chooseDelivery(), &result);
    ASSERT_TRUE(tui::waitUntil([] {
        return tui::find(QStringLiteral("sheet.export")) && tui::find(QStringLiteral("sheet.export"))->isVisible();
    }));
    QWidget* sheet = tui::find(QStringLiteral("sheet.export"));
    EXPECT_EQ(tui::find(sheet, QStringLiteral("sheet.export.save"))->accessibleName(), QStringLiteral("Save As…"));
    EXPECT_EQ(tui::find(sheet, QStringLiteral("sheet.export.print"))->accessibleName(), QStringLiteral("Print"));
    EXPECT_EQ(tui::find(sheet, QStringLiteral("sheet.export.share"))->accessibleDescription(),
              QStringLiteral("Open, show in folder or e-mail"));
    ASSERT_TRUE(tui::waitUntilStill(&m_window));
    tui::shot(&m_window, QStringLiteral("export-sheet") + suffix());
    ASSERT_TRUE(tui::click(sheet, QStringLiteral("sheet.export.print")));
    ASSERT_TRUE(tui::waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, std::optional<DeliveryChoice>(DeliveryChoice::print));
}

// The real save dialog, answered as a user would: the chosen path must come
// back to the flow (it once never resumed, leaving the export "Saving" forever).
TEST_P(ExportWidgetsTest, SaveDialogAnswersTheChosenPathAndACancel)
{
    // The temporary directory and both file names inside it are removed when the test ends.
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("chosen.pdf"));
    // The first pass accepts and the second cancels, each with a newly opened dialog.
    for (const bool accept : {true, false}) {
        std::optional<std::optional<QString>> result;
        QCoro::Task<void> running =
            capture(m_ui->chooseSaveTarget(dir.filePath(QStringLiteral("proposed.pdf"))), &result);
        ASSERT_TRUE(tui::waitUntil([] { return tui::find<QFileDialog>(QStringLiteral("dialog.saveAs")) != nullptr; }));
        auto* dialog = tui::find<QFileDialog>(QStringLiteral("dialog.saveAs"));
        if (accept) {
            // The selected file must come back exactly as the answer once the dialog is accepted.
            dialog->selectFile(target);
            static_cast<QDialog*>(dialog)->accept();
        } else {
            dialog->reject();
        }
        ASSERT_TRUE(tui::waitUntil([&] { return result.has_value(); })) << (accept ? "accepted" : "cancelled");
        if (accept) {
            EXPECT_EQ(*result, std::optional<QString>(target));
        } else {
            // Cancelling answers an empty inner optional, not an empty path.
            EXPECT_EQ(*result, std::optional<QString>());
        }
        // The next pass waits for the old dialog to be gone, so the lookup cannot find it instead
        // of the new one.
        ASSERT_TRUE(tui::waitUntil([] { return tui::find<QFileDialog>(QStringLiteral("dialog.saveAs")) == nullptr; }));
    }
}

// Both sheets leave as Escape makes them leave, through the accessibility
// interface alone (switch access, voice control): by the sheet's own "Close"
// action, with no answer given.
TEST_P(ExportWidgetsTest, SheetsCloseByTheirAccessibleAction)
{
    // Each case pairs the sheet's accessible title with a coroutine that opens the sheet and
    // records whether it finished and whether it answered.
    struct Case {
        const char* title;
        std::function<QCoro::Task<void>(ExportUi*, bool*, bool*)> open;
    };
    // The coroutine captures nothing; it writes through pointers to the loop's locals, which stay
    // alive because the loop waits for `done`.
    const auto pages = [](ExportUi* ui, bool* done, bool* answered) -> QCoro::Task<void> {
        auto picking = ui->pickPages(3);
        const std::optional<QList<int>> chosen = co_await picking;
        *answered = chosen.has_value();
        *done = true;
    };
    const auto delivery = [](ExportUi* ui, bool* done, bool* answered) -> QCoro::Task<void> {
        auto choosing = ui->chooseDelivery();
        const std::optional<DeliveryChoice> chosen = co_await choosing;
        *answered = chosen.has_value();
        *done = true;
    };
    // The titles are the names under which the sheets appear as accessible Dialogs.
    const Case cases[] = {{"Select Pages", pages}, {"Export Redacted PDF", delivery}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        bool done = false;
        bool answered = false;
        QCoro::Task<void> running = c.open(m_ui.get(), &done, &answered);
        // The lookup waits for a Dialog-role interface with this name.
        QAccessibleInterface* sheet = a11y::waitFor(QAccessible::Dialog, QString::fromUtf8(c.title));
        ASSERT_NE(sheet, nullptr);
        EXPECT_TRUE(a11y::actions(sheet).contains(QStringLiteral("Close")))
            << a11y::actions(sheet).join(u',').toStdString();
        // The Close action must advertise Escape as its key, in the platform's native key text.
        EXPECT_EQ(sheet->actionInterface()->keyBindingsForAction(QStringLiteral("Close")),
                  QStringList{QKeySequence(Qt::Key_Escape).toString(QKeySequence::NativeText)});
        // Closing through the action must finish the task with no answer and leave no overlay on
        // the central widget.
        ASSERT_TRUE(a11y::act(sheet, QStringLiteral("Close")));
        ASSERT_TRUE(tui::waitUntil([&] { return done; }));
        EXPECT_FALSE(answered);
        EXPECT_EQ(ui::SheetOverlay::current(m_window.centralWidget()), nullptr);
    }
}

// A name typed as the save dialog opens goes into its file name, which has
// the keyboard with the proposed name selected. The dialog's parent is a
// control of the screen that the open dialog makes inert, and that must not
// take the dialog's keyboard with it.
TEST_P(ExportWidgetsTest, SaveDialogOpensOnTheFileNameSelected)
{
    // The main window is made active first, so the dialog that opens over it can take activation
    // and focus from it.
    m_window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m_window));
    QTemporaryDir dir;
    std::optional<std::optional<QString>> result;
    QCoro::Task<void> running = capture(m_ui->chooseSaveTarget(dir.filePath(QStringLiteral("proposed.pdf"))), &result);
    ASSERT_TRUE(tui::waitUntil([] {
        auto* dialog = tui::find<QFileDialog>(QStringLiteral("dialog.saveAs"));
        return dialog && dialog->isActiveWindow();
    }));
    auto* dialog = tui::find<QFileDialog>(QStringLiteral("dialog.saveAs"));
    ASSERT_TRUE(tui::waitUntilStill(dialog));
    // The file name field is found by its object name inside the widget-based file dialog.
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(dialog->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), name)
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "nothing");
    // Because the proposed name starts out selected, typing "mine" replaces all of "proposed.pdf",
    // as the next check shows.
    EXPECT_EQ(name->selectedText().toStdString(), "proposed.pdf");
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("mine"));
    EXPECT_EQ(name->text().toStdString(), "mine");
    // Rejecting lets the task finish before the temporary directory is removed.
    dialog->reject();
    ASSERT_TRUE(tui::waitUntil([&] { return result.has_value(); }));
}

// Two sizes produce two runs of every fixture test, named "large" and "minimum"; `suffix()` keys
// on the same width test.
INSTANTIATE_TEST_SUITE_P(Sizes, ExportWidgetsTest, ::testing::Values(QSize(1280, 860), QSize(800, 600)),
                         [](const ::testing::TestParamInfo<QSize>& info) {
                             return info.param.width() == 1280 ? "large" : "minimum";
                         });

TEST(PrintPdf, PrintToFileGivesTheSamePages)
{
    QTemporaryDir dir;
    QStringList pages;
    for (int i = 0; i < 3; ++i) {
        // Each page is 850x1100, white, with a 100-pixel black band at y = 100 + 300*i: rows
        // 100–199 on page 1, 400–499 on page 2, 700–799 on page 3.
        QImage page(850, 1100, QImage::Format_RGB32);
        page.fill(Qt::white);
        QPainter(&page).fillRect(0, 100 + i * 300, 850, 100, Qt::black);
        page.save(dir.filePath(QStringLiteral("p%1.png").arg(i)));
        pages.append(dir.filePath(QStringLiteral("p%1.png").arg(i)));
    }
    // The application name, which includes the process id, is set before the ExportService is
    // made.
    QCoreApplication::setApplicationName(
        QStringLiteral("MirvantoTests-ui-export-%1").arg(QCoreApplication::applicationPid()));
    ExportService service;
    // Each image path is wrapped in an optional, as `generateImagePdf` expects.
    QList<std::optional<QString>> images(pages.begin(), pages.end());
    const ExportOutcome exported =
        test::await(service.generateImagePdf(images, QStringLiteral("print.pdf"), {}, {}, false));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString out = dir.filePath(QStringLiteral("printed.pdf"));
    printer.setOutputFileName(out);
    printer.setPageSize(QPageSize(QPageSize::Letter));
    // `printPdf` returns the number of pages it printed: all three when no range is set.
    EXPECT_EQ(test::await(printPdf(exported.path, &printer)), 3);
    QPdfDocument printed;
    ASSERT_EQ(printed.load(out), QPdfDocument::Error::None);
    EXPECT_EQ(printed.pageCount(), 3);

    // "Pages from 2 to 3", last first: page 3, then page 2. Each page carries
    // a black band at a height of its own.
    QPrinter ranged(QPrinter::HighResolution);
    // This printer takes pages 2 to 3, one-based, in reverse order.
    ranged.setOutputFormat(QPrinter::PdfFormat);
    const QString rangedOut = dir.filePath(QStringLiteral("ranged.pdf"));
    ranged.setOutputFileName(rangedOut);
    ranged.setPageSize(QPageSize(QPageSize::Letter));
    ranged.setPrintRange(QPrinter::PageRange);
    ranged.setFromTo(2, 3);
    ranged.setPageOrder(QPrinter::LastPageFirst);
    // Pages 2 and 3 are printed, so two pages are counted.
    EXPECT_EQ(test::await(printPdf(exported.path, &ranged)), 2);
    QPdfDocument rangedPdf;
    ASSERT_EQ(rangedPdf.load(rangedOut), QPdfDocument::Error::None);
    ASSERT_EQ(rangedPdf.pageCount(), 2);
    // Worked example: rendered at 85x110, a tenth of the size, the bands land on rows 10–19, 40–49
    // and 70–79. Sampling x = 42 at y = 15, 45 and 75 finds a dark pixel (gray below 80) in the
    // band's slot, or -1 if none is dark.
    const auto bandOf = [&](int page) {
        const QImage image = PdfService::renderOnWhite(rangedPdf, page, QSize(85, 110));
        for (int band = 0; band < 3; ++band)
            if (qGray(image.pixel(42, 15 + band * 30)) < 80)
                return band;
        return -1;
    };
    // The first printed page is page 3 (band 2) and the second is page 2 (band 1).
    EXPECT_EQ(bandOf(0), 2);
    EXPECT_EQ(bandOf(1), 1);
    // The exported PDF is removed at the end.
    QFile::remove(exported.path);
}

TEST(PrintPdf, PageOrderFollowsRangeOrderAndCopies)
{
    // From the rows: from/to are one-based, and 0/0 means the whole document. The expected order
    // is zero-based pages, repeated per copy; collate repeats the whole sequence, while uncollated
    // repeats each page in place.
    const struct {
        int pages, from, to, copies;
        bool collate, lastFirst;
        QList<int> order;
    } cases[] = {
        {3, 0, 0, 1, true, false, {0, 1, 2}},
        {3, 2, 2, 1, true, false, {1}},
        {3, 2, 9, 1, true, false, {1, 2}}, // past the end: up to the last page
        {3, 0, 0, 1, true, true, {2, 1, 0}},
        {2, 0, 0, 2, true, false, {0, 1, 0, 1}},
        {2, 0, 0, 2, false, false, {0, 0, 1, 1}},
        {3, 1, 2, 2, true, true, {1, 0, 1, 0}},
        {0, 0, 0, 1, true, false, {}},
    };
    // Worked example for row {3, 1, 2, 2, true, true}: pages 1–2 reversed give 1, 0, and two
    // collated copies give {1, 0, 1, 0}.
    for (const auto& c : cases)
        EXPECT_EQ(printedPageOrder(c.pages, c.from, c.to, c.copies, c.collate, c.lastFirst), c.order)
            << c.pages << " pages, " << c.from << "-" << c.to << " x" << c.copies;
}
