// The export flow on a real open document: three page images imported and
// recognised by the real plugin, the real bridge, library and export
// service; the questions answered by a scripted ExportUi.

#include "app/assistant/redaction_intent_parser.h"
#include "app/preferences/redaction_settings.h"
#include "app/ui/export/export_flow.h"
#include "app/workspace/document_session.h"
#include "host/ocr/vision_ocr_plugin.h"
#include "toolkit/method_channel.h"

#include "support/await.h"
#include "support/log_capture.h"
#include "support/page_images.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPdfDocument>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <functional>

using namespace mirvanto;
using test::await;

namespace {

// Session UI with no dialogs: the file picker returns whatever `files` holds, and snack bars and
// AI disclaimers are dropped, so pickDocument imports without any user.
class NoDialogsUi final : public DocumentSessionUi {
public:
    // SetUp fills this with the three page images before pickDocument, so each case opens the same
    // three-page document.
    QStringList files;
    QCoro::Task<QStringList> pickFiles() override { co_return files; }
    void showSnackBar(const QString&) override {}
    void showAiDisclaimer(const QString&) override {}
};

// Answers every question from its script and records what was asked.
class ScriptedExportUi final : public ExportUi {
public:
    // Each answer method reads its field when the question is asked, not when the UI is built, so
    // a case may change the script between two exports and the next export follows the new
    // answers.
    struct Script {
        bool exportAnywayIncomplete = true;
        bool exportAnywayRemoved = true;
        bool manualOnly = true;
        bool unredactedCopy = false;
        // pickPages turns an empty list into every index from 0 to pageCount - 1, e.g. {0, 1, 2}
        // for three pages, and passes a non-empty list through unchanged.
        std::optional<QList<int>> pages; // nothing: dismiss; empty list: all pages
        std::optional<DeliveryChoice> delivery;
        std::optional<QString> saveTarget;
        // Runs while the save dialog is open.
        std::function<void()> whileSaveDialogOpen;
    };

    // Holds references only: the fixture owns the script and both lists, and declares them before
    // m_flow, so they outlive the flow that owns this UI.
    explicit ScriptedExportUi(Script& script, QStringList& asked, QStringList& snacks)
        : m_script(script)
        , m_asked(asked)
        , m_snacks(snacks)
    {
    }

