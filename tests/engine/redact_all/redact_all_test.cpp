// "Redact all PII" over small documents of recognised words.

#include "app/engine/copilot_bridge.h"
#include "support/page_fixture.h"

#include "support/await.h"

#include <gtest/gtest.h>

#include <QCoroTask>

using namespace mirvanto;
using mirvanto::test::OpenDocument;
using mirvanto::test::PageBuilder;

namespace {

struct Progress {
    int step;
    int total;
    QString text;
};

IntentResult redactAll(OpenDocument& doc, QList<Progress>* progress = nullptr,
                       RedactionAction action = RedactionAction::redact)
{
    RedactionIntent intent{action, QStringLiteral("all PII"), QStringLiteral("PII_ALL")};
    IntentProgress onProgress = [progress](int step, int total, const QString& text) {
        if (progress)
            progress->append({step, total, text});
    };
    return test::await(doc.bridge.executeIntent(intent, onProgress));
}

IntentResult run(OpenDocument& doc, RedactionIntent intent)
{
    return test::await(doc.bridge.executeIntent(intent, {}));
}

QList<PageBuilder> plainPages()
{
    PageBuilder a;
    a.line(QStringLiteral("The quarterly meeting went well")).line(QStringLiteral("Sales grew in every region"));
    PageBuilder b;
    b.line(QStringLiteral("Next steps are listed below")).line(QStringLiteral("Thank you all for coming"));
    return {a, b};
}

// One value of several categories on each of two pages.
QList<PageBuilder> piiPages()
{
    PageBuilder a;
    a.line(QStringLiteral("SSN: 123-45-6789"))
        .line(QStringLiteral("Email: jane.doe@example.com"))
        .line(QStringLiteral("Phone: (555) 123-4567"));
    PageBuilder b;
    b.line(QStringLiteral("EIN: 12-3456789"))
        .line(QStringLiteral("Card: 4111 1111 1111 1111"))
        .line(QStringLiteral("Contact: john.roe@example.org"));
    return {a, b};
}

bool containsRect(const QList<Rect>& rects, const Rect& r) { return rects.contains(r); }

// What the user sees covered is what the export covers: every active box on a
// shown canvas and every pending box is among its page's export boxes.
void expectScreenMatchesExport(OpenDocument& doc)
{
    for (int page = 0; page < int(doc.keys.size()); ++page) {
        const QList<Rect> exported = doc.bridge.getExportRects(page).rects;
        if (PageCanvasHandle* canvas = doc.keys[page]->currentState()) {
            for (const Rect& r : canvas->activeAiRects())
                EXPECT_TRUE(containsRect(exported, r)) << "page " << page << " shows a box export would not burn";
        }
    }
}

TEST(RedactAll, DocumentWithoutPersonalData)
{
    OpenDocument doc(2);
    doc.setPages(plainPages());
    const IntentResult r = redactAll(doc);
    EXPECT_EQ(r.message, QStringLiteral("No PII detected in the document. Review manually before sharing."));
    EXPECT_FALSE(r.target.has_value());
    EXPECT_TRUE(doc.bridge.incompletePages().isEmpty());
}

TEST(RedactAll, SummaryCountsByCategoryOnAndOffScreen)
{
    OpenDocument doc(2);
    doc.setPages(piiPages());
    doc.show(0); // page 2 stays off screen: its boxes wait as pending boxes
    const IntentResult r = redactAll(doc);
    // Values, not word boxes: the phone number and the card number span two
    // and four words and count once each.
    EXPECT_TRUE(r.message.startsWith(QStringLiteral("Redacted 6 items across 5 categories:")))
        << r.message.toStdString();
    for (const char* line : {"• SSN: 1", "• Phone: 1", "• Email: 2", "• EIN: 1", "• Card: 1"})
        EXPECT_TRUE(r.message.contains(QString::fromUtf8(line))) << line << "\n" << r.message.toStdString();
    EXPECT_TRUE(r.message.contains(QStringLiteral("\n\nBlack bars updated on the document image.")));
    // Boxes are per recognised word.
    EXPECT_EQ(doc.bridge.getExportRects(0).rects.size(), 4);
    EXPECT_EQ(doc.bridge.getExportRects(1).rects.size(), 6);
    expectScreenMatchesExport(doc);
    // The pending boxes of page 2 are exactly its export boxes once it is shown.
    PageCanvasModel& second = doc.show(1);
    EXPECT_EQ(second.activeAiRects(), doc.bridge.getExportRects(1).rects);
}

TEST(RedactAll, RestoresRemovedBoxesAndClearedPagesAndCountsThem)
{
    OpenDocument doc(2);
    doc.setPages(piiPages());
    PageCanvasModel& first = doc.show(0);
    redactAll(doc);
    ASSERT_GE(first.aiRects().size(), 2);
    first.removeAiBox(0);
    first.removeAiBox(1);
    doc.bridge.clearExportRectsForPage(1);
    const IntentResult again = redactAll(doc);
    EXPECT_TRUE(again.message.contains(QStringLiteral("\n\nRedact all PII re-applied 3 previously removed boxes.")))
        << again.message.toStdString();
    EXPECT_FALSE(doc.bridge.isRectRemoved(0, first.aiRects().at(0)));
    EXPECT_EQ(doc.bridge.getExportRects(1).rects.size(), 6);
    expectScreenMatchesExport(doc);
}

TEST(RedactAll, ScreenMatchesExportAfterEarlierCommands)
{
    OpenDocument doc(2);
    doc.setPages(piiPages());
    doc.show(0);
    run(doc, RedactionIntent{RedactionAction::redact, QStringLiteral("123-45-6789")});
    // Free text that no category finds again: one box on screen, one pending.
    run(doc, RedactionIntent{RedactionAction::redact, QStringLiteral("Phone:")});
    run(doc, RedactionIntent{RedactionAction::redact, QStringLiteral("Contact:")});
    ASSERT_EQ(doc.canvases[0]->activeAiRects().size(), 2);
    run(doc, RedactionIntent{RedactionAction::redact, QStringLiteral("EIN"), QStringLiteral("EIN")});
    run(doc, RedactionIntent{RedactionAction::redact, QStringLiteral("account"), std::nullopt, true});
    redactAll(doc);
    expectScreenMatchesExport(doc);
    PageCanvasModel& second = doc.show(1);
    for (const Rect& r : second.activeAiRects())
        EXPECT_TRUE(containsRect(doc.bridge.getExportRects(1).rects, r));
}

TEST(RedactAll, ProgressTextsWithoutTheModel)
{
    OpenDocument doc(2);
    doc.setPages(piiPages());
    QList<Progress> progress;
    redactAll(doc, &progress);
    ASSERT_EQ(progress.size(), 14);
    EXPECT_EQ(progress.first().text, QStringLiteral("Detecting PII — names"));
    EXPECT_EQ(progress.at(1).text, QStringLiteral("Detecting PII — SSNs"));
    EXPECT_EQ(progress.at(10).text, QStringLiteral("Detecting PII — insurance IDs"));
    for (int i = 0; i < 14; ++i) {
        EXPECT_EQ(progress[i].step, i + 1);
        EXPECT_EQ(progress[i].total, 14);
    }
    for (int i = 11; i < 14; ++i)
        EXPECT_EQ(progress[i].text, QStringLiteral("Detecting PII — finishing"));
}

TEST(RedactAll, ProgressTextsWithTheModelReady)
{
    OpenDocument doc(2);
    doc.setPages(plainPages());
    doc.bridge.setModelReadiness([] { return true; });
    QList<Progress> progress;
    redactAll(doc, &progress);
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.first().text, QStringLiteral("AI detecting PII — names"));
    EXPECT_EQ(progress.last().text, QStringLiteral("AI detecting PII — finishing"));
}

