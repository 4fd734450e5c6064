/*
 * Tests how CopilotBridge turns a regular expression match in a page's OCR text into word boxes
 * and labels. Each case builds a page with PageBuilder, sometimes strips word character ranges or
 * the words themselves, and runs matchRegexToWords through the fixture's map helper. That helper
 * installs the full-line style source, the words and the lines before matching. The cases cover
 * overlap by character range, a text search when ranges are missing, the line box when no words
 * exist, stitching across a line break, single words, three-word windows, and the context filter.
 */
#include "support/copilot_bridge_test_access.h"
#include "support/page_fixture.h"

#include <gtest/gtest.h>

using namespace mirvanto;
using namespace mirvanto::test;
using Access = CopilotBridgeTestAccess;

namespace {

// Dereferenced without a check, so the bridge must hold a pattern for the SSN entity.
const QRegularExpression& ssn() { return *Access::entityPattern(u"SSN"); }

// Parallel lists: label i describes box i, which map() checks by comparing sizes.
struct Mapped {
    QList<Rect> boxes;
    QStringList labels;
};

class WordMapping : public ::testing::Test {
protected:
    // fullLine is captured by value, so each call fixes its own style; an empty filter lets every
    // match through.
    Mapped map(const PageBuilder& page, const QRegularExpression& pattern, const Access::ContextFilter& filter = {},
               bool fullLine = false)
    {
        bridge.setFullLineStyleSource([fullLine] { return fullLine; });
        bridge.setPageOcrElements({page.words});
        bridge.setPageOcrLines({page.lines});
        Mapped out;
        Access::matchRegexToWords(bridge, pattern, 0, out.boxes, out.labels, filter);
        EXPECT_EQ(out.boxes.size(), out.labels.size());
        return out;
    }