    // Always reports itself mounted, so the flow never stops because the view went away.
    bool isMounted() const override { return true; }
    void showSnackBar(const QString& text) override { m_snacks.append(text); }
    // Records the message with a prefix so a case can compare the exact text the flow produced.
    QCoro::Task<void> showDetectionIncomplete(QString text) override
    {
        m_asked.append(QStringLiteral("detectionIncomplete: ") + text);
        co_return;
    }
    // The page list passed in is ignored; only the fact of the question is recorded.
    QCoro::Task<bool> confirmIncompleteRedaction(QStringList) override
    {
        m_asked.append(QStringLiteral("incompleteRedaction"));
        co_return m_script.exportAnywayIncomplete;
    }
    QCoro::Task<bool> confirmRemovedRedactions(QString text) override
    {
        m_asked.append(QStringLiteral("removedRedactions: ") + text);
        co_return m_script.exportAnywayRemoved;
    }
    QCoro::Task<bool> confirmManualOnly() override
    {
        m_asked.append(QStringLiteral("manualOnly"));
        co_return m_script.manualOnly;
    }
    QCoro::Task<bool> confirmNoRedactions() override
    {
        m_asked.append(QStringLiteral("noRedactions"));
        co_return m_script.unredactedCopy;
    }
    // Records the page count it was offered, e.g. "pickPages 3", so a case can check the flow
    // offered every page of the document.
    QCoro::Task<std::optional<QList<int>>> pickPages(int pageCount) override
    {
        m_asked.append(QStringLiteral("pickPages %1").arg(pageCount));
        if (m_script.pages && m_script.pages->isEmpty()) {
            QList<int> all;
            for (int i = 0; i < pageCount; ++i)
                all.append(i);
            co_return all;
        }
        co_return m_script.pages;
    }
    // Returns the scripted choice unchanged; when it is empty, the export stays in the documents
    // folder and nothing further is asked.
    QCoro::Task<std::optional<DeliveryChoice>> chooseDelivery() override
    {
        m_asked.append(QStringLiteral("delivery"));
        co_return m_script.delivery;
    }
    // Records only the file name of the proposed path, which cases compare with the name of
    // lastExportPath. The hook runs before the answer returns, so it sees the session's state
    // while the flow still waits on this dialog.
    QCoro::Task<std::optional<QString>> chooseSaveTarget(QString proposedPath) override
    {
        m_asked.append(QStringLiteral("saveTarget ") + QFileInfo(proposedPath).fileName());
        if (m_script.whileSaveDialogOpen)
            m_script.whileSaveDialogOpen();
        co_return m_script.saveTarget;
    }
    // Printing and sharing do nothing here; cases check only what the session shows afterwards.
    QCoro::Task<void> print(QString) override { co_return; }
    QCoro::Task<void> share(QString) override { co_return; }

private:
    Script& m_script;
    QStringList& m_asked;
    QStringList& m_snacks;
};

// A page canvas as the engine sees it: fixed active and drawn boxes.
class StubCanvas final : public PageCanvasHandle {
public:
    // Boxes the engine treats as active AI redactions on this page; cases edit this list to
    // disagree with, or match, what the bridge recorded.
    QList<Rect> active;
    // Manual boxes, returned both as all manual boxes and as the active ones, so every drawn box
    // counts as applied.
    QList<Rect> drawn;
    // Appends each rect not already active, so a rect given twice is stored once, yet returns the
    // size of the whole input, duplicates included.
    int addAdHocRects(const QList<Rect>& rects, const QStringList&, const QList<double>&, const QString&) override
    {
        for (const Rect& r : rects)
            if (!active.contains(r))
                active.append(r);
        return int(rects.size());
    }
    // The toggle methods change nothing and report zero, so only the lists above decide what the
    // canvas shows.
    int toggleRectsByText(const QString&, bool, OrderedStringSet&) override { return 0; }
    int toggleRectsByPattern(const QRegularExpression&, bool, OrderedStringSet&) override { return 0; }
    int toggleRectsByLabelAdjacency(const QString&, bool, OrderedStringSet&) override { return 0; }
    int setRectsEnabled(const QList<Rect>&, bool, OrderedStringSet&) override { return 0; }
    QList<Rect> activeAiRects() const override { return active; }
    QList<Rect> manualRects() const override { return drawn; }
    QList<Rect> activeManualRects() const override { return drawn; }
};

// A pixel counts as black when every channel is below 60: (0, 0, 0) and (59, 59, 59) pass, while
// grained white paper (240 or more) and dark gray text edges at 60 or above fail.
bool isBlack(QRgb p) { return qRed(p) < 60 && qGreen(p) < 60 && qBlue(p) < 60; }

// Recognition runs once per suite on three shared images; each case then gets a fresh library, a
// session that imported and recognised those images, and a flow answering through the scripted UI.
class ExportFlowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The OCR plugin must be registered on the channel registry before any session asks for
        // recognition.
        host::VisionOcrPlugin::registerWith(&toolkit::ChannelRegistry::instance());
        // Three recognised pages, shared by every case (recognition is slow).
        s_dir = new QTemporaryDir;
        // Each page reads "Patient Record page N", an SSN whose last two digits repeat the page
        // index (123-45-6700, 123-45-6711, 123-45-6722), and a line of notes.
        for (int i = 0; i < 3; ++i) {
            test::TextPage page(QSize(1275, 1650));
            page.addLines({QStringLiteral("Patient Record page %1").arg(i + 1),
                           QStringLiteral("SSN: 123-45-67%1%1").arg(i), QStringLiteral("Notes follow below")},
                          QPointF(120, 200), 34);
            // Light paper grain, as a scanner gives it: the import takes
            // image files of 50,000 bytes and more only.
            QImage image = page.render().convertToFormat(QImage::Format_RGB32);
            // The seed differs per page, so no two pages get the same grain.
            quint32 x = 12345u + i;
            for (int y = 0; y < image.height(); ++y) {
                auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
                for (int c = 0; c < image.width(); ++c) {
                    // The step wraps modulo 2^32 in quint32; the top four bits give a grain from 0
                    // to 15, so white 255 becomes somewhere between 240 and 255 and stays far
                    // above the black threshold.
                    x = x * 1664525u + 1013904223u;
                    const int grain = int(x >> 28);
                    // Only the red channel is used, clamped at zero, and written back as gray, so
                    // every page stays grayscale.
                    const int v = std::max(0, qRed(line[c]) - grain);
                    line[c] = qRgb(v, v, v);
                }
            }
            // Sources are appended in page order, so s_sources[i] is page i + 1 and the first one
            // names exports ("-scan-1.pdf").
            const QString path = s_dir->filePath(QStringLiteral("scan-%1.jpg").arg(i + 1));
            image.save(path, "jpeg", 92);
            s_sources.append(path);
        }
    }
    // Deleting the temporary directory removes the page images; the list is cleared so no later
    // suite reads stale paths.
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
        s_sources.clear();
    }

    // Steps must run in this order: the application name, then every path derived from it, then
    // the library, the import, recognition and the bridge hand-over, and only then the flow built
    // on the session.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // A documents folder of this process's own: other test programs
        // (and other checkouts) running at the same time export into theirs.
        QCoreApplication::setApplicationName(
            QStringLiteral("MirvantoTests-ui-export-%1").arg(QCoreApplication::applicationPid()));
        // Removes exports left by an earlier case of this process, which used the same name; the
        // exported() checks rely on an empty folder.
        QDir(ExportService::documentsDirectory()).removeRecursively();
        // The library beside the documents folder, as in the application.
        m_library = std::make_unique<LibraryService>(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
        // The library is initialised before the session is built on it.
        await(m_library->init());
        m_ui.files = s_sources;
        m_session = std::make_unique<DocumentSession>(&m_ui, nullptr, *m_library);
        // Imports the three images listed in m_ui.files; the assertion below guards every case
        // that indexes pages 0 to 2.
        await(m_session->pickDocument());
        ASSERT_EQ(m_session->state().pageImagePaths.size(), 3);
        // Recognition gives one result per page and stores the document in the library; entry()
        // and the status checks depend on libraryDocId being set.
        await(m_session->runAiShield());
        ASSERT_EQ(m_session->state().pageResults.size(), 3);
        ASSERT_TRUE(m_session->state().libraryDocId.has_value());
        // Hands over before any case calls bridge(), which run() does.
        m_session->handOverToBridge();
        // Cases that test deletion of the original turn this on themselves; all others keep the
        // original.
        m_settings.deleteOriginalAfterExport = false;
        m_flow = std::make_unique<ExportFlow>(
            *m_session, std::make_unique<ScriptedExportUi>(m_script, m_asked, m_snacks), m_settings);
    }

    // Removes the library's folder, then unmounts each stub from the key it was mounted on while
    // both still exist; cases that mounted nothing skip the loop.
    void TearDown() override
    {
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
        for (size_t i = 0; i < m_canvases.size(); ++i)
            m_session->state().canvasKeys[i]->unmount(m_canvases[i].get());
    }

    // Mounts a stub canvas on every page, as the results view does.
    void mountCanvases()
    {
        // Each stub is mounted on the page key of the same index; the unique_ptr keeps its address
        // stable while the vector grows, and TearDown unmounts through that same address.
        for (int i = 0; i < 3; ++i) {
            m_canvases.push_back(std::make_unique<StubCanvas>());
            m_session->state().canvasKeys[i]->mount(m_canvases.back().get());
        }
    }

    // Parses a command as the assistant would, fails the case when it does not parse, and runs it
    // through the bridge, so its boxes are recorded as the bridge's own.
    void run(const char* command)
    {
        const std::optional<RedactionIntent> intent = parseRedactionIntent(QString::fromUtf8(command));
        ASSERT_TRUE(intent.has_value());
        await(m_session->bridge().executeIntent(*intent, {}));
    }

    // Looks the session's document up by id in the library's current list; it returns null once
    // the document has been deleted, and it needs libraryDocId to be set.
    LibraryDocumentPtr entry() const
    {
        for (const LibraryDocumentPtr& d : m_library->documents())
            if (d->id == *m_session->state().libraryDocId)
                return d;
        return nullptr;
    }

    // Names only the PDFs directly in the documents folder; copies saved into m_dir are not
    // counted.
    QStringList exported() const
    {
        return QDir(ExportService::documentsDirectory()).entryList({QStringLiteral("*.pdf")}, QDir::Files);
    }

    static inline QTemporaryDir* s_dir = nullptr;
    static inline QStringList s_sources;
    // Per-case folder for save-dialog targets, kept apart from the documents folder.
    QTemporaryDir m_dir;
    NoDialogsUi m_ui;
    std::unique_ptr<LibraryService> m_library;
    std::unique_ptr<DocumentSession> m_session;
    RedactionSettings m_settings{[] { return std::unique_ptr<QSettings>(); }};
    ScriptedExportUi::Script m_script;
    QStringList m_asked;
    QStringList m_snacks;
    // Declared after the script and both lists, so it is destroyed before the references its UI
    // holds.
    std::unique_ptr<ExportFlow> m_flow;
    // Declared last and so destroyed first, after TearDown has already unmounted every stub.
    std::vector<std::unique_ptr<StubCanvas>> m_canvases;
};

} // namespace