TEST(RedactAll, CompletenessWarningsAreThoseOfTheLatestBatch)
{
    OpenDocument doc(1);
    PageBuilder p;
    // Declares three entries, shows one: each run warns once.
    p.line(QStringLiteral("Total records: 3")).line(QStringLiteral("SSN: 123-45-6789"));
    doc.setPages({p});
    redactAll(doc);
    const QStringList first = doc.bridge.completenessWarnings();
    ASSERT_EQ(first.size(), 1) << first.join(u'\n').toStdString();
    EXPECT_TRUE(first.first().contains(QStringLiteral("states 3 entries but only 1 SSN value were detected")))
        << first.first().toStdString();
    redactAll(doc);
    EXPECT_EQ(doc.bridge.completenessWarnings(), first);
}

// A recogniser that reads a zero for an o ("T0lbert"; Tesseract itself
// reads the capital O): the name is covered whole on the page off screen as
// on the page shown, and counted once per name.
TEST(RedactAll, SurnameWithAZeroForAnOIsCoveredWholeAndCounted)
{
    OpenDocument doc(2);
    PageBuilder first;
    first.line(QStringLiteral("Emergency contact: Rosa lbarra")).line(QStringLiteral("Relationship: sister"));
    PageBuilder second;
    second.line(QStringLiteral("Nadia T0lbert signed the release."));
    doc.setPages({first, second});
    PageCanvasModel& shown = doc.show(0);
    const IntentResult r = redactAll(doc);
    EXPECT_TRUE(r.message.contains(QString::fromUtf8("• Name: 2"))) << r.message.toStdString();
    EXPECT_EQ(shown.activeAiRects(),
              (QList<Rect>{first.word(QStringLiteral("Rosa")).boundingBox,
                           first.word(QStringLiteral("lbarra")).boundingBox}));
    EXPECT_EQ(doc.bridge.exportBoxes(0).rects, shown.activeAiRects());
    const QList<Rect> secondPage{second.word(QStringLiteral("Nadia")).boundingBox,
                                 second.word(QStringLiteral("T0lbert")).boundingBox};
    EXPECT_EQ(doc.bridge.exportBoxes(1).rects, secondPage);
    EXPECT_EQ(doc.show(1).activeAiRects(), secondPage);
}

// "Reveal all PII" uncovers what "Redact all PII" boxed, on the page shown
// and on the page whose boxes still wait for it, and counts it by value.
TEST(RedactAll, RevealUncoversEveryBoxItMadeAndCountsIt)
{
    OpenDocument doc(2);
    doc.setPages(piiPages());
    PageCanvasModel& first = doc.show(0);
    redactAll(doc);
    ASSERT_FALSE(first.activeAiRects().isEmpty());
    const IntentResult r = redactAll(doc, nullptr, RedactionAction::reveal);
    EXPECT_EQ(r.message,
              QString::fromUtf8("Revealed 6 items across 5 categories:\n• SSN: 1\n• Phone: 1\n• Email: 2"
                                "\n• EIN: 1\n• Card: 1\n\nBlack bars updated on the document image."));
    EXPECT_TRUE(first.activeAiRects().isEmpty());
    EXPECT_TRUE(doc.bridge.exportBoxes(0).rects.isEmpty());
    EXPECT_TRUE(doc.bridge.exportBoxes(1).rects.isEmpty());
    EXPECT_TRUE(doc.show(1).activeAiRects().isEmpty());
}

} // namespace
