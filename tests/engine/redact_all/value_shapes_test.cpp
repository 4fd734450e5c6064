// "Redact all PII" on values other than names, shape by shape: which words
// of a page of recognised words it covers, under which summary line, with
// the screen showing black exactly what the export burns.

#include "app/engine/copilot_bridge.h"
#include "support/page_fixture.h"

#include "support/await.h"

#include <gtest/gtest.h>

using namespace mirvanto;
using mirvanto::test::OpenDocument;
using mirvanto::test::PageBuilder;

namespace {

// One page of text lines run through "Redact all PII", with the words that must end up under an
// export box and the words that must not. Each listed word is compared by exact text with the
// page's recognised words, so it must carry any punctuation it has on its line, as "number:" or
// "Springfield," do.
struct ShapeCase {
    // Also used as the gtest parameter name, so it must be unique within its suite and hold only
    // letters, digits and underscores.
    const char* name;
    // Each entry becomes one line of the page, top to bottom in this order.
    QStringList lines;
    QStringList covered; // words that an export box must cover
    QStringList readable; // words that no export box may cover
    // Null skips the check on the reply. The check is a substring match, so "• Address:" only
    // requires the category to be named, while "• Phone: 2" also fixes its count.
    const char* summaryLine = nullptr; // a line the reply must hold, "• Card: 1"
};

// gtest finds this overload by argument-dependent lookup and prints a failing parameter by its
// name instead of dumping the struct's bytes.
void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }

// The fixture adds no set-up of its own. Each INSTANTIATE_TEST_SUITE_P below feeds it one group of
// cases, and the test body runs once per case.
class ValueShapes : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(ValueShapes, CoversTheValueAndLeavesTheRest)
{
    const ShapeCase& c = GetParam();
    // The builder's recognised words, page.words, are the same words boxesOf searches later, so
    // listed words are looked up in what the bridge was given.
    PageBuilder page;
    for (const QString& line : c.lines)
        page.line(line);
    OpenDocument doc(1);
    // A one-page document holding just this page's recognised words.
    doc.setPages({page});
    // The page is shown before the batch runs, so its boxes land on a live canvas and the screen
    // check below compares active boxes rather than boxes still waiting to be shown.
    PageCanvasModel& shown = doc.show(0);
    // The "all PII" intent with the PII_ALL category, awaited to completion with an empty progress
    // callback.
    const IntentResult reply = test::await(doc.bridge.executeIntent(
        RedactionIntent{RedactionAction::redact, QStringLiteral("all PII"), QStringLiteral("PII_ALL")}, {}));
    // The boxes the export would burn into page 0. Every check below compares whole Rect values
    // against this list.
    const QList<Rect> exported = doc.bridge.exportBoxes(0).rects;
    // QList equality compares element by element, so the screen and the export must hold the same
    // boxes in the same order, not just the same set.
    EXPECT_EQ(shown.activeAiRects(), exported);

    // Collects the bounding box of every recognised word whose text equals the given text. A word
    // that occurs twice yields two boxes and both are checked. For example, "JOHN" in the
    // statement case must be covered on the account-holder line and on the transfer line alike.
    const auto boxesOf = [&](const QString& text) {
        QList<Rect> out;
        for (const OcrElement& w : page.words) {
            if (w.text == text)
                out.append(w.boundingBox);
        }
        return out;
    };
    // Each occurrence of a covered word must itself be one of the export boxes. A box that only
    // overlaps the word, or spans several words, does not count, because contains matches whole
    // rectangles.
    for (const QString& word : c.covered) {
        const QList<Rect> boxes = boxesOf(word);
        // Stops the case if a listed word is not on the page. Otherwise the loop below would find
        // no boxes and pass without checking anything.
        ASSERT_FALSE(boxes.isEmpty()) << word.toStdString() << " is not on the page";
        for (const Rect& r : boxes)
            EXPECT_TRUE(exported.contains(r)) << word.toStdString() << " stays readable\n" << reply.message.toStdString();
    }
    // No occurrence of a readable word may be an export box. For example, in
    // LocalNumberAfterItsLabel "555-0149" after "Room" must stay readable while "555-0148" after
    // "Tel." is covered. Words in neither list are not checked at all.
    for (const QString& word : c.readable) {
        const QList<Rect> boxes = boxesOf(word);
        ASSERT_FALSE(boxes.isEmpty()) << word.toStdString() << " is not on the page";
        for (const Rect& r : boxes)
            EXPECT_FALSE(exported.contains(r)) << word.toStdString() << " is boxed\n" << reply.message.toStdString();
    }
    // Cases without a summary line check only the boxes, not the wording of the reply.
    if (c.summaryLine)
        EXPECT_TRUE(reply.message.contains(QString::fromUtf8(c.summaryLine))) << reply.message.toStdString();
}

