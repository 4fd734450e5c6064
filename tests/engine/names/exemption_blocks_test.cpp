// Where a "not subject to redaction" paragraph or roster ends: the names of
// the narrative below it are redacted, the exempt staff stay readable.

#include "app/assistant/redaction_intent_parser.h"
#include "app/engine/copilot_bridge.h"
#include "support/page_fixture.h"

#include "support/await.h"

#include <gtest/gtest.h>

using namespace mirvanto;
using mirvanto::test::OpenDocument;
using mirvanto::test::PageBuilder;

namespace {

// One page per case: lines from top to bottom, the words that must end up black, and the words
// that must stay readable.
struct Block {
    const char* name;
    QStringList lines;
    int gapBefore; // index of a line that starts a paragraph one line lower, or -1
    QStringList boxed;
    QStringList readable;
};

// gtest calls PrintTo for the parameter; printing only the case name keeps failure output short.
void PrintTo(const Block& c, std::ostream* os) { *os << c.name; }

// Moves line `from` and every later line (and their words) down by one line.
void openGap(PageBuilder& page, int from)
{
    // Shifting by one line height leaves an empty band above line `from`, which the cases use as a
    // paragraph break.
    constexpr double kOneLine = 20.0;
    for (qsizetype i = from; i < page.lines.size(); ++i) {
        page.lines[i].boundingBox.top += kOneLine;
        page.lines[i].boundingBox.bottom += kOneLine;
    }
    for (OcrElement& w : page.words) {
        // Words with no line index are left where they are.
        if (w.lineIndex && *w.lineIndex >= from) {
            w.boundingBox.top += kOneLine;
            w.boundingBox.bottom += kOneLine;
        }
    }
}

class ExemptionBlocks : public ::testing::TestWithParam<Block> {};

TEST_P(ExemptionBlocks, EndWhereTheBlockEnds)
{
    const Block& c = GetParam();
    PageBuilder page;
    for (const QString& l : c.lines)
        page.line(l);
    // A gapBefore of -1 keeps the layout as built.
    if (c.gapBefore >= 0)
        openGap(page, c.gapBefore);
    OpenDocument doc(1);
    doc.setPages({page});
    PageCanvasModel& canvas = doc.show(0);
    // The command goes through the real parser, and its result is dereferenced, so the text must
    // parse; await blocks until the intent finishes.
    test::await(doc.bridge.executeIntent(*parseRedactionIntent(QStringLiteral("Redact all names")), {}));
    QStringList black;
    // A word counts as black when any active AI rect on the shown page overlaps its box; the break
    // adds each word occurrence at most once.
    for (const OcrElement& w : page.words) {
        for (const Rect& b : canvas.activeAiRects()) {
            if (b.overlaps(w.boundingBox)) {
                black << w.text;
                break;
            }
        }
    }
    // Only the listed words are checked; words in neither list may go either way.
    for (const QString& w : c.boxed)
        EXPECT_TRUE(black.contains(w)) << w.toStdString()
                                       << " stays readable; black: " << black.join(u' ').toStdString();
    for (const QString& w : c.readable)
        EXPECT_FALSE(black.contains(w)) << w.toStdString() << " is boxed; black: " << black.join(u' ').toStdString();
}

// Expected words keep their OCR punctuation, as "Davis." shows. The exempt block ends at a
// sentence end, a paragraph gap, an empty line, a new heading, or a narrative line after a list.
INSTANTIATE_TEST_SUITE_P(
    NotSubjectToRedaction, ExemptionBlocks,
    ::testing::Values(Block{"OneSentence",
                            {"The following personnel are not subject to redaction: Sgt. Mark Davis.",
                             "On March 3 the victim Anna Bell reported that", "John Carter took her car keys."},
                            -1,
                            {"Anna", "Bell", "John", "Carter"},
                            {"Mark", "Davis."}},
                      Block{"ParagraphGap",
                            {"Not subject to redaction: Sergeant Mark Davis and Paul Kim of the day shift",
                             "Victim Anna Bell was seen by", "John Carter at the station"},
                            1,
                            {"Anna", "Bell", "John", "Carter"},
                            {"Mark", "Davis", "Paul", "Kim"}},
                      Block{"BlankLine",
                            {"Not subject to redaction: Sergeant Mark Davis and Paul Kim of the day shift", "",
                             "Victim Anna Bell was seen by", "John Carter at the station"},
                            -1,
                            {"Anna", "Bell", "John", "Carter"},
                            {"Mark", "Davis", "Paul", "Kim"}},
                      Block{"HeadingThenWitnesses",
                            {"NOT SUBJECT TO REDACTION", "Mark Davis", "Paul Kim", "WITNESSES", "Anna Bell",
                             "John Carter"},
                            -1,
                            {"Anna", "Bell", "John", "Carter"},
                            {"Mark", "Davis", "Paul", "Kim"}},
                      Block{"ListThenNarrative",
                            {"The following officers are not subject to redaction:", "Mark Davis", "Paul Kim",
                             "Victim Anna Bell called John Carter"},
                            -1,
                            {"Anna", "Bell", "John", "Carter"},
                            {"Mark", "Davis", "Paul", "Kim"}}),
    [](const ::testing::TestParamInfo<Block>& info) { return std::string(info.param.name); });

} // namespace
