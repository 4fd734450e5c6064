#include "app/engine/completeness.h"

#include "app/utils/ecma_regex.h"

#include "support/page_fixture.h"

#include <gtest/gtest.h>

namespace mirvanto {
namespace {

using test::PageFixture;

// The SSN shape of the engine's pattern table, enough for these pages.
const QRegularExpression& ssnPattern()
{
    static const QRegularExpression re = ecmaRegex(QStringLiteral(
        "(?<!\\d)\\d{3}-\\d{2}-\\d{4,5}(?!\\d)|(?<!\\d)\\d{9}(?!\\d)|(?<!\\d)\\d{3}\\s\\d{2}\\s\\d{4}(?!\\d)"));
    return re;
}

// A roster: a heading with the declared count, then one SSN row per top.
PageFixture roster(const QString& heading, const QList<double>& rowTops)
{
    PageFixture page;
    page.line(heading, 40);
    int n = 0;
    for (double top : rowTops)
        page.line(QStringLiteral("SSN 123-45-%1").arg(6000 + n++), top);
    return page;
}

// Nine rows 20 px apart with one gap of 80 px after the fourth row.
const QList<double> kRowsWithGap{100, 120, 140, 160, 240, 260, 280, 300, 320};

TEST(DeclaredEntryCount, ReadsEachWordingAndRefusesMisreads)
{
    struct Case {
        const char* text;
        std::optional<int> expected;
    };
    const Case cases[] = {
        {"Roster: 12 entries total", 12},
        {"ENTRIES TOTAL: 7", 7},
        {"Total records: 5", 5},
        {"total rows 3 and 40 items total", 3},
        {"0 values total", 0},
        {"no count here", std::nullopt},
        {"99999999999 entries total", std::nullopt}, // does not fit an int
        {"2147483647 entries total", 2147483647},
    };
    for (const Case& c : cases)
        EXPECT_EQ(declaredEntryCount(QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST(ColumnInference, FillsTheGapAtTheMedianSpacing)
{
    const PageFixture page = roster(QStringLiteral("Roster: 12 entries total"), kRowsWithGap);
    const QList<Rect> rows = inferMissingRows(ssnPattern(), page.lines, page.words);

    // Row boxes are the words "123-45-600n": x 90..200, 12 px high.
    ASSERT_EQ(rows.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const double centre = 166 + 20.0 * (i + 1);
        EXPECT_EQ(rows.at(i), (Rect{90, centre - 6, 200, centre + 6})) << i;
    }
    EXPECT_EQ(completenessWarning(1, QStringLiteral("SSN"), ssnPattern(), page.lines, int(rows.size())), std::nullopt);
}

TEST(ColumnInference, StopsAtTheShortfall)
{
    // A gap worth five rows, but the page declares only two more than it shows.
    const PageFixture page = roster(QStringLiteral("11 entries total"), {100, 120, 140, 160, 280, 300, 320, 340, 360});
    EXPECT_EQ(inferMissingRows(ssnPattern(), page.lines, page.words).size(), 2);
}

TEST(ColumnInference, NeedsADeclaredCountAndThreeRows)
{
    struct Case {
        const char* heading;
        QList<double> tops;
    };
    const Case cases[] = {
        {"Roster of staff", kRowsWithGap}, // no declared count
        {"0 entries total", kRowsWithGap}, // a count of 0 is ignored
        {"9 entries total", kRowsWithGap}, // no shortfall
        {"12 entries total", {100, 180}}, // two rows give no spacing
        {"99999999999 entries total", kRowsWithGap}, // a misread number is no count
    };
    for (const Case& c : cases) {
        const PageFixture page = roster(QString::fromUtf8(c.heading), c.tops);
        EXPECT_TRUE(inferMissingRows(ssnPattern(), page.lines, page.words).isEmpty()) << c.heading;
    }
}

TEST(ColumnInference, NeverSynthesisesMoreRowsThanFitThePage)
{
    // Three rows recognised almost on top of each other, then one far below,
    // under a huge declared count: the median spacing is half a pixel.
    PageFixture page = roster(QStringLiteral("2000000000 entries total"), {100, 100.5, 101, 3000});
    const QList<Rect> rows = inferMissingRows(ssnPattern(), page.lines, page.words);
    ASSERT_FALSE(rows.isEmpty());
    // At least half a row height (6 px) per row over the 3,012 px page.
    EXPECT_LE(rows.size(), 3012 / 6 + 1);
    for (const Rect& r : rows)
        EXPECT_LT(r.bottom, 3012.0);
}

TEST(CompletenessWarning, ReportsTheShortfallInItsWording)
{
    const PageFixture twoRows = roster(QStringLiteral("12 entries total"), {100, 180});
    EXPECT_EQ(completenessWarning(3, QStringLiteral("SSN"), ssnPattern(), twoRows.lines, 0),
              QString::fromUtf8("\u26A0\uFE0F Page 3 states 12 entries but only 2 SSN values were detected. "
                                "10 values may have been missed \u2014 review this page manually."));
}

TEST(CompletenessWarning, NeedsAKeywordWhenFewValuesAreFound)
{
    PageFixture withoutKeyword;
    withoutKeyword.line(QStringLiteral("Total records: 5"), 40);
    withoutKeyword.line(QStringLiteral("Ref 123-45-6789"), 60);
    EXPECT_EQ(completenessWarning(1, QStringLiteral("SSN"), ssnPattern(), withoutKeyword.lines, 0), std::nullopt);
    // Categories without keywords of their own are named by their label words.
    EXPECT_EQ(completenessWarning(1, QStringLiteral("Passport"), ssnPattern(), withoutKeyword.lines, 0), std::nullopt);
    PageFixture passports = withoutKeyword;
    passports.line(QStringLiteral("Passport numbers of the crew"), 80);
    EXPECT_TRUE(completenessWarning(1, QStringLiteral("Passport"), ssnPattern(), passports.lines, 0));

    PageFixture withKeyword = withoutKeyword;
    withKeyword.line(QStringLiteral("Social Security numbers on file"), 80);
    EXPECT_EQ(completenessWarning(1, QStringLiteral("SSN"), ssnPattern(), withKeyword.lines, 0),
              QString::fromUtf8("\u26A0\uFE0F Page 1 states 5 entries but only 1 SSN value were detected. "
                                "4 values may have been missed \u2014 review this page manually."));
    // One value short: singular.
    EXPECT_EQ(completenessWarning(1, QStringLiteral("SSN"), ssnPattern(), withKeyword.lines, 3),
              QString::fromUtf8("\u26A0\uFE0F Page 1 states 5 entries but only 4 SSN values were detected. "
                                "1 value may have been missed \u2014 review this page manually."));
}

TEST(CompletenessWarning, IgnoresPagesWithoutAUsableCount)
{
    for (const char* heading : {"List of staff", "0 entries total", "99999999999 entries total"}) {
        const PageFixture page = roster(QString::fromUtf8(heading), {100});
        EXPECT_EQ(completenessWarning(1, QStringLiteral("SSN"), ssnPattern(), page.lines, 0), std::nullopt) << heading;
    }
}

} // namespace
} // namespace mirvanto
