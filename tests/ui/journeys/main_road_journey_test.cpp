// The main road through the whole product, scripted: dashboard, import of a
// three-page PDF through a fake file picker, recognition by the real plugin,
// "Redact all PII" in the chat (pattern mode: no language model), removing
// one box, the export with its questions, the Library tab and the viewer.
// One screenshot per step (journey-01-dashboard … journey-08-viewer).
//
// Runs offscreen in ctest; the same steps run on a real X server with
//   xvfb-run -a env QT_QPA_PLATFORM=xcb build/tests/test_ui_journeys

#include "app/library/library_service.h"
#include "app/model/ai_service.h"
#include "app/preferences/redaction_settings.h"
#include "app/ui/canvas/page_canvas_widget.h"
#include "app/ui/chat/copilot_chat_sheet.h"
#include "app/ui/export/export_widgets.h"
#include "app/ui/kit/accessibility.h"
#include "app/ui/kit/navigator.h"
#include "app/ui/kit/screen_registry.h"
#include "app/ui/kit/sheet.h"
#include "app/ui/kit/shell_context.h"
#include "app/ui/kit/snack_bar.h"
#include "app/ui/kit/theme.h"
#include "app/ui/library/document_viewer_screen.h"
#include "app/ui/library/library_list_view.h"
#include "app/ui/library/library_texts.h"
#include "app/ui/shell/app_shell.h"
#include "app/ui/shell/mirvanto_app.h"
#include "app/workspace/export_service.h"
#include "host/ocr/vision_ocr_plugin.h"
#include "toolkit/method_channel.h"

#include "support/accessible.h"
#include "support/await.h"
#include "support/fake_model_runtime.h"
#include "support/text_pdf.h"
#include "support/ui_harness.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFont>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace mirvanto;
namespace tui = mirvanto::test::ui;
namespace a11y = mirvanto::test::a11y;

