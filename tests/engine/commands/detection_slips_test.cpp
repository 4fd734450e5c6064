// Values the engine missed and ordinary words it boxed, on the lines where
// they were seen, through the chat's own commands on a page on screen.

#include "app/assistant/redaction_intent_parser.h"
#include "app/engine/copilot_bridge.h"
#include "support/page_fixture.h"

#include "support/await.h"

#include <gtest/gtest.h>

using namespace mirvanto;
using mirvanto::test::OpenDocument;
using mirvanto::test::PageBuilder;

namespace {

// One row of the boxing table. The lines become a one-page document, and the command is parsed by
// parseRedactionIntent and run. Each word in boxed must then be covered by an active AI box, and
// each word in readable must not be.
struct Boxing {
    // Printed on failure by PrintTo and used as the gtest name suffix, so it may contain only
    // letters, digits and underscores.
    const char* name;
    QStringList lines;
    const char* command; // a chat line, parsed by the rule parser
    QStringList boxed; // words (as recognised) that must be covered
    QStringList readable; // words that must stay readable
};

// Lets gtest print a failing case by its name rather than as the raw bytes of the struct.
void PrintTo(const Boxing& c, std::ostream* os) { *os << c.name; }

// The recognised texts of the words the canvas shows black.
QStringList blackWords(const PageBuilder& page, const PageCanvasModel& canvas)
{
    QStringList out;
    // Only active boxes count; a box that has been turned off leaves its words readable.
    const QList<Rect> black = canvas.activeAiRects();
    // Walks the words in page order and adds each at most once, stopping at its first overlapping
    // box. A text repeated on the page is added once per covered occurrence, and the table checks
    // compare by text. So a boxed entry passes if any occurrence is black, and a readable entry
    // fails if any is. For example, "1111" occurs three times in CardInTwoHalves, and one covered
    // occurrence is enough.
    for (const OcrElement& w : page.words) {
        for (const Rect& b : black) {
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
    // Builds one page with one PageBuilder line per table line. It shows the page so it has a
    // mounted canvas, then runs the parsed command with an empty progress callback.
    const Boxing& c = GetParam();
    OpenDocument doc(1);
    PageBuilder page;
    for (const QString& l : c.lines)
        page.line(l);
    doc.setPages({page});
    PageCanvasModel& canvas = doc.show(0);
    const std::optional<RedactionIntent> intent = parseRedactionIntent(QString::fromUtf8(c.command));
    // If the rule parser rejects the chat line there is no intent to run, so the case stops here.
    ASSERT_TRUE(intent.has_value()) << c.command;
    test::await(doc.bridge.executeIntent(*intent, {}));
    // Read only after await returns, so every box the command drew is already on the canvas.
    const QStringList black = blackWords(page, canvas);
    for (const QString& w : c.boxed)
        EXPECT_TRUE(black.contains(w)) << w.toStdString()
                                       << " stays readable; black: " << black.join(u' ').toStdString();
    for (const QString& w : c.readable)
        EXPECT_FALSE(black.contains(w)) << w.toStdString() << " is boxed; black: " << black.join(u' ').toStdString();
    // The export for page 0 must hold as many rects as the canvas shows active.
    EXPECT_EQ(doc.bridge.exportBoxes(0).rects.size(), canvas.activeAiRects().size());
}

// Values cut by a line break: the first half ends one OCR line and the rest opens the next. Both
// halves must be black. The label before the value and whatever follows the second half on its
// line must stay readable, whether that is a phone label, a date of birth or another number. A
// card in two halves and a phone with its area code in parentheses follow the same rule.
INSTANTIATE_TEST_SUITE_P(SplitAcrossLines, BoxingTable,
                         ::testing::Values(Boxing{"SsnBeforeLabelledHead",
                                                  {"SSN: 123-45-", "6789 Home Phone"},
                                                  "Redact all SSNs",
                                                  {"123-45-", "6789"},
                                                  {"SSN:", "Home", "Phone"}},
                                           Boxing{"SsnBeforeDateOfBirth",
                                                  {"SSN: 123-45-", "6789 DOB 03/15/1980"},
                                                  "Redact all SSNs",
                                                  {"123-45-", "6789"},
                                                  {"DOB", "03/15/1980"}},
                                           Boxing{"SsnAfterName",
                                                  {"Patient John Smith SSN 123-45-", "6789"},
                                                  "Redact all SSNs",
                                                  {"123-45-", "6789"},
                                                  {"Patient", "John", "Smith", "SSN"}},
                                           Boxing{"SsnAfterPhone",
                                                  {"Tel 555-123-4567 SSN 123-45-", "6789"},
                                                  "Redact all SSNs",
                                                  {"123-45-", "6789"},
                                                  {"Tel", "555-123-4567", "SSN"}},
                                           Boxing{"CardInTwoHalves",
                                                  {"Card 4111 1111", "1111 1111"},
                                                  "Redact all card numbers",
                                                  {"4111", "1111"},
                                                  {"Card"}},
                                           Boxing{"PhoneWithAreaCode",
                                                  {"Phone (555) 123-", "4567"},
                                                  "Redact all phone numbers",
                                                  {"(555)", "123-", "4567"},
                                                  {"Phone"}},
                                           Boxing{"SsnBeforeAPhone",
                                                  {"SSN 123-45-", "6789 Phone 555-987-6543"},
                                                  "Redact all SSNs",
                                                  {"123-45-", "6789"},
                                                  {"Phone", "555-987-6543"}}),
                         [](const ::testing::TestParamInfo<Boxing>& info) { return std::string(info.param.name); });

// Values known by the label before them. An MRN after a colon or a hash is boxed, but four digits
// are too few. A date without leading zeros counts as a birth date after "DOB:" or "born on",
// while a date in 2024 does not. An SSN written with en dashes is boxed as one word, and the nine
// digits inside a member id that starts with letters are not taken for an SSN.
INSTANTIATE_TEST_SUITE_P(
    ValuesAfterTheirLabels, BoxingTable,
    ::testing::Values(
        Boxing{"MrnAfterColon", {"MRN: 1234567", "Visit 2"}, "Redact all MRNs", {"1234567"}, {"Visit"}},
        Boxing{"MrnAfterHash", {"MRN #1234567"}, "Redact all MRNs", {"#1234567"}, {}},
        Boxing{"MrnTooShort", {"MRN: 1234"}, "Redact all MRNs", {}, {"1234"}},
        Boxing{"DobWithoutLeadingZeros", {"DOB: 2/14/1962"}, "Redact all DOBs", {"2/14/1962"}, {"DOB:"}},
        Boxing{
            "BornOn", {"The patient was born on 5/8/1959 in Ohio"}, "Redact all DOBs", {"5/8/1959"}, {"born", "Ohio"}},
        Boxing{"RecentDateIsNoBirthDate", {"Seen on 5/8/2024"}, "Redact all DOBs", {}, {"5/8/2024"}},
        Boxing{"SsnWithEnDashes", {"SSN 123\u201345\u20136789"}, "Redact all SSNs", {"123\u201345\u20136789"}, {"SSN"}},
        Boxing{"MemberIdIsNoSsn", {"Member ID XYZ123456789"}, "Redact all SSNs", {}, {"XYZ123456789"}}),
    [](const ::testing::TestParamInfo<Boxing>& info) { return std::string(info.param.name); });

// Ordinary words beside a value must stay readable. These include the sentence after an email that
// ends in a full stop and the words around an email spread over five words. They also include the
// label of a billing address, and a two-digit number on a line about account notes when the real
// account number is on the next line.
INSTANTIATE_TEST_SUITE_P(OrdinaryWords, BoxingTable,
                         ::testing::Values(Boxing{"SentenceAfterAnEmail",
                                                  {"Write to a@b.com. Is that right?"},
                                                  "Redact all emails",
                                                  {"a@b.com."},
                                                  {"Is", "that"}},
                                           Boxing{"EmailWithSpacedDots",
                                                  {"Mail jane.doe @ example . com today"},
                                                  "Redact all emails",
                                                  {"jane.doe", "@", "example", ".", "com"},
                                                  {"Mail", "today"}},
                                           Boxing{"BillingAddressLabel",
                                                  {"Billing address: Care of Mary Roe", "Springfield, IL 62704"},
                                                  "Redact all addresses",
                                                  {"Care", "Mary", "Roe"},
                                                  {"Billing", "address:"}},
                                           Boxing{"AccountNoteNumber",
                                                  {"Account service notes, set 08", "Account Number: 44120087"},
                                                  "Redact all account numbers",
                                                  {"44120087"},
                                                  {"08", "set"}}),
                         [](const ::testing::TestParamInfo<Boxing>& info) { return std::string(info.param.name); });

// Values whose neighbours could be read as part of them. Two card halves are not a phone number,
// and an account number right after its label is still boxed. An email split after its dot is
// boxed in both words, and the words after an email stay readable.
INSTANTIATE_TEST_SUITE_P(
    ValuesBesideTheirNeighbours, BoxingTable,
    ::testing::Values(
        // A year ending one line is no area code of the number below it.
        Boxing{"YearBeforeLocalNumber",
               {"Total 2024-", "555-1234"},
               "Redact all phone numbers",
               {},
               {"Total", "2024-", "555-1234"}},
        Boxing{"CardHalvesAreNoPhone",
               {"Card 4111 1111", "1111 1111"},
               "Redact all phone numbers",
               {},
               {"Card", "4111", "1111"}},
        Boxing{"AccountNumberRightAfterLabel", {"Account 42"}, "Redact all account numbers", {"42"}, {"Account"}},
        Boxing{"EmailWithSpaceAfterTheDot",
               {"Email: john@example. com"},
               "Redact all emails",
               {"john@example.", "com"},
               {"Email:"}},
        Boxing{"SentenceAfterEmailStaysReadable",
               {"Write to a@b.com. Is that right?"},
               "Redact all emails",
               {"a@b.com."},
               {"Is"}}),
    [](const ::testing::TestParamInfo<Boxing>& info) { return std::string(info.param.name); });

// Names written in form fields: the value after a name label, on its line or
// in its column on the line below.
INSTANTIATE_TEST_SUITE_P(
    NameFields, BoxingTable,
    ::testing::Values(
        Boxing{"TaxFormSameLine",
               {"Your first name and middle initial: Emily R.", "Last name: Castellano"},
               "Redact all names",
               {"Emily", "R.", "Castellano"},
               {"Your", "first", "name", "and", "middle", "initial:", "Last", "name:"}},
        Boxing{"LabelsAboveTheirValues",
               {"First name       Last name", "Emily            Castellano"},
               "Redact all names",
               {"Emily", "Castellano"},
               {"First", "Last", "name"}},
        Boxing{"ValueOnTheLineBelow",
               {"Surname:", "Castellano", "Notes: none"},
               "Redact all names",
               {"Castellano"},
               {"Surname:", "Notes:", "none"}},
        Boxing{"RoleLabels",
               {"Taxpayer: Castellano", "Spouse: Mark Okafor", "Guardian: Ruth Abernathy"},
               "Redact all names",
               {"Castellano", "Mark", "Okafor", "Ruth", "Abernathy"},
               {"Taxpayer:", "Spouse:", "Guardian:"}},
        Boxing{"RoleWordWithoutColonNeedsAName",
               {"Patient Jane Doe was seen today", "Patient Summary"},
               "Redact all names",
               {"Jane", "Doe"},
               {"Patient", "was", "Summary"}},
        Boxing{"EmergencyContactBeforeAPhone",
               {"Emergency contact: Sarah Whitaker, (555) 201-9921"},
               "Redact all names",
               {"Sarah", "Whitaker,"},
               {"Emergency", "contact:", "(555)", "201-9921"}},
        Boxing{
            "NameOfInsured", {"Name of insured: Castellano"}, "Redact all names", {"Castellano"}, {"Name", "insured:"}},
        Boxing{"CompanyNameIsNoPerson",
               {"Company name: Acme Widgets", "Name of employer: Acme Holdings"},
               "Redact all names",
               {},
               {"Acme", "Widgets", "Holdings"}},
        Boxing{"OfficerUnderANameLabelStays",
               {"Name: Sgt. Linda Park", "Officer: Sgt. Linda Park, badge 4471"},
               "Redact all names",
               {},
               {"Linda", "Park", "Park,"}}),
    [](const ::testing::TestParamInfo<Boxing>& info) { return std::string(info.param.name); });

// Insurance numbers of any shape, known by their labels.
INSTANTIATE_TEST_SUITE_P(InsuranceFields, BoxingTable,
                         ::testing::Values(Boxing{"MemberIdWithLetters",
                                                  {"Insurance member ID: RFC-88412-09"},
                                                  "Redact all insurance IDs",
                                                  {"RFC-88412-09"},
                                                  {"Insurance", "member", "ID:"}},
                                           Boxing{"MemberIdCommand",
                                                  {"Insurance member ID: RFC-88412-09"},
                                                  "redact member id",
                                                  {"RFC-88412-09"},
                                                  {"Insurance", "member", "ID:"}},
                                           Boxing{"CardBlockValuesBelowLabels",
                                                  {"Member ID         Group No", "RFC-88412-09      55012"},
                                                  "Redact all insurance IDs",
                                                  {"RFC-88412-09", "55012"},
                                                  {"Member", "ID", "Group", "No"}},
                                           Boxing{"SpacedPolicyNumber",
                                                  {"Policy number: AB 1234 5678 issued 2019"},
                                                  "Redact all insurance IDs",
                                                  {"AB", "1234", "5678"},
                                                  {"Policy", "number:", "issued"}},
                                           Boxing{"SubscriberId",
                                                  {"Subscriber ID: W98765432"},
                                                  "Redact all insurance IDs",
                                                  {"W98765432"},
                                                  {"Subscriber", "ID:"}},
                                           Boxing{"TooFewDigits",
                                                  {"Group number: 12", "Member ID: pending"},
                                                  "Redact all insurance IDs",
                                                  {},
                                                  {"12", "pending"}},
                                           Boxing{"PriorAuthorizationIsNoMemberId",
                                                  {"Prior authorization reference", "Policy number: PA-2231-77"},
                                                  "Redact all insurance IDs",
                                                  {},
                                                  {"PA-2231-77"}}),
                         [](const ::testing::TestParamInfo<Boxing>& info) { return std::string(info.param.name); });

// Recognition writes apostrophes curled as often as straight.
INSTANTIATE_TEST_SUITE_P(CurlyApostrophes, BoxingTable,
                         ::testing::Values(Boxing{"NamesWithCurlyApostrophes",
                                                  {"Witness Kevin O’Neil saw Sarah O‘Connor leave"},
                                                  "Redact all names",
                                                  {"Kevin", "O’Neil", "Sarah", "O‘Connor"},
                                                  {"Witness", "saw", "leave"}},
                                           Boxing{"StraightNameBoxesCurlyOne",
                                                  {"Signed by Sarah O'Connor", "O’Connor called back"},
                                                  "Redact all names",
                                                  {"Sarah", "O'Connor", "O’Connor"},
                                                  {"called", "back"}},
                                           Boxing{"CurlyLicenseLabel",
                                                  {"Driver’s License: D1234567"},
                                                  "Redact all driver's license numbers",
                                                  {"D1234567"},
                                                  {"License:"}},
                                           Boxing{"CommandWithCurlyApostrophe",
                                                  {"Kevin O'Neil called"},
                                                  "Redact Kevin O’Neil",
                                                  {"Kevin", "O'Neil"},
                                                  {"called"}}),
                         [](const ::testing::TestParamInfo<Boxing>& info) { return std::string(info.param.name); });

// Label words, form words and acronyms are never a name nor half of one.
INSTANTIATE_TEST_SUITE_P(
    LabelWordsAreNoNames, BoxingTable,
    ::testing::Values(Boxing{"FirstNameBeforeRoomAtLineStart",
                             {"Keys were handed to Jordan", "Room 4 was searched"},
                             "Redact all names",
                             {},
                             {"Room"}},
                      Boxing{"RoleBeforeAName",
                             {"Witness Mary Ellison stated she left", "Notes follow below"},
                             "Redact all names",
                             {"Mary", "Ellison"},
                             {"Witness", "Notes"}},
                      Boxing{"DocumentLabelAfterAName",
                             {"Caseworker: see file", "Report given to Maria", "Caseworker notes follow"},
                             "Redact all names",
                             {},
                             {"Caseworker:", "Caseworker", "Report"}},
                      Boxing{"LineEndingInAFullName",
                             {"Witness Paul Brennan", "Keys were handed over"},
                             "Redact all names",
                             {"Paul", "Brennan"},
                             {"Witness", "Keys"}},
                      Boxing{"AcronymBesideAName",
                             {"Account holder Maria Lopez", "My IBAN is GB26 MIDL 4005 1512 3456 78"},
                             "Redact all PII",
                             {"Maria", "Lopez"},
                             {"IBAN", "My", "is"}}),
    [](const ::testing::TestParamInfo<Boxing>& info) { return std::string(info.param.name); });

// A member id the engine sees but cannot box is reported before export.
TEST(InsuranceIdCompleteness, WarnsForAnIdNoBoxCovers)
{
    OpenDocument doc(1);
    PageBuilder page;
    // line() returns the builder, so calls chain one line after another.
    page.line(QStringLiteral("Insurance member ID: RFC-88412-09")).line(QStringLiteral("Plan: Gold"));
    // Recognition reported the line but lost the value's word.
    page.words.removeIf([](const OcrElement& w) { return w.text == QLatin1String("RFC-88412-09"); });
    doc.setPages({page});
    doc.show(0);
    const IntentResult r =
        test::await(doc.bridge.executeIntent(*parseRedactionIntent(QStringLiteral("Redact all insurance IDs")), {}));
    // The warning names the page counted from 1 and the label text before the colon.
    const QString expected =
        QStringLiteral("⚠️ Page 1 shows an insurance ID after \"Insurance member ID\" that is not "
                       "redacted — review this page manually.");
    EXPECT_TRUE(r.message.contains(expected)) << r.message.toStdString();
    // It is the bridge's only completeness warning after this command.
    EXPECT_EQ(doc.bridge.completenessWarnings(), QStringList{expected});
    // A later Redact all PII repeats the warning in its own reply, yet the list still holds a
    // single copy, so the second run does not add a duplicate.
    const IntentResult all =
        test::await(doc.bridge.executeIntent(*parseRedactionIntent(QStringLiteral("Redact all PII")), {}));
    EXPECT_TRUE(all.message.contains(expected)) << all.message.toStdString();
    EXPECT_EQ(doc.bridge.completenessWarnings(), QStringList{expected});
}

// The page is never shown, so no canvas is mounted; the boxed value is checked only through the
// export, one rect for page 0. The tally lists one insurance ID, and no warning is raised.
TEST(InsuranceIdCompleteness, NoWarningOnceTheIdIsBoxed)
{
    OpenDocument doc(1);
    PageBuilder page;
    page.line(QStringLiteral("Member ID: RFC-88412-09"));
    doc.setPages({page});
    const IntentResult r =
        test::await(doc.bridge.executeIntent(*parseRedactionIntent(QStringLiteral("Redact all PII")), {}));
    EXPECT_FALSE(r.message.contains(QStringLiteral("insurance ID after"))) << r.message.toStdString();
    EXPECT_TRUE(doc.bridge.completenessWarnings().isEmpty());
    EXPECT_TRUE(r.message.contains(QStringLiteral("• Insurance ID: 1"))) << r.message.toStdString();
    EXPECT_EQ(doc.bridge.exportBoxes(0).rects.size(), 1);
}

// A member id is tallied as what it is, not as an SSN or a passport number.
TEST(RedactAllTally, MemberIdCountsAsInsuranceId)
{
    // A member id with nine digits after its letters sits above a real SSN. The PII_ALL tally must
    // list one insurance ID and one SSN, and no passport category at all.
    OpenDocument doc(1);
    PageBuilder page;
    page.line(QStringLiteral("Member ID XYZ123456789")).line(QStringLiteral("SSN 123-45-6789"));
    doc.setPages({page});
    doc.show(0);
    const IntentResult r =
        test::await(doc.bridge.executeIntent(*parseRedactionIntent(QStringLiteral("Redact all PII")), {}));
    EXPECT_TRUE(r.message.contains(QStringLiteral("• Insurance ID: 1"))) << r.message.toStdString();
    EXPECT_TRUE(r.message.contains(QStringLiteral("• SSN: 1"))) << r.message.toStdString();
    EXPECT_FALSE(r.message.contains(QStringLiteral("Passport"))) << r.message.toStdString();
}

} // namespace
