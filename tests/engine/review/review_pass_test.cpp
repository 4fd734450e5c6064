// The review pass on real page images recognised by the real plugin.

#include "app/engine/copilot_bridge.h"
#include "app/workspace/temp_files.h"
#include "app/workspace/vision_ocr_channel.h"
#include "host/ocr/vision_ocr_plugin.h"
#include "support/page_fixture.h"
#include "support/page_images.h"
#include "toolkit/method_channel.h"

#include "support/await.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

using namespace mirvanto;
using mirvanto::test::OpenDocument;

namespace {

const QString kTarget = QStringLiteral("Jane Doe");

// Three pages that each name Jane Doe once. Recognised once for the suite.
class ReviewPass : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        host::VisionOcrPlugin::registerWith(&toolkit::ChannelRegistry::instance());
        const QStringList bodies{QStringLiteral("Patient Jane Doe was seen today"),
                                 QStringLiteral("Follow up with Jane Doe next week"),
                                 QStringLiteral("Copy sent to Jane Doe by mail")};
        for (int i = 0; i < bodies.size(); ++i) {
            test::TextPage page;
            page.addLines({bodies[i]}, QPointF(300, 600), test::pointsAt300Dpi(16));
            const QString path = s_dir->filePath(QStringLiteral("page%1.png").arg(i));
            ASSERT_TRUE(page.render().save(path));
            s_paths.append(path);
            s_results.append(test::await(OcrService().extractText(path)));
            ASSERT_TRUE(s_results.last().fullText.contains(kTarget)) << s_results.last().fullText.toStdString();
        }
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }

    void SetUp() override
    {
        doc = std::make_unique<OpenDocument>(int(s_paths.size()));
        QStringList texts;
        QList<QList<OcrElement>> words, lines;
        QList<std::optional<QString>> paths;
        for (int i = 0; i < s_results.size(); ++i) {
            texts << s_results[i].fullText;
            words << s_results[i].words;
            lines << s_results[i].lines;
            paths << s_paths[i];
        }
        doc->bridge.setCanvasKeys(doc->keys);
        doc->bridge.setPageTexts(texts);
        doc->bridge.setPageOcrElements(words);
        doc->bridge.setPageOcrLines(lines);
        doc->bridge.setPageImagePaths(paths);
    }

    // The box over "Jane Doe" on a page, from its recognised words.
    static Rect targetBox(int page)
    {
        std::optional<Rect> box;
        for (const OcrElement& w : s_results[page].words) {
            if (w.text == QLatin1String("Jane") || w.text == QLatin1String("Doe"))
                box = box ? box->united(w.boundingBox) : w.boundingBox;
        }
        EXPECT_TRUE(box.has_value());
        return box.value_or(Rect{});
    }

    IntentResult review()
    {
        return test::await(doc->bridge.executeIntent(RedactionIntent{RedactionAction::review, kTarget}, {}));
    }

    static QStringList reviewFilesLeft()
    {
        return QDir(TempFiles::directory()).entryList({QStringLiteral("mirvanto_review_*")}, QDir::Files);
    }

    static inline QTemporaryDir* s_dir = nullptr;
    static inline QStringList s_paths;
    static inline QList<OcrResult> s_results;
    std::unique_ptr<OpenDocument> doc;
};

TEST_F(ReviewPass, ReportsVisiblePagesAndNamesWhatItReviewed)
{
    doc->show(0).addAdHocRects({targetBox(0)}, {kTarget}, {0.0}, QStringLiteral("names"));
    doc->show(1);
    // Page 3 is never shown: it cannot be reviewed.
    const IntentResult r = review();
    EXPECT_EQ(
        r.message,
        QStringLiteral("⚠️ \"Jane Doe\" may still be visible on page 2. Please review and add manual redaction "
                       "if needed. Reviewed pages 1, 2. Not reviewed (not on screen): page 3."));
    EXPECT_EQ(r.target, kTarget);
    EXPECT_TRUE(r.terms.isEmpty());
    EXPECT_TRUE(reviewFilesLeft().isEmpty());
}

TEST_F(ReviewPass, CoveredEverywhereOnScreenIsFullyRedacted)
{
    for (int i = 0; i < 3; ++i)
        doc->show(i).addDrawnBox(targetBox(i));
    EXPECT_EQ(review().message,
              QStringLiteral("✅ \"Jane Doe\" appears fully redacted. OCR could not detect it in the redacted document. "
                             "Reviewed pages 1, 2, 3."));
}

TEST_F(ReviewPass, RemovedBoxesDoNotCover)
{
    // An engine box the user removed and a drawn box the user removed leave
    // the text readable in the export, so the review must find it.
    PageCanvasModel& first = doc->show(0);
    first.addAdHocRects({targetBox(0)}, {kTarget}, {0.0}, QStringLiteral("names"));
    first.removeAiBox(0);
    PageCanvasModel& second = doc->show(1);
    second.addDrawnBox(targetBox(1));
    second.removeDrawnBox(0);
    PageCanvasModel& third = doc->show(2);
    third.addDrawnBox(targetBox(2));
    EXPECT_EQ(
        review().message,
        QStringLiteral("⚠️ \"Jane Doe\" may still be visible on pages 1, 2. Please review and add manual redaction "
                       "if needed. Reviewed pages 1, 2, 3."));
}

TEST_F(ReviewPass, PaintsWhatTheExportBurns)
{
    // Found while no page was on screen, the boxes wait for their canvas and
    // are already export boxes. A canvas mounted before it took them shows
    // nothing yet, but the export burns them, and so must the review.
    test::await(doc->bridge.executeIntent(RedactionIntent{RedactionAction::redact, kTarget}, {}));
    PageCanvasConfig config;
    config.pageIndex = 0;
    PageCanvasModel bare(config);
    doc->keys[0]->mount(&bare);
    const IntentResult r = review();
    doc->keys[0]->unmount(&bare);
    ASSERT_EQ(doc->bridge.exportBoxes(0).rects.size(), 2);
    EXPECT_EQ(r.message,
              QStringLiteral("✅ \"Jane Doe\" appears fully redacted. OCR could not detect it in the redacted document. "
                             "Reviewed page 1. Not reviewed (not on screen): pages 2, 3."));
}

TEST_F(ReviewPass, NoPageOnScreenSaysSoWithoutRecognising)
{
    // Without a handler any recognition would fail: none may be attempted.
    toolkit::ChannelRegistry::instance().setMethodCallHandler(QString::fromLatin1(kVisionOcrChannelName), {});
    const IntentResult r = review();
    host::VisionOcrPlugin::registerWith(&toolkit::ChannelRegistry::instance());
    EXPECT_TRUE(r.message.startsWith(QStringLiteral("⚠️ \"Jane Doe\" could not be reviewed")))
        << r.message.toStdString();
    EXPECT_FALSE(r.message.contains(QStringLiteral("fully redacted")));
}

TEST_F(ReviewPass, FailedRecognitionLeavesNoReviewFile)
{
    doc->show(0);
    toolkit::ChannelRegistry::instance().setMethodCallHandler(
        QString::fromLatin1(kVisionOcrChannelName), [](const toolkit::MethodCall&, const toolkit::MethodResult& r) {
            r.error(QStringLiteral("HANDLER_ERROR"), QStringLiteral("recogniser failed"));
        });
    // The failure ends the review and reaches the chat; it is never a verdict.
    EXPECT_ANY_THROW(review());
    host::VisionOcrPlugin::registerWith(&toolkit::ChannelRegistry::instance());
    EXPECT_TRUE(reviewFilesLeft().isEmpty());
}

} // namespace
