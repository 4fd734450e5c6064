/*
 * Tests how a redaction command becomes boxes on pages. It starts with the word-cleaning and
 * date-of-birth helpers, then runs free-text and pattern commands through a fixture that loads
 * built pages into an OpenDocument. The fixture calls createAdHocRects once per pattern, or once
 * with no pattern, and reads back page 0's pending labels. Today's date and the full-line style
 * are injected, so results are repeatable and the style can be flipped between runs. A randomized
 * test at the end checks after every command, page show, hide, removal and style flip that each
 * shown or pending box is also exported.
 */
#include "support/copilot_bridge_test_access.h"
#include "support/page_fixture.h"

#include <gtest/gtest.h>

#include <random>

using namespace mirvanto;
using namespace mirvanto::test;
using Access = CopilotBridgeTestAccess;

namespace {

// Only action and target are set, so the type stays empty and patternSetFor returns no patterns;
// run then takes the single no-pattern call.
RedactionIntent freeText(const QString& target) { return RedactionIntent{RedactionAction::redact, target}; }

// Uses the code as both target and type, so typed("SSN") has target "SSN" and type "SSN", which
// patternSetFor maps to the SSN pattern.
RedactionIntent typed(const char* type)
{
    return RedactionIntent{RedactionAction::redact, QString::fromLatin1(type), QString::fromLatin1(type)};
}

// Cleaning lowercases and strips surrounding punctuation and a trailing possessive, straight or
// curly. It folds accents and ligatures (Æ to ae, ß to ss, þ to th) and keeps inner apostrophes
// and hyphens. It drops every digit, so "D1234567" becomes "d".
TEST(WordCleaning, NormalisesRecognisedWords)
{
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"SMITH,", u"smith"},
        {u"(Smith)", u"smith"},
        {u"Smith's", u"smith"},
        {u"Smith\u2019s", u"smith"},
        {u"\u201CJos\u00E9\u201D", u"jose"},
        {u"O'Brien", u"o'brien"},
        {u"Mary-Ann", u"mary-ann"},
        {u"123-45-6789", u"--"}, // hyphens are kept, digits go
        {u"D1234567", u"d"},
        {u"\u00C6sir\u00DF\u00FE", u"aesirssth"},
        {u"Zo\u00EB!", u"zoe"},
        {u"\u0416\u0443\u043A", u"\u0436\u0443\u043A"}, // letters of any script stay
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(Access::cleanOcrWord(QString::fromUtf16(in)), QString::fromUtf16(out))
            << QString::fromUtf16(in).toStdString();
    // stripAccents keeps case, unlike cleanOcrWord: Þ gives Th, ð gives d, Ç gives C and å gives
    // a, while U+0100 passes through unchanged.
    EXPECT_EQ(Access::stripAccents(QString::fromUtf16(u"\u00DE\u00F0\u00C7\u00E5 \u0100")),
              QString::fromUtf16(u"ThdCa \u0100"));
}

// The cut-off is today minus ten years, and a date counts as plausible only when it lies strictly
// before that cut-off. With today at 15 March 2026 the cut-off is 15 March 2016.
TEST(DobPlausibility, TenYearsBeforeTodayIsTheCutOff)
{
    const QDate today(2026, 3, 15);
    struct Case {
        const char* text;
        bool plausible;
    };
    // Slash, ISO and month-name forms are all read, the month name in any case; text without a
    // date is never plausible.
    const Case cases[] = {
        {"03/14/2016", true}, // one day before the cut-off
        {"03/15/2016", false}, // on the cut-off: not strictly before
        {"03/15/2020", false},         {"03/15/1980", true},      {"2016-03-14", true},    {"2016-03-15", false},
        {"born March 14, 2016", true}, {"MARCH 15, 2016", false}, {"no date here", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Access::isDobPlausible(QString::fromLatin1(c.text), today), c.plausible) << c.text;
    }
    // 31 February rolls into March: 2 March 2016 lies before 15 March 2016,
    // but after a cut-off of 1 March 2016.
    EXPECT_TRUE(Access::isDobPlausible(QStringLiteral("02/31/2016"), today));
    EXPECT_FALSE(Access::isDobPlausible(QStringLiteral("02/31/2016"), QDate(2026, 3, 1)));
    // A leap day's cut-off ten years back rolls like the calendar.
    EXPECT_TRUE(Access::isDobPlausible(QStringLiteral("02/29/2016"), QDate(2026, 3, 1)));
}

// A two-page document whose today is fixed at 15 March 2026, so the DOB filter always gives the
// same result. The style lambda reads the fullLine member on every call, so a test only has to
// flip the member.
class BoxMaking : public ::testing::Test {
protected:
    BoxMaking()
        : doc(2)
    {
        doc.bridge.setTodaySource([] { return QDate(2026, 3, 15); });
        doc.bridge.setFullLineStyleSource([this] { return fullLine; });
    }

