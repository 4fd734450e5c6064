/*
 * Tests PageCanvasModel, which holds a page's engine boxes (rects with labels, angles and active
 * flags) and drawn boxes, through a FakeHost whose callbacks keep the list of engine boxes the
 * host treats as removed. Engine operations such as addAdHocRects, the toggles, disableAllAiRects
 * and clearAll are expected to leave the undo history and onChanged alone. removeAiBox,
 * restoreAiBox and drawn-box edits go through undo and redo. The host's removed list is the state
 * shared with the model: tests write it directly to stand for a user removal, and read it back to
 * see which callbacks undo and redo fired.
 */
#include "app/utils/ecma_regex.h"
#include "app/workspace/page_canvas_model.h"

#include <QSet>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace mirvanto;

namespace {

// Four rectangles in a two-by-two grid with no two equal, so each can be told apart when the
// expected lists compare rects by value.
const Rect A = Rect::fromLTRB(10, 10, 50, 20);
const Rect B = Rect::fromLTRB(60, 10, 90, 20);
const Rect C = Rect::fromLTRB(10, 30, 50, 40);
const Rect D = Rect::fromLTRB(60, 30, 90, 40);

// The host side of the three box callbacks: a set of removed boxes, and a
// log of the calls so that undo can be checked against what the host saw.
struct FakeHost {
    // Boxes the host reports as removed; the remove callback appends without duplicates and the
    // restore callback drops every equal entry.
    QList<Rect> removed;
    // One entry per remove or restore callback, tagged with the page index the model passed, so a
    // test can check both order and page.
    QStringList calls;
    // Count of onChanged calls; tests compare it before and after to see which operations count as
    // edits.
    int changes = 0;