// Page indices are zero-based and shown one-based: {2, 4} reads "pages 3, 5", and one page
// switches to the singular "page".
TEST(ExportMessages, Texts)
{
    EXPECT_EQ(
        detectionIncompleteText({2, 4}),
        QStringLiteral(
            "Detection did not finish on pages 3, 5. Nothing was exported.\n\nRun \"Redact all PII\" again to retry."));
    EXPECT_EQ(
        detectionIncompleteText({0}),
        QStringLiteral(
            "Detection did not finish on page 1. Nothing was exported.\n\nRun \"Redact all PII\" again to retry."));
    // From the cases: a count of removed boxes, the pages they came from, and pages left with no
    // boxes, each of which gets its own "all redactions cleared" line after the count line.
    const struct {
        RemovedRedactions removed;
        const char* text;
    } removed[] = {
        {{1, {1}, {}}, "You removed 1 redaction on page 2.\n\nThese items will be VISIBLE in the exported file."},
        {{3, {0, 2}, {}},
         "You removed 3 redactions on pages 1, 3.\n\nThese items will be VISIBLE in the exported file."},
        {{0, {}, {1}}, "Page 2: all redactions cleared.\n\nThese items will be VISIBLE in the exported file."},
        {{2, {0}, {1, 2}},
         "You removed 2 redactions on page 1.\nPage 2: all redactions cleared.\nPage 3: all redactions cleared.\n\nThese items will be "
         "VISIBLE in the exported file."},
    };
    for (const auto& c : removed)
        EXPECT_EQ(removedRedactionsText(c.removed), QString::fromUtf8(c.text));
    EXPECT_EQ(selectedCountText(3, 3), QStringLiteral("3 of 3 selected"));
    EXPECT_EQ(pageNotExportedText(1), QStringLiteral("Page 2 could not be exported."));
    // Keeps the text after the last slash or backslash, and a bare name unchanged.
    EXPECT_EQ(exportTitle(QStringLiteral("/home/a//b\\c\\sample-3p.pdf")), QStringLiteral("sample-3p.pdf"));
    EXPECT_EQ(exportTitle(QStringLiteral("plain.pdf")), QStringLiteral("plain.pdf"));
}