// Card numbers in several groupings: groups joined by spaces, groups joined by hyphens, fours with
// a single trailing digit, and one unbroken run. Each must count as one Card however many words it
// spans. The last case lists nothing to cover and no summary line, so it only checks that its
// digit groups stay unboxed.
INSTANTIATE_TEST_SUITE_P(
    Cards, ValueShapes,
    ::testing::Values(
        ShapeCase{"AmexFifteenDigits",
                  {QStringLiteral("Card number: 3400 000000 00009")},
                  {QStringLiteral("3400"), QStringLiteral("000000"), QStringLiteral("00009")},
                  {QStringLiteral("Card"), QStringLiteral("number:")},
                  "• Card: 1"},
        ShapeCase{"DinersFourteenDigits",
                  {QStringLiteral("Paid with 3056-930902-5904 on file")},
                  {QStringLiteral("3056-930902-5904")},
                  {QStringLiteral("Paid"), QStringLiteral("file")},
                  "• Card: 1"},
        ShapeCase{"ThirteenDigitsInFours",
                  {QStringLiteral("Visa 4222 2222 2222 2 expires soon")},
                  {QStringLiteral("4222"), QStringLiteral("2222"), QStringLiteral("2")},
                  {QStringLiteral("Visa"), QStringLiteral("expires")},
                  "• Card: 1"},
        ShapeCase{"NineteenDigitsUnbroken",
                  {QStringLiteral("Card 6011000990139424124 charged")},
                  {QStringLiteral("6011000990139424124")},
                  {QStringLiteral("Card"), QStringLiteral("charged")},
                  "• Card: 1"},
        // Fifteen digits with a wrong check digit are a number of another kind.
        ShapeCase{"FifteenDigitsWithoutAValidCheckDigit",
                  {QStringLiteral("Tracking 3400 000000 00008 shipped")},
                  {},
                  {QStringLiteral("3400"), QStringLiteral("000000"), QStringLiteral("00008")}}),
    [](const ::testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.name); });

