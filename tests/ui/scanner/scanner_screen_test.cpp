/*
 * Exercises the document picker screen from start to end: importing a PDF from the dashboard,
 * paging through the raw page images, scanning them with recognition, then working with redaction
 * boxes in the results view; the floating toolbar is also tested alone. ScannerTest builds a
 * window with a navigator, snack bars and a ShellContext whose file chooser returns whatever
 * `files` holds, so each test sets `files` before it clicks browse or presses Ctrl+O.
 * FakeRecognition answers the recognition channel with canned results in call order, and writePdf
 * draws matching SSN lines into the PDF. The helpers import, scan and goTo wait until the session
 * is idle and the shown canvas has its image, so later checks run against a settled page.
 */
#include "app/assistant/redaction_intent_parser.h"
#include "app/engine/command_replies.h"
#include "app/library/library_service.h"
#include "app/model/ai_service.h"
#include "app/preferences/redaction_settings.h"
#include "app/ui/canvas/page_canvas_widget.h"
#include "app/ui/kit/kit.h"
#include "app/ui/scanner/document_picker_screen.h"
#include "app/ui/scanner/floating_toolbar.h"
#include "app/ui/scanner/page_view.h"
#include "app/workspace/temp_files.h"
#include "app/workspace/vision_ocr_channel.h"
#include "support/await.h"
#include "support/fake_model_runtime.h"
#include "support/text_pdf.h"
#include "support/ui_harness.h"
#include "toolkit/method_channel.h"

#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPainter>
#include <QPdfWriter>
#include <QProgressBar>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace mirvanto;
namespace h = mirvanto::test::ui;