    // The callbacks capture this host by pointer, so the host must outlive every model built from
    // the returned configuration.
    PageCanvasConfig config(int page = 2)
    {
        PageCanvasConfig c;
        c.pageIndex = page;
        c.imagePath = QStringLiteral("/tmp/page.jpg");
        c.onRemoveAiRect = [this](int p, const Rect& r) {
            calls << QStringLiteral("remove %1").arg(p);
            if (!removed.contains(r))
                removed.append(r);
        };
        c.onRestoreAiRect = [this](int p, const Rect& r) {
            calls << QStringLiteral("restore %1").arg(p);
            removed.removeAll(r);
        };
        // This version always gives an answer; the test for a host with no answer swaps in a
        // callback returning nullopt.
        c.isAiRectRemoved = [this](int, const Rect& r) -> std::optional<bool> { return removed.contains(r); };
        c.onChanged = [this] { ++changes; };
        return c;
    }
};

TEST(PageCanvasAddAdHoc, CountsAddedAndReactivatedBoxesOnly)
{
    FakeHost host;
    PageCanvasModel canvas(host.config());
    // Only A gets an angle of its own here; the other angles are expected to read as 0.
    EXPECT_EQ(canvas.addAdHocRects({A, B, C}, {"a", "b", "c"}, {0.1, 0, 0}, "ssn"), 3);
    OrderedStringSet labels;
    canvas.toggleRectsByText("b", false, labels);
    canvas.toggleRectsByText("c", false, labels);
    host.removed = {C}; // the user removed C

    // A is active: skipped; B is inactive and not removed: re-activated; C is
    // inactive and removed: stays off; A again in the same batch: skipped.
    EXPECT_EQ(canvas.addAdHocRects({A, B, C, A, D}, {"x", "y", "z", "w", "d"}, {}, "ssn"), 2);
    EXPECT_EQ(canvas.aiRects(), (QList<Rect>{A, B, C, D}));
    EXPECT_EQ(canvas.aiActive(), (QList<bool>{true, true, false, true}));
    EXPECT_EQ(canvas.aiLabels(), (QStringList{"a", "b", "c", "d"})) << "labels of existing boxes stay";
    EXPECT_EQ(canvas.aiAngles(), (QList<double>{0.1, 0, 0, 0}));
    EXPECT_EQ(canvas.activeAiRects(), (QList<Rect>{A, B, D}));
    EXPECT_EQ(host.changes, 0) << "engine operations do not enter the history";
    EXPECT_FALSE(canvas.canUndo());
}

// Labels and angles are matched to boxes by index: a missing label becomes empty and a missing
// angle 0. NaN and infinity also become 0, so B, C and D get 0, 0.25 and 0 only from the third
// entry onward.
TEST(PageCanvasAddAdHoc, ShortLabelAndAngleListsAndNonFiniteAngles)
{
    FakeHost host;
    PageCanvasModel canvas(host.config());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(canvas.addAdHocRects({A, B, C, D}, {"a"}, {nan, std::numeric_limits<double>::infinity(), 0.25}, "names"),
              4);
    EXPECT_EQ(canvas.aiLabels(), (QStringList{"a", "", "", ""}));
    EXPECT_EQ(canvas.aiAngles(), (QList<double>{0, 0, 0.25, 0}));
}

TEST(PageCanvasAddAdHoc, DuplicateInOneBatchIsAddedOnce)
{
    FakeHost host;
    PageCanvasModel canvas(host.config());
    // The second A equals one added earlier in the same call, so it is dropped and the count is 1.
    EXPECT_EQ(canvas.addAdHocRects({A, A}, {"a", "a"}, {}, "names"), 1);
    EXPECT_EQ(canvas.aiRects().size(), 1);
}

TEST(PageCanvasAddAdHoc, AppendsAfterBoxesFromTheConfiguration)
{
    FakeHost host;
    PageCanvasConfig config = host.config();
    config.aiRects = QList<Rect>{A, B};
    config.aiLabels = QStringList{"a"};
    config.aiAngles = QList<double>{std::numeric_limits<double>::quiet_NaN()};
    // Configuration boxes start active, and both the NaN angle and the missing second angle read
    // as 0, while the label list keeps its given length of one.
    PageCanvasModel canvas(config);
    EXPECT_EQ(canvas.aiActive(), (QList<bool>{true, true}));
    EXPECT_EQ(canvas.aiAngles(), (QList<double>{0, 0}));
    EXPECT_EQ(canvas.aiLabels(), QStringList{"a"});
    // B is already held and active, so only C is counted.
    EXPECT_EQ(canvas.addAdHocRects({B, C}, {"b", "c"}, {}, "names"), 1);
    EXPECT_EQ(canvas.aiRects(), (QList<Rect>{A, B, C}));
    // B had no label of its own (the configuration's list was short); C gets
    // index 2 of the labels although index 1 is missing.
    EXPECT_EQ(canvas.aiLabels(), (QStringList{"a", "c"}));
}

TEST(PageCanvasConfigUpdate, ReplacesEngineBoxesOnlyWithALongerList)
{
    FakeHost host;
    PageCanvasModel canvas(host.config());
    canvas.addAdHocRects({A}, {"a"}, {}, "names");
    canvas.disableAllAiRects();

    PageCanvasConfig same = host.config();
    same.aiRects = QList<Rect>{B};
    same.aiLabels = QStringList{"b"};
    canvas.updateConfig(same); // the previous configuration had no list: taken
    // B alone, and active, shows the taken list replaced the disabled A entirely.
    EXPECT_EQ(canvas.aiRects(), QList<Rect>{B});
    EXPECT_EQ(canvas.aiActive(), QList<bool>{true});

    canvas.addAdHocRects({C}, {"c"}, {}, "names");
    PageCanvasConfig shorter = host.config();
    shorter.aiRects = QList<Rect>{D};
    canvas.updateConfig(shorter); // not longer than the two boxes held: kept
    EXPECT_EQ(canvas.aiRects(), (QList<Rect>{B, C}));

    // The spy attaches after the earlier updates, so the single expected emission comes from the
    // path change alone.
    QSignalSpy imageSpy(&canvas, &PageCanvasModel::imagePathChanged);
    PageCanvasConfig moved = host.config();
    moved.imagePath = QStringLiteral("/tmp/other.jpg");
    canvas.updateConfig(moved);
    EXPECT_EQ(imageSpy.count(), 1);
}

// One table row: the query, whether boxes are turned on or off, the labels of the boxes in order,
// and the labels the toggle should report.
struct ToggleCase {
    const char* name;
    const char* query;
    bool enabled;
    QStringList labels; // labels of boxes, all starting active (or inactive when enabling)
    QStringList reported; // labels whose flag changed, in order
};

TEST(PageCanvasToggleByText, MatchesBySubstringOrWholeWord)
{
    // Read from the rows: a query of two or more words matches a label that contains it ignoring
    // case, or that has any query word of three or more characters as a whole word, so "Jo" and
    // "Johnny" stay. A single word matches only by substring, which is why "Smithers" matches.
    const ToggleCase cases[] = {
        {"two words: substring and whole words of 3+ chars",
         "John Smith",
         false,
         {"JOHN SMITH", "Mr John Smith Jr", "John", "Smith", "Jo", "Johnny"},
         {"JOHN SMITH", "Mr John Smith Jr", "John", "Smith"}},
        {"one word matches by substring only",
         "smith",
         false,
         {"Smith's", "Smithers", "Jones"},
         {"Smith's", "Smithers"}},
        {"leading space makes an empty first word that still counts",
         " smith",
         false,
         {"Smith", "A Smith"},
         {"Smith", "A Smith"}},
        {"empty query matches every labelled box", "", false, {"a", "b"}, {"a", "b"}},
        {"enabling boxes that are off", "john", true, {"John", "Mary"}, {"John"}},
    };
    for (const ToggleCase& c : cases) {
        FakeHost host;
        PageCanvasModel canvas(host.config());
        QList<Rect> rects;
        // Each label gets its own 5 by 5 box, 10 apart in y, so no two rects are equal and none is
        // dropped as a duplicate.
        for (int i = 0; i < c.labels.size(); ++i)
            rects << Rect::fromLTWH(0, i * 10, 5, 5);
        canvas.addAdHocRects(rects, c.labels, {}, "names");
        // When enabling, every box is switched off first so the toggle has something to change.
        if (c.enabled)
            canvas.disableAllAiRects();
        OrderedStringSet out;
        EXPECT_EQ(canvas.toggleRectsByText(c.query, c.enabled, out), c.reported.size()) << c.name;
        EXPECT_EQ(out.values(), c.reported) << c.name;
        // An identical second toggle must report nothing, showing that the count and the set cover
        // only flags that actually changed.
        OrderedStringSet again;
        EXPECT_EQ(canvas.toggleRectsByText(c.query, c.enabled, again), 0) << c.name << ": already in that state";
        EXPECT_TRUE(again.isEmpty()) << c.name;
    }
}

// Two boxes but one label; the empty query, which matches any labelled box, turns off only A.
TEST(PageCanvasToggleByText, UnlabelledBoxesAreNeverMatched)
{
    FakeHost host;
    PageCanvasConfig config = host.config();
    config.aiRects = QList<Rect>{A, B};
    config.aiLabels = QStringList{"x"}; // B has no label entry at all
    PageCanvasModel canvas(config);
    OrderedStringSet out;
    EXPECT_EQ(canvas.toggleRectsByText("", false, out), 1);
    EXPECT_EQ(canvas.aiActive(), (QList<bool>{false, true}));
}

// ecmaRegex matches case-sensitively and ecmaRegexI does not, so "MRN" misses "mrn 12345" until
// the second form. The out set accumulates across all three calls.
TEST(PageCanvasToggleByPattern, UsesThePatternsOwnCaseRule)
{
    FakeHost host;
    PageCanvasModel canvas(host.config());
    canvas.addAdHocRects({A, B, C}, {"SSN 123-45-6789", "mrn 12345", "none"}, {}, "ssn");
    OrderedStringSet out;
    EXPECT_EQ(canvas.toggleRectsByPattern(ecmaRegex("\\d{3}-\\d{2}-\\d{4}"), false, out), 1);
    EXPECT_EQ(canvas.toggleRectsByPattern(ecmaRegex("MRN"), false, out), 0);
    EXPECT_EQ(canvas.toggleRectsByPattern(ecmaRegexI("MRN"), false, out), 1);
    EXPECT_EQ(out.values(), (QStringList{"SSN 123-45-6789", "mrn 12345"}));
    EXPECT_EQ(canvas.aiActive(), (QList<bool>{false, false, true}));
}

// Read from the expectations: a short label containing the word in any case qualifies, and the box
// right after it is toggled. The long label does not qualify, so "Kept" stays active, and the
// qualifying boxes themselves keep their state.
TEST(PageCanvasToggleByLabelAdjacency, ChangesTheBoxAfterAQualifyingLabel)
{
    FakeHost host;
    PageCanvasModel canvas(host.config());
    const QString longLabel = QStringLiteral("this label has the word name but is long");
    // Keeps the long label at the length the adjacency rule should reject, so editing the text
    // cannot make the test pass by accident.
    ASSERT_GE(longLabel.size(), 30);
    canvas.addAdHocRects({Rect::fromLTWH(0, 0, 1, 1), Rect::fromLTWH(0, 1, 1, 1), Rect::fromLTWH(0, 2, 1, 1),
                          Rect::fromLTWH(0, 3, 1, 1), Rect::fromLTWH(0, 4, 1, 1), Rect::fromLTWH(0, 5, 1, 1)},
                         {"Name:", "John", "name", "Smith", longLabel, "Kept"}, {}, "names");
    OrderedStringSet out;
    EXPECT_EQ(canvas.toggleRectsByLabelAdjacency("NAME", false, out), 2);
    EXPECT_EQ(out.values(), (QStringList{"John", "Smith"}));
    EXPECT_EQ(canvas.aiActive(), (QList<bool>{true, false, true, false, true, true}));
}

TEST(PageCanvasActiveRects, LeaveOutRemovedAndInactiveBoxes)
{
    FakeHost host;
    PageCanvasModel canvas(host.config());
    canvas.addAdHocRects({A, B, C}, {"a", "b", "c"}, {}, "names");
    OrderedStringSet out;
    canvas.toggleRectsByText("c", false, out);
    // C is now inactive and A is host-removed, so only B is left.
    host.removed = {A};
    EXPECT_EQ(canvas.activeAiRects(), QList<Rect>{B});

    PageCanvasConfig noAnswer = host.config();
    // Replacement configuration with no box list, so the model keeps its boxes and only the
    // removal callback changes.
    noAnswer.isAiRectRemoved = [](int, const Rect&) -> std::optional<bool> { return std::nullopt; };
    canvas.updateConfig(noAnswer);
    EXPECT_EQ(canvas.activeAiRects(), (QList<Rect>{A, B})) << "no answer counts as not removed";
}

TEST(PageCanvasHistory, UndoAndRedoOfEngineBoxRemovalTellTheHostTheSameBox)
{
    FakeHost host;
    // Page 7 lets the calls log show the page index is passed through to every callback.
    PageCanvasModel canvas(host.config(7));
    canvas.addAdHocRects({A, B}, {"a", "b"}, {}, "names");
    canvas.removeAiBox(1);
    EXPECT_EQ(host.removed, QList<Rect>{B});
    EXPECT_EQ(canvas.activeAiRects(), QList<Rect>{A});
    canvas.undo();
    EXPECT_TRUE(host.removed.isEmpty());
    canvas.redo();
    EXPECT_EQ(host.removed, QList<Rect>{B});
    canvas.restoreAiBox(1);
    canvas.undo(); // undoing a restore removes again
    EXPECT_EQ(host.removed, QList<Rect>{B});
    // Five callbacks, one each for remove, undo, redo, restore and undo, and each also fires
    // onChanged, as the count of 5 confirms.
    EXPECT_EQ(host.calls, (QStringList{"remove 7", "restore 7", "remove 7", "restore 7", "remove 7"}));
    EXPECT_EQ(host.changes, 5);
}

TEST(PageCanvasHistory, DrawnBoxesUndoRedoAndANewDrawEmptiesRedo)
{
    FakeHost host;
    PageCanvasModel canvas(host.config());
    canvas.addDrawnBox(A);
    canvas.addDrawnBox(B);
    canvas.removeDrawnBox(0);
    EXPECT_EQ(canvas.activeManualRects(), QList<Rect>{B});
    canvas.undo();
    EXPECT_EQ(canvas.activeManualRects(), (QList<Rect>{A, B}));
    // The second undo takes back the draw of B, leaving A with redo available; the next draw drops
    // that redo.
    canvas.undo();
    EXPECT_EQ(canvas.manualRects(), QList<Rect>{A});
    EXPECT_TRUE(canvas.canRedo());
    canvas.addDrawnBox(C);
    EXPECT_FALSE(canvas.canRedo());
    EXPECT_EQ(canvas.activeManualRects(), (QList<Rect>{A, C}));
}

TEST(PageCanvasHistory, UndoOfADrawnDuplicateTakesTheNewestBox)
{
    FakeHost host;
    PageCanvasModel canvas(host.config());
    canvas.addDrawnBox(A);
    canvas.addDrawnBox(B);
    canvas.removeDrawnBox(0);
    canvas.addDrawnBox(A);
    canvas.undo(); // the second A goes; the removed first A stays removed at index 0
    EXPECT_EQ(canvas.manualRects(), (QList<Rect>{A, B}));
    EXPECT_EQ(canvas.activeManualRects(), QList<Rect>{B});
}

TEST(PageCanvasHistory, ClearingLeavesNoDrawnBoxEntryThatActsOnLaterBoxes)
{
    FakeHost host;
    PageCanvasModel canvas(host.config());
    canvas.addAdHocRects({A}, {"a"}, {}, "names");
    canvas.removeAiBox(0);
    canvas.addDrawnBox(B);
    canvas.addDrawnBox(C);
    canvas.removeDrawnBox(1);
    canvas.undo(); // C restored; redo would remove index 1 again

    // clearAll empties the drawn boxes but keeps the earlier engine-box entry; the pending redo of
    // the drawn-box removal must no longer apply to the new boxes D and B.
    canvas.clearAll();
    EXPECT_TRUE(canvas.manualRects().isEmpty());
    canvas.redo(); // must not mark index 1 as removed
    canvas.addDrawnBox(D);
    canvas.addDrawnBox(B);
    EXPECT_EQ(canvas.activeManualRects(), (QList<Rect>{D, B}));

    // These two undos take back the draws of B and D.
    canvas.undo();
    canvas.undo();
    EXPECT_TRUE(canvas.manualRects().isEmpty());
    // The engine-box entry before the clear is still there and still acts on A.
    ASSERT_TRUE(canvas.canUndo());
    // This undo restores A through the host callback, which empties the removed list.
    canvas.undo();
    EXPECT_TRUE(host.removed.isEmpty());
    EXPECT_FALSE(canvas.canUndo());
}

TEST(PageCanvasClearing, DisableAndClearLeaveHistoryAndCallbacksAlone)
{
    FakeHost host;
    PageCanvasModel canvas(host.config());
    // Adding engine boxes turns keep-alive on once; disable and clear must not emit again.
    QSignalSpy keepAlive(&canvas, &PageCanvasModel::keepAliveChanged);
    canvas.addAdHocRects({A}, {"a"}, {}, "names");
    EXPECT_TRUE(canvas.wantsKeepAlive());
    canvas.addDrawnBox(B);
    // Taken after the draw so that only disable and clear are measured.
    const int changes = host.changes;
    canvas.disableAllAiRects();
    canvas.clearAll();
    EXPECT_TRUE(canvas.activeAiRects().isEmpty());
    EXPECT_TRUE(canvas.activeManualRects().isEmpty());
    EXPECT_EQ(host.changes, changes);
    EXPECT_EQ(keepAlive.count(), 1);
}

} // namespace