// With engine boxes (3 here) no question is asked; with drawn boxes only, the question depends on
// whether all pages ran; with no boxes at all, noRedactions is asked whatever allRun is.
TEST(ExportMessages, SafetyQuestionTable)
{
    const struct {
        int engine, drawn;
        bool allRun;
        SafetyQuestion question;
    } cases[] = {
        {3, 0, false, SafetyQuestion::none},         {3, 2, false, SafetyQuestion::none},
        {0, 2, true, SafetyQuestion::none},          {0, 2, false, SafetyQuestion::manualOnly},
        {0, 0, false, SafetyQuestion::noRedactions}, {0, 0, true, SafetyQuestion::noRedactions},
    };
    for (const auto& c : cases)
        EXPECT_EQ(safetyQuestion(c.engine, c.drawn, c.allRun), c.question)
            << c.engine << " " << c.drawn << " " << c.allRun;
}

// No canvas is mounted, so nothing is applied; declining the unredacted copy ends the flow after
// that one question, before any page is offered.
TEST_F(ExportFlowTest, NothingAppliedCancelledLeavesNoTrace)
{
    m_script.unredactedCopy = false;
    await(m_flow->exportRedacted());
    EXPECT_EQ(m_asked, QStringList{QStringLiteral("noRedactions")});
    EXPECT_TRUE(exported().isEmpty());
    EXPECT_TRUE(m_snacks.isEmpty());
    EXPECT_FALSE(m_session->state().isExporting);
    EXPECT_FALSE(m_session->state().lastExportPath.has_value());
}

// Deletion of the original is on, yet an unredacted copy leaves the entry not redacted with its
// original kept, and the file carries the unredacted_copy_ prefix.
TEST_F(ExportFlowTest, UnredactedCopyStaysOutOfTheLibrary)
{
    m_settings.deleteOriginalAfterExport = true;
    m_script.unredactedCopy = true;
    m_script.pages = QList<int>{};
    await(m_flow->exportRedacted());
    EXPECT_EQ(m_asked,
              (QStringList{QStringLiteral("noRedactions"), QStringLiteral("pickPages 3"), QStringLiteral("delivery")}));
    ASSERT_EQ(exported().size(), 1);
    EXPECT_TRUE(exported().first().startsWith(QLatin1String("unredacted_copy_")));
    EXPECT_TRUE(exported().first().endsWith(QLatin1String("-scan-1.pdf")));
    const LibraryDocumentPtr doc = entry();
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->status, DocumentStatus::notRedacted);
    EXPECT_TRUE(m_library->hasOriginal(*doc));
    EXPECT_FALSE(m_session->state().isExporting);
}

// One drawn box on page 1 and no engine boxes leads only to the manualOnly question; declining it
// writes nothing. The pair reads zero engine boxes and one drawn box.
TEST_F(ExportFlowTest, DrawnBoxesOnlyAskManualOnly)
{
    mountCanvases();
    m_canvases[0]->drawn = {Rect::fromLTWH(100, 100, 200, 40)};
    m_script.manualOnly = false;
    await(m_flow->exportRedacted());
    EXPECT_EQ(m_asked, QStringList{QStringLiteral("manualOnly")});
    EXPECT_TRUE(exported().isEmpty());
    EXPECT_EQ(m_flow->appliedRedactionCounts(), (std::pair<int, int>{0, 1}));
}