namespace {

constexpr int kDpi = 300;
// Where the SSN of page 1 is drawn, in page-image pixels (300 dpi).
const QPoint kSsnOrigin{400, 900};
constexpr int kTextPixels = 58;

const QList<QStringList> kPages{
    {QStringLiteral("Riverside Family Clinic - Patient Summary"), QStringLiteral("Patient: Jonathan Whitaker"),
     QStringLiteral("SSN: 123-45-6789"), QStringLiteral("Phone: (555) 201-4477"),
     QStringLiteral("Email: jon.whitaker@example.com")},
    {QStringLiteral("Billing record"), QStringLiteral("Account holder: Jonathan Whitaker"),
     QStringLiteral("SSN: 987-65-4321"), QStringLiteral("Email: billing.whitaker@example.com")},
    {QStringLiteral("Referral letter"), QStringLiteral("Referred by Dr. Maria Gonzalez"),
     QStringLiteral("Phone: (555) 330-1188")},
};

// Page i's lines start at kSsnOrigin.y() - 2 lines and go down 140 px a line,
// so page 1's third line (the SSN) sits at kSsnOrigin.
void writeSample(const QString& path)
{
    QList<test::PdfPage> pages;
    for (const QStringList& lines : kPages)
        pages.append(test::linesFrom(QPointF(kSsnOrigin.x(), kSsnOrigin.y() - 2 * 140), 140, lines));
    ASSERT_TRUE(
        test::writeTextPdf(path, pages, {QPageSize(QPageSize::Letter), kDpi, QMarginsF(0, 0, 0, 0), kTextPixels}));
}

bool isDark(QRgb p) { return qRed(p) < 50 && qGreen(p) < 50 && qBlue(p) < 50; }

// Share of dark pixels in `rect` of `image`.
double darkShare(const QImage& image, const QRect& rect)
{
    int dark = 0;
    int all = 0;
    for (int y = std::max(0, rect.top()); y <= std::min(image.height() - 1, rect.bottom()); ++y)
        for (int x = std::max(0, rect.left()); x <= std::min(image.width() - 1, rect.right()); ++x, ++all)
            dark += isDark(image.pixel(x, y)) ? 1 : 0;
    return all ? double(dark) / all : 0.0;
}

// The rectangle a page-image rectangle has on a canvas that shows the page
// fitted and centred.
QRect onCanvas(const QWidget* canvas, QSize page, const QRectF& imageRect)
{
    const double s = std::min(canvas->width() / double(page.width()), canvas->height() / double(page.height()));
    const double ox = (canvas->width() - page.width() * s) / 2;
    const double oy = (canvas->height() - page.height() * s) / 2;
    return QRectF(ox + imageRect.left() * s, oy + imageRect.top() * s, imageRect.width() * s, imageRect.height() * s)
        .toAlignedRect();
}

QWidget* visible(const QString& name)
{
    QWidget* w = tui::find(name);
    return w && w->isVisible() ? w : nullptr;
}

class MainRoadJourney : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!ScreenRegistry::table().scannerTab || !ScreenRegistry::table().libraryTab)
            GTEST_SKIP() << "the Scanner and Library tabs are not in this build yet";
        ui::applyTheme();
        host::VisionOcrPlugin::registerWith(&toolkit::ChannelRegistry::instance());
        ASSERT_TRUE(m_dir.isValid());
        QCoreApplication::setApplicationName(
            QStringLiteral("MirvantoTests-journey-%1").arg(QCoreApplication::applicationPid()));
        m_sample = m_dir.filePath(QStringLiteral("sample-3p.pdf"));
        writeSample(m_sample);
        m_documents = m_dir.filePath(QStringLiteral("Documents"));
        QDir().mkpath(m_documents);
        // Save As goes to a folder of the test's own.
        setSaveTargetChooserForTesting([this](const QString& proposed) -> std::optional<QString> {
            m_proposedSave = proposed;
            return m_documents + QLatin1Char('/') + QFileInfo(proposed).fileName();
        });

        m_library = std::make_unique<LibraryService>(m_dir.filePath(QStringLiteral("support")));
        test::await(m_library->init());
        m_settings = std::make_unique<RedactionSettings>([this] {
            return std::make_unique<QSettings>(m_dir.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat);
        });
        test::await(m_settings->init());
        // Pattern mode: no language-model engine in this run.
        m_runtime = std::make_shared<test::FakeModelRuntime>();
        m_runtime->setAvailable(false);
        m_ai = std::make_unique<AiService>(AiServiceOptions{m_runtime, m_dir.path(), [] { return nullptr; }, {}});

        m_window.resize(1280, 860);
        m_navigator = new ui::Navigator(&m_window);
        m_window.setCentralWidget(m_navigator);
        m_snackBars = new ui::SnackBarHost(&m_window);
        m_window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_window));
        const QString sample = m_sample;
        ShellContext ctx{&m_window,
                         m_navigator,
                         m_snackBars,
                         *m_ai,
                         *m_library,
                         *m_settings,
                         [] { return nullptr; },
                         [sample]() -> QCoro::Task<QStringList> { co_return QStringList{sample}; }};
        MirvantoAppOptions options;
        options.splashAlreadyDone = true;
        options.sessionRestoreWait = std::chrono::milliseconds(10);
        options.onboardingStore = [this] {
            return std::make_unique<QSettings>(m_dir.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat);
        };
        m_app = std::make_unique<MirvantoApp>(ctx, false, options);
    }

    void TearDown() override
    {
        setSaveTargetChooserForTesting(std::nullopt);
        m_app.reset();
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
    }

    void step(const char* name) { tui::shot(&m_window, QString::fromLatin1(name)); }

    QTemporaryDir m_dir;
    QString m_sample;
    QString m_documents;
    QString m_proposedSave;
    std::unique_ptr<LibraryService> m_library;
    std::unique_ptr<RedactionSettings> m_settings;
    std::shared_ptr<test::FakeModelRuntime> m_runtime;
    std::unique_ptr<AiService> m_ai;
    QMainWindow m_window;
    ui::Navigator* m_navigator = nullptr;
    ui::SnackBarHost* m_snackBars = nullptr;
    std::unique_ptr<MirvantoApp> m_app;
};

} // namespace

