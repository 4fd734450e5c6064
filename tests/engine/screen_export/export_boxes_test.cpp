// What the export of a page burns (exportBoxes) against what its canvas shows
// black, through the chat's own commands.

#include "app/engine/copilot_bridge.h"
#include "support/page_fixture.h"

#include "support/await.h"

#include <gtest/gtest.h>

using namespace mirvanto;
using mirvanto::test::OpenDocument;
using mirvanto::test::PageBuilder;

namespace {

// Builds a command without going through the chat parser. These tests leave the type empty for a
// plain text target such as "Smith", and set it for a category, passing the same word as target
// and type, as in "SSN", "SSN".
RedactionIntent command(RedactionAction action, const QString& target, std::optional<QString> type = std::nullopt)
{
    RedactionIntent i;
    i.action = action;
    i.target = target;
    i.type = std::move(type);
    return i;
}

// Waits for the intent to finish, so each step is complete before the next one starts. The
// progress callback ignores its three arguments. The result carries the chat message that some
// tests check.
IntentResult run(OpenDocument& doc, const RedactionIntent& intent)
{
    return test::await(doc.bridge.executeIntent(intent, [](int, int, const QString&) {}));
}

// The workspace's "Clear page" chip.
void clearPage(OpenDocument& doc, int page)
{
    // The canvas is cleared first, then the bridge's export records for the page, so both sides
    // end up empty as they do after the chip. Drawn boxes are dropped and engine boxes are
    // switched off.
    doc.canvases[page]->clearAll();
    doc.canvases[page]->disableAllAiRects();
    doc.bridge.clearExportRectsForPage(page);
}

// What the canvas paints black: the active engine boxes followed by the active drawn boxes. A rect
// present in both lists appears twice, which the containment checks below tolerate.
QList<Rect> shownBlack(const PageCanvasModel& canvas) { return canvas.activeAiRects() + canvas.activeManualRects(); }

// Formats each rect as "(left,top,right,bottom)", separated by spaces, for failure messages. For
// example, a rect with left 10, top 20, right 50 and bottom 30 prints as "(10,20,50,30)".
QString describe(const QList<Rect>& rects)
{
    QStringList parts;
    for (const Rect& r : rects)
        parts << QStringLiteral("(%1,%2,%3,%4)").arg(r.left).arg(r.top).arg(r.right).arg(r.bottom);
    return parts.join(u' ');
}

// The steps of one case: a command, a style switch or the "Clear page" chip.
struct Step {
    // Only redact, reveal and redactType read the text. fullLine and precision just flip the flag
    // that the bridge's style source returns, so the style can change partway through a case.
    enum Kind { redact, reveal, redactType, revealAll, clear, fullLine, precision } kind;
    QString text;
};

struct LeakCase {
    // Used as the suffix of the generated test name and by PrintTo.
    const char* name;
    // Each entry becomes one line on the single page.
    QStringList lines;
    QList<Step> steps;
    QString leaked; // the text of the box the canvas shows black
};

// gtest calls this to print a parameter, so a failing case is shown by its name and not as raw
// bytes.
void PrintTo(const LeakCase& c, std::ostream* os) { *os << c.name; }

class ScreenEqualsExport : public ::testing::TestWithParam<LeakCase> {};

// Each case once left a box black on the canvas that the export did not burn.
TEST_P(ScreenEqualsExport, EveryBoxShownBlackIsBurnt)
{
    // Every case runs on a fresh one-page document with page 0 on screen before the first step.
    const LeakCase& c = GetParam();
    OpenDocument doc(1);
    PageBuilder page;
    for (const QString& l : c.lines)
        page.line(l);
    doc.setPages({page});
    bool fullLine = false;
    // The lambda captures fullLine by reference, so the bridge reads the flag's current value each
    // time it asks for the style.
    doc.bridge.setFullLineStyleSource([&fullLine] { return fullLine; });
    PageCanvasModel& canvas = doc.show(0);
    for (const Step& s : c.steps) {
        switch (s.kind) {
        case Step::redact:
            run(doc, command(RedactionAction::redact, s.text));
            break;
        case Step::reveal:
            run(doc, command(RedactionAction::reveal, s.text));
            break;
        case Step::redactType:
            // The text is passed as both target and type. For example, "SSN" redacts the SSN
            // category rather than the literal word.
            run(doc, command(RedactionAction::redact, s.text, s.text));
            break;
        case Step::revealAll:
            // Built the same way as a parsed "Reveal all PII": the target "all PII" with type
            // PII_ALL.
            run(doc, command(RedactionAction::reveal, QStringLiteral("all PII"), QStringLiteral("PII_ALL")));
            break;
        case Step::clear:
            clearPage(doc, 0);
            break;
        case Step::fullLine:
            fullLine = true;
            break;
        case Step::precision:
            fullLine = false;
            break;
        }
    }
    const QList<Rect> burnt = doc.bridge.exportBoxes(0).rects;
    bool leakShown = false;
    // Searches the engine boxes still active for one whose label equals c.leaked. Without it, the
    // checks below could pass because the case no longer produces the box it is about.
    for (qsizetype i = 0; i < canvas.aiRects().size(); ++i) {
        if (canvas.aiLabels().at(i) == c.leaked && canvas.activeAiRects().contains(canvas.aiRects().at(i)))
            leakShown = true;
    }
    EXPECT_TRUE(leakShown) << "the case no longer shows the box it is about";
    // Checks only one direction: every rect shown black must be burnt. Extra burnt rects are not a
    // failure here.
    for (const Rect& r : shownBlack(canvas))
        EXPECT_TRUE(burnt.contains(r)) << "shown black but not burnt: " << describe({r}).toStdString();
    // The export records alone (what a page whose canvas goes away keeps)
    // hold it too.
    for (const Rect& r : canvas.activeAiRects())
        EXPECT_TRUE(doc.bridge.getExportRects(0).rects.contains(r)) << describe({r}).toStdString();
}

// In both ClearedFullLine cases the leaked label is the whole line, matching a box made while the
// full-line style was on before the clear.
INSTANTIATE_TEST_SUITE_P(
    Toggles, ScreenEqualsExport,
    ::testing::Values(LeakCase{"RevealAllThenRedactAName",
                               {QStringLiteral("Patient Doe"), QStringLiteral("Contact jane.doe@example.com")},
                               {{Step::redactType, QStringLiteral("Email")},
                                {Step::revealAll, {}},
                                {Step::redact, QStringLiteral("Doe")}},
                               QStringLiteral("jane.doe@example.com")},
                      LeakCase{"ClearedFullLineThenPrecisionName",
                               {QStringLiteral("Patient John Smith SSN 123-45-6789")},
                               {{Step::fullLine, {}},
                                {Step::redactType, QStringLiteral("SSN")},
                                {Step::clear, {}},
                                {Step::precision, {}},
                                {Step::redact, QStringLiteral("Smith")}},
                               QStringLiteral("Patient John Smith SSN 123-45-6789")},
                      LeakCase{"ClearedFullLineThenPrecisionSsn",
                               {QStringLiteral("SSN 123-45-6789 phone 555-123-4567 mail a@b.com")},
                               {{Step::fullLine, {}},
                                {Step::redactType, QStringLiteral("SSN")},
                                {Step::clear, {}},
                                {Step::precision, {}},
                                {Step::redactType, QStringLiteral("SSN")}},
                               QStringLiteral("SSN 123-45-6789 phone 555-123-4567 mail a@b.com")},
                      LeakCase{"RevealThenRedactAgain",
                               {QStringLiteral("Member Jane Roe"), QStringLiteral("SSN 987-65-4321")},
                               {{Step::redactType, QStringLiteral("SSN")},
                                {Step::revealAll, {}},
                                {Step::redactType, QStringLiteral("SSN")}},
                               QStringLiteral("987-65-4321")}),
    [](const ::testing::TestParamInfo<LeakCase>& info) { return std::string(info.param.name); });

// Redacts two categories, then reveals one. The Email box must leave both the computed export
// boxes and the stored records, and the record count drops to 1.
TEST(ExportBoxes, ARevealLeavesTheValueReadableInTheExport)
{
    OpenDocument doc(1);
    PageBuilder page;
    page.line(QStringLiteral("Contact jane.doe@example.com")).line(QStringLiteral("SSN 123-45-6789"));
    doc.setPages({page});
    doc.show(0);
    run(doc, command(RedactionAction::redact, QStringLiteral("Email"), QStringLiteral("Email")));
    run(doc, command(RedactionAction::redact, QStringLiteral("SSN"), QStringLiteral("SSN")));
    const Rect email = page.word(QStringLiteral("jane.doe@example.com")).boundingBox;
    const Rect ssn = page.word(QStringLiteral("123-45-6789")).boundingBox;
    // The order follows the commands: the email box first, then the SSN box.
    ASSERT_EQ(doc.bridge.exportBoxes(0).rects, (QList<Rect>{email, ssn}));

    const IntentResult r = run(doc, command(RedactionAction::reveal, QStringLiteral("Email"), QStringLiteral("Email")));
    EXPECT_TRUE(r.message.startsWith(QStringLiteral("Revealed 1 item (Email):"))) << r.message.toStdString();
    EXPECT_EQ(doc.bridge.exportBoxes(0).rects, QList<Rect>{ssn});
    EXPECT_EQ(doc.bridge.getExportRects(0).rects, QList<Rect>{ssn});
    EXPECT_EQ(doc.bridge.exportRectCount(0), 1);
}

TEST(ExportBoxes, RevealAllNeverBringsBackABoxTheUserRemoved)
{
    OpenDocument doc(1);
    PageBuilder page;
    page.line(QStringLiteral("Contact jane.doe@example.com")).line(QStringLiteral("Ref Smith"));
    doc.setPages({page});
    PageCanvasModel& canvas = doc.show(0);
    run(doc, command(RedactionAction::redact, QStringLiteral("Email"), QStringLiteral("Email")));
    run(doc, command(RedactionAction::redact, QStringLiteral("Smith")));
    ASSERT_EQ(canvas.aiRects().size(), 2);
    // Smith is the second engine box because the name was redacted after the Email category.
    const Rect smith = canvas.aiRects().at(1);
    // The user's removal is recorded in the bridge as well, which isRectRemoved confirms below.
    canvas.removeAiBox(1);

    const IntentResult r =
        run(doc, command(RedactionAction::reveal, QStringLiteral("all PII"), QStringLiteral("PII_ALL")));
    EXPECT_FALSE(r.message.contains(QStringLiteral("re-applied"))) << r.message.toStdString();
    EXPECT_TRUE(doc.bridge.isRectRemoved(0, smith));
    EXPECT_FALSE(canvas.activeAiRects().contains(smith));
    EXPECT_FALSE(doc.bridge.exportBoxes(0).rects.contains(smith));
    // The redact form still re-applies what the user removed, as it says.
    const IntentResult again =
        run(doc, command(RedactionAction::redact, QStringLiteral("all PII"), QStringLiteral("PII_ALL")));
    // Only the redact form of PII_ALL brings back the removed box, and its message counts it.
    EXPECT_TRUE(again.message.contains(QStringLiteral("re-applied 1 previously removed box.")))
        << again.message.toStdString();
}

TEST(ExportBoxes, UnitesRecordsPendingEngineAndKeptDrawnBoxesWithTheirAngles)
{
    OpenDocument doc(2);
    PageBuilder first;
    // The second argument, 0.25, is the line's angle; the SSN engine box carries it into
    // page0.angles.
    first.line(QStringLiteral("SSN 123-45-6789"), 0.25).line(QStringLiteral("Phone 555-123-4567"));
    PageBuilder second;
    second.line(QStringLiteral("SSN 987-65-4321"));
    doc.setPages({first, second});
    PageCanvasModel& canvas = doc.show(0);
    run(doc, command(RedactionAction::redact, QStringLiteral("SSN"), QStringLiteral("SSN")));
    const Rect ssn = first.word(QStringLiteral("123-45-6789")).boundingBox;
    const Rect drawn = Rect::fromLTRB(300, 300, 340, 320);
    const Rect removedDrawn = Rect::fromLTRB(400, 300, 440, 320);
    canvas.addDrawnBox(drawn);
    canvas.addDrawnBox(ssn); // drawn over an engine box: burnt once, at the engine box's angle
    canvas.addDrawnBox(removedDrawn);
    // Index 2 is removedDrawn, the third box drawn, so it must not be burnt.
    canvas.removeDrawnBox(2);

    const PageExportRects page0 = doc.bridge.exportBoxes(0);
    // Engine boxes come first, then drawn ones. The drawn copy of ssn is merged into the engine
    // box, and the removed drawn box is left out.
    EXPECT_EQ(page0.rects, (QList<Rect>{ssn, drawn}));
    EXPECT_EQ(page0.angles, (QList<double>{0.25, 0.0}));
    // Only the stored records are counted, here the one SSN engine box; drawn boxes are not.
    EXPECT_EQ(doc.bridge.exportRectCount(0), 1);

    // Page 2 is not built yet: its box waits, and is burnt all the same.
    const Rect other = second.word(QStringLiteral("987-65-4321")).boundingBox;
    // Page 2 was never shown, so its SSN box exists only as a pending engine box, yet it is still
    // burnt.
    EXPECT_EQ(doc.bridge.exportBoxes(1).rects, QList<Rect>{other});
    EXPECT_EQ(doc.bridge.exportRectCount(1), 1);

    // A removal leaves the record (counted) but not the burn.
    canvas.removeAiBox(0);
    EXPECT_EQ(doc.bridge.exportRectCount(0), 1);
    // With the engine box removed, ssn is burnt only as a drawn box. It now follows drawn, with
    // angle 0.0 instead of 0.25.
    EXPECT_EQ(doc.bridge.exportBoxes(0).rects, (QList<Rect>{drawn, ssn}));
    EXPECT_EQ(doc.bridge.exportBoxes(0).angles, (QList<double>{0.0, 0.0}));
    // Page index 5 is past the two pages and yields an empty result rather than failing.
    EXPECT_TRUE(doc.bridge.exportBoxes(5).rects.isEmpty());
}

// Redacting a single category does not set the flag, even on a page with nothing to find. The flag
// is set by redacting PII_ALL and cleared by resetForNewDocument.
TEST(ExportBoxes, AllCategoriesRunOnlyOnceRedactAllStarted)
{
    OpenDocument doc(1);
    PageBuilder page;
    page.line(QStringLiteral("Nothing personal here"));
    doc.setPages({page});
    run(doc, command(RedactionAction::redact, QStringLiteral("SSN"), QStringLiteral("SSN")));
    EXPECT_FALSE(doc.bridge.allCategoriesRun());
    run(doc, command(RedactionAction::redact, QStringLiteral("all PII"), QStringLiteral("PII_ALL")));
    EXPECT_TRUE(doc.bridge.allCategoriesRun());
    doc.bridge.resetForNewDocument();
    EXPECT_FALSE(doc.bridge.allCategoriesRun());
}

} // namespace