// The first SSN box on page 2 is removed from both the bridge and the canvas, so the two agree;
// the flow must report the removal first and leave that area readable in the PDF.
TEST_F(ExportFlowTest, RemovedBoxIsReportedAndStaysReadable)
{
    mountCanvases();
    run("Redact all SSNs");
    const PageExportRects page2 = m_session->bridge().getExportRects(1);
    ASSERT_FALSE(page2.rects.isEmpty()) << "the SSN on page 2 was not found";
    const Rect removed = page2.rects.first();
    m_session->bridge().removeRect(1, removed);
    m_canvases[1]->active.removeAll(removed);
    m_script.pages = QList<int>{};
    await(m_flow->exportRedacted());
    ASSERT_FALSE(m_asked.isEmpty());
    EXPECT_EQ(
        m_asked.first(),
        QStringLiteral(
            "removedRedactions: You removed 1 redaction on page 2.\n\nThese items will be VISIBLE in the exported file."));
    ASSERT_EQ(exported().size(), 1);
    EXPECT_TRUE(exported().first().startsWith(QLatin1String("redacted_")));
    EXPECT_EQ(entry()->status, DocumentStatus::redacted);

    QPdfDocument pdf;
    // Rendered at the image size, a page maps one PDF pixel to one source pixel, so box
    // coordinates can be used directly.
    ASSERT_EQ(pdf.load(*m_session->state().lastExportPath), QPdfDocument::Error::None);
    ASSERT_EQ(pdf.pageCount(), 3);
    // 1275 x 1650 px fill the Letter page exactly: render one pixel per pixel.
    const QPointF centre = removed.toQRectF().center();
    const QImage rendered2 = pdf.render(1, QSize(1275, 1650));
    // Two pixels, the centre and three below it, must not both be black, so a single dark text
    // pixel at the centre does not fail the case.
    EXPECT_FALSE(isBlack(rendered2.pixel(centre.toPoint()))
                 && isBlack(rendered2.pixel(centre.toPoint() + QPoint(0, 3))))
        << "the removed SSN was burnt";
    // The kept box on page 1 must render black at its centre.
    const Rect kept = m_session->bridge().getExportRects(0).rects.first();
    const QImage rendered1 = pdf.render(0, QSize(1275, 1650));
    EXPECT_TRUE(isBlack(rendered1.pixel(kept.toQRectF().center().toPoint())));
}

// A box active on the canvas alone must still be burnt; its centre is (600 + 150, 1200 + 30) =
// (750, 1230).
TEST_F(ExportFlowTest, BoxShownOnTheCanvasButNotRecordedIsBurnt)
{
    mountCanvases();
    run("Redact all SSNs");
    // A box the canvas shows black that the bridge never recorded.
    const Rect canvasOnly = Rect::fromLTWH(600, 1200, 300, 60);
    m_canvases[2]->active.append(canvasOnly);
    m_script.pages = QList<int>{};
    await(m_flow->exportRedacted());
    QPdfDocument pdf;
    ASSERT_EQ(pdf.load(*m_session->state().lastExportPath), QPdfDocument::Error::None);
    const QImage page3 = pdf.render(2, QSize(1275, 1650));
    EXPECT_TRUE(isBlack(page3.pixel(750, 1230)));
}

// Only an export of every page becomes the library's redacted version; a
// part of the document is the user's file and nothing more.
TEST_F(ExportFlowTest, PartialExportIsDeliveredButLeavesTheLibraryEntry)
{
    // Three exports in a row: pages 1 and 3 saved elsewhere, then every page, then page 2 alone,
    // each checked against the library entry.
    mountCanvases();
    run("Redact all SSNs");
    // Returns -1 when the PDF fails to load, so a missing file cannot pass as a page count.
    const auto pdfPages = [](const QString& path) {
        QPdfDocument pdf;
        return pdf.load(path) == QPdfDocument::Error::None ? pdf.pageCount() : -1;
    };
    // Copied by value, so updatedAt can be compared after the library may have replaced its entry.
    const LibraryDocument before = *entry();

    m_script.pages = QList<int>{0, 2};
    m_script.delivery = DeliveryChoice::save;
    const QString copy = m_dir.filePath(QStringLiteral("two-pages.pdf"));
    m_script.saveTarget = copy;
    await(m_flow->exportRedacted());
    ASSERT_TRUE(m_session->state().lastExportPath.has_value());
    EXPECT_EQ(pdfPages(*m_session->state().lastExportPath), 2);
    EXPECT_EQ(pdfPages(copy), 2) << "the part was not delivered";
    EXPECT_EQ(m_snacks, QStringList{QStringLiteral("Saved to two-pages.pdf")});
    EXPECT_EQ(entry()->status, DocumentStatus::notRedacted);
    EXPECT_FALSE(entry()->redactedFilePath.has_value());
    EXPECT_EQ(entry()->pageCount, 3);
    // A partial export must not even touch the entry's timestamp.
    EXPECT_EQ(entry()->updatedAt, before.updatedAt);

    // Every page with no delivery: the export stays in the documents folder and becomes the
    // library's redacted version.
    m_script.pages = QList<int>{};
    m_script.delivery = std::nullopt;
    await(m_flow->exportRedacted());
    EXPECT_EQ(entry()->status, DocumentStatus::redacted);
    ASSERT_TRUE(entry()->redactedFilePath.has_value());
    const QString redacted = m_library->resolve(*entry()->redactedFilePath);
    EXPECT_EQ(pdfPages(redacted), 3);

    // A later part keeps the whole redacted version the library holds.
    m_script.pages = QList<int>{1};
    await(m_flow->exportRedacted());
    EXPECT_EQ(pdfPages(*m_session->state().lastExportPath), 1);
    EXPECT_EQ(pdfPages(m_library->resolve(*entry()->redactedFilePath)), 3);
    EXPECT_TRUE(m_library->hasOriginal(*entry()));
}

