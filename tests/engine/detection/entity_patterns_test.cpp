/*
 * Tests the entity pattern table and what is derived from it. Each code's regex must give the
 * expected first match on sample text. The fourteen codes must keep their fixed order, and two
 * types must bring their companion patterns. Value checks must accept or refuse shapes the regex
 * cannot judge, and intents must map to tally categories with their summary labels.
 */
#include "support/copilot_bridge_test_access.h"

#include <gtest/gtest.h>

using namespace mirvanto;
using Access = CopilotBridgeTestAccess;

namespace {

struct PatternCase {
    const char* code;
    const char16_t* text;
    // Compared with the whole first match, so a longer or shorter match fails the row.
    const char16_t* expected; // first match, or nullptr when the text must not match
};

// Lets GoogleTest name a failing row by its code and text instead of raw bytes.
void PrintTo(const PatternCase& c, std::ostream* os)
{
    *os << c.code << " on \"" << QString::fromUtf16(c.text).toStdString() << "\"";
}

class EntityPatternTable : public ::testing::TestWithParam<PatternCase> {};

// match() finds only the first match, so a later candidate in the same text is never checked.
TEST_P(EntityPatternTable, MatchesExactlyTheExpectedText)
{
    const PatternCase& c = GetParam();
    // A missing code fails here rather than crashing on a null pointer.
    const QRegularExpression* re = Access::entityPattern(QString::fromLatin1(c.code));
    ASSERT_NE(re, nullptr);
    ASSERT_TRUE(re->isValid()) << re->errorString().toStdString();
    const QRegularExpressionMatch m = re->match(QString::fromUtf16(c.text));
    if (c.expected) {
        ASSERT_TRUE(m.hasMatch());
        EXPECT_EQ(m.captured(0), QString::fromUtf16(c.expected));
    } else {
        EXPECT_FALSE(m.hasMatch()) << "matched " << m.captured(0).toStdString();
    }
}

// Rows pin boundary behaviour. A match may not start inside a longer word or number
// ("a03/15/1980", "0123-45-6789"). A phone inside a longer digit run is refused. Spaced email
// parts are matched from the last spaced local part, and a 17-digit card matches by shape alone,
// leaving the value check to decide.
const PatternCase kCases[] = {
    {"Email", u"mail john.doe@example.com now", u"john.doe@example.com"},
    {"Email", u"john . doe @ mail . example . org", u"doe @ mail . example . org"},
    {"Email", u"jane\u00AEexample.com", u"jane\u00AEexample.com"},
    {"Email", u"jane\u00A0@\u00A0example.com", u"jane\u00A0@\u00A0example.com"},
    {"Email", u"user@localhost", nullptr},
    {"Email", u"user@example.c", nullptr},
    {"Email", u"E-MAIL: ANNA.KOWALSKA@EXAMPLE. PL", u"ANNA.KOWALSKA@EXAMPLE. PL"},
    {"Email", u"write to jo@example. Is it", nullptr}, // a sentence goes on after the dot

    {"SSN", u"SSN 123-45-6789.", u"123-45-6789"},
    {"SSN", u"123-45-67890", u"123-45-67890"},
    {"SSN", u"id 123456789", u"123456789"},
    {"SSN", u"123 45 6789", u"123 45 6789"},
    {"SSN", u"1234567890", nullptr},
    {"SSN", u"0123-45-6789", nullptr},
    {"SSN", u"123-45-678", nullptr},
    {"SSN", u"123\u00A045\u00A06789", u"123\u00A045\u00A06789"},

    {"Phone", u"call (555) 123-4567", u"(555) 123-4567"},
    {"Phone", u"(555)1234567", u"(555)1234567"},
    {"Phone", u"555.123.4567", u"555.123.4567"},
    {"Phone", u"555-1234567", u"555-1234567"},
    {"Phone", u"555123-4567", u"555123-4567"},
    {"Phone", u"5551234567", nullptr},
    {"Phone", u"Tel. +44 161 496 0753", u"+44 161 496 0753"},
    {"Phone", u"+49 30 901820", u"+49 30 901820"},
    {"Phone", u"+1 (555) 123-4567", u"+1 (555) 123-4567"},
    {"Phone", u"+1-555-123-4567", u"+1-555-123-4567"},
    {"Phone", u"+44 (0)161 496 0753", u"+44 (0)161 496 0753"},
    {"Phone", u"3400 000000 00009", nullptr}, // no phone inside a longer run of digits
    {"Phone", u"555-123-45678", nullptr},
    {"Phone", u"3056-930902-5904", nullptr},
    {"Phone", u"+33 1 42 68 53 00", u"+33 1 42 68 53 00"},
    {"Phone", u"(555) 201-9921 ext. 204", u"(555) 201-9921 ext. 204"},
    {"Phone", u"555-201-9921 x12", u"555-201-9921 x12"},
    {"Phone", u"call 1-800-555-0199", u"1-800-555-0199"},
    {"Phone", u"555-201-1111 555-201-2222", u"555-201-1111"},

    {"Date", u"on 03/15/1980,", u"03/15/1980"},
    {"Date", u"12.31.2099", u"12.31.2099"},
    {"Date", u"01-01-2000", u"01-01-2000"},
    {"Date", u"13/15/1980", nullptr},
    {"Date", u"03/15/1880", nullptr},
    {"Date", u"1980-03-15", nullptr},
    {"Date", u"a03/15/1980", nullptr},

    {"DOB", u"DOB: 03/15/1980", u"03/15/1980"},
    {"DOB", u"born 1980-03-15", u"1980-03-15"},
    {"DOB", u"born MARCH 5,  1980", u"MARCH 5,  1980"},
    {"DOB", u"born march 15, 1980", u"march 15, 1980"},
    {"DOB", u"1980/03/15", nullptr},
    {"DOB", u"March 15 1980", nullptr},
    {"DOB", u"103/15/1980", nullptr},

    {"EIN", u"EIN 12-3456789", u"12-3456789"},
    {"EIN", u"112-3456789", nullptr},
    {"EIN", u"12-34567890", nullptr},

    {"Card", u"4111 1111 1111 1111", u"4111 1111 1111 1111"},
    {"Card", u"4111-1111-1111-1111", u"4111-1111-1111-1111"},
    {"Card", u"4111111111111111", u"4111111111111111"},
    {"Card", u"41111111111111112", u"41111111111111112"}, // 17 digits: the check digit decides
    {"Card", u"4111  1111 1111 1111", nullptr},
    {"Card", u"Amex 3400 000000 00009", u"3400 000000 00009"},
    {"Card", u"3056-930902-5904", u"3056-930902-5904"},
    {"Card", u"4222 2222 2222 2", u"4222 2222 2222 2"},
    {"Card", u"6011 0009 9013 9424 123", u"6011 0009 9013 9424 123"},
    {"Card", u"378282246310005", u"378282246310005"},
    {"Card", u"4111 1111-1111 1", nullptr}, // groups of four keep one separator
    {"Card", u"123456789012", nullptr},
    {"Card", u"12345678901234567890", nullptr},

    {"Passport", u"passport C12345678", u"C12345678"},
    {"Passport", u"123456789", u"123456789"},
    {"Passport", u"AC12345678", nullptr},
    {"Passport", u"C123456789", u"123456789"}, // the nine-digit form still applies

    {"MRN", u"MRN 12345", u"MRN 12345"},
    {"MRN", u"mrn-1234567890", u"mrn-1234567890"},
    {"MRN", u"MRN1234", nullptr},
    {"MRN", u"MRN 12345678901", nullptr},

    {"InsuranceID", u"member ABC123456789", u"ABC123456789"},
    {"InsuranceID", u"XABC123456789", nullptr},
    {"InsuranceID", u"abc123456789", nullptr},

    {"Name", u"Patient John Smith", u"Patient John Smith"},
    {"Name", u"Mary-Ann Lee", u"Mary-Ann Lee"},
    {"Name", u"by John Q. Public", u"John Q. Public"},
    {"Name", u"John", nullptr},
    {"Name", u"JOHN SMITH", nullptr},

    {"CAPS_NAME", u"JOHN SMITH", u"JOHN SMITH"},
    {"CAPS_NAME", u"SMITH, JOHN", u"SMITH, JOHN"},
    {"CAPS_NAME", u"John Smith", nullptr},

    {"Address", u"lives at 123 Main Street, Springfield, IL 62704", u"123 Main Street, Springfield, IL 62704"},
    {"Address", u"42 elm ave apt 5", u"42 elm ave apt 5"},
    {"Address", u"10 Downing Rd.", u"10 Downing Rd"}, // no word boundary after a final dot
    {"Address", u"Suite 100 of the building", nullptr},

    {"CityStateZip", u"Springfield, IL 62704-1234", u"Springfield, IL 62704-1234"},
    {"CityStateZip", u"springfield, IL 62704", nullptr},
    {"CityStateZip", u"Dayton OH 45402", u"Dayton OH 45402"},
    {"CityStateZip", u"SALT LAKE CITY UT 84101-0042", u"SALT LAKE CITY UT 84101-0042"},
    {"CityStateZip", u"Dayton, Ohio 45402", u"Dayton, Ohio 45402"},
    {"CityStateZip", u"Albany New York 12207", u"Albany New York 12207"},
    {"CityStateZip", u"Invoice QX 45402", nullptr}, // no state without a comma
    {"CityStateZip", u"Dayton OH 454021", nullptr},
};

// Each table row runs as its own test case, named through PrintTo.
INSTANTIATE_TEST_SUITE_P(AllPatterns, EntityPatternTable, ::testing::ValuesIn(kCases));

// Any change in count or order of the codes fails this test; PII_ALL and lowercase codes are not
// in the table.
TEST(EntityPatterns, FourteenPatternsInTheirFixedOrder)
{
    QStringList codes;
    for (const EntityPattern& p : Access::entityPatterns()) {
        codes << p.code;
        EXPECT_TRUE(p.regex.isValid()) << p.code.toStdString();
    }
    EXPECT_EQ(codes,
              (QStringList{"Email", "SSN", "Phone", "Date", "DOB", "EIN", "Card", "Passport", "MRN", "InsuranceID",
                           "Name", "CAPS_NAME", "Address", "CityStateZip"}));
    EXPECT_EQ(Access::entityPattern(u"PII_ALL"), nullptr);
    EXPECT_EQ(Access::entityPattern(u"ssn"), nullptr); // codes are case-sensitive
}

TEST(EntityPatterns, PatternSetAddsTheCompanions)
{
    // Compares pattern strings, since the regex objects themselves are what patternSetFor returns.
    const auto patternsOf = [](std::optional<QString> type) {
        QStringList out;
        for (const QRegularExpression& re : Access::patternSetFor(type))
            out << re.pattern();
        return out;
    };
    // Name brings CAPS_NAME and Address brings CityStateZip, in that order; other codes give only
    // their own pattern.
    EXPECT_EQ(patternsOf(QStringLiteral("Name")),
              (QStringList{Access::entityPattern(u"Name")->pattern(), Access::entityPattern(u"CAPS_NAME")->pattern()}));
    EXPECT_EQ(
        patternsOf(QStringLiteral("Address")),
        (QStringList{Access::entityPattern(u"Address")->pattern(), Access::entityPattern(u"CityStateZip")->pattern()}));
    EXPECT_EQ(patternsOf(QStringLiteral("SSN")), QStringList{Access::entityPattern(u"SSN")->pattern()});
    // An empty type or PII_ALL gives no patterns, which sends a command down the free-text path.
    EXPECT_TRUE(patternsOf(std::nullopt).isEmpty());
    EXPECT_TRUE(patternsOf(QStringLiteral("PII_ALL")).isEmpty());
}

// What the shape cannot tell: the check digit of a card number of other than
// sixteen digits, and the length of a number with its country code.
TEST(EntityPatterns, ValueCheckOnTheMatch)
{
    // passesValueCheck runs on a pattern's matched text.
    struct Case {
        const char* code;
        const char16_t* matched;
        bool accepted;
    };
    // Card numbers of other lengths must pass the check digit: the 13-digit "…2" passes and "…3"
    // fails. A number with a country code must have a plausible length. SSN has no value check, so
    // 000-00-0000 passes.
    const Case cases[] = {
        {"Card", u"3400 000000 00009", true},
        {"Card", u"3400 000000 00008", false},
        {"Card", u"378282246310005", true},
        {"Card", u"4222 2222 2222 2", true},
        {"Card", u"4222 2222 2222 3", false},
        {"Card", u"6011 0009 9013 9424 123", false},
        {"Card", u"6011 0009 9013 9424 124", true},
        {"Card", u"41111111111111112", false},
        {"Card", u"1234 5678 9012 3456", true}, // sixteen digits were always a card
        {"Phone", u"+44 161 496 0753", true},
        {"Phone", u"+1 55 12", false},
        {"Phone", u"+44 1614 9607 5312 345", false},
        {"Phone", u"555 12", true}, // the shape alone decides a number without a country code
        {"SSN", u"000-00-0000", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(passesValueCheck(QString::fromLatin1(c.code), QString::fromUtf16(c.matched)), c.accepted)
            << c.code << " " << QString::fromUtf16(c.matched).toStdString();
    }
}

// One bare nine-digit number satisfies both patterns, so SSN and Passport commands each box it.
TEST(EntityPatterns, BareNineDigitsAreBothSsnAndPassport)
{
    const QString nine = QStringLiteral("123456789");
    EXPECT_TRUE(Access::entityPattern(u"SSN")->match(nine).hasMatch());
    EXPECT_TRUE(Access::entityPattern(u"Passport")->match(nine).hasMatch());
}

// The fourth initialiser marks the target as a label. Lowercase keywords map to their categories,
// and a capitalised "License" falls to unclassified.
TEST(TallyCategory, MapsLabelTargetsAndTypes)
{
    struct Case {
        RedactionIntent intent;
        const char* expected;
    };
    const auto typed = [](const char* type) {
        return RedactionIntent{RedactionAction::redact, QStringLiteral("x"), QString::fromLatin1(type)};
    };
    const auto label = [](const char* target) {
        return RedactionIntent{RedactionAction::redact, QString::fromLatin1(target), std::nullopt, true};
    };
    // Only exact type codes map to their own category; Date, CAPS_NAME, CityStateZip, a lowercase
    // "ssn" and untyped free text all fall to "names".
    const Case cases[] = {
        {label("license"), "drivers_license"},
        {label("account"), "account_number"},
        {label("address"), "address"},
        {label("License"), "unclassified"},
        {label("policy"), "unclassified"},
        {typed("Name"), "names"},
        {typed("SSN"), "ssn"},
        {typed("Phone"), "phone"},
        {typed("Email"), "email"},
        {typed("DOB"), "dob"},
        {typed("Address"), "address"},
        {typed("EIN"), "ein"},
        {typed("Card"), "card"},
        {typed("Passport"), "passport"},
        {typed("MRN"), "mrn"},
        {typed("InsuranceID"), "insurance_id"},
        {typed("Date"), "names"},
        {typed("CAPS_NAME"), "names"},
        {typed("CityStateZip"), "names"},
        {typed("ssn"), "names"},
        {RedactionIntent{RedactionAction::redact, QStringLiteral("John Smith")}, "names"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Access::tallyCategory(c.intent), QString::fromLatin1(c.expected)) << toString(c.intent).toStdString();
}

// Fourteen categories in summary order, each written as key=label; unclassified has an empty
// label.
TEST(TallyCategory, SummaryOrderAndLabels)
{
    QStringList keys;
    for (const TallyCategory& t : tallyCategories())
        keys << t.key + u'=' + t.summaryLabel;
    EXPECT_EQ(keys,
              (QStringList{"names=Name", "ssn=SSN", "phone=Phone", "email=Email", "address=Address", "dob=DOB",
                           "ein=EIN", "card=Card", "passport=Passport", "mrn=MRN", "insurance_id=Insurance ID",
                           "account_number=Account Number", "drivers_license=Driver's License", "unclassified="}));
}

} // namespace