    // Runs one command with every page off screen and returns page 0's boxes
    // as their labels.
    QStringList run(const QList<PageBuilder>& pages, const RedactionIntent& intent, int* delivered = nullptr)
    {
        // Replaces the page data of every page before the command runs.
        doc.setPages(pages);
        // A fresh term set for each run, shared by all of the command's pattern calls, so terms
        // from one pattern are visible to the next.
        OrderedStringSet terms;
        QList<QRegularExpression> patterns = Access::patternSetFor(intent.type);
        int n = 0;
        // Free text and unknown types have no patterns and take one call with a null pattern.
        // Companion sets make one call per pattern, and the delivered counts are added up.
        if (patterns.isEmpty()) {
            n = Access::createAdHocRects(doc.bridge, intent, nullptr, terms);
        } else {
            for (const QRegularExpression& p : patterns)
                n += Access::createAdHocRects(doc.bridge, intent, &p, terms);
        }
        if (delivered)
            *delivered = n;
        // No page is shown, so every box waits as pending. Consuming empties page 0's list, and
        // other pages' boxes are left untouched.
        return doc.bridge.consumePendingRects(0).labels;
    }

    OpenDocument doc;
    bool fullLine = false;
};

// Both words of the first line match. The second line does not, because "Jo" and "Smithers" are
// not the target's words.
TEST_F(BoxMaking, FreeTextTwoWordsInBothStyles)
{
    PageBuilder page;
    page.line(QStringLiteral("Patient John Smith")).line(QStringLiteral("Doctor Jo Smithers"));
    EXPECT_EQ(run({page}, freeText(QStringLiteral("John Smith"))), (QStringList{"John", "Smith"}));

    // In full-line style each line that holds a match is boxed whole, so one label replaces the
    // two word labels.
    fullLine = true;
    // Forgets the first run's results before the second style runs on the same page.
    doc.bridge.resetForNewDocument();
    EXPECT_EQ(run({page}, freeText(QStringLiteral("John Smith"))), QStringList{"Patient John Smith"});
}

// Each row is one page with its own lines. Expected lists hold the boxed labels in reading order,
// and an empty list means nothing is boxed.
TEST_F(BoxMaking, FreeTextPassesAndTheirLimits)
{
    struct Case {
        const char* name;
        QString target;
        QStringList lines;
        QStringList expected;
    };
    const Case cases[] = {
        {"quotes, brackets and possessives clean away",
         "Smith",
         {"SMITH, (Smith) Smith's Smithson"},
         {"SMITH,", "(Smith)", "Smith's"}},
        {"fuzzy pass when no exact match", "Jonathan", {"Dr Jonathans office"}, {"Jonathans"}},
        {"no fuzzy pass for a short single word", "Jo", {"Joe Jones"}, {}},
        {"neither contains the other", "Jonathan", {"Jonathon-Smith was here"}, {}},
        {"a word that only contains the target is a fuzzy match",
         "Smithfield",
         {"at xsmithfieldx farm"},
         {"xsmithfieldx"}},
        {"a split name is found by no pass", "Smith", {"Dr Smi-th"}, {}},
        {"stop words only: every word", "the document", {"Two words", "..."}, {"Two", "words"}},
        {"punctuation only: nothing", "!!!", {"Two words"}, {}},
        {"accents fold on both sides", "Jos\u00E9", {"JOSE Jos\u00E9 jose's"}, {"JOSE", "Jos\u00E9", "jose's"}},
    };
    for (const Case& c : cases) {
        PageBuilder page;
        for (const QString& l : c.lines)
            page.line(l);
        // The fixture's document is shared by all rows, so results are reset before each one.
        doc.bridge.resetForNewDocument();
        EXPECT_EQ(run({page}, freeText(c.target)), c.expected) << c.name;
    }
}

// Word cleaning drops digits, so a target with digits must be matched with
// them: otherwise "123-45-6789" would clean to nothing and box every word.
TEST_F(BoxMaking, FreeTextWithDigitsMatchesTheValueItself)
{
    // Word cleaning would remove these values entirely, so the target is matched as written. The
    // case of letters is ignored ("D1234567" boxes "d1234567" but not "D1234568"), and one number
    // is not found inside a longer one (123456789 skips 1234567890).
    PageBuilder page;
    page.line(QStringLiteral("SSN 123-45-6789 and 987-65-4321"))
        .line(QStringLiteral("ID 123456789 or 1234567890"))
        .line(QStringLiteral("licence d1234567 D1234568"));
    struct Case {
        const char* target;
        QStringList expected;
    };
    const Case cases[] = {
        {"123-45-6789", {"123-45-6789"}},
        {"123456789", {"123456789"}},
        {"D1234567", {"d1234567"}},
        {"SSN 123-45-6789", {"SSN", "123-45-6789"}},
        {"555-00-0000", {}},
    };
    for (const Case& c : cases) {
        doc.bridge.resetForNewDocument();
        EXPECT_EQ(run({page}, freeText(QString::fromLatin1(c.target))), c.expected) << c.target;
    }
    // Full-line style with the bare nine-digit target.
    fullLine = true;
    doc.bridge.resetForNewDocument();
    // The line box, and the word itself from the single-word step, which
    // takes word boxes in both styles.
    EXPECT_EQ(run({page}, freeText(QStringLiteral("123456789"))),
              (QStringList{"ID 123456789 or 1234567890", "123456789"}));
}