// With deletion on, a two-page export keeps the original; only the export of all pages marks the
// entry exported and removes it.
TEST_F(ExportFlowTest, OriginalIsDeletedOnlyAfterAWholeExport)
{
    mountCanvases();
    run("Redact all SSNs");
    m_settings.deleteOriginalAfterExport = true;

    m_script.pages = QList<int>{0, 2};
    await(m_flow->exportRedacted());
    EXPECT_EQ(entry()->status, DocumentStatus::notRedacted);
    EXPECT_TRUE(m_library->hasOriginal(*entry())) << "two of three pages deleted the original";

    m_script.pages = QList<int>{};
    m_asked.clear();
    await(m_flow->exportRedacted());
    EXPECT_EQ(entry()->status, DocumentStatus::exported);
    EXPECT_FALSE(m_library->hasOriginal(*entry()));
}

// Page 2's image is deleted before export, so that page fails; the flow names it, writes two
// pages, and keeps the original and the not-redacted status.
TEST_F(ExportFlowTest, DroppedPageIsNamedAndKeepsTheOriginal)
{
    mountCanvases();
    run("Redact all SSNs");
    m_settings.deleteOriginalAfterExport = true;
    ASSERT_TRUE(QFile::remove(m_session->state().pageImagePaths[1]));
    m_script.pages = QList<int>{};
    await(m_flow->exportRedacted());
    EXPECT_EQ(m_snacks, QStringList{QStringLiteral("Page 2 could not be exported.")});
    EXPECT_TRUE(m_library->hasOriginal(*entry()));
    EXPECT_EQ(entry()->status, DocumentStatus::notRedacted)
        << "a two-page export became the three-page entry's redacted version";
    QPdfDocument pdf;
    ASSERT_EQ(pdf.load(*m_session->state().lastExportPath), QPdfDocument::Error::None);
    EXPECT_EQ(pdf.pageCount(), 2);
}

// With every image deleted no page can be written; the flow reports a failure, logs it, and
// writes, records and marks nothing.
TEST_F(ExportFlowTest, NoPageWrittenIsAFailureNotASave)
{
    mountCanvases();
    run("Redact all SSNs");
    for (const QString& p : m_session->state().pageImagePaths)
        QFile::remove(p);
    m_script.pages = QList<int>{};
    test::LogCapture log;
    await(m_flow->exportRedacted());
    EXPECT_EQ(m_snacks, QStringList{QStringLiteral("Export failed.")});
    EXPECT_TRUE(log.contains(QStringLiteral("Export error: ")));
    EXPECT_TRUE(exported().isEmpty());
    EXPECT_FALSE(m_session->state().lastExportPath.has_value());
    EXPECT_FALSE(m_session->state().isExporting);
    EXPECT_EQ(entry()->status, DocumentStatus::notRedacted);
}

// Dismissing the page sheet must end the flow before isExporting is ever set.
TEST_F(ExportFlowTest, DismissedPageSheetEndsBeforeExporting)
{
    mountCanvases();
    run("Redact all SSNs");
    m_script.pages = std::nullopt;
    bool sawExporting = false;
    // The flag is ORed, so one changed signal with isExporting set keeps it true.
    QObject::connect(m_session.get(), &DocumentSession::changed,
                     [&] { sawExporting = sawExporting || m_session->state().isExporting; });
    await(m_flow->exportRedacted());
    EXPECT_FALSE(sawExporting);
    EXPECT_TRUE(exported().isEmpty());
}

// Saving to another path copies the export byte for byte; saving onto the export through a path
// with "/./" in it must leave its bytes unchanged.
TEST_F(ExportFlowTest, SaveAsCopiesAndSaveOntoItselfKeepsTheFile)
{
    mountCanvases();
    run("Redact all SSNs");
    m_script.pages = QList<int>{};
    m_script.delivery = DeliveryChoice::save;
    const QString copy = m_dir.filePath(QStringLiteral("copy.pdf"));
    m_script.saveTarget = copy;
    await(m_flow->exportRedacted());
    const QString path = *m_session->state().lastExportPath;
    EXPECT_TRUE(m_asked.contains(QStringLiteral("saveTarget ") + QFileInfo(path).fileName()));
    EXPECT_EQ(m_snacks, QStringList{QStringLiteral("Saved to copy.pdf")});
    QFile a(path), b(copy);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    const QByteArray bytes = a.readAll();
    EXPECT_EQ(bytes, b.readAll());

    // Onto the exported file itself, named through another path.
    ExportFlow::saveCopy(path, QFileInfo(path).absolutePath() + QStringLiteral("/./") + QFileInfo(path).fileName());
    QFile again(path);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), bytes);
    // The proposed path keeps the export's file name.
    EXPECT_TRUE(ExportFlow::proposedSavePath(path).endsWith(QLatin1Char('/') + QFileInfo(path).fileName()));
}