namespace {

// Four SSN lines appear both in the drawn PDF and in the canned recognition of page index 2, so
// "Redact all SSNs" is expected to make exactly four boxes there.
constexpr int kSsnLines = 4;

// Builds one recognized element in the map form the channel returns; the line index and character
// range are added only when given, so the line entries below carry none of them and the word
// entries carry all three.
QVariantMap element(const QString& text, double x, double y, double w, double hgt, std::optional<int> line = {},
                    std::optional<int> start = {}, std::optional<int> end = {})
{
    QVariantMap m{{QStringLiteral("text"), text},
                  {QStringLiteral("x"), x},
                  {QStringLiteral("y"), y},
                  {QStringLiteral("width"), w},
                  {QStringLiteral("height"), hgt}};
    if (line)
        m.insert(QStringLiteral("lineIndex"), qint64(*line));
    if (start)
        m.insert(QStringLiteral("charStart"), qint64(*start));
    if (end)
        m.insert(QStringLiteral("charEnd"), qint64(*end));
    return m;
}

// Recognition answers of a four-page document, page by page in call order:
// page 1 reads one line, page 2 fails, page 3 holds four SSN lines, page 4
// holds no text. Canned, so the screen tests never wait for Tesseract.
class FakeRecognition {
public:
    FakeRecognition()
    {
        // Registering on the shared registry replaces the recognition channel's handler for as
        // long as this object lives; the destructor clears it again.
        toolkit::ChannelRegistry::instance().setMethodCallHandler(
            QString::fromLatin1(kVisionOcrChannelName),
            [this](const toolkit::MethodCall&, const toolkit::MethodResult& result) {
                // The page is taken from the call count, not from the request: with four pages,
                // calls 0 to 3 map to pages 0 to 3, and a fifth call would wrap round to page 0,
                // so the screen must recognize pages one at a time and in order.
                const int page = m_calls++ % 4;
                if (page == 1) {
                    // The second page answers with an error, so the screen's path for a failed
                    // page is exercised: one failed page is reported and that page shows its error
                    // panel.
                    result.error(QStringLiteral("IMAGE_LOAD"), QStringLiteral("unreadable page"));
                    return;
                }
                QVariantList words;
                QVariantList lines;
                QStringList texts;
                // Word ranges index into the line text: "Patient" spans characters 0 to 7 and
                // "intake" spans 8 to 14 of "Patient intake".
                if (page == 0) {
                    texts << QStringLiteral("Patient intake");
                    lines << element(texts.last(), 300, 300, 700, 60);
                    words << element(QStringLiteral("Patient"), 300, 300, 300, 60, 0, 0, 7)
                          << element(QStringLiteral("intake"), 640, 300, 360, 60, 0, 8, 14);
                } else if (page == 2) {
                    for (int k = 0; k < kSsnLines; ++k) {
                        // Lines are 200 units apart from y 400, so the four lines sit at 400, 600,
                        // 800 and 1000; each number word spans characters 5 to 16 of "SSN:
                        // 123-45-678k".
                        const double y = 400 + k * 200;
                        texts << QStringLiteral("SSN: 123-45-678%1").arg(k);
                        lines << element(texts.last(), 300, y, 520, 60);
                        words << element(QStringLiteral("SSN:"), 300, y, 120, 60, k, 0, 4)
                              << element(QStringLiteral("123-45-678%1").arg(k), 450, y, 370, 60, k, 5, 16);
                    }
                }
                // The last page takes neither branch and answers with empty text, words and lines,
                // which the screen shows as a page without text.
                result.success(QVariantMap{{QStringLiteral("fullText"), texts.join(u'\n')},
                                           {QStringLiteral("words"), words},
                                           {QStringLiteral("lines"), lines}});
            });
    }
    ~FakeRecognition()
    {
        toolkit::ChannelRegistry::instance().setMethodCallHandler(QString::fromLatin1(kVisionOcrChannelName), {});
    }

private:
    int m_calls = 0;
};

// Every page gets its heading and the same four SSN lines, drawn downward from (300, 450) at a
// spacing of 200, so each page has real text to render.
void writePdf(const QString& path, int pages)
{
    QStringList ssns;
    for (int k = 0; k < kSsnLines; ++k)
        ssns << QStringLiteral("SSN: 123-45-678%1").arg(k);
    QList<test::PdfPage> drawn;
    for (int i = 0; i < pages; ++i)
        drawn.append(test::PdfPage{{{300, 360}, QStringLiteral("Page %1 of the intake form").arg(i + 1)}}
                     + test::linesFrom({300, 450}, 200, ssns));
    // ASSERT_TRUE in a void helper only returns from the helper; the calling test keeps running
    // after a failed write.
    ASSERT_TRUE(test::writeTextPdf(path, drawn));
}

struct ScannerTest : ::testing::Test {
    void SetUp() override
    {
        ui::applyTheme();
        ASSERT_TRUE(dir.isValid());
        // The AI service gets a fake model runtime and stores under the temporary folder.
        ai = std::make_unique<AiService>(
            AiServiceOptions{std::make_shared<test::FakeModelRuntime>(), dir.path(), {}, {}});
        library = std::make_unique<LibraryService>(dir.filePath(QStringLiteral("support")));
        test::await(library->init());
        // The redaction settings read an INI file of their own in the temporary folder, through a
        // factory that opens it afresh each time.
        settings = std::make_unique<RedactionSettings>([p = dir.filePath(QStringLiteral("prefs.ini"))] {
            return std::make_unique<QSettings>(p, QSettings::IniFormat);
        });
        window = std::make_unique<QMainWindow>();
        window->resize(1280, 860);
        // The navigator and the snack bar host have the window as their parent, so resetting the
        // window in TearDown deletes them; only raw pointers are kept here.
        navigator = new ui::Navigator(window.get());
        window->setCentralWidget(navigator);
        snackBars = new ui::SnackBarHost(window.get());
        // The context's last member is the file chooser: a coroutine that returns the current
        // `files`, so whatever a test assigns before it triggers an import is what gets opened.
        ctx = std::make_unique<ShellContext>(ShellContext{
            window.get(), navigator, snackBars, *ai, *library, *settings, {}, [this]() -> QCoro::Task<QStringList> {
                co_return files;
            }});
        screen = new DocumentPickerScreen(*ctx);
        navigator->setHome(screen);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override
    {
        // The window, and the screen with it, is destroyed before the temporary files are removed.
        window.reset();
        TempFiles::removeAll();
    }

    void import(int pages)
    {
        // The PDF's name holds the page count, so import(1) shows "intake-1.pdf" as the file name.
        const QString pdf = dir.filePath(QStringLiteral("intake-%1.pdf").arg(pages));
        writePdf(pdf, pages);
        files = {pdf};
        ASSERT_TRUE(h::click(screen, QStringLiteral("dashboard.browse")));
        // Rendering is done when the session is no longer busy and holds one image per page; the
        // 60-second limit leaves room for slow rendering of the larger documents.
        ASSERT_TRUE(h::waitUntil([&] { return !state().isBusy && state().pageImagePaths.size() == pages; }, 60'000));
        // A second wait is needed because the canvas loads its image after the session has the
        // page paths.
        ASSERT_TRUE(h::waitUntil([&] { return canvas() && canvas()->imageLoaded(); }));
    }
    void scan()
    {
        ASSERT_TRUE(h::click(screen, QStringLiteral("toolbar.scan")));
        // Scanning is done when the results view is up and the session is idle; the canvas shown
        // there must then load its image too.
        ASSERT_TRUE(h::waitUntil(
            [&] { return screen->view() == DocumentPickerScreen::View::results && !state().isBusy; }, 60'000));
        ASSERT_TRUE(h::waitUntil([&] { return canvas() && canvas()->imageLoaded(); }));
    }
    const DocumentState& state() { return screen->session().state(); }
    // Whether the page view is sliding to another page.
    bool sliding()
    {
        // A missing page view counts as not sliding.
        auto* view = screen->findChild<PageView*>();
        return view && view->isSliding();
    }
    PageCanvasWidget* canvas() { return screen->shownCanvas(); }
    bool visible(const QString& name)
    {
        QWidget* w = h::find(screen, name);
        return w && w->isVisible();
    }
    QString text(const QString& name)
    {
        auto* l = h::find<QLabel>(screen, name);
        return l ? l->text() : QString();
    }
    QString chip(const QString& name)
    {
        auto* c = h::find<ToolbarChip>(screen, name);
        return c ? c->text() : QString();
    }
    // A mostly horizontal mouse drag over the shown canvas.
    void swipe(int dx, int dy = 0)
    {
        // The drag starts at the canvas centre and moves in six even steps before release, so the
        // widget sees a steady move, not a jump; in the raw view dx of -300 goes forward a page.
        PageCanvasWidget* c = canvas();
        const QPoint from(c->width() / 2, c->height() / 2);
        QTest::mousePress(c, Qt::LeftButton, {}, from);
        for (int step = 1; step <= 6; ++step)
            QTest::mouseMove(c, from + QPoint(dx * step / 6, dy * step / 6));
        QTest::mouseRelease(c, Qt::LeftButton, {}, from + QPoint(dx, dy));
    }
    void goTo(int page)
    {
        // Each pager click steps one page, forward or back, until the session's page matches; the
        // waits then make sure the canvas shows that page with its image loaded and the slide has
        // ended.
        while (state().currentPage < page)
            ASSERT_TRUE(h::click(screen, QStringLiteral("scanner.pagerNext")));
        while (state().currentPage > page)
            ASSERT_TRUE(h::click(screen, QStringLiteral("scanner.pagerPrev")));
        ASSERT_TRUE(h::waitUntil(
            [&] { return canvas() && canvas()->model().config().pageIndex == page && canvas()->imageLoaded(); }));
        ASSERT_TRUE(h::waitUntil([&] { return !sliding(); }));
    }

    QTemporaryDir dir;
    std::unique_ptr<AiService> ai;
    std::unique_ptr<LibraryService> library;
    std::unique_ptr<RedactionSettings> settings;
    std::unique_ptr<QMainWindow> window;
    ui::Navigator* navigator = nullptr;
    ui::SnackBarHost* snackBars = nullptr;
    std::unique_ptr<ShellContext> ctx;
    DocumentPickerScreen* screen = nullptr;
    QStringList files;
    ScopedScreenSlots slots_{ScreenRegistry::table()};
};

} // namespace

TEST_F(ScannerTest, DashboardUntilADocumentComesIn)
{
    // Before any import the screen shows the dashboard; the screenshot is only saved, and its
    // result is not checked.
    EXPECT_EQ(screen->view(), DocumentPickerScreen::View::dashboard);
    EXPECT_TRUE(visible(QStringLiteral("dashboard")));
    h::shot(window.get(), QStringLiteral("scanner-dashboard"));
}

// Ctrl+O on the dashboard opens the file picker as "Browse Files" does; it
// sleeps while a document is open.
TEST_F(ScannerTest, OpenKeyImportsFromTheDashboardOnly)
{
    // The recognition object lives for the whole test, so every recognition call made in it gets
    // the canned answers.
    FakeRecognition recognition;
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    const QString pdf = dir.filePath(QStringLiteral("intake-2.pdf"));
    writePdf(pdf, 2);
    files = {pdf};
    // The shortcut is sent to the window, not to a widget; a window shortcut fires only in the
    // active window, hence the activation wait above.
    QTest::keyClick(window.get(), Qt::Key_O, Qt::ControlModifier);
    ASSERT_TRUE(h::waitUntil([&] { return !state().isBusy && state().pageImagePaths.size() == 2; }, 60'000));
    EXPECT_EQ(screen->view(), DocumentPickerScreen::View::raw);

    // With a document open the key does not replace it.
    const QString other = dir.filePath(QStringLiteral("intake-1.pdf"));
    writePdf(other, 1);
    files = {other};
    QTest::keyClick(window.get(), Qt::Key_O, Qt::ControlModifier);
    // The second Ctrl+O gives no state to wait for, so the test waits for the window to settle and
    // then checks that the source path and page count still belong to the first file.
    ASSERT_TRUE(h::waitUntilStill(window.get()));
    EXPECT_EQ(state().sourcePath, pdf);
    EXPECT_EQ(state().pageImagePaths.size(), 2);
}

// A file name that looks like markup is shown as written, never drawn as HTML.
TEST_F(ScannerTest, FileNameThatLooksLikeMarkupIsShownAsPlainText)
{
    FakeRecognition recognition;
    // Angle brackets are legal in a file name; as rich text the label would draw "Jane Doe" in
    // bold and drop the tags.
    const QString pdf = dir.filePath(QStringLiteral("<b>Jane Doe<b> intake.pdf"));
    writePdf(pdf, 1);
    files = {pdf};
    ASSERT_TRUE(h::click(screen, QStringLiteral("dashboard.browse")));
    ASSERT_TRUE(h::waitUntil([&] { return !state().isBusy && state().pageImagePaths.size() == 1; }, 60'000));
    auto* name = h::find<QLabel>(screen, QStringLiteral("scanner.fileName"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    // The tooltip holds the full name unchanged, tags included.
    EXPECT_EQ(name->toolTip(), QStringLiteral("<b>Jane Doe<b> intake.pdf"));
}

TEST_F(ScannerTest, OnePageHasNoCounterPagerOrArrows)
{
    FakeRecognition recognition;
    import(1);
    EXPECT_EQ(screen->view(), DocumentPickerScreen::View::raw);
    // The label shows only the file name, without the temporary folder.
    EXPECT_EQ(text(QStringLiteral("scanner.fileName")), QStringLiteral("intake-1.pdf"));
    // With a single page the counter and arrows stay hidden; scan is offered before recognition,
    // and redact takes its place after it.
    EXPECT_FALSE(visible(QStringLiteral("scanner.pageCounter")));
    EXPECT_FALSE(visible(QStringLiteral("scanner.prevArrow")));
    EXPECT_FALSE(visible(QStringLiteral("scanner.nextArrow")));
    EXPECT_TRUE(visible(QStringLiteral("toolbar.scan")));
    EXPECT_FALSE(visible(QStringLiteral("toolbar.redact")));
    scan();
    EXPECT_FALSE(visible(QStringLiteral("scanner.pager")));
    EXPECT_FALSE(visible(QStringLiteral("toolbar.scan")));
    EXPECT_TRUE(visible(QStringLiteral("toolbar.redact")));
    ASSERT_TRUE(h::click(screen, QStringLiteral("scanner.close")));
    // Close returns to the dashboard view, and the dashboard widget is shown again.
    EXPECT_EQ(screen->view(), DocumentPickerScreen::View::dashboard);
    EXPECT_TRUE(visible(QStringLiteral("dashboard")));
}

TEST_F(ScannerTest, ProgressWhileThePagesRender)
{
    // The screen refreshes from its own connection to `changed`, made before this one, so the
    // checks run in the same emission, while page 2 is in hand; a later turn of the event loop
    // may already see page 3.
    bool shot = false;
    QObject::connect(&screen->session(), &DocumentSession::changed, screen, [&] {
        // The condition matches only the emission in which page 2 is in progress and page 1's
        // image is in; `shot` makes the checks run once even if more emissions match.
        if (!shot && state().isBusy && state().progressPage == 2 && state().pageImagePaths.size() == 1) {
            shot = true;
            auto* bar = h::find<QProgressBar>(screen, QStringLiteral("scanner.progress"));
            EXPECT_TRUE(bar && bar->isVisible());
            EXPECT_EQ(bar ? bar->accessibleName() : QString(), QStringLiteral("Pages processed"));
            // Only the first 22 characters are compared, exactly "Processing page 2 of 3", so any
            // text that follows does not matter.
            EXPECT_EQ(text(QStringLiteral("scanner.progressText")).left(22), QStringLiteral("Processing page 2 of 3"));
            EXPECT_FALSE(visible(QStringLiteral("toolbar"))); // no toolbar while busy
            // The picture may show a later page; it is only looked at, not checked.
            QTimer::singleShot(0, screen, [&] { h::shot(window.get(), QStringLiteral("scanner-progress")); });
        }
    });
    import(3);
    // `shot` proves that the matching emission happened at all; without this the checks inside the
    // handler could be skipped without any failure.
    EXPECT_TRUE(shot);
    EXPECT_EQ(text(QStringLiteral("scanner.pageCounter")), QStringLiteral("1/3"));
    // The counter reads "1/3" on screen, while its accessible name spells it out for screen
    // readers.
    EXPECT_EQ(h::find(screen, QStringLiteral("scanner.pageCounter"))->accessibleName(), QStringLiteral("Page 1 of 3"));
    EXPECT_TRUE(visible(QStringLiteral("scanner.nextArrow")));
    EXPECT_FALSE(visible(QStringLiteral("scanner.prevArrow")));
    h::shot(window.get(), QStringLiteral("scanner-raw-3pages"));
    // Resizing to 800x600 and waiting for the window to settle gives a second shot of the same
    // state at the smaller size.
    window->resize(800, 600);
    ASSERT_TRUE(h::waitUntilStill(window.get()));
    h::shot(window.get(), QStringLiteral("scanner-raw-3pages-800x600"));
}

// By keyboard alone: after the import the page canvas has the keyboard;
// Return on a focused chip acts as a click does; closing the document puts
// the keyboard on the dashboard's import, not on a hidden control.
TEST_F(ScannerTest, TheKeyboardGoesFromThePageToTheChipsAndBackToImport)
{
    FakeRecognition recognition;
    import(2);
    // After the import the canvas has the focus, so page keys work without a click first.
    EXPECT_EQ(window->focusWidget(), canvas());
    auto pressReturnOn = [&](const char* name) {
        QWidget* w = h::find(screen, QString::fromLatin1(name));
        ASSERT_TRUE(w && w->isVisible()) << name;
        // Focus is set with the Tab reason, as a Tab press would set it, before Return is pressed
        // on the widget.
        w->setFocus(Qt::TabFocusReason);
        h::pressKey(w, Qt::Key_Return);
    };
    pressReturnOn("toolbar.scan");
    ASSERT_TRUE(
        h::waitUntil([&] { return screen->view() == DocumentPickerScreen::View::results && !state().isBusy; }, 60'000));
    ASSERT_TRUE(h::waitUntil([&] { return canvas() && canvas()->imageLoaded(); }));
    EXPECT_EQ(window->focusWidget(), canvas()) << "the results page takes the keyboard";
    pressReturnOn("toolbar.fit");
    EXPECT_TRUE(state().fitToScreen);
    // Return on the fit chip turns fit-to-screen on, and the chip label then reads "Full".
    EXPECT_EQ(chip(QStringLiteral("toolbar.fit")), QStringLiteral("Full"));
    pressReturnOn("scanner.close");
    ASSERT_EQ(screen->view(), DocumentPickerScreen::View::dashboard);
    EXPECT_EQ(window->focusWidget(), h::find(screen, QStringLiteral("dashboard.browse")));
}

TEST_F(ScannerTest, RawViewDrawingSwipingAndArrows)
{
    import(3);
    // No recognition is installed, because this test stays in the raw view and never scans; the
    // arrow changes the current page at once, while the canvas and the slide catch up later, hence
    // the waits.
    ASSERT_TRUE(h::click(screen, QStringLiteral("scanner.nextArrow")));
    EXPECT_EQ(state().currentPage, 1);
    ASSERT_TRUE(
        h::waitUntil([&] { return canvas() && canvas()->model().config().pageIndex == 1 && canvas()->imageLoaded(); }));
    ASSERT_TRUE(h::waitUntil([&] { return !sliding(); }));
    EXPECT_EQ(text(QStringLiteral("scanner.pageCounter")), QStringLiteral("2/3"));
    EXPECT_TRUE(visible(QStringLiteral("scanner.prevArrow")));

    // A mouse drag turns pages in the raw view...
    swipe(-300);
    EXPECT_TRUE(h::waitUntil([&] { return state().currentPage == 2; }));
    ASSERT_TRUE(
        h::waitUntil([&] { return canvas() && canvas()->model().config().pageIndex == 2 && canvas()->imageLoaded(); }));
    ASSERT_TRUE(h::waitUntil([&] { return !sliding(); }));
    // ...but not while the page is being drawn on: then it draws.
    ASSERT_TRUE(h::click(screen, QStringLiteral("toolbar.draw")));
    EXPECT_EQ(chip(QStringLiteral("toolbar.draw")), QStringLiteral("Done"));
    EXPECT_EQ(canvas()->badgeText(), QStringLiteral("REDACTING"));
    EXPECT_FALSE(visible(QStringLiteral("toolbar.undo")));
    // The 80-pixel downward part gives the drawn box its height; the page stays at index 2 and
    // exactly one manual box is made.
    swipe(300, 80);
    EXPECT_EQ(state().currentPage, 2);
    ASSERT_EQ(canvas()->model().manualRects().size(), 1);
    // The undo chip appears only once a box exists, so it is waited for rather than checked at
    // once.
    EXPECT_TRUE(h::waitUntil([&] { return visible(QStringLiteral("toolbar.undo")); }));
    h::shot(window.get(), QStringLiteral("canvas-drawing"));

    // One kept box: the clear question is in the singular.
    ASSERT_TRUE(h::click(screen, QStringLiteral("toolbar.clearPage")));
    QDialog* dialog = nullptr;
    ASSERT_TRUE(h::waitUntil([&] { return (dialog = h::visibleDialog(QStringLiteral("clearPage"))) != nullptr; }));
    bool found = false;
    // Every label of the dialog is searched for the exact sentence, because the count is part of
    // the text.
    for (QLabel* l : dialog->findChildren<QLabel*>())
        found = found
            || l->text()
                == QStringLiteral("Remove all 1 redaction on this page? They will be visible in the exported file.");
    EXPECT_TRUE(found);
    ASSERT_TRUE(h::answerDialog(QStringLiteral("clearPage"), QStringLiteral("cancel")));
    // Cancel leaves the box in place.
    EXPECT_EQ(canvas()->model().manualRects().size(), 1);

    ASSERT_TRUE(h::click(screen, QStringLiteral("toolbar.undo")));
    // Undo removes the only box, and with nothing left to undo the chip hides again.
    EXPECT_TRUE(canvas()->model().manualRects().isEmpty());
    EXPECT_FALSE(visible(QStringLiteral("toolbar.undo")));
    ASSERT_TRUE(h::click(screen, QStringLiteral("toolbar.draw")));
    // A second click on draw ends draw mode, and the chip goes back from "Done" to "Draw".
    EXPECT_EQ(chip(QStringLiteral("toolbar.draw")), QStringLiteral("Draw"));
    // Back returns to the dashboard.
    ASSERT_TRUE(h::click(screen, QStringLiteral("scanner.back")));
    EXPECT_EQ(screen->view(), DocumentPickerScreen::View::dashboard);
}

TEST_F(ScannerTest, ResultsViewPagesBoxesAndTheToolbar)
{
    FakeRecognition recognition;
    import(4);
    // A box drawn in the raw view stays with its page.
    ASSERT_TRUE(h::click(screen, QStringLiteral("toolbar.draw")));
    {
        PageCanvasWidget* c = canvas();
        // The drag runs from (100, 100) to (220, 160) in canvas coordinates and makes one manual
        // box on page index 0.
        QTest::mousePress(c, Qt::LeftButton, {}, QPoint(100, 100));
        QTest::mouseMove(c, QPoint(160, 130));
        QTest::mouseMove(c, QPoint(220, 160));
        QTest::mouseRelease(c, Qt::LeftButton, {}, QPoint(220, 160));
    }
    ASSERT_TRUE(h::click(screen, QStringLiteral("toolbar.draw")));
    // The drawn box stays with page index 0 and is still there after the scan, as checked below.
    ASSERT_EQ(screen->canvasModel(0)->manualRects().size(), 1);

    scan();
    EXPECT_TRUE(h::waitUntil(
        [&] { return h::snackText(window.get()).startsWith(QStringLiteral("OCR failed on 1 page(s) (2)")); }));
    EXPECT_TRUE(visible(QStringLiteral("scanner.pager")));
    EXPECT_EQ(text(QStringLiteral("scanner.pagerText")), QStringLiteral("Page 1 of 4"));
    // On the first page the previous button is disabled, not hidden.
    EXPECT_FALSE(h::find(screen, QStringLiteral("scanner.pagerPrev"))->isEnabled());
    EXPECT_EQ(screen->canvasModel(0)->manualRects().size(), 1);
    EXPECT_TRUE(screen->session().bridge().hasActiveDocument());

    // Four boxes made for page 3 while page 1 is shown wait for its canvas.
    const IntentResult reply = test::await(
        screen->session().bridge().executeIntent(*parseRedactionIntent(QStringLiteral("Redact all SSNs")), {}));
    // Page index 2 has no canvas model yet, so the SSN boxes are held until goTo(2) builds that
    // canvas; the reply message is printed to explain a failure.
    ASSERT_FALSE(screen->canvasModel(2)) << reply.message.toStdString();
    goTo(1);
    // Page index 1, whose recognition failed, shows the error panel and not the no-text panel.
    EXPECT_TRUE(visible(QStringLiteral("scanner.pageError")));
    EXPECT_TRUE(canvas() != nullptr); // the failed page still has its canvas
    EXPECT_FALSE(visible(QStringLiteral("scanner.noText")));
    goTo(2);
    ASSERT_TRUE(screen->canvasModel(2));
    EXPECT_EQ(screen->canvasModel(2)->aiRects().size(), kSsnLines) << reply.message.toStdString();
    // The badge reads active over total: all four engine boxes of the page are active.
    EXPECT_EQ(canvas()->badgeText(), QStringLiteral("4/4 redactions"));
    goTo(3);
    // Page index 3, recognized with no text, shows the no-text panel titled with its 1-based
    // number.
    EXPECT_TRUE(visible(QStringLiteral("scanner.noText")));
    bool titled = false;
    for (QLabel* l : h::find(screen, QStringLiteral("scanner.noText"))->findChildren<QLabel*>())
        titled = titled || l->text() == QStringLiteral("Page 4");
    EXPECT_TRUE(titled);
    goTo(2);
    // Coming back to page index 2 must not apply the held boxes a second time.
    EXPECT_EQ(screen->canvasModel(2)->aiRects().size(), kSsnLines); // not twice

    // Remove one box through its menu: the counter shows one fewer.
    const Rect first = screen->canvasModel(2)->aiRects().first();
    // The box centre is in page coordinates; the canvas mapping turns it into widget pixels, so
    // the click lands on the box.
    const CanvasMapping m = canvas()->mapping();
    QTest::mouseClick(canvas(), Qt::LeftButton, {}, m.toCanvas(QPointF(first.centerX(), first.centerY())).toPoint());
    ASSERT_TRUE(h::waitUntil([&] { return canvas()->openMenu() != nullptr; }));
    QMenu* menu = canvas()->openMenu();
    // The first action names the box by its recognized text, the first SSN number.
    EXPECT_EQ(menu->actions().first()->text(), QStringLiteral("Remove \"123-45-6780\""));
    h::shot(menu, QStringLiteral("canvas-menu"));
    menu->actions().first()->trigger();
    menu->close();
    EXPECT_TRUE(h::waitUntil([&] { return h::snackText(window.get()) == QStringLiteral("Removed \"123-45-6780\""); }));
    EXPECT_TRUE(screen->session().bridge().isRectRemoved(2, first));
    EXPECT_TRUE(h::waitUntil([&] { return visible(QStringLiteral("toolbar.counter")); }));
    EXPECT_EQ(text(QStringLiteral("toolbar.counter")), QStringLiteral("4/5")); // 3 engine + 1 drawn of 4 + 1
    // The page badge counts only this page's engine boxes: 3 of 4 stay active, and the drawn box
    // on page index 0 is not included.
    EXPECT_EQ(canvas()->badgeText(), QStringLiteral("3/4 redactions"));
    h::shot(window.get(), QStringLiteral("scanner-results"));
    h::shot(screen->toolbar(), QStringLiteral("toolbar-results"));

    // Keys go to the shown canvas; a mouse drag does not turn pages here.
    QTest::keyClick(canvas(), Qt::Key_Right);
    // Right on the canvas moves from page index 2 to 3.
    EXPECT_TRUE(h::waitUntil([&] { return state().currentPage == 3; }));
    ASSERT_TRUE(
        h::waitUntil([&] { return canvas() && canvas()->model().config().pageIndex == 3 && canvas()->imageLoaded(); }));
    ASSERT_TRUE(h::waitUntil([&] { return !sliding(); }));
    // In the raw view a drag of 300 would turn back a page; in the results view the page stays at
    // 3.
    swipe(300);
    ASSERT_TRUE(h::waitUntil([&] { return !sliding(); }));
    EXPECT_EQ(state().currentPage, 3);
    // PageUp goes back one page, to index 2.
    QTest::keyClick(canvas(), Qt::Key_PageUp);
    EXPECT_TRUE(h::waitUntil([&] { return state().currentPage == 2; }));
    ASSERT_TRUE(
        h::waitUntil([&] { return canvas() && canvas()->model().config().pageIndex == 2 && canvas()->imageLoaded(); }));
    ASSERT_TRUE(h::waitUntil([&] { return !sliding(); }));

    // Double click toggles Fit and the chip follows.
    EXPECT_EQ(chip(QStringLiteral("toolbar.fit")), QStringLiteral("Fit"));
    // A double click near the canvas corner toggles fit, and the chip label changes to "Full".
    QTest::mouseDClick(canvas(), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_TRUE(h::waitUntil([&] { return chip(QStringLiteral("toolbar.fit")) == QStringLiteral("Full"); }));
    EXPECT_TRUE(state().fitToScreen);
    ASSERT_TRUE(h::waitUntil([&] { return canvas() && canvas()->imageLoaded(); }));
    // The fitted frame must be at most the window height less 200, with 8 pixels to spare.
    EXPECT_LE(h::find(screen, QStringLiteral("scanner.canvasFrame"))->height(), window->height() - 200 + 8);
    // A bar below the screen takes part of the window's height, as the
    // shell's tab bar does: "window height - 200" alone no longer fits.
    auto* below = new QStatusBar;
    // With a 64-pixel bar and the window at 800x600, the fixed 200-pixel margin no longer
    // describes the room left, so the check below compares the frame with the toolbar itself.
    below->setFixedHeight(64);
    window->setStatusBar(below);
    window->resize(800, 600);
    ASSERT_TRUE(h::waitUntilStill(window.get()));
    // Fitted at the smallest window, the whole page stays above the toolbar.
    QWidget* frame = h::find(screen, QStringLiteral("scanner.canvasFrame"));
    QWidget* toolbar = screen->toolbar();
    ASSERT_TRUE(frame && toolbar && toolbar->isVisible());
    // Both edges are compared in global coordinates: the frame's bottom must not pass the
    // toolbar's top.
    EXPECT_LE(frame->mapToGlobal(QPoint(0, frame->height())).y(), toolbar->mapToGlobal(QPoint(0, 0)).y())
        << "frame height " << frame->height() << ", toolbar height " << toolbar->height();
    h::shot(window.get(), QStringLiteral("scanner-results-800x600"));

    // Clear page: every active box of this page goes.
    ASSERT_TRUE(h::click(screen, QStringLiteral("toolbar.clearPage")));
    // Answering "clear" removes every active engine box on page index 2, and the bridge records
    // that page as cleared.
    ASSERT_TRUE(h::answerDialog(QStringLiteral("clearPage"), QStringLiteral("clear")));
    EXPECT_TRUE(h::waitUntil([&] { return screen->canvasModel(2)->activeAiRects().isEmpty(); }));
    EXPECT_TRUE(screen->session().bridge().clearedPages().contains(2));

    // Close: the dashboard, and a chat command finds no document.
    ASSERT_TRUE(h::click(screen, QStringLiteral("scanner.close")));
    EXPECT_EQ(screen->view(), DocumentPickerScreen::View::dashboard);
    const IntentResult after = test::await(
        screen->session().bridge().executeIntent(*parseRedactionIntent(QStringLiteral("Redact all names")), {}));
    // After close the bridge holds no document, so any intent gets the fixed no-document reply.
    EXPECT_EQ(after.message, QString::fromUtf16(kNoDocumentReply));
}

// The toolbar alone, driven by setState with hand-built states and no screen behind it.
TEST(FloatingToolbarTest, ChipsFollowTheState)
{
    ui::applyTheme();
    FloatingToolbar toolbar;
    toolbar.resize(900, 90);
    toolbar.show();
    int exports = 0;
    QObject::connect(&toolbar, &FloatingToolbar::exportClicked, [&] { ++exports; });
    const auto chip = [&](const char* name) { return h::find<ToolbarChip>(&toolbar, QString::fromLatin1(name)); };
    const auto counter = [&] { return h::find<QLabel>(&toolbar, QStringLiteral("toolbar.counter")); };

    ToolbarState s;
    s.totalBoxes = 3;
    s.activeBoxes = 2;
    s.anyBoxes = true;
    toolbar.setState(s);
    // With 2 of 3 boxes active the counter is shown, and its accessible name spells out both
    // numbers.
    EXPECT_TRUE(counter()->isVisible());
    EXPECT_EQ(counter()->text(), QStringLiteral("2/3"));
    EXPECT_EQ(counter()->accessibleName(), QStringLiteral("2 of 3 boxes active"));
    EXPECT_TRUE(chip("toolbar.scan")->isVisible());
    EXPECT_FALSE(chip("toolbar.redact")->isVisible());
    s.activeBoxes = 3;
    s.results = true;
    toolbar.setState(s);
    // With all 3 boxes active the counter hides; the results flag swaps the scan chip for the
    // redact chip.
    EXPECT_FALSE(counter()->isVisible());
    EXPECT_FALSE(chip("toolbar.scan")->isVisible());
    EXPECT_TRUE(chip("toolbar.redact")->isVisible());

    s.executing = true;
    toolbar.setState(s);
    // While redaction runs, the export chip shows its loading text and ignores clicks, so the
    // count of exports stays 0.
    EXPECT_EQ(chip("toolbar.export")->text(), QString::fromUtf8("Redacting…"));
    EXPECT_TRUE(chip("toolbar.export")->isLoading());
    ASSERT_TRUE(h::click(chip("toolbar.export")));
    EXPECT_EQ(exports, 0);
    s.executing = false;
    s.exporting = true;
    toolbar.setState(s);
    // While saving, the chip reads "Saving" and clicks are ignored as well.
    EXPECT_EQ(chip("toolbar.export")->text(), QStringLiteral("Saving"));
    ASSERT_TRUE(h::click(chip("toolbar.export")));
    EXPECT_EQ(exports, 0);
    s.exporting = false;
    // Once both flags are clear, a click emits exportClicked, and the last export is shown with
    // only its file name as the accessible name.
    s.lastExportPath = QStringLiteral("/home/u/Documents/redacted-Intake.pdf");
    toolbar.setState(s);
    EXPECT_EQ(chip("toolbar.export")->text(), QStringLiteral("Export"));
    ASSERT_TRUE(h::click(chip("toolbar.export")));
    EXPECT_EQ(exports, 1);
    EXPECT_TRUE(h::find(&toolbar, QStringLiteral("toolbar.lastExport"))->isVisible());
    EXPECT_EQ(h::find(&toolbar, QStringLiteral("toolbar.lastExport"))->accessibleName(),
              QStringLiteral("redacted-Intake.pdf"));
}