TEST_F(MainRoadJourney, ImportScanRedactRemoveExportLibraryViewer)
{
    constexpr int kLong = 120000; // recognition of three 300-dpi pages on a loaded machine

    // 1. The dashboard.
    ASSERT_TRUE(tui::waitUntil([&] { return visible(QStringLiteral("dashboard.browse")) != nullptr; }, kLong));
    step("journey-01-dashboard");

    // 2. Browse: the three pages of the sample.
    ASSERT_TRUE(tui::click(QStringLiteral("dashboard.browse")));
    ASSERT_TRUE(tui::waitUntil([&] { return visible(QStringLiteral("toolbar.scan")) != nullptr; }, kLong));
    ASSERT_TRUE(tui::waitUntil(
        [&] {
            auto* counter = qobject_cast<QLabel*>(visible(QStringLiteral("scanner.pageCounter")));
            return counter && counter->text() == QStringLiteral("1/3");
        },
        kLong));
    ASSERT_TRUE(tui::waitUntilStill(&m_window));
    step("journey-02-pages");

    // 3. Scan: the results view.
    ASSERT_TRUE(tui::click(QStringLiteral("toolbar.scan")));
    ASSERT_TRUE(tui::waitUntil([&] { return visible(QStringLiteral("toolbar.redact")) != nullptr; }, kLong));
    ASSERT_TRUE(tui::waitUntilStill(&m_window));
    step("journey-03-results");

    // 4. The chat's "Redact all PII": the SSN of page 1 turns black.
    PageCanvasWidget* canvas = nullptr;
    // Measured once the page image is on the canvas (its decoding runs after the view is built).
    ASSERT_TRUE(tui::waitUntil(
        [&] {
            canvas = qobject_cast<PageCanvasWidget*>(visible(QStringLiteral("canvas.page0")));
            return canvas && canvas->imageLoaded();
        },
        kLong));
    ASSERT_TRUE(tui::waitUntilStill(canvas, kLong)); // the page painted before it is measured
    const QSize page(2550, 3300);
    const QRectF ssnValue(kSsnOrigin.x() + 170, kSsnOrigin.y() - kTextPixels * 0.75, 380, kTextPixels * 0.75);
    const double before = darkShare(canvas->grab().toImage(), onCanvas(canvas, page, ssnValue));
    ASSERT_TRUE(tui::click(QStringLiteral("toolbar.redact")));
    ASSERT_TRUE(tui::waitUntil([&] { return visible(QStringLiteral("chat")) != nullptr; }));
    auto* chat = qobject_cast<CopilotChatSheet*>(visible(QStringLiteral("chat")));
    ASSERT_TRUE(chat);
    ASSERT_TRUE(tui::click(chat, QStringLiteral("chat.primary")));
    ASSERT_TRUE(tui::waitUntil(
        [&] { return chat->controller().messages().size() == 2 && !chat->controller().isBusy(); }, kLong));
    const QString summary = chat->controller().messages()[1].text;
    EXPECT_TRUE(summary.contains(QStringLiteral("SSN"))) << summary.toStdString();
    ASSERT_TRUE(tui::waitUntilStill(&m_window));
    step("journey-04-chat-summary");
    ASSERT_TRUE(tui::click(chat, QStringLiteral("chat.close")));
    ASSERT_TRUE(tui::waitUntil([&] { return visible(QStringLiteral("chat")) == nullptr; }));
    ASSERT_TRUE(tui::waitUntilStill(&m_window));
    const double after = darkShare(canvas->grab().toImage(), onCanvas(canvas, page, ssnValue));
    EXPECT_GT(after, 0.7) << "the SSN's box is not black on the canvas (before " << before << ")";
    EXPECT_LT(before, 0.4);
    step("journey-04-boxes");

    // 5. Remove one box on page 2: the one over its SSN.
    ASSERT_TRUE(tui::click(QStringLiteral("scanner.pagerNext")));
    PageCanvasWidget* canvas2 = nullptr;
    ASSERT_TRUE(tui::waitUntil(
        [&] {
            canvas2 = qobject_cast<PageCanvasWidget*>(visible(QStringLiteral("canvas.page1")));
            return canvas2 && canvas2->imageLoaded() && !canvas2->model().activeAiRects().isEmpty();
        },
        kLong));
    ASSERT_TRUE(tui::waitUntilStill(&m_window));
    const QRectF ssn2(kSsnOrigin.x() + 170, kSsnOrigin.y() - kTextPixels * 0.75, 380, kTextPixels * 0.75);
    std::optional<Rect> target;
    for (const Rect& r : canvas2->model().activeAiRects()) {
        if (r.toQRectF().intersects(ssn2))
            target = r;
    }
    ASSERT_TRUE(target) << "no box over the SSN of page 2";
    QTest::mouseClick(canvas2, Qt::LeftButton, {}, canvas2->mapping().toCanvas(*target).center().toPoint());
    ASSERT_TRUE(tui::waitUntil([&] { return canvas2->openMenu() != nullptr; }));
    QMenu* menu = canvas2->openMenu();
    QAction* remove = menu->findChild<QAction*>(QStringLiteral("canvas.menu.remove"));
    ASSERT_TRUE(remove) << "the box under the SSN of page 2 offers no Remove";
    remove->trigger();
    menu->close();
    ASSERT_TRUE(tui::waitUntil([&] { return !canvas2->model().activeAiRects().contains(*target); }));
    ASSERT_TRUE(tui::waitUntilStill(&m_window));
    step("journey-05-removed");

    // 6. Export: the removed box is reported, all three pages, Save As.
    ASSERT_TRUE(tui::click(QStringLiteral("toolbar.export")));
    ASSERT_TRUE(
        tui::waitUntil([] { return tui::visibleDialog(QStringLiteral("removedRedactions")) != nullptr; }, kLong));
    EXPECT_TRUE(tui::find<QLabel>(tui::visibleDialog(QStringLiteral("removedRedactions")),
                                  QStringLiteral("dialog.removedRedactions.text"))
                    ->text()
                    .startsWith(QStringLiteral("You removed 1 redaction on page 2.")));
    ASSERT_TRUE(tui::answerDialog(QStringLiteral("removedRedactions"), QStringLiteral("exportAnyway")));
    ASSERT_TRUE(tui::waitUntil([] { return visible(QStringLiteral("sheet.pages")) != nullptr; }));
    EXPECT_EQ(tui::find<QLabel>(QStringLiteral("sheet.pages.count"))->text(), QStringLiteral("3 of 3 selected"));
    ASSERT_TRUE(tui::click(QStringLiteral("sheet.pages.continue")));
    ASSERT_TRUE(tui::waitUntil([] { return visible(QStringLiteral("sheet.export")) != nullptr; }, kLong));
    step("journey-06-export");
    ASSERT_TRUE(tui::click(QStringLiteral("sheet.export.save")));
    ASSERT_TRUE(tui::waitUntil(
        [&] { return tui::snackText(&m_window).startsWith(QStringLiteral("Saved to redacted_")); }, kLong));
    const QString saved = m_documents + QLatin1Char('/') + QFileInfo(m_proposedSave).fileName();
    EXPECT_TRUE(QFileInfo(m_proposedSave).fileName().startsWith(QLatin1String("redacted_")));
    EXPECT_TRUE(m_proposedSave.endsWith(QLatin1String("-sample-3p.pdf")));
    QPdfDocument pdf;
    ASSERT_EQ(pdf.load(saved), QPdfDocument::Error::None);
    ASSERT_EQ(pdf.pageCount(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(pdf.pagePointSize(i), QSizeF(612, 792));
    // The page is an image: no text survives.
    // pdftotext (poppler-utils, scripts/install-deps.sh) must be there: a
    // check that skips when it is missing would pass on a text layer.
    QProcess pdftotext;
    pdftotext.start(QStringLiteral("pdftotext"), {saved, QStringLiteral("-")});
    ASSERT_TRUE(pdftotext.waitForStarted(10000)) << "pdftotext is missing: install poppler-utils";
    ASSERT_TRUE(pdftotext.waitForFinished(60000)) << "pdftotext did not finish";
    EXPECT_EQ(pdftotext.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(pdftotext.exitCode(), 0) << pdftotext.readAllStandardError().toStdString();
    EXPECT_TRUE(pdftotext.readAllStandardOutput().trimmed().isEmpty());
    // Page 1's SSN is burnt; page 2's removed one is readable (not black).
    const QImage page1 = pdf.render(0, page);
    EXPECT_GT(darkShare(page1, ssnValue.toAlignedRect()), 0.9);
    const QImage page2 = pdf.render(1, page);
    EXPECT_LT(darkShare(page2, ssn2.toAlignedRect()), 0.6);

    // 7. The Library tab lists the document as redacted.
    ASSERT_TRUE(tui::click(QStringLiteral("shell.tab.library")));
    ASSERT_TRUE(tui::waitUntil(
        [&] {
            auto* list = qobject_cast<LibraryListView*>(visible(QStringLiteral("library.list")));
            return list && list->listModel()->rowCount() == 1
                && list->listModel()->index(0).data(LibraryListModel::StatusRole).toString()
                == QStringLiteral("Redacted");
        },
        kLong));
    ASSERT_TRUE(tui::waitUntilStill(&m_window));
    step("journey-07-library");

    // 8. The viewer opens on the redacted version with page 1 rendered.
    ASSERT_EQ(m_library->documents().size(), 1);
    auto* list = qobject_cast<LibraryListView*>(visible(QStringLiteral("library.list")));
    ASSERT_NE(list, nullptr);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->rowRect(0).topLeft() + QPoint(120, 30));
    ASSERT_TRUE(tui::waitUntil(
        [] {
            auto* viewer = qobject_cast<DocumentViewerScreen*>(visible(QStringLiteral("viewer")));
            return viewer && !viewer->isLoading() && viewer->hasPageImage(0);
        },
        kLong));
    ASSERT_TRUE(tui::waitUntilStill(&m_window));
    step("journey-08-viewer");
}

// A keyboard user reviews one box: Tab goes from the page to its boxes, and
// Return offers the box's Remove, which Return picks; the choice does what a
// click's does: the export reports the removed box, and undo (Ctrl+Z) takes
// it back so the export has nothing to report. The Library then refuses to
// delete the document the Scanner has open, which would leave the export
// reaching no entry.
TEST_F(MainRoadJourney, TheKeyboardRemovesAndRestoresOneBox)
{
    constexpr int kLong = 120000;
    ASSERT_TRUE(tui::waitUntil([&] { return visible(QStringLiteral("dashboard.browse")) != nullptr; }, kLong));
    ASSERT_TRUE(tui::click(QStringLiteral("dashboard.browse")));
    ASSERT_TRUE(tui::waitUntil([&] { return visible(QStringLiteral("toolbar.scan")) != nullptr; }, kLong));
    ASSERT_TRUE(tui::click(QStringLiteral("toolbar.scan")));
    ASSERT_TRUE(tui::waitUntil([&] { return visible(QStringLiteral("toolbar.redact")) != nullptr; }, kLong));
    ASSERT_TRUE(tui::click(QStringLiteral("toolbar.redact")));
    ASSERT_TRUE(tui::waitUntil([&] { return visible(QStringLiteral("chat")) != nullptr; }));
    auto* chat = qobject_cast<CopilotChatSheet*>(visible(QStringLiteral("chat")));
    ASSERT_TRUE(chat);
    ASSERT_TRUE(tui::click(chat, QStringLiteral("chat.primary")));
    ASSERT_TRUE(tui::waitUntil(
        [&] { return chat->controller().messages().size() == 2 && !chat->controller().isBusy(); }, kLong));
    ASSERT_TRUE(tui::click(chat, QStringLiteral("chat.close")));
    ASSERT_TRUE(tui::waitUntil([&] { return visible(QStringLiteral("chat")) == nullptr; }));

    PageCanvasWidget* canvas = nullptr;
    ASSERT_TRUE(tui::waitUntil(
        [&] {
            canvas = qobject_cast<PageCanvasWidget*>(visible(QStringLiteral("canvas.page0")));
            return canvas && canvas->imageLoaded() && !canvas->model().activeAiRects().isEmpty();
        },
        kLong));
    m_window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m_window));
    canvas->setFocus(Qt::TabFocusReason);
    // Tab to the box over the SSN, round the page at most once.
    std::optional<int> ssn;
    for (int i = 0; i <= canvas->boxCount() && !ssn; ++i) {
        QTest::keyClick(canvas, Qt::Key_Tab);
        ASSERT_TRUE(canvas->hasFocus()) << "Tab left the page with boxes on it";
        const std::optional<int> at = canvas->focusedBox();
        ASSERT_TRUE(at);
        if (canvas->boxReading(*at)->name.contains(QStringLiteral("123-45-6789")))
            ssn = at;
    }
    ASSERT_TRUE(ssn) << "no box of page 1 is named by its SSN";
    QTest::keyClick(canvas, Qt::Key_Return);
    ASSERT_TRUE(tui::waitUntil([&] { return canvas->openMenu() != nullptr; }));
    ASSERT_TRUE(canvas->openMenu()->activeAction());
    EXPECT_TRUE(canvas->openMenu()->activeAction()->text().startsWith(QStringLiteral("Remove ")));
    QTest::keyClick(canvas->openMenu(), Qt::Key_Return);
    ASSERT_TRUE(tui::waitUntil([&] { return !canvas->boxReading(*ssn)->black; }));
    EXPECT_TRUE(tui::snackText(&m_window).startsWith(QStringLiteral("Removed ")));
    ASSERT_TRUE(tui::waitUntilStill(&m_window));
    step("journey-keyboard-removed");

    ASSERT_TRUE(tui::click(QStringLiteral("toolbar.export")));
    ASSERT_TRUE(
        tui::waitUntil([] { return tui::visibleDialog(QStringLiteral("removedRedactions")) != nullptr; }, kLong));
    EXPECT_TRUE(tui::find<QLabel>(tui::visibleDialog(QStringLiteral("removedRedactions")),
                                  QStringLiteral("dialog.removedRedactions.text"))
                    ->text()
                    .startsWith(QStringLiteral("You removed 1 redaction on page 1.")));
    ASSERT_TRUE(tui::answerDialog(QStringLiteral("removedRedactions"), QStringLiteral("review")));
    ASSERT_TRUE(tui::waitUntil([] { return tui::visibleDialog(QStringLiteral("removedRedactions")) == nullptr; }));

    // Undo from the keyboard restores it in the engine too: nothing to report.
    canvas->setFocus(Qt::TabFocusReason);
    QTest::keyClick(canvas, Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(tui::waitUntil([&] { return canvas->boxReading(*ssn)->black; }));
    ASSERT_TRUE(tui::click(QStringLiteral("toolbar.export")));
    ASSERT_TRUE(tui::waitUntil([] { return visible(QStringLiteral("sheet.pages")) != nullptr; }, kLong));
    EXPECT_EQ(tui::visibleDialog(QStringLiteral("removedRedactions")), nullptr);
    ui::SheetOverlay::current(visible(QStringLiteral("sheet.pages")))->requestDismiss();
    ASSERT_TRUE(tui::waitUntil([] { return visible(QStringLiteral("sheet.pages")) == nullptr; }));

    // The Library keeps the open document.
    ASSERT_TRUE(tui::click(QStringLiteral("shell.tab.library")));
    LibraryListView* list = nullptr;
    ASSERT_TRUE(tui::waitUntil(
        [&] {
            list = qobject_cast<LibraryListView*>(visible(QStringLiteral("library.list")));
            return list && list->listModel()->rowCount() == 1;
        },
        kLong));
    list->setFocus();
    list->setCurrentIndex(list->listModel()->index(0));
    tui::pressKey(list, Qt::Key_Delete);
    ASSERT_TRUE(tui::waitUntil(
        [&] { return tui::snackText(&m_window) == QString::fromLatin1(kCloseScannerBeforeDelete); }));
    EXPECT_EQ(tui::visibleDialog(QStringLiteral("deleteDocument")), nullptr);
    EXPECT_EQ(m_library->documents().size(), 1);
}

namespace {

QList<QAccessibleInterface*> shownWindows()
{
    QList<QAccessibleInterface*> out;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible())
            out << QAccessible::queryAccessibleInterface(w);
    }
    return out;
}