// The export was written and only the library's copy failed (a full disk),
// yet the user saw "Export failed. The disk is full." and was never offered
// the file.
TEST_F(ExportFlowTest, ALibraryFailureAfterTheExportIsSaidAsSuchAndTheFileIsStillDelivered)
{
    // The export is written but the library's copy fails; the user is told just that, still gets
    // the save dialog, and the entry keeps its original even though deletion is on.
    mountCanvases();
    run("Redact all SSNs");
    m_settings.deleteOriginalAfterExport = true;
    // A folder where the library's copy is written beside its target makes
    // the copy fail.
    ASSERT_TRUE(QDir().mkpath(*m_library->rootPath() + QStringLiteral("/scans/") + *m_session->state().libraryDocId
                              + QStringLiteral("/redacted.pdf.tmp")));
    m_script.pages = QList<int>{};
    m_script.delivery = DeliveryChoice::save;
    const QString copy = m_dir.filePath(QStringLiteral("kept.pdf"));
    m_script.saveTarget = copy;
    test::LogCapture log;
    await(m_flow->exportRedacted());

    // The library message comes first, then the save confirmation, so the file is delivered after
    // the library failure.
    EXPECT_EQ(m_snacks,
              (QStringList{QStringLiteral("The PDF was exported, but the library could not be updated."),
                           QStringLiteral("Saved to kept.pdf")}));
    EXPECT_TRUE(log.contains(QStringLiteral("Export error: ")));
    ASSERT_TRUE(m_session->state().lastExportPath.has_value());
    EXPECT_TRUE(QFile::exists(*m_session->state().lastExportPath));
    EXPECT_TRUE(QFile::exists(copy));
    // Without its redacted version stored, the entry keeps its original.
    EXPECT_EQ(entry()->status, DocumentStatus::notRedacted);
    EXPECT_TRUE(m_library->hasOriginal(*entry()));
    EXPECT_FALSE(m_session->state().isExporting);
}

// The toolbar named "redacted_….pdf" while the save dialog was still open,
// kept that name after the user saved under another, and kept it after the
// document (and with it that export) was deleted.
TEST_F(ExportFlowTest, TheToolbarNamesTheFileActuallyWrittenOnceItIsWritten)
{
    // exportToShow is recorded each time the save dialog opens and checked after each save, after
    // a print, and after the document is deleted.
    mountCanvases();
    run("Redact all SSNs");
    m_script.pages = QList<int>{};
    m_script.delivery = DeliveryChoice::save;
    std::vector<std::optional<QString>> shownWhileOpen;
    // Runs inside chooseSaveTarget, before the flow has the answer.
    m_script.whileSaveDialogOpen = [&] { shownWhileOpen.push_back(m_session->exportToShow()); };

    const QString first = m_dir.filePath(QStringLiteral("first name.pdf"));
    m_script.saveTarget = first;
    await(m_flow->exportRedacted());
    EXPECT_EQ(m_session->exportToShow(), first);

    // A second export saved under another name: that name, and only once saved.
    const QString second = m_dir.filePath(QStringLiteral("second name.pdf"));
    m_script.saveTarget = second;
    await(m_flow->exportRedacted());
    EXPECT_EQ(m_session->exportToShow(), second);
    ASSERT_EQ(shownWhileOpen.size(), 2u);
    // During the first dialog nothing has been saved yet, so nothing is shown; during the second
    // the first saved copy still is.
    EXPECT_EQ(shownWhileOpen[0], std::nullopt) << "named before anything was written";
    EXPECT_EQ(shownWhileOpen[1], first);

    // Printed: the exported file itself.
    m_script.delivery = DeliveryChoice::print;
    await(m_flow->exportRedacted());
    EXPECT_EQ(m_session->exportToShow(), m_session->state().lastExportPath);

    // Deleting the document takes its exports with it, so nothing is left to show.
    await(m_library->deleteDocument(*m_session->state().libraryDocId));
    EXPECT_EQ(m_session->exportToShow(), std::nullopt);
}

// A fresh account has no Documents folder: the save dialog is offered home,
// never the working directory it would fall back to.
TEST_F(ExportFlowTest, ProposedSaveFolderExistsEvenWithoutADocumentsFolder)
{
    // HOME points at an empty folder with no Documents folder only while the path is proposed, and
    // is restored at once so later cases see the real one.
    QTemporaryDir home;
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", home.path().toLocal8Bit());
    const QString proposed = ExportFlow::proposedSavePath(QStringLiteral("/somewhere/redacted_x.pdf"));
    qputenv("HOME", oldHome);
    EXPECT_TRUE(QFileInfo(QFileInfo(proposed).path()).isDir()) << proposed.toStdString();
    EXPECT_TRUE(proposed.endsWith(QStringLiteral("/redacted_x.pdf")));
}

