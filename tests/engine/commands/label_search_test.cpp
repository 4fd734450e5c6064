/*
 * Checks findLabelValues, which takes a target label and a page's lines and words and returns the
 * words that hold that label's value, with one box per word. Each test lays out lines on a
 * PageFixture at chosen tops and lefts and compares the returned words with an expected list. The
 * cases cover values on the label's own line, address blocks under a label, values printed as
 * separate lines beside the label, and account numbers under their label's column. The last test
 * checks that each returned box is the value word's own bounding box.
 */
#include "app/engine/label_search.h"

#include "support/page_fixture.h"

#include <gtest/gtest.h>

#include <tuple>

namespace mirvanto {
namespace {

using test::PageFixture;

// Runs the search with 0 as its second argument, as every test here does, and returns only the
// words. A size mismatch between rects and labels is a non-fatal failure, so the caller's
// comparison still runs and reports too.
QStringList labelsFor(const QString& target, const PageFixture& page)
{
    const LabelValueBoxes found = findLabelValues(target, 0, page.lines, page.words);
    EXPECT_EQ(found.rects.size(), found.labels.size());
    return found.labels;
}

// One table row; name becomes the gtest test name, so it must be a unique identifier of letters
// and digits.
struct LabelCase {
    const char* name;
    const char* target;
    QList<std::pair<const char*, double>> lines; // text, top; each line starts at x = 50
    // The value words in the order the search returns them; an empty list means the target must
    // find nothing.
    QStringList expected;
};

class LabelSearch : public ::testing::TestWithParam<LabelCase> {};

TEST_P(LabelSearch, CollectsTheValuesOfTheLabel)
{
    const LabelCase& c = GetParam();
    PageFixture page;
    // No left is given, so each line starts at the fixture's default left edge.
    for (const auto& [text, top] : c.lines)
        page.line(QString::fromUtf8(text), top);
    EXPECT_EQ(labelsFor(QString::fromUtf8(c.target), page), c.expected);
}

// AddressBlockAtMostThreeLines takes the lines at 120, 140 and 160 under the label and drops the
// fourth at 180. The account search must leave a routing line alone, and a digit only in
// parentheses is no value. An inline street address and a blank target both find nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, LabelSearch,
    ::testing::Values(
        LabelCase{"LicenceOnLabelLine", "license", {{"Driver's License: D1234567", 100}}, {"D1234567"}},
        LabelCase{"GovernmentIdNumber", "license", {{"Government ID number 77-12", 100}}, {"77-12"}},
        LabelCase{"AccountStrictSameLine", "account", {{"Acct No. 4417", 100}}, {"4417"}},
        LabelCase{"AccountLooseWithDigit", "account", {{"Savings account 99812", 100}}, {"99812"}},
        LabelCase{"RoutingNumberBesideItsLabel", "routing", {{"Routing number: 021000021", 100}}, {"021000021"}},
        LabelCase{"RoutingNumberIsNoAccountNumber", "account", {{"Routing number: 021000021", 100}}, {}},
        LabelCase{"AccountDigitOnlyInParentheses", "account", {{"Account (see note 2)", 100}}, {}},
        LabelCase{"AccountTwoDigitsOnLabelLine", "account", {{"Account No: 42", 100}}, {"42"}},
        LabelCase{
            "InlineAddressSkipsLabelWords", "address", {{"Mailing Address: PO Box 12", 100}}, {"PO", "Box", "12"}},
        LabelCase{"AddressBlockAtMostThreeLines",
                  "address",
                  {{"Home Address:", 100},
                   {"c/o Jane Doe", 120},
                   {"PO Box 7", 140},
                   {"Springfield, IL 62701", 160},
                   {"Phone: 555-1234", 180}},
                  {"c/o", "Jane", "Doe", "PO", "Box", "7", "Springfield,", "IL", "62701"}},
        LabelCase{"AddressBlockEndsAtNextField",
                  "address",
                  {{"Mailing Address:", 100}, {"c/o Jane Doe", 120}, {"Employer Name:", 140}, {"Acme", 160}},
                  {"c/o", "Jane", "Doe"}},
        LabelCase{"AddressBlockEndsAtBlankLine",
                  "address",
                  {{"Address:", 100}, {"PO Box 9", 120}, {"  ", 140}, {"Anytown", 160}},
                  {"PO", "Box", "9"}},
        LabelCase{"StreetAddressIsLeftToThePattern", "address", {{"Address: 123 Main St", 100}}, {}},
        LabelCase{"FreeLabelText",
                  "member id",
                  {{"Member ID: 55501", 100}, {"Plan 4", 120}, {"Dependent member id 777", 140}},
                  {"55501", "777"}},
        LabelCase{"BlankTargetFindsNothing", "  ", {{"Member ID: 55501", 100}}, {}}),
    [](const ::testing::TestParamInfo<LabelCase>& info) { return std::string(info.param.name); });

// Values recognised as separate lines beside the label: only the same row
// counts, and only at or right of the label's left edge.
TEST(LabelSearchProximity, TakesValuesOnTheLabelsRowOnly)
{
    PageFixture page;
    page.line(QStringLiteral("Account Number:"), 100);
    page.line(QStringLiteral("55512345"), 104, 300); // same row, centre 4 px lower
    page.line(QStringLiteral("99988877"), 130, 300); // next row, 30 px lower
    page.line(QStringLiteral("12"), 100, 450); // same row, two digits
    page.line(QStringLiteral("3334445"), 100, 10); // same row, left of the label
    // Only the first number qualifies: 99988877 is 30 px lower, "12" has just two digits as a
    // separate line (unlike on the label line, where "42" is taken), and 3334445 starts at x = 10,
    // left of the label at 50.
    EXPECT_EQ(labelsFor(QStringLiteral("account"), page), QStringList{QStringLiteral("55512345")});
}

// An account number printed under its label, with nothing beside the label:
// the number in the label's column on the line right under it. Lines are
// 12 px high, 10 px a character, from x = 50 unless placed.
struct UnderLabelCase {
    const char* name;
    QList<std::tuple<const char*, double, double>> lines; // text, top, left
    QStringList expected; // the account number's words
    QStringList routing = {}; // the routing number's words, which the account search leaves
};

// Lets gtest print a failing case by its name instead of its raw bytes.
void PrintTo(const UnderLabelCase& c, std::ostream* os) { *os << c.name; }

class AccountUnderItsLabel : public ::testing::TestWithParam<UnderLabelCase> {};

TEST_P(AccountUnderItsLabel, TakesTheNumberInTheLabelsColumn)
{
    const UnderLabelCase& c = GetParam();
    PageFixture page;
    for (const auto& [text, top, left] : c.lines)
        page.line(QString::fromUtf8(text), top, left);
    // Each case checks both searches on the same page. routing defaults to empty, so the routing
    // search must find nothing unless a case lists its words.
    EXPECT_EQ(labelsFor(QStringLiteral("account"), page), c.expected);
    EXPECT_EQ(labelsFor(QStringLiteral("routing"), page), c.routing);
}

// The label at 100 takes a number at 118 but not at 160. When columns are read as one line, each
// label's number is the one under its own words, so "0412" under Branch and "5521" under the next
// column stay with their own labels. A label in running text, or a line below that is a field of
// its own, yields nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, AccountUnderItsLabel,
    ::testing::Values(
        UnderLabelCase{"NumberOnTheNextLine",
                       {{"Account number", 100, 50}, {"4417 2290 1183", 118, 50}},
                       {"4417", "2290", "1183"}},
        UnderLabelCase{"MaskedNumber", {{"Acct #", 100, 50}, {"XXXX-XXXX-1183", 118, 50}}, {"XXXX-XXXX-1183"}},
        UnderLabelCase{"ColumnsAsSeparateLines",
                       {{"Account number", 100, 50},
                        {"Routing number", 100, 400},
                        {"4417 2290 1183", 118, 50},
                        {"021000021", 118, 400}},
                       {"4417", "2290", "1183"},
                       {"021000021"}},
        UnderLabelCase{"ColumnsReadAsOneLine",
                       {{"Account number      Branch", 100, 50}, {"4417 2290 1183      0412", 118, 50}},
                       {"4417", "2290", "1183"}},
        UnderLabelCase{"EachLabelOfTheLineHasItsColumn",
                       {{"Routing number      Account number", 100, 50}, {"021000021           4417 2290", 118, 50}},
                       {"4417", "2290"},
                       {"021000021"}},
        UnderLabelCase{"NextColumnsNumberIsNotTaken",
                       {{"Name              Account number", 100, 50}, {"Marten Ilse       5521", 118, 50}},
                       {"5521"}},
        UnderLabelCase{"LabelInsideASentence",
                       {{"Keep the account number private", 100, 50}, {"2025 statements enclosed", 118, 50}},
                       {}},
        UnderLabelCase{"LineBelowIsAFieldOfItsOwn",
                       {{"Account number:", 100, 50}, {"Branch: 0412 Main St", 118, 50}},
                       {}},
        UnderLabelCase{"TooFarBelow", {{"Account number", 100, 50}, {"4417 2290 1183", 160, 50}}, {}}),
    [](const ::testing::TestParamInfo<UnderLabelCase>& info) { return std::string(info.param.name); });

TEST(LabelSearchProximity, ShortNumbersCountForOtherLabels)
{
    PageFixture page;
    page.line(QStringLiteral("Driver's License"), 100);
    page.line(QStringLiteral("D12"), 100, 300);
    page.line(QStringLiteral("D99"), 116, 300); // 16 px lower: just beyond the row
    // D12 has three characters and still counts beside a license label, though two digits did not
    // beside an account label. The row tolerance lies between the 4 px accepted above and these 16
    // px.
    EXPECT_EQ(labelsFor(QStringLiteral("license"), page), QStringList{QStringLiteral("D12")});
}

TEST(LabelSearchProximity, BoxesAreTheValueWordsBoxes)
{
    PageFixture page;
    page.line(QStringLiteral("Driver's License: D1234567"), 100);
    const LabelValueBoxes found = findLabelValues(QStringLiteral("license"), 0, page.lines, page.words);
    // ASSERT stops the test here, so first() is never called on an empty list.
    ASSERT_EQ(found.rects.size(), 1);
    // The value is the last word of the line, so its box must be that word's box, not the line's
    // or the label's.
    EXPECT_EQ(found.rects.first(), page.words.last().boundingBox);
}

} // namespace
} // namespace mirvanto