// Depth first, every shown interface under `root`.
void walk(QAccessibleInterface* root, const std::function<void(QAccessibleInterface*)>& visit, int depth = 0)
{
    if (!root || !root->isValid() || root->state().invisible || depth > 60)
        return;
    visit(root);
    for (int i = 0; i < root->childCount(); ++i)
        walk(root->child(i), visit, depth + 1);
}

bool isInside(QAccessibleInterface* iface, QAccessibleInterface* ancestor)
{
    for (QAccessibleInterface* p = iface; p; p = p->parent()) {
        if (p == ancestor)
            return true;
    }
    return false;
}

// The open sheet (a modal dialog inside the window) or dialog (a window of
// its own), as a screen reader finds it: the newest one.
QAccessibleInterface* openOverlay()
{
    QAccessibleInterface* found = nullptr;
    for (QAccessibleInterface* window : shownWindows()) {
        if (window->role() == QAccessible::Dialog) {
            found = window;
            continue;
        }
        walk(window, [&](QAccessibleInterface* i) {
            if (!found && i->role() == QAccessible::Dialog && i->state().modal)
                found = i;
        });
    }
    return found;
}

// The shown, enabled controls that act (other than by taking the keyboard)
// outside `overlay`: nothing may, while it is open.
QStringList actingOutside(QAccessibleInterface* overlay)
{
    QStringList out;
    for (QAccessibleInterface* window : shownWindows()) {
        walk(window, [&](QAccessibleInterface* i) {
            QStringList acts = a11y::actions(i);
            acts.removeAll(QAccessibleActionInterface::setFocusAction());
            if (!acts.isEmpty() && !i->state().disabled && !isInside(i, overlay))
                out << QStringLiteral("%1 (role %2)").arg(a11y::name(i)).arg(int(i->role()));
        });
    }
    return out;
}

} // namespace