    // One bridge per test, reused by every map() call in it, so tags and stitch records from one
    // call stay visible to the next.
    CopilotBridge bridge;
};

TEST_F(WordMapping, PrecisionTakesTheWordsThatOverlapTheMatch)
{
    PageBuilder page;
    page.line(QStringLiteral("SSN 123-45-6789"));
    const Mapped m = map(page, ssn());
    EXPECT_EQ(m.boxes, QList<Rect>{page.word("123-45-6789").boundingBox});
    EXPECT_EQ(m.labels, QStringList{"123-45-6789"});
}

TEST_F(WordMapping, CharacterRangesAreUserPerceivedCharacters)
{
    // "é" written as e + combining acute: one character, two UTF-16 units.
    // The word ranges count characters, so the second word starts at 6 while
    // the match starts at UTF-16 offset 7.
    PageBuilder page;
    page.line(QStringLiteral("Jose\u0301 123-45-6789 x"));
    // These ranges count the combined é as one character, so each lies one below its UTF-16 offset
    // (the SSN starts at UTF-16 offset 6 but character 5); the SSN word must still be the one
    // taken.
    page.words[1].charStart = 5;
    page.words[1].charEnd = 16;
    page.words[2].charStart = 17;
    page.words[2].charEnd = 18;
    const Mapped m = map(page, ssn());
    EXPECT_EQ(m.labels, QStringList{"123-45-6789"});
}

TEST_F(WordMapping, WithoutRangesTheTextFallbackFindsTheWords)
{
    PageBuilder page;
    page.line(QStringLiteral("ID 123 45 6789 end"));
    // With both range ends cleared, overlap cannot be used; the match "123 45 6789" is found in
    // the line text and mapped back to its three words.
    for (OcrElement& w : page.words) {
        w.charStart.reset();
        w.charEnd.reset();
    }
    const Mapped m = map(page, ssn());
    EXPECT_EQ(m.labels, (QStringList{"123", "45", "6789"}));
}

TEST_F(WordMapping, LastResortIsTheLineBoxLabelledWithTheMatch)
{
    PageBuilder page;
    page.line(QStringLiteral("SSN 123-45-6789"));
    page.words.clear(); // recognition gave the line but no words
    const Mapped m = map(page, ssn());
    EXPECT_EQ(m.boxes, QList<Rect>{page.lines[0].boundingBox});
    EXPECT_EQ(m.labels, QStringList{"123-45-6789"});
}

TEST_F(WordMapping, FullLineStyleTakesTheLineOnceForTwoMatches)
{
    PageBuilder page;
    page.line(QStringLiteral("123-45-6789 and 987-65-4321"));
    const Mapped m = map(page, ssn(), {}, true);
    // Two matches on one line still add the line box only once, and its label is the whole line
    // text.
    EXPECT_EQ(m.boxes.count(page.lines[0].boundingBox), 1);
    EXPECT_EQ(m.labels.first(), page.lines[0].text);
}

TEST_F(WordMapping, StitchJoinsAValueSplitAcrossALineBreak)
{
    PageBuilder page;
    // The SSN is split as "123-45-" and "6789"; the joined text matches, both parts are boxed, and
    // the bridge records the join.
    page.line(QStringLiteral("SSN 123-45-")).line(QStringLiteral("6789 on file"));
    const Mapped m = map(page, ssn());
    EXPECT_EQ(m.labels, (QStringList{"123-45-", "6789"}));
    EXPECT_TRUE(Access::isStitched(bridge, 0, 1));

    // Line 1 was joined to line 0, so it starts no stitch of its own, in this
    // or any later call.
    PageBuilder three;
    three.line(QStringLiteral("SSN 123-45-")).line(QStringLiteral("6789 ref 123-")).line(QStringLiteral("45-6789"));
    // A fresh bridge, so no stitch recorded for the first page can affect this one.
    CopilotBridge fresh;
    fresh.setPageOcrElements({three.words});
    fresh.setPageOcrLines({three.lines});
    Mapped out;
    Access::matchRegexToWords(fresh, ssn(), 0, out.boxes, out.labels);
    // "123-" of line 1 lies inside the joined match and is boxed with it, but
    // line 1 does not join line 2: "45-6789" stays unboxed.
    EXPECT_EQ(out.labels, (QStringList{"123-45-", "6789", "123-"}));
    EXPECT_FALSE(Access::isStitched(fresh, 0, 2));
}

TEST_F(WordMapping, StitchCutsTheTailAfterAnEarlierValue)
{
    PageBuilder page;
    page.line(QStringLiteral("Tel 555-123-4567 123-45-")).line(QStringLiteral("6789"));
    const Mapped m = map(page, ssn());
    EXPECT_EQ(m.labels, (QStringList{"123-45-", "6789"}));
}

TEST_F(WordMapping, StitchRefusesADigitsOnlyJoin)
{
    PageBuilder page;
    // "12345" plus "6789" would join into digits with no separator; that join is refused, so
    // nothing is boxed and no stitch is recorded.
    page.line(QStringLiteral("Ref 12345")).line(QStringLiteral("6789 total"));
    const Mapped m = map(page, ssn());
    EXPECT_TRUE(m.boxes.isEmpty());
    EXPECT_FALSE(Access::isStitched(bridge, 0, 1));
}

TEST_F(WordMapping, SingleWordCarryingAWholeMatch)
{
    PageBuilder page;
    page.line(QStringLiteral("SSN:123-45-6789"));
    page.words[0].charStart.reset(); // no range: step 1 cannot take it by overlap
    page.words[0].charEnd.reset();
    page.lines[0].text = QStringLiteral("SSN: 123 45 6789"); // the line text reads differently
    page.lines[0].boundingBox = Rect::fromLTWH(0, 0, 400, 18);
    // Only the word text has the SSN form, so the label has to be the whole word rather than part
    // of the differing line text.
    const Mapped m = map(page, ssn());
    EXPECT_TRUE(m.labels.contains(QStringLiteral("SSN:123-45-6789")));
}

TEST_F(WordMapping, ThreeWordWindowJoinsAValueSplitIntoWords)
{
    PageBuilder page;
    page.line(QStringLiteral("no 123- 45- 6789 here"));
    // The line text itself carries no SSN form.
    page.lines[0].text = QStringLiteral("no 123 - 45 - 6789 here");
    // Without ranges, and with line text that does not match, only a window of the three
    // consecutive words "123-", "45-", "6789" forms the value.
    for (OcrElement& w : page.words) {
        w.charStart.reset();
        w.charEnd.reset();
    }
    const Mapped m = map(page, ssn());
    EXPECT_EQ(m.labels, (QStringList{"123-", "45-", "6789"}));
}

TEST_F(WordMapping, WindowWithAnAlreadyTaggedWordIsNotTried)
{
    PageBuilder page;
    page.line(QStringLiteral("no 123- 45- 6789 here"));
    page.lines[0].text = QStringLiteral("no 123 - 45 - 6789 here");
    bridge.setPageOcrElements({page.words});
    // Tags the word "45-" on page 0 under the "names" batch; any window containing it is skipped,
    // so the split SSN is never boxed.
    Access::deliverBatch(bridge, 0, {page.word("45-").boundingBox}, {"45-"}, "names");
    const Mapped m = map(page, ssn());
    EXPECT_TRUE(m.boxes.isEmpty());
}

TEST_F(WordMapping, FilterSeesTheNeighbouringLinesOnly)
{
    PageBuilder near;
    near.line(QStringLiteral("Case No. 123-45-6789"));
    // The SSN filter rejects a match with "Case No." on the same line or the line directly above,
    // but keeps it when the cue is two lines away.
    const auto filter = Access::contextFilterFor(bridge, QStringLiteral("SSN"));
    EXPECT_TRUE(map(near, ssn(), filter).boxes.isEmpty());

    PageBuilder neighbour;
    neighbour.line(QStringLiteral("Case No.")).line(QStringLiteral("123-45-6789"));
    EXPECT_TRUE(map(neighbour, ssn(), filter).boxes.isEmpty());

    PageBuilder twoAway;
    twoAway.line(QStringLiteral("Case No.")).line(QStringLiteral("Patient")).line(QStringLiteral("123-45-6789"));
    EXPECT_EQ(map(twoAway, ssn(), filter).labels, QStringList{"123-45-6789"});
}

} // namespace