// The line text reads "Smithfield" but the word box reads "5mithfie1d". No word matches, so the
// line pass boxes the whole line even in word style.
TEST_F(BoxMaking, LinePassWhenNoWordReadsLikeTheTarget)
{
    PageBuilder page;
    page.line(QStringLiteral("Patient Smithfield"));
    // words[1] is the line's second word, the one that holds the name.
    page.words[1].text = QStringLiteral("5mithfie1d"); // the words were read differently from the line
    EXPECT_EQ(run({page}, freeText(QStringLiteral("Smithfield"))), QStringList{"Patient Smithfield"});
}

// One SSN command reaches both pages. On page 2 only the third line's number is boxed, not the
// value after "Case No.". delivered counts one box per page, 2 in all.
TEST_F(BoxMaking, PatternCommandsMakeBoxesOnEveryPage)
{
    PageBuilder first;
    first.line(QStringLiteral("SSN 123-45-6789"));
    PageBuilder second;
    second.line(QStringLiteral("Case No. 123-45-6789"))
        .line(QStringLiteral("n/a"))
        .line(QStringLiteral("SSN 987-65-4321"));
    int delivered = 0;
    RedactionIntent onPageOne = typed("SSN");
    onPageOne.page = 1; // the page number limits only the toggles
    EXPECT_EQ(run({first, second}, onPageOne, &delivered), QStringList{"123-45-6789"});
    EXPECT_EQ(doc.bridge.consumePendingRects(1).labels, QStringList{"987-65-4321"});
    EXPECT_EQ(delivered, 2);
    // The box is tagged with the command's tally category, "ssn" for the SSN type.
    EXPECT_EQ(Access::categoryOf(doc.bridge, 0, first.word("123-45-6789").boundingBox), QStringLiteral("ssn"));
}

// 1980 is before the 2016 cut-off and is kept. 03/15/2020 is not strictly before it and is
// refused. 04/01/1990 is refused because it follows an "Issue date" line.
TEST_F(BoxMaking, DobFilterRefusesRecentAndIssueDates)
{
    PageBuilder page;
    page.line(QStringLiteral("DOB 03/15/1980"))
        .line(QStringLiteral("spacer"))
        .line(QStringLiteral("spacer"))
        .line(QStringLiteral("Child DOB 03/15/2020"))
        .line(QStringLiteral("spacer"))
        .line(QStringLiteral("spacer"))
        .line(QStringLiteral("Issue date"))
        .line(QStringLiteral("04/01/1990"));
    EXPECT_EQ(run({page}, typed("DOB")), QStringList{"03/15/1980"});
}

// The Address pattern finds "12 Elm Street" and its CityStateZip companion finds the second line.
// Each matched word is boxed, and "Mail to" is not.
TEST_F(BoxMaking, AddressCommandUsesItsCompanion)
{
    PageBuilder page;
    page.line(QStringLiteral("Mail to 12 Elm Street")).line(QStringLiteral("Springfield, IL 62704"));
    EXPECT_EQ(run({page}, typed("Address")), (QStringList{"12", "Elm", "Street", "Springfield,", "IL", "62704"}));
}

// Page 0 is shown and page 1 is not, so one command sends a box to the canvas and one to the
// pending list, 2 in all. The term is recorded once, because both pages hold the same value.
TEST_F(BoxMaking, BoxesReachACanvasOnScreen)
{
    PageBuilder page;
    page.line(QStringLiteral("SSN 123-45-6789"));
    doc.setPages({page, page});
    PageCanvasModel& canvas = doc.show(0);
    OrderedStringSet terms;
    const RedactionIntent intent = typed("SSN");
    EXPECT_EQ(Access::createAdHocRects(doc.bridge, intent, Access::entityPattern(u"SSN"), terms), 2);
    EXPECT_EQ(canvas.aiLabels(), QStringList{"123-45-6789"});
    EXPECT_EQ(terms.values(), QStringList{"123-45-6789"});
    // Found again: nothing new on the canvas nor among the pending boxes.
    EXPECT_EQ(Access::createAdHocRects(doc.bridge, intent, Access::entityPattern(u"SSN"), terms), 0);
    // Page 1 still has a single pending box, so the second delivery did not append a duplicate.
    EXPECT_EQ(doc.bridge.consumePendingRects(1).rects.size(), 1);
}

