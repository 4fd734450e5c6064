/*
 * Tests the bridge's per-page detection state: rect keys, rotation angles, batch delivery, export
 * records, removals, cleared and incomplete pages, reset and small flags. deliverBatch sends boxes
 * to the page's canvas when it is shown. Otherwise it appends them to a pending list, which
 * consumePendingRects hands out once and then empties. Either way each box is recorded for export
 * and tagged with a category. The first tag stays until resetExportAndCategoryRecords, and after
 * that a later batch records and tags again even when it draws nothing new. Removals are kept per
 * page and drop boxes from the export without forgetting them.
 */
#include "support/copilot_bridge_test_access.h"
#include "support/page_fixture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <limits>

using namespace mirvanto;
using namespace mirvanto::test;
using Access = CopilotBridgeTestAccess;

namespace {

// The fractional top edge checks that keys print 40.5 exactly.
const Rect A = Rect::fromLTRB(12, 40.5, 118, 52);
const Rect B = Rect::fromLTRB(200, 40, 260, 52);
const Rect C = Rect::fromLTRB(10, 80, 60, 92);

// A key is page|left|top|right|bottom. Each edge is the shortest decimal that reads back to the
// same double, always with a decimal part and never with an exponent: 12 gives 12.0, 1e6 gives
// 1000000.0 and 1.5e-5 gives 0.000015.
TEST(RectKey, WritesPageAndShortestEdges)
{
    struct Case {
        int page;
        Rect rect;
        const char* key;
    };
    const Case cases[] = {
        {0, A, "0|12.0|40.5|118.0|52.0"},
        {3, Rect::fromLTRB(0.1, 1.0 / 3.0, -0.0, 1e6),
         "3|0.1|0.3333333333333333|0.0|1000000.0"}, // -0 equals 0, so it keys alike
        {12, Rect::fromLTRB(1.5e-5, 2.25, 100.125, 7), "12|0.000015|2.25|100.125|7.0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Access::rectKey(c.page, c.rect), QString::fromLatin1(c.key));
    EXPECT_NE(Access::rectKey(0, A), Access::rectKey(1, A));
    // Edges that differ only in the ninth decimal still give different keys, so keys never round.
    EXPECT_NE(Access::rectKey(0, Rect::fromLTRB(1, 2, 3, 4)), Access::rectKey(0, Rect::fromLTRB(1, 2, 3, 4.000000001)));
}

// Word and line angles are stored in one map keyed by page and rect. Whichever element carries a
// nonzero finite angle for a rect sets it.
TEST(DetectionState, AnglesOfWordsAndLinesShareOneMap)
{
    CopilotBridge bridge;
    // The last initialiser is the angle; the line elements leave the middle fields empty.
    OcrElement word{QStringLiteral("w"), A, 0, 0, 1, 0.0};
    OcrElement rotatedLine{QStringLiteral("l"), A, {}, {}, {}, 0.2};
    OcrElement nanWord{QStringLiteral("n"), B, 0, 0, 1, std::numeric_limits<double>::quiet_NaN()};
    OcrElement infLine{QStringLiteral("i"), C, {}, {}, {}, std::numeric_limits<double>::infinity()};
    // Elements are set before lines, so the level word for A is stored first and the rotated line
    // for A then sets 0.2.
    bridge.setPageOcrElements({{word, nanWord}});
    bridge.setPageOcrLines({{rotatedLine, infLine}});
    // A level word whose box equals a rotated line's box gets the line's angle.
    EXPECT_DOUBLE_EQ(Access::angleForRect(bridge, 0, A), 0.2);
    // Angles that are not finite are level: a rotation by NaN paints nothing.
    EXPECT_EQ(Access::angleForRect(bridge, 0, B), 0.0);
    EXPECT_EQ(Access::angleForRect(bridge, 0, C), 0.0);
    EXPECT_EQ(Access::angleForRect(bridge, 1, A), 0.0) << "keyed by page";

    // Angle 0 leaves an existing entry alone; only a reset forgets it.
    bridge.setPageOcrLines({{OcrElement{QStringLiteral("l"), A}}});
    EXPECT_DOUBLE_EQ(Access::angleForRect(bridge, 0, A), 0.2);
    bridge.resetForNewDocument();
    EXPECT_EQ(Access::angleForRect(bridge, 0, A), 0.0);
}

TEST(Delivery, OffScreenBoxesWaitAsPendingUntilThePageIsBuilt)
{
    // No page is shown, so both pages' deliveries become pending.
    OpenDocument doc(2);
    // Page 1's OCR gives B a rotation of 0.3, which its pending and export angle then carry.
    OcrElement rotated{QStringLiteral("x"), B, 0, 0, 1, 0.3};
    doc.bridge.setPageOcrElements({{}, {rotated}});
    OrderedStringSet terms;
    // Labels pair with rects by index. The duplicate A is dropped together with its "a again"
    // label, and C has no label, so the count is 3. Terms are trimmed; C's empty label adds
    // nothing.
    EXPECT_EQ(Access::deliverBatch(doc.bridge, 1, {A, B, A, C}, {" 123-45-6789 ", "b", "a again"}, "ssn", &terms), 3);
    EXPECT_EQ(terms.values(), (QStringList{"123-45-6789", "b"})) << "the box without a label adds no term";

    // A second batch with a box already pending appends and counts nothing.
    EXPECT_EQ(Access::deliverBatch(doc.bridge, 1, {B}, {"b"}, "names", nullptr), 0);
    EXPECT_EQ(Access::categoryOf(doc.bridge, 1, B), QStringLiteral("ssn")) << "the first category stays";

    // Pending order is the order of first delivery, and the raw labels are kept untrimmed.
    const PagePendingRects pending = doc.bridge.consumePendingRects(1);
    EXPECT_EQ(pending.rects, (QList<Rect>{A, B, C}));
    EXPECT_EQ(pending.labels, (QStringList{" 123-45-6789 ", "b", ""}));
    EXPECT_EQ(pending.angles, (QList<double>{0, 0.3, 0}));
    const PagePendingRects again = doc.bridge.consumePendingRects(1);
    EXPECT_TRUE(again.rects.isEmpty() && again.labels.isEmpty() && again.angles.isEmpty());

    // Export records outlive the pending list, with angles in the same order.
    EXPECT_EQ(doc.bridge.getExportRects(1).rects, (QList<Rect>{A, B, C}));
    EXPECT_EQ(doc.bridge.getExportRects(1).angles, (QList<double>{0, 0.3, 0}));
    EXPECT_TRUE(doc.bridge.getExportRects(0).rects.isEmpty());
}

TEST(Delivery, OnScreenBoxesGoToTheCanvasAndAreAllTaggedAndRecorded)
{
    OpenDocument doc(1);
    PageCanvasModel& canvas = doc.show(0);
    OrderedStringSet terms;
    // Delivered straight to the canvas, so nothing becomes pending; the term from "John " is
    // trimmed.
    EXPECT_EQ(Access::deliverBatch(doc.bridge, 0, {A, B}, {"John ", "Smith"}, "names", &terms), 2);
    EXPECT_EQ(canvas.activeAiRects(), (QList<Rect>{A, B}));
    EXPECT_EQ(terms.values(), (QStringList{"John", "Smith"}));

    // Nothing new on the canvas: no count and no terms, but the boxes are
    // still tagged (first tag stays) and recorded.
    Access::resetExportAndCategoryRecords(doc.bridge);
    OrderedStringSet none;
    // The duplicate A and both known boxes add nothing to the canvas, yet A is re-recorded and
    // re-tagged "ssn".
    EXPECT_EQ(Access::deliverBatch(doc.bridge, 0, {A, B, A}, {"x", "y", "z"}, "ssn", &none), 0);
    EXPECT_TRUE(none.isEmpty());
    EXPECT_EQ(Access::categoryOf(doc.bridge, 0, A), QStringLiteral("ssn"));
    EXPECT_EQ(doc.bridge.getExportRects(0).rects, (QList<Rect>{A, B}));
    EXPECT_TRUE(doc.bridge.consumePendingRects(0).rects.isEmpty());
}

// doc has one page, so page 4 has no canvas and its batch is stored as pending.
TEST(Delivery, APageBeyondTheCanvasKeysIsOffScreen)
{
    OpenDocument doc(1);
    doc.show(0);
    EXPECT_EQ(Access::deliverBatch(doc.bridge, 4, {A}, {"a"}, "names"), 1);
    EXPECT_EQ(doc.bridge.consumePendingRects(4).rects, QList<Rect>{A});
}

// A box that is pending when the export records are reset (as the redact-all
// batch does at its start) must be recorded again when a later batch finds
// it: it will be drawn black when its page is shown, so it must be exported
// black too.
TEST(Delivery, AlreadyPendingBoxIsRecordedAgainAfterAnExportReset)
{
    OpenDocument doc(2);
    Access::deliverBatch(doc.bridge, 1, {A, B}, {"a", "b"}, "names");
    Access::resetExportAndCategoryRecords(doc.bridge);
    // Both boxes are already pending, so nothing is counted, but export and category are recorded
    // again with the new tag.
    EXPECT_EQ(Access::deliverBatch(doc.bridge, 1, {A, B}, {"a", "b"}, "ssn"), 0);
    EXPECT_EQ(doc.bridge.getExportRects(1).rects, (QList<Rect>{A, B}));
    EXPECT_EQ(Access::categoryOf(doc.bridge, 1, A), QStringLiteral("ssn"));

    // Building the page from its pending list draws exactly the exported boxes.
    PageCanvasModel& canvas = doc.show(1);
    EXPECT_EQ(canvas.activeAiRects(), doc.bridge.getExportRects(1).rects);
}

TEST(Removal, RemovedBoxesStayRecordedButAreNotExported)
{
    OpenDocument doc(1);
    PageCanvasModel& canvas = doc.show(0);
    Access::deliverBatch(doc.bridge, 0, {A, B, C}, {"a", "b", "c"}, "names");
    // Index 1 on the canvas is B; removal is kept per page, so B on page 1 is unaffected.
    canvas.removeAiBox(1);
    EXPECT_TRUE(doc.bridge.isRectRemoved(0, B));
    EXPECT_FALSE(doc.bridge.isRectRemoved(1, B));
    EXPECT_EQ(doc.bridge.getExportRects(0).rects, (QList<Rect>{A, C}));
    EXPECT_EQ(canvas.activeAiRects(), (QList<Rect>{A, C}));

    // A later command finding the removed box does not bring it back.
    canvas.disableAllAiRects();
    Access::deliverBatch(doc.bridge, 0, {A, B}, {"a", "b"}, "names");
    EXPECT_EQ(canvas.activeAiRects(), QList<Rect>{A});

    // Undo reverses the removal. The export holds all three boxes, because disabling a box does
    // not drop it from the export.
    canvas.undo();
    EXPECT_FALSE(doc.bridge.isRectRemoved(0, B));
    EXPECT_EQ(doc.bridge.getExportRects(0).rects, (QList<Rect>{A, B, C}));
    doc.bridge.restoreRect(0, C); // restoring a box never removed changes nothing
    EXPECT_EQ(doc.bridge.getExportRects(0).rects.size(), 3);
}

TEST(DetectionState, ClearedPagesAndIncompletePages)
{
    OpenDocument doc(2);
    Access::deliverBatch(doc.bridge, 0, {A}, {"a"}, "names");
    Access::deliverBatch(doc.bridge, 1, {B}, {"b"}, "names");
    // Clears only page 0's records and adds page 0 to clearedPages.
    doc.bridge.clearExportRectsForPage(0);
    EXPECT_TRUE(doc.bridge.getExportRects(0).rects.isEmpty());
    EXPECT_EQ(doc.bridge.getExportRects(1).rects, QList<Rect>{B});
    EXPECT_EQ(doc.bridge.clearedPages(), QSet<int>{0});

    EXPECT_TRUE(doc.bridge.incompletePages().isEmpty()) << "no redact-all run yet";
    // The map gives each page's completion; incompletePages lists the false ones in ascending
    // order whatever the input order.
    Access::setAllCategoriesRun(doc.bridge, true, {{2, false}, {0, false}, {1, true}});
    EXPECT_EQ(doc.bridge.incompletePages(), (QList<int>{0, 2}));
    Access::setAllCategoriesRun(doc.bridge, true, {{0, true}, {1, true}});
    EXPECT_TRUE(doc.bridge.incompletePages().isEmpty());

    // Reset forgets cleared pages, run completion and export records.
    doc.bridge.resetForNewDocument();
    EXPECT_TRUE(doc.bridge.clearedPages().isEmpty());
    EXPECT_TRUE(doc.bridge.incompletePages().isEmpty());
    EXPECT_TRUE(doc.bridge.getExportRects(1).rects.isEmpty());
}

TEST(DetectionState, ResetKeepsPageDataAndForgetsResults)
{
    OpenDocument doc(2);
    PageBuilder page;
    page.line(QStringLiteral("SSN 123-45-6789"));
    doc.setPages({page, page});
    // The second page has no image path.
    doc.bridge.setPageImagePaths({QStringLiteral("/tmp/a.jpg"), std::nullopt});
    Access::deliverBatch(doc.bridge, 1, {A}, {"a"}, "ssn");
    doc.bridge.removeRect(1, A);
    // Reset drops the removal, the pending box and the category, but keeps the page data.
    doc.bridge.resetForNewDocument();
    EXPECT_FALSE(doc.bridge.isRectRemoved(1, A));
    EXPECT_TRUE(doc.bridge.consumePendingRects(1).rects.isEmpty());
    EXPECT_EQ(Access::categoryOf(doc.bridge, 1, A), std::nullopt);
    EXPECT_TRUE(doc.bridge.hasActiveDocument()) << "page texts are kept";
}

TEST(DetectionState, HasActiveDocument)
{
    CopilotBridge fresh;
    EXPECT_FALSE(fresh.hasActiveDocument());

    CopilotBridge withTexts;
    // Even a single empty page text counts as an active document.
    withTexts.setPageTexts({QString()});
    EXPECT_TRUE(withTexts.hasActiveDocument());

    OpenDocument doc(2);
    EXPECT_FALSE(doc.bridge.hasActiveDocument()) << "keys without a live canvas";
    doc.show(1);
    EXPECT_TRUE(doc.bridge.hasActiveDocument());
}

TEST(DetectionState, ModelReadinessIsInjectedAndOffByDefault)
{
    // The bridge consults the model service only for readiness.
    CopilotBridge bridge;
    EXPECT_FALSE(Access::isModelReady(bridge));
    bool ready = true;
    // Readiness comes from the callable passed to the constructor; a bridge built without one is
    // never ready.
    CopilotBridge withModel([&ready] { return ready; });
    EXPECT_TRUE(Access::isModelReady(withModel));
    ready = false;
    EXPECT_FALSE(Access::isModelReady(withModel)) << "asked each time, not cached";
}

TEST(DetectionState, BusyFlagSignalsOnlyChanges)
{
    CopilotBridge bridge;
    QSignalSpy spy(&bridge, &CopilotBridge::isExecutingChanged);
    // Setting the same value twice signals once, so true, true, false emits two signals.
    Access::setIsExecuting(bridge, true);
    Access::setIsExecuting(bridge, true);
    EXPECT_TRUE(bridge.isExecuting());
    Access::setIsExecuting(bridge, false);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(0).at(0).toBool(), true);
    EXPECT_EQ(spy.at(1).at(0).toBool(), false);
}

} // namespace