// Phone numbers with a leading plus and groups of varying length, and a number followed by an
// extension whose "ext." word is covered too. Two cases rely on the label: the same digit shape is
// covered after "Tel.", "Mobile:" or "Fax no." but left readable after "Room".
INSTANTIATE_TEST_SUITE_P(
    Phones, ValueShapes,
    ::testing::Values(
        ShapeCase{"UnitedKingdom",
                  {QStringLiteral("Tel. +44 161 496 0753")},
                  {QStringLiteral("+44"), QStringLiteral("161"), QStringLiteral("496"), QStringLiteral("0753")},
                  {QStringLiteral("Tel.")},
                  "• Phone: 1"},
        ShapeCase{"GermanyWithAShortAreaCode",
                  {QStringLiteral("Office Berlin +49 30 901820")},
                  {QStringLiteral("+49"), QStringLiteral("30"), QStringLiteral("901820")},
                  {QStringLiteral("Office"), QStringLiteral("Berlin")},
                  "• Phone: 1"},
        ShapeCase{"UnitedStatesWithItsPlusOne",
                  {QStringLiteral("Call +1 (555) 201-9921 today")},
                  {QStringLiteral("+1"), QStringLiteral("(555)"), QStringLiteral("201-9921")},
                  {QStringLiteral("Call"), QStringLiteral("today")},
                  "• Phone: 1"},
        ShapeCase{"FrenchGroupsOfTwo",
                  {QStringLiteral("Paris office +33 1 42 68 53 00")},
                  {QStringLiteral("+33"), QStringLiteral("1"), QStringLiteral("42"), QStringLiteral("68"),
                   QStringLiteral("53"), QStringLiteral("00")},
                  {QStringLiteral("Paris"), QStringLiteral("office")},
                  "• Phone: 1"},
        ShapeCase{"ExtensionAfterTheNumber",
                  {QStringLiteral("Desk (555) 201-9921 ext. 204 mornings")},
                  {QStringLiteral("(555)"), QStringLiteral("201-9921"), QStringLiteral("ext."), QStringLiteral("204")},
                  {QStringLiteral("Desk"), QStringLiteral("mornings")},
                  "• Phone: 1"},
        // Numbers in shapes the phone pattern does not take, known by their field.
        ShapeCase{"LocalNumberAfterItsLabel",
                  {QStringLiteral("Tel. 555-0148"), QStringLiteral("Room 555-0149")},
                  {QStringLiteral("555-0148")},
                  {QStringLiteral("Tel."), QStringLiteral("Room"), QStringLiteral("555-0149")},
                  "• Phone: 1"},
        ShapeCase{"NumberAbroadWithoutItsPlus",
                  {QStringLiteral("Mobile: 020 7946 0958"), QStringLiteral("Fax no. 0161 496 0754")},
                  {QStringLiteral("020"), QStringLiteral("7946"), QStringLiteral("0958"), QStringLiteral("0161"),
                   QStringLiteral("496"), QStringLiteral("0754")},
                  {QStringLiteral("Mobile:"), QStringLiteral("Fax"), QStringLiteral("no.")},
                  "• Phone: 2"},
        ShapeCase{"PlusOneJoinedByHyphens",
                  {QStringLiteral("Tel. +1-555-201-9921")},
                  {QStringLiteral("+1-555-201-9921")},
                  {QStringLiteral("Tel.")},
                  "• Phone: 1"}),
    [](const ::testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.name); });

// Addresses spread over one to three lines. The street, unit and city words are covered, while the
// labels, headings and ordinary lines around them stay readable. Some cases list only part of the
// value; in CityAndStateAfterTheStreetOnItsLine "Maple" sits in neither list and so goes
// unchecked.
INSTANTIATE_TEST_SUITE_P(
    Addresses, ValueShapes,
    ::testing::Values(
        ShapeCase{"CityStateZipWithoutComma",
                  {QStringLiteral("Ship to"), QStringLiteral("1420 Maple Avenue"), QStringLiteral("Dayton OH 45402")},
                  {QStringLiteral("1420"), QStringLiteral("Maple"), QStringLiteral("Avenue"), QStringLiteral("Dayton"),
                   QStringLiteral("OH"), QStringLiteral("45402")},
                  {QStringLiteral("Ship"), QStringLiteral("to")}},
        // The street's name ends in a word the street pattern does not know:
        // the city line under it tells it is an address.
        ShapeCase{"StreetOverItsCityLine",
                  {QStringLiteral("Tenant address"), QStringLiteral("77 Willow Bend"),
                   QStringLiteral("Springfield, IL 62704"), QStringLiteral("Rent is due monthly")},
                  {QStringLiteral("77"), QStringLiteral("Willow"), QStringLiteral("Bend"),
                   QStringLiteral("Springfield,"), QStringLiteral("IL"), QStringLiteral("62704")},
                  {QStringLiteral("Tenant"), QStringLiteral("address"), QStringLiteral("Rent"),
                   QStringLiteral("monthly")}},
        ShapeCase{"LabelledStreetOverItsCityLine",
                  {QStringLiteral("Home: 9 Old Mill"), QStringLiteral("Dayton OH 45402")},
                  {QStringLiteral("9"), QStringLiteral("Old"), QStringLiteral("Mill"), QStringLiteral("Dayton"),
                   QStringLiteral("45402")},
                  {QStringLiteral("Home:")}},
        ShapeCase{"UnitAndCityUnderTheStreet",
                  {QStringLiteral("Mail to 1420 Maple Avenue"), QStringLiteral("Suite 210"),
                   QStringLiteral("Dayton, OH"), QStringLiteral("Thank you")},
                  {QStringLiteral("1420"), QStringLiteral("Suite"), QStringLiteral("210"), QStringLiteral("Dayton,"),
                   QStringLiteral("OH")},
                  {QStringLiteral("Mail"), QStringLiteral("Thank"), QStringLiteral("you")},
                  "• Address:"},
        ShapeCase{"CityAndStateAfterTheStreetOnItsLine",
                  {QStringLiteral("Mail to 1420 Maple Avenue, Dayton OH")},
                  {QStringLiteral("1420"), QStringLiteral("Avenue,"), QStringLiteral("Dayton"), QStringLiteral("OH")},
                  {QStringLiteral("Mail"), QStringLiteral("to")}},
        ShapeCase{"LabelledStreetWithAnEndingThePatternLacks",
                  {QStringLiteral("Address: 77 Willow Bend"), QStringLiteral("Rent is due monthly")},
                  {QStringLiteral("77"), QStringLiteral("Willow"), QStringLiteral("Bend")},
                  {QStringLiteral("Address:"), QStringLiteral("Rent")}},
        // A capitalised line under a street is no city without a state.
        ShapeCase{"HeadingUnderAStreetStaysReadable",
                  {QStringLiteral("Office at 12 Harbor Road"), QStringLiteral("Opening Hours")},
                  {QStringLiteral("12"), QStringLiteral("Harbor"), QStringLiteral("Road")},
                  {QStringLiteral("Opening"), QStringLiteral("Hours")}}),
    [](const ::testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.name); });

