// A roster that declares its number of entries: completeness warnings only
// for what falls short, and counts of values, not of word boxes.

#include "app/assistant/redaction_intent_parser.h"
#include "app/engine/copilot_bridge.h"
#include "support/page_fixture.h"

#include "support/await.h"

#include <gtest/gtest.h>

using namespace mirvanto;
using mirvanto::test::OpenDocument;
using mirvanto::test::PageBuilder;

namespace {

// Twelve names, one per row, matching the 12 entries the roster's first line declares.
const char* const kPeople[] = {"James Roe",  "Mary Lane",  "John Hart", "Linda Cole", "Robert Ward", "Susan Bell",
                               "David Reed", "Karen Ford", "Paul West", "Nancy Hale", "Mark Moss",   "Lisa Gray"};

// Twelve rows of name, SSN, phone and e-mail under a declared count.
PageBuilder roster(int withoutSsn = -1)
{
    PageBuilder page;
    page.line(QStringLiteral("Staff roster: 12 entries total"));
    page.line(QStringLiteral("Name SSN Phone Email"));
    for (int i = 0; i < 12; ++i) {
        // The row whose index equals withoutSsn gets "pending" instead of an SSN; the default -1
        // matches no row. For i = 3 the row reads SSN 123-45-6703 and phone 555-123-4503.
        const QString ssn = i == withoutSsn ? QStringLiteral("pending") : QStringLiteral("123-45-%1").arg(6700 + i);
        page.line(QStringLiteral("%1 %2 555-123-%3 staff%4@example.com")
                      .arg(QString::fromLatin1(kPeople[i]), ssn)
                      .arg(4500 + i)
                      .arg(i));
    }
    // A closing line after the rows, so the roster does not end on a data row.
    page.line(QStringLiteral("Emergency contacts are kept separately"));
    return page;
}

// Dereferences the parse result unchecked, so every command passed here must parse.
IntentResult run(OpenDocument& doc, const char* line)
{
    return test::await(doc.bridge.executeIntent(*parseRedactionIntent(QString::fromLatin1(line)), {}));
}

TEST(RosterCompleteness, TwelveOfEverythingGivesNoWarning)
{
    OpenDocument doc(1);
    doc.setPages({roster()});
    doc.show(0);
    const IntentResult r = run(doc, "Redact all PII");
    // No warning sign in the reply, and none among the bridge's warnings either.
    EXPECT_FALSE(r.message.contains(QStringLiteral("⚠️"))) << r.message.toStdString();
    EXPECT_TRUE(doc.bridge.completenessWarnings().isEmpty())
        << doc.bridge.completenessWarnings().join(u'\n').toStdString();
}

TEST(RosterCompleteness, AMissingValueOfANamedCategoryStillWarns)
{
    OpenDocument doc(1);
    // The last row: a row missing in the middle would leave a gap that
    // column inference fills.
    doc.setPages({roster(11)});
    doc.show(0);
    const IntentResult r = run(doc, "Redact all PII");
    // 12 declared against 11 SSNs found gives one warning, with a shortfall of 1. The other
    // categories reach 12 and add none.
    EXPECT_EQ(
        doc.bridge.completenessWarnings(),
        QStringList{QStringLiteral("⚠️ Page 1 states 12 entries but only 11 SSN values were detected. 1 value "
                                   "may have been missed — review this page manually.")});
    // The same warning text is also part of the reply.
    EXPECT_TRUE(r.message.contains(doc.bridge.completenessWarnings().value(0))) << r.message.toStdString();
}

// A case for the phone command: warns says whether the mention line makes the page subject to the
// completeness check.
struct KeywordCase {
    const char* name;
    const char* mention; // a line added to a page that declares 5 entries and holds one SSN
    bool warns;
};

void PrintTo(const KeywordCase& c, std::ostream* os) { *os << c.name; }

class KeywordsAsWholeWords : public ::testing::TestWithParam<KeywordCase> {};

TEST_P(KeywordsAsWholeWords, DecideWhetherThePageIsChecked)
{
    const KeywordCase& c = GetParam();
    OpenDocument doc(1);
    PageBuilder page;
    page.line(QStringLiteral("Total records: 5"))
        .line(QString::fromUtf8(c.mention))
        .line(QStringLiteral("555-123-4567"));
    doc.setPages({page});
    doc.show(0);
    // Only one phone on a page declaring 5 records, so the page warns exactly when its mention
    // counts as naming phones.
    run(doc, "Redact all phone numbers");
    EXPECT_EQ(!doc.bridge.completenessWarnings().isEmpty(), c.warns)
        << doc.bridge.completenessWarnings().join(u'\n').toStdString();
}

// Keywords match only as whole words. The abbreviation "Tel" and the plural "Phones" count; text
// inside a longer word, or no mention at all, does not.
INSTANTIATE_TEST_SUITE_P(Phone, KeywordsAsWholeWords,
                         ::testing::Values(KeywordCase{"InsideAnotherWord", "Billed separately", false},
                                           KeywordCase{"Abbreviation", "Tel: see below", true},
                                           KeywordCase{"Plural", "Phones of the staff", true},
                                           KeywordCase{"NotNamed", "Staff list", false}),
                         [](const ::testing::TestParamInfo<KeywordCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace

namespace {

// Four values spread over several words each: a two-word phone, a four-word card, an SSN in three
// words and one in a single word.
PageBuilder valuesOfSeveralWords()
{
    PageBuilder page;
    page.line(QStringLiteral("Phone (555) 123-4567"))
        .line(QStringLiteral("Card 4111 1111 1111 1111"))
        .line(QStringLiteral("SSN 123 45 6789"))
        .line(QStringLiteral("Spouse SSN 987-65-4321"));
    return page;
}

TEST(ValueCounts, AValueCountsOnceHoweverManyWordsCarryIt)
{
    OpenDocument doc(1);
    doc.setPages({valuesOfSeveralWords()});
    doc.show(0);
    const IntentResult r = run(doc, "Redact all PII");
    // 4 items in 3 categories: SSN 2, Phone 1 and Card 1, counted by value rather than by word
    // box.
    EXPECT_TRUE(r.message.startsWith(QStringLiteral("Redacted 4 items across 3 categories:")))
        << r.message.toStdString();
    for (const char* line : {"• SSN: 2", "• Phone: 1", "• Card: 1"})
        EXPECT_TRUE(r.message.contains(QString::fromUtf8(line))) << line << "\n" << r.message.toStdString();
}

TEST(ValueCounts, ACommandCountsValues)
{
    OpenDocument doc(1);
    doc.setPages({valuesOfSeveralWords()});
    doc.show(0);
    // One card and one phone, though they span four and two words.
    EXPECT_TRUE(run(doc, "Redact all card numbers").message.startsWith(QStringLiteral("Redacted 1 item (Card):")));
    EXPECT_TRUE(run(doc, "Redact all phone numbers").message.startsWith(QStringLiteral("Redacted 1 item (Phone):")));
    // One SSN read as three words, one as one.
    EXPECT_TRUE(run(doc, "Redact all SSNs").message.startsWith(QStringLiteral("Redacted 2 items (SSN):")));
}

TEST(ValueCounts, ARepeatedCommandOnAPageOnScreenSaysItIsAlreadyRedacted)
{
    // Two pages with only the first on screen. The second page adds one SSN to the first page's
    // two.
    OpenDocument doc(2);
    PageBuilder second;
    second.line(QStringLiteral("SSN 555-12-3456"));
    doc.setPages({valuesOfSeveralWords(), second});
    doc.show(0);
    run(doc, "Redact all SSNs");
    const IntentResult again = run(doc, "Redact all SSNs");
    // 3 instances = 2 on page 1 + 1 on page 2, all covered by the first run, so the second run
    // covers nothing new.
    EXPECT_EQ(again.message,
              QStringLiteral("Already redacted: 3 instances of SSN found, all covered by black bars "
                             "already. Nothing new to cover."));
    // The reply does not mention scrolling.
    EXPECT_FALSE(again.message.contains(QStringLiteral("Scroll"))) << again.message.toStdString();
}

} // namespace