// What the screen shows covered is what the export covers: after any
// sequence of commands, page builds, scrolling and removals, every box that
// is active on a canvas or pending for a page is among that page's export
// boxes, unless the user removed it.
TEST(CoverageInvariant, ShownOrPendingBoxesAreAlwaysExported)
{
    // Four pages that mix every entity type, including a number split across two lines on page 3.
    QList<PageBuilder> pages(4);
    pages[0].line("Patient John Smith SSN 123-45-6789").line("Phone (555) 123-4567 DOB 03/15/1980");
    pages[1].line("JOHN SMITH card 4111 1111 1111 1111").line("Email john.smith@example.com");
    pages[2].line("Ref 123-45-").line("6789 passport C12345678").line("MRN 1234567 ABC123456789");
    pages[3].line("12 Elm Street").line("Springfield, IL 62704").line("EIN 12-3456789 Smith's file");

    const QList<RedactionIntent> commands = {
        typed("SSN"),         typed("Phone"),          typed("Email"),
        typed("DOB"),         typed("Address"),        typed("EIN"),
        typed("Card"),        typed("Passport"),       typed("MRN"),
        typed("InsuranceID"), typed("Name"),           freeText("John Smith"),
        freeText("Smith"),    freeText("123-45-6789"), freeText("the document"),
    };

    // A fixed seed makes every round's sequence of steps the same on each run, so a failure can be
    // reproduced.
    std::mt19937 random(20261215);
    // 40 rounds of 25 steps, each on a fresh four-page document with its own style flag and fixed
    // today.
    for (int round = 0; round < 40; ++round) {
        OpenDocument doc(4);
        bool fullLine = false;
        doc.bridge.setFullLineStyleSource([&fullLine] { return fullLine; });
        doc.bridge.setTodaySource([] { return QDate(2026, 3, 15); });
        doc.setPages(pages);

        // For each page, the shown set is the canvas's active boxes plus the pending boxes not
        // removed. Each of these must appear among the page's export boxes.
        const auto check = [&](const std::string& step) {
            for (int p = 0; p < 4; ++p) {
                const QList<Rect> exported = doc.bridge.getExportRects(p).rects;
                QList<Rect> shown;
                if (doc.canvases[p])
                    shown = doc.canvases[p]->activeAiRects();
                for (const Rect& r : Access::pendingOf(doc.bridge, p)) {
                    if (!doc.bridge.isRectRemoved(p, r))
                        shown.append(r);
                }
                for (const Rect& r : shown)
                    ASSERT_TRUE(exported.contains(r)) << "round " << round << " after " << step << ": page " << p
                                                      << " box " << Access::rectKey(p, r).toStdString();
            }
        };

        for (int step = 0; step < 25; ++step) {
            const int page = int(random() % 4);
            // Seven-way choice: three of seven are commands, and one each goes to showing, hiding,
            // removal and style flip.
            switch (random() % 7) {
            case 0:
            case 1:
            case 2: {
                // Commands run the same way as the fixture's run: once with no pattern, or once
                // per pattern of the set.
                const RedactionIntent& c = commands[random() % commands.size()];
                OrderedStringSet terms;
                const QList<QRegularExpression> patterns = Access::patternSetFor(c.type);
                if (patterns.isEmpty())
                    Access::createAdHocRects(doc.bridge, c, nullptr, terms);
                for (const QRegularExpression& p : patterns)
                    Access::createAdHocRects(doc.bridge, c, &p, terms);
                check("command " + toString(c).toStdString());
                break;
            }
            case 3:
                doc.show(page);
                check("showing a page");
                break;
            case 4:
                doc.hide(page);
                check("hiding a page");
                break;
            case 5:
                // Only a shown canvas with at least one AI box can take a removal. A random box is
                // removed or restored, and one time in three that is undone.
                if (doc.canvases[page] && !doc.canvases[page]->aiRects().isEmpty()) {
                    PageCanvasModel& canvas = *doc.canvases[page];
                    const int i = int(random() % canvas.aiRects().size());
                    random() % 2 ? canvas.removeAiBox(i) : canvas.restoreAiBox(i);
                    if (random() % 3 == 0)
                        canvas.undo();
                    check("a removal");
                }
                break;
            case 6:
                // No check follows, because the flag is read only when a later command runs.
                fullLine = !fullLine;
                break;
            }
        }
    }
}

} // namespace