// The merchants and codes of a statement's rows are no names; a person a
// transfer went to is.
INSTANTIATE_TEST_SUITE_P(
    Statements, ValueShapes,
    ::testing::Values(ShapeCase{"MerchantLinesInCapitals",
                                {QStringLiteral("Account holder: JOHN SMITH"),
                                 QStringLiteral("03/02 CHECKCARD 0301 MIDWEST GAS SUPPLY -84.12"),
                                 QStringLiteral("03/05 ACH DEBIT CITY WATER DEPT -45.00"),
                                 QStringLiteral("03/15 CHECKCARD 0314 SHELL OIL 5744 -38.50 1,204.33"),
                                 QStringLiteral("03/18 ZELLE TO JOHN SMITH -200.00")},
                                {QStringLiteral("JOHN"), QStringLiteral("SMITH")},
                                {QStringLiteral("CHECKCARD"), QStringLiteral("MIDWEST"), QStringLiteral("GAS"),
                                 QStringLiteral("SUPPLY"), QStringLiteral("ACH"), QStringLiteral("DEBIT"),
                                 QStringLiteral("SHELL"), QStringLiteral("OIL"), QStringLiteral("ZELLE")}}),
    [](const ::testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.name); });

// An email whose top-level domain stands as a separate word after "EXAMPLE.". Both words must be
// covered, and the pair counts as one email in the summary.
INSTANTIATE_TEST_SUITE_P(
    Emails, ValueShapes,
    ::testing::Values(ShapeCase{"CapitalsWithTheTopLevelDomainReadApart",
                                {QStringLiteral("E-mail: ANNA.KOWALSKA@EXAMPLE. PL or by post")},
                                {QStringLiteral("ANNA.KOWALSKA@EXAMPLE."), QStringLiteral("PL")},
                                {QStringLiteral("E-mail:"), QStringLiteral("post")},
                                "• Email: 1"}),
    [](const ::testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.name); });

// An account number on the line under its label. Its three digit groups are covered, the label and
// the surrounding lines stay readable, and the reply names the category once.
INSTANTIATE_TEST_SUITE_P(
    Accounts, ValueShapes,
    ::testing::Values(ShapeCase{"NumberUnderItsLabel",
                                {QStringLiteral("Statement period March 2026"), QStringLiteral("Account number"),
                                 QStringLiteral("4417 2290 1183"), QStringLiteral("Opening balance")},
                                {QStringLiteral("4417"), QStringLiteral("2290"), QStringLiteral("1183")},
                                {QStringLiteral("Account"), QStringLiteral("number"), QStringLiteral("March"),
                                 QStringLiteral("Opening")},
                                "• Account Number: 1"}),
    [](const ::testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.name); });

} // namespace
