// Values the engine missed and ordinary words it boxed, on the lines where
// they were seen, through the chat's own commands on a page on screen.

#include "app/services/copilot_bridge/copilot_bridge.h"
#include "app/services/redaction_intent_parser.h"
#include "services/copilot_bridge/page_fixture.h"

#include "support/await.h"

#include <gtest/gtest.h>

using namespace mirvanto;
using mirvanto::testing::OpenDocument;
using mirvanto::testing::PageBuilder;

namespace {

// Each row gives the page lines, one chat command, the words that must end up covered and the
// words that must stay readable.
struct Boxing {
    const char* name;
    QStringList lines;
    const char* command; // a chat line, parsed by the rule parser
    QStringList boxed;   // words (as recognised) that must be covered
    QStringList readable; // words that must stay readable
};

// This lets gtest print only the case name for a failing row, instead of dumping the struct's
// bytes.
void PrintTo(const Boxing& c, std::ostream* os)
{
    *os << c.name;
}

// The recognised texts of the words the canvas shows black.
QStringList blackWords(const PageBuilder& page, const PageCanvasModel& canvas)
{
    QStringList out;
    const QList<Rect> black = canvas.activeAiRects();
    for (const OcrElement& w : page.words) {
        for (const Rect& b : black) {
            // A word counts as black if any active AI box overlaps its box. The break lists each
            // word occurrence at most once. Because contains later checks only for one occurrence,
            // "1111" in CardInTwoHalves passes if any of its three boxes is covered.
            if (b.overlaps(w.boundingBox)) {
                out << w.text;
                break;
            }
        }
    }
    return out;
}

class BoxingTable : public ::testing::TestWithParam<Boxing> {};

TEST_P(BoxingTable, CoversTheValueAndNothingElse)
{
    const Boxing& c = GetParam();
    // The canvas is shown before the command runs, so the boxes land on a mounted canvas rather
    // than waiting as pending boxes.
    OpenDocument doc(1);
    PageBuilder page;
    for (const QString& l : c.lines)
        page.line(l);
    doc.setPages({page});
    PageCanvasModel& canvas = doc.show(0);
    // The rule parser must accept every command in the tables. Otherwise the row stops here.
    const std::optional<RedactionIntent> intent = parseRedactionIntent(QString::fromUtf8(c.command));
    ASSERT_TRUE(intent.has_value()) << c.command;
    test::await(doc.bridge.executeIntent(*intent, {}));
    const QStringList black = blackWords(page, canvas);
    for (const QString& w : c.boxed)
        EXPECT_TRUE(black.contains(w)) << w.toStdString() << " stays readable; black: " << black.join(u' ').toStdString();
    for (const QString& w : c.readable)
        EXPECT_FALSE(black.contains(w)) << w.toStdString() << " is boxed; black: " << black.join(u' ').toStdString();
    // The bridge's exported boxes for page 0 must match the canvas's active boxes one for one in
    // count.
    EXPECT_EQ(doc.bridge.exportBoxes(0).rects.size(), canvas.activeAiRects().size());
}

// In these rows the value begins at the end of one line and finishes at the start of the next,
// next to words that must stay readable.
INSTANTIATE_TEST_SUITE_P(
    SplitAcrossLines, BoxingTable,
    ::testing::Values(
        Boxing{"SsnBeforeLabelledHead", {"SSN: 123-45-", "6789 Home Phone"}, "Redact all SSNs", {"123-45-", "6789"},
               {"SSN:", "Home", "Phone"}},
        Boxing{"SsnBeforeDateOfBirth", {"SSN: 123-45-", "6789 DOB 03/15/1980"}, "Redact all SSNs", {"123-45-", "6789"},
               {"DOB", "03/15/1980"}},
        Boxing{"SsnAfterName", {"Patient John Smith SSN 123-45-", "6789"}, "Redact all SSNs", {"123-45-", "6789"},
               {"Patient", "John", "Smith", "SSN"}},
        Boxing{"SsnAfterPhone", {"Tel 555-123-4567 SSN 123-45-", "6789"}, "Redact all SSNs", {"123-45-", "6789"},
               {"Tel", "555-123-4567", "SSN"}},
        Boxing{"CardInTwoHalves", {"Card 4111 1111", "1111 1111"}, "Redact all card numbers", {"4111", "1111"}, {"Card"}},
        Boxing{"PhoneWithAreaCode", {"Phone (555) 123-", "4567"}, "Redact all phone numbers", {"(555)", "123-", "4567"},
               {"Phone"}},
        Boxing{"SsnBeforeAPhone", {"SSN 123-45-", "6789 Phone 555-987-6543"}, "Redact all SSNs", {"123-45-", "6789"},
               {"Phone", "555-987-6543"}}),
    [](const ::testing::TestParamInfo<Boxing>& info) { return std::string(info.param.name); });

// In these rows the value follows its label. A row with an empty boxed list, such as MrnTooShort
// or RecentDateIsNoBirthDate, expects nothing on the page to be covered.
INSTANTIATE_TEST_SUITE_P(
    ValuesAfterTheirLabels, BoxingTable,
    ::testing::Values(
        Boxing{"MrnAfterColon", {"MRN: 1234567", "Visit 2"}, "Redact all MRNs", {"1234567"}, {"Visit"}},
        Boxing{"MrnAfterHash", {"MRN #1234567"}, "Redact all MRNs", {"#1234567"}, {}},
        Boxing{"MrnTooShort", {"MRN: 1234"}, "Redact all MRNs", {}, {"1234"}},
        Boxing{"DobWithoutLeadingZeros", {"DOB: 2/14/1962"}, "Redact all DOBs", {"2/14/1962"}, {"DOB:"}},
        Boxing{"BornOn", {"The patient was born on 5/8/1959 in Ohio"}, "Redact all DOBs", {"5/8/1959"},
               {"born", "Ohio"}},
        Boxing{"RecentDateIsNoBirthDate", {"Seen on 5/8/2024"}, "Redact all DOBs", {}, {"5/8/2024"}},
        Boxing{"SsnWithEnDashes", {"SSN 123\u201345\u20136789"}, "Redact all SSNs", {"123\u201345\u20136789"}, {"SSN"}},
        Boxing{"MemberIdIsNoSsn", {"Member ID XYZ123456789"}, "Redact all SSNs", {}, {"XYZ123456789"}}),
    [](const ::testing::TestParamInfo<Boxing>& info) { return std::string(info.param.name); });

// These rows check that words around an email, address or account number stay readable while the
// value itself is boxed.
INSTANTIATE_TEST_SUITE_P(
    OrdinaryWords, BoxingTable,
    ::testing::Values(
        Boxing{"SentenceAfterAnEmail", {"Write to a@b.com. Is that right?"}, "Redact all emails", {"a@b.com."},
               {"Is", "that"}},
        Boxing{"EmailWithSpacedDots", {"Mail jane.doe @ example . com today"}, "Redact all emails",
               {"jane.doe", "@", "example", ".", "com"}, {"Mail", "today"}},
        Boxing{"BillingAddressLabel", {"Billing address: Care of Mary Roe", "Springfield, IL 62704"},
               "Redact all addresses", {"Care", "Mary", "Roe"}, {"Billing", "address:"}},
        Boxing{"AccountNoteNumber", {"Account service notes, set 08", "Account Number: 44120087"},
               "Redact all account numbers", {"44120087"}, {"08", "set"}}),
    [](const ::testing::TestParamInfo<Boxing>& info) { return std::string(info.param.name); });

// A member id is tallied as what it is, not as an SSN or a passport number.
TEST(RedactAllTally, MemberIdCountsAsInsuranceId)
{
    OpenDocument doc(1);
    PageBuilder page;
    page.line(QStringLiteral("Member ID XYZ123456789")).line(QStringLiteral("SSN 123-45-6789"));
    doc.setPages({page});
    doc.show(0);
    // The command's result message tallies matches per category. With one member id and one SSN,
    // each category shows a count of 1, and Passport must not appear.
    const IntentResult r = test::await(doc.bridge.executeIntent(*parseRedactionIntent(QStringLiteral("Redact all PII")), {}));
    EXPECT_TRUE(r.message.contains(QStringLiteral("• Insurance ID: 1"))) << r.message.toStdString();
    EXPECT_TRUE(r.message.contains(QStringLiteral("• SSN: 1"))) << r.message.toStdString();
    EXPECT_FALSE(r.message.contains(QStringLiteral("Passport"))) << r.message.toStdString();
}

} // namespace