// The same road as a screen-reader user takes it, from the dashboard to the
// Library tab and the viewer of its row: every control is found by its role
// and accessible name, pressed through its accessible action, and every text
// is read through the accessibility interface. No widget is clicked or looked
// up by its object name. At every step with a sheet or a dialog open, nothing
// behind it is shown as usable or acts, the document's own Close included;
// the page tells its boxes; what appears on its own is told as a
// notification.
TEST_F(MainRoadJourney, TheMainRoadThroughTheAccessibilityInterfaceOnly)
{
    constexpr int kLong = 120000;
    using Role = QAccessible;
    auto press = [](QAccessible::Role role, const QString& name, int timeout = 30000) {
        QAccessibleInterface* control = a11y::waitFor(role, name, timeout);
        EXPECT_NE(control, nullptr) << "no " << name.toStdString() << " (role " << int(role) << ") among:\n"
                                    << a11y::names(QAccessible::queryAccessibleInterface(QApplication::activeWindow()))
                                           .join(u'\n')
                                           .toStdString();
        return control && a11y::act(control);
    };
    auto shownText = [](QAccessible::Role role, const std::function<bool(const QString&)>& matches) {
        for (QAccessibleInterface* window : shownWindows()) {
            if (QAccessibleInterface* hit = a11y::find(window, role, matches))
                return a11y::name(hit);
        }
        return QString();
    };
    auto waitForText = [&](const std::function<bool(const QString&)>& matches, int timeout = 120000,
                           QAccessible::Role role = Role::NoRole) {
        QString text;
        tui::waitUntil([&] { return !(text = shownText(role, matches)).isEmpty(); }, timeout);
        return text;
    };
    // What was told as it appeared: its role and name to a screen reader.
    QStringList told;
    QObject::connect(&ui::Announcements::instance(), &ui::Announcements::announced, &m_window, [&](QWidget* w) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
        if (iface->role() == QAccessible::Notification)
            told << a11y::name(iface);
    });
    auto wasTold = [&](const QString& prefix) {
        return std::any_of(told.cbegin(), told.cend(), [&](const QString& t) { return t.startsWith(prefix); });
    };
    // The document's own Close, as a reader noted it before any sheet opened.
    QAccessibleInterface* documentClose = nullptr;
    auto expectOnlyTheOverlayActs = [&](const char* step) {
        SCOPED_TRACE(step);
        QAccessibleInterface* overlay = nullptr;
        EXPECT_TRUE(tui::waitUntil([&] { return (overlay = openOverlay()) != nullptr; })) << "no sheet or dialog";
        const QStringList outside = actingOutside(overlay);
        EXPECT_TRUE(outside.isEmpty()) << "usable behind the overlay:\n" << outside.join(u'\n').toStdString();
        QStringList closes;
        for (QAccessibleInterface* window : shownWindows())
            walk(window, [&](QAccessibleInterface* i) {
                if (a11y::name(i) == QStringLiteral("Close") && !isInside(i, overlay))
                    closes << QString::number(int(i->role()));
            });
        EXPECT_TRUE(closes.isEmpty()) << "a Close behind the overlay is listed (roles "
                                      << closes.join(u',').toStdString() << ")";
        ASSERT_NE(documentClose, nullptr);
        EXPECT_TRUE(documentClose->state().disabled) << "the document's Close reads as enabled";
        EXPECT_FALSE(a11y::act(documentClose)) << "the document's Close acts behind the overlay";
    };
    // The page as a reader hears it.
    auto pageCanvas = [&](const QString& name) {
        QAccessibleInterface* canvas = nullptr;
        tui::waitUntil(
            [&] {
                canvas = a11y::findAnywhere(Role::Canvas, name);
                return canvas && canvas->childCount() > 0;
            },
            kLong);
        return canvas;
    };
    auto boxNamed = [](QAccessibleInterface* canvas, const std::function<bool(const QString&)>& matches) {
        for (int i = 0; canvas && i < canvas->childCount(); ++i) {
            if (matches(a11y::name(canvas->child(i))))
                return canvas->child(i);
        }
        return static_cast<QAccessibleInterface*>(nullptr);
    };

    // Import the sample from the dashboard's card, then Scan.
    ASSERT_TRUE(press(Role::Button, QStringLiteral("Browse Files"), kLong));
    ASSERT_TRUE(press(Role::PushButton, QStringLiteral("Scan"), kLong));
    ASSERT_TRUE(a11y::waitFor(Role::PushButton, QStringLiteral("Redact"), kLong));
    documentClose = a11y::waitFor(Role::NoRole, QStringLiteral("Close"));
    ASSERT_NE(documentClose, nullptr);
    ASSERT_FALSE(documentClose->state().disabled);

    // The results: the toolbar's Redact opens the chat.
    ASSERT_TRUE(press(Role::PushButton, QStringLiteral("Redact"), kLong));
    expectOnlyTheOverlayActs("the chat, empty");
    ASSERT_TRUE(press(Role::PushButton, QStringLiteral("Redact all PII")));
    const QString summary = waitForText([](const QString& t) { return t.startsWith(QStringLiteral("Redacted ")); },
                                        kLong, Role::Notification);
    EXPECT_TRUE(summary.contains(QStringLiteral("SSN"))) << summary.toStdString();
    EXPECT_TRUE(told.contains(summary)) << "the reply was not told: " << told.join(u'|').toStdString();
    expectOnlyTheOverlayActs("the chat, answered");
    // The press on the Close behind did nothing: the document is still open.
    EXPECT_NE(a11y::findAnywhere(Role::PushButton, QStringLiteral("Redact all PII")), nullptr);
    ASSERT_TRUE(tui::waitUntilStill(&m_window));
    step("a11y-01-chat-summary");
    // Escape would do; the reader presses the sheet's own close control.
    QAccessibleInterface* chat = a11y::waitFor(Role::NoRole, QString::fromUtf8("Mirvanto AI Copilot™"));
    ASSERT_NE(chat, nullptr);
    ASSERT_TRUE(
        a11y::act(a11y::find(chat, Role::PushButton, [](const QString& n) { return n == QStringLiteral("Close"); })));
    ASSERT_TRUE(tui::waitUntil(
        [&] { return a11y::findAnywhere(Role::PushButton, QStringLiteral("Redact all PII")) == nullptr; }));
    EXPECT_FALSE(documentClose->state().disabled) << "the screen is usable again";

    // Page 1 tells what covers it: its SSN is a black box of that category.
    QAccessibleInterface* page1 = pageCanvas(QStringLiteral("Page 1"));
    ASSERT_NE(page1, nullptr);
    const QString described = page1->text(QAccessible::Description);
    EXPECT_EQ(described, QStringLiteral("%1 black boxes").arg(page1->childCount())) << described.toStdString();
    QAccessibleInterface* ssn1 =
        boxNamed(page1, [](const QString& n) { return n == QStringLiteral("\"123-45-6789\", SSN"); });
    ASSERT_NE(ssn1, nullptr) << "boxes of page 1: " << a11y::names(page1).join(u'|').toStdString();
    EXPECT_TRUE(ssn1->state().checked);

    // Page 2: the reader switches off the box over its SSN through its menu.
    ASSERT_TRUE(press(Role::NoRole, QStringLiteral("Next page")));
    QAccessibleInterface* page2 = pageCanvas(QStringLiteral("Page 2"));
    ASSERT_NE(page2, nullptr);
    QAccessibleInterface* ssn2 =
        boxNamed(page2, [](const QString& n) { return n == QStringLiteral("\"987-65-4321\", SSN"); });
    ASSERT_NE(ssn2, nullptr) << "boxes of page 2: " << a11y::names(page2).join(u'|').toStdString();
    const int page2Boxes = page2->childCount();
    // Pressable once the page image is on the canvas, as a tap needs it.
    ASSERT_TRUE(tui::waitUntil([&] { return !a11y::actions(ssn2).isEmpty(); }, kLong));
    ASSERT_TRUE(a11y::act(ssn2));
    ASSERT_TRUE(press(Role::MenuItem, QStringLiteral("Remove \"987-65-4321\"")));
    EXPECT_TRUE(tui::waitUntil([&] { return !ssn2->state().checked; }));
    EXPECT_EQ(page2->text(QAccessible::Description),
              QStringLiteral("%1 black boxes, 1 switched off").arg(page2Boxes - 1));
    EXPECT_TRUE(tui::waitUntil([&] { return wasTold(QStringLiteral("Removed \"987-65-4321\"")); }))
        << told.join(u'|').toStdString();

    // Export: the removed box is reported in a dialog, then all pages, Save As.
    ASSERT_TRUE(press(Role::PushButton, QStringLiteral("Export"), kLong));
    ASSERT_TRUE(a11y::waitFor(Role::PushButton, QStringLiteral("Export anyway"), kLong));
    expectOnlyTheOverlayActs("the removed-redactions dialog");
    ASSERT_TRUE(press(Role::PushButton, QStringLiteral("Export anyway")));
    ASSERT_TRUE(a11y::waitFor(Role::PushButton, QStringLiteral("Continue"), kLong));
    expectOnlyTheOverlayActs("the page sheet");
    ASSERT_TRUE(press(Role::PushButton, QStringLiteral("Continue"), kLong));
    ASSERT_TRUE(a11y::waitFor(Role::PushButton, QString::fromUtf8("Save As\u2026"), kLong));
    expectOnlyTheOverlayActs("the export sheet");
    ASSERT_TRUE(press(Role::PushButton, QString::fromUtf8("Save As\u2026"), kLong));
    const QString saved = waitForText(
        [](const QString& t) { return t.startsWith(QStringLiteral("Saved to redacted_")); }, kLong, Role::Notification);
    EXPECT_FALSE(saved.isEmpty());
    EXPECT_TRUE(told.contains(saved)) << told.join(u'|').toStdString();
    step("a11y-02-saved");

    // The Library tab and its row.
    ASSERT_TRUE(press(Role::PageTab, QStringLiteral("Library")));
    ASSERT_EQ(m_library->documents().size(), 1);
    const QString title = m_library->documents().first()->title;
    // The row reads as the document's title.
    EXPECT_EQ(waitForText([&](const QString& t) { return t == title; }), title);
    // Its menu opens through its action; Clear all asks the reader to close
    // the Scanner's document first, and says so.
    ASSERT_TRUE(press(Role::ButtonMenu, QStringLiteral("More")));
    ASSERT_TRUE(press(Role::MenuItem, QStringLiteral("Clear all")));
    EXPECT_EQ(waitForText([](const QString& t) { return t == QString::fromLatin1(kCloseScannerFirst); }, 30000,
                          Role::Notification),
              QString::fromLatin1(kCloseScannerFirst));
    EXPECT_TRUE(wasTold(QString::fromLatin1(kCloseScannerFirst)));
    EXPECT_EQ(m_library->documents().size(), 1);
    step("a11y-03-library");
    // Its press opens the viewer on page 1.
    ASSERT_TRUE(press(Role::ListItem, title));
    EXPECT_FALSE(waitForText([](const QString& t) { return t.startsWith(QStringLiteral("Page 1 of ")); }).isEmpty());
    step("a11y-04-viewer");
}