// The raw export still asks manualOnly for a drawn box and burns it; (250, 125) is the centre of
// the box from 100 to 400 and 100 to 150. The library entry stays not redacted even with deletion
// on.
TEST_F(ExportFlowTest, RawExportBurnsDrawnBoxesAndTouchesNoLibrary)
{
    mountCanvases();
    m_canvases[0]->drawn = {Rect::fromLTWH(100, 100, 300, 50)};
    m_settings.deleteOriginalAfterExport = true;
    m_script.pages = QList<int>{};
    await(m_flow->exportRaw());
    EXPECT_EQ(m_asked.first(), QStringLiteral("manualOnly"));
    EXPECT_EQ(entry()->status, DocumentStatus::notRedacted);
    QPdfDocument pdf;
    ASSERT_EQ(pdf.load(*m_session->state().lastExportPath), QPdfDocument::Error::None);
    EXPECT_TRUE(isBlack(pdf.render(0, QSize(1275, 1650)).pixel(250, 125)));
}

// Deleting a document, or clearing the library, left every export of it in
// the documents folder, the unredacted ones too.
TEST_F(ExportFlowTest, EveryExportOfADocumentGoesWithItAndCopiesSavedElsewhereStay)
{
    // Another document, exported as it came in, before its scan stored it.
    NoDialogsUi earlyUi;
    // A second session on page 2's image alone, sharing this fixture's script and lists.
    earlyUi.files = {s_sources[1]};
    DocumentSession early(&earlyUi, nullptr, *m_library);
    await(early.pickDocument());
    // Exported raw before runAiShield, so the export exists before the document has a library id.
    ExportFlow earlyFlow(early, std::make_unique<ScriptedExportUi>(m_script, m_asked, m_snacks), m_settings);
    m_script.unredactedCopy = true;
    m_script.pages = QList<int>{};
    await(earlyFlow.exportRaw());
    ASSERT_TRUE(early.state().lastExportPath.has_value());
    const QString earlyExport = *early.state().lastExportPath;
    await(early.runAiShield());
    ASSERT_TRUE(early.state().libraryDocId.has_value());

    // This document: an unredacted copy, then a redacted export saved elsewhere too.
    await(m_flow->exportRaw());
    const QString copyExport = *m_session->state().lastExportPath;
    mountCanvases();
    run("Redact all SSNs");
    m_script.delivery = DeliveryChoice::save;
    const QString savedAs = m_dir.filePath(QStringLiteral("kept.pdf"));
    m_script.saveTarget = savedAs;
    await(m_flow->exportRedacted());
    const QString redactedExport = *m_session->state().lastExportPath;
    // Three exports: the early raw one, this document's raw one and its redacted one; the copy in
    // m_dir is not counted.
    ASSERT_EQ(exported().size(), 3);
    // One made before exports were remembered.
    const QString older = ExportService::documentsDirectory() + QStringLiteral("/redacted_20250101-101010-scan-1.pdf");
    QFile::copy(redactedExport, older);

    // Deleting this document removes both its exports and leaves the early document's export and
    // the copy saved elsewhere.
    await(m_library->deleteDocument(*m_session->state().libraryDocId));
    EXPECT_FALSE(QFile::exists(copyExport));
    EXPECT_FALSE(QFile::exists(redactedExport));
    EXPECT_TRUE(QFile::exists(earlyExport));
    EXPECT_TRUE(QFile::exists(savedAs));

    // Clearing the library removes the early export as well, leaving only the copied-in file and
    // the one in m_dir.
    EXPECT_EQ(await(m_library->deleteAllDocuments()), 0);
    EXPECT_FALSE(QFile::exists(earlyExport));
    EXPECT_EQ(exported(), QStringList{QFileInfo(older).fileName()});
    EXPECT_TRUE(QFile::exists(savedAs));
}

// A review started and not yet finished keeps the bridge busy; exporting then only shows the
// running message and asks nothing.
TEST_F(ExportFlowTest, WhileDetectionRunsOnlyTheSnackBarShows)
{
    mountCanvases();
    run("Redact all SSNs");
    const std::optional<RedactionIntent> review = parseRedactionIntent(QStringLiteral("Review SSNs"));
    ASSERT_TRUE(review.has_value());
    // The review recognises the pages again and suspends meanwhile.
    QCoro::Task<IntentResult> running = m_session->bridge().executeIntent(*review, {});
    ASSERT_TRUE(m_session->bridge().isExecuting());
    await(m_flow->exportRedacted());
    EXPECT_EQ(m_snacks, QStringList{QString::fromUtf8(kDetectionRunningMessage)});
    EXPECT_TRUE(m_asked.isEmpty());
    EXPECT_TRUE(exported().isEmpty());
    await(std::move(running));
}
