// Cutting a page into regions for separate engines, on layouts given as
// boxes: cuts only between whole units, regions in reading order, no region
// reaching into another's text.

#include "host/ocr/page_regions.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace mirvanto::host;

namespace {

const QSize kPage{2550, 3300};

LayoutUnit unit(int x, int y, int w, int h, double weight = 1) { return LayoutUnit{QRect(x, y, w, h), weight}; }

// A label set vertically in the right margin.
LayoutUnit verticalLabel(int y, int h, double weight) { return LayoutUnit{QRect(2300, y, 60, h), weight, true}; }

// Paragraphs of a single column, one below the other.
QList<LayoutUnit> column(int x, int top, int count, int height = 300, int gap = 40, int width = 1800)
{
    QList<LayoutUnit> out;
    for (int i = 0; i < count; ++i)
        out.append(unit(x, top + i * (height + gap), width, height));
    return out;
}

// Which region holds each unit whole; -1 when none does.
QList<int> regionOfEachUnit(const QList<LayoutUnit>& units, const QList<QRect>& regions)
{
    QList<int> out;
    for (const LayoutUnit& u : units) {
        int found = -1;
        for (int r = 0; r < regions.size(); ++r)
            if (regions[r].contains(u.box))
                found = r;
        out.append(found);
    }
    return out;
}

// What every plan must hold: each unit whole in exactly one region, no region
// touching another region or a unit it does not hold, regions inside the page
// and holding consecutive units in reading order.
void expectSoundPlan(const QList<LayoutUnit>& units, const QList<QRect>& regions, int maxRegions)
{
    ASSERT_NE(regions.size(), 1) << "one region is the whole-page path, not a plan";
    EXPECT_LE(regions.size(), maxRegions);
    for (const QRect& r : regions)
        EXPECT_TRUE(QRect(QPoint(0, 0), kPage).contains(r));
    for (int a = 0; a < regions.size(); ++a)
        for (int b = a + 1; b < regions.size(); ++b)
            EXPECT_FALSE(regions[a].intersects(regions[b])) << a << " and " << b;
    const QList<int> owner = regionOfEachUnit(units, regions);
    for (int i = 0; i < units.size(); ++i) {
        if (regions.isEmpty())
            break;
        ASSERT_GE(owner[i], 0) << "unit " << i << " is in no region whole";
        for (int r = 0; r < regions.size(); ++r)
            if (r != owner[i])
                EXPECT_FALSE(regions[r].intersects(units[i].box)) << "region " << r << " reaches into unit " << i;
        if (i > 0)
            EXPECT_GE(owner[i], owner[i - 1]) << "unit " << i << " out of reading order";
    }
}

struct PlanCase {
    const char* name;
    QList<LayoutUnit> units;
    int maxRegions;
    int expectedRegions; // 0: the page is read whole
};

QList<PlanCase> planCases()
{
    QList<LayoutUnit> twoColumns = column(150, 200, 4, 600, 60, 1050);
    twoColumns.append(column(1350, 200, 4, 600, 60, 1050));

    QList<LayoutUnit> headingOverColumns = {unit(150, 100, 2250, 80)};
    headingOverColumns.append(column(150, 300, 3, 800, 60, 1050));
    headingOverColumns.append(column(1350, 300, 3, 800, 60, 1050));

    // A rule (a block without text) running down between two columns: no
    // region may take it with part of a column.
    QList<LayoutUnit> ruledColumns = column(150, 200, 3, 800, 60, 1000);
    ruledColumns.append(column(1400, 200, 3, 800, 60, 1000));
    ruledColumns.insert(3, unit(1250, 150, 6, 2700, 0));

    // Tilted lines: each box reaches into the next one's rows.
    QList<LayoutUnit> tilted;
    for (int i = 0; i < 6; ++i)
        tilted.append(unit(300, 400 + i * 120, 1800, 160));

    // Paragraphs closer than the smallest gap a cut may run through.
    const QList<LayoutUnit> touching = column(150, 200, 6, 300, kMinCutGap - 1);

    // The best cut pairs the two short units (one above the other) and the
    // two long ones (left and right); the long pair's box crosses the blank
    // middle of the short pair's box, touching neither unit.
    const QList<LayoutUnit> reachingAround = {unit(1100, 150, 300, 100), unit(1100, 550, 300, 100),
                                              unit(150, 300, 800, 200), unit(1600, 300, 800, 200)};

    // Nearly all the work in one paragraph.
    QList<LayoutUnit> lopsided = column(150, 200, 4);
    lopsided[1].weight = 40;

    QList<LayoutUnit> withPicture = column(150, 200, 3);
    withPicture.append(unit(150, 1400, 900, 700, 0));
    withPicture.append(column(150, 2200, 3, 250, 40));

    QList<LayoutUnit> labelBesideLittleText = column(150, 200, 2);
    labelBesideLittleText.append(verticalLabel(1000, 800, 1.5));

    QList<LayoutUnit> mostlyVertical;
    for (int i = 0; i < 3; ++i)
        mostlyVertical.append(LayoutUnit{QRect(300 + i * 200, 200, 60, 2000), 1, true});
    mostlyVertical.append(unit(150, 2600, 1800, 300));

    return {
        {"a vertical label beside too little horizontal text", labelBesideLittleText, 4, 0},
        {"a page set mostly vertically", mostlyVertical, 4, 0},
        {"nine paragraphs of one column, four regions", column(150, 200, 9), 4, 4},
        {"nine paragraphs, two regions", column(150, 200, 9), 2, 2},
        {"two paragraphs, four regions allowed", column(150, 200, 2), 4, 2},
        {"two columns", twoColumns, 4, 4},
        {"heading over two columns", headingOverColumns, 4, 4},
        {"a rule between columns", ruledColumns, 4, 4},
        {"one paragraph", column(150, 200, 1), 4, 0},
        {"one engine per pass", column(150, 200, 9), 1, 0},
        {"tilted lines overlapping", tilted, 4, 0},
        {"paragraphs nearly touching", touching, 4, 0},
        {"a region reaching around another", reachingAround, 2, 0},
        {"all the work in one paragraph", lopsided, 4, 0},
        {"a picture between paragraphs", withPicture, 4, 4},
        {"no text at all", {unit(100, 100, 500, 500, 0), unit(100, 900, 500, 500, 0)}, 4, 0},
    };
}

TEST(PageRegions, PlansCutOnlyBetweenWholeUnitsInReadingOrder)
{
    for (const PlanCase& c : planCases()) {
        SCOPED_TRACE(c.name);
        const QList<QRect> regions = planRegions(c.units, kPage, c.maxRegions);
        EXPECT_EQ(regions.size(), c.expectedRegions);
        expectSoundPlan(c.units, regions, c.maxRegions);
    }
}

TEST(PageRegions, WorkIsSharedEvenlyAlongTheColumn)
{
    // 9 paragraphs of one weight into 4 regions: no region holds more than 3.
    const QList<LayoutUnit> units = column(150, 200, 9);
    const QList<QRect> regions = planRegions(units, kPage, 4);
    ASSERT_EQ(regions.size(), 4);
    const QList<int> owner = regionOfEachUnit(units, regions);
    for (int r = 0; r < regions.size(); ++r)
        EXPECT_LE(std::count(owner.cbegin(), owner.cend(), r), 3) << r;

    // A paragraph of many lines counts for more than one of a few.
    QList<LayoutUnit> uneven = column(150, 200, 4);
    uneven[0].weight = 3;
    const QList<QRect> two = planRegions(uneven, kPage, 2);
    ASSERT_EQ(two.size(), 2);
    EXPECT_EQ(regionOfEachUnit(uneven, two), (QList<int>{0, 1, 1, 1}));
}

TEST(PageRegions, VerticalTextKeepsHorizontalTextBesideIt)
{
    // Alone in its region the label would be turned the wrong way: it goes
    // with the paragraphs beside it, at least twice its work.
    QList<LayoutUnit> units = column(150, 200, 9);
    units.append(verticalLabel(2300, 600, 1.5));
    const QList<QRect> regions = planRegions(units, kPage, 4);
    expectSoundPlan(units, regions, 4);
    ASSERT_GE(regions.size(), 2);
    const QList<int> owner = regionOfEachUnit(units, regions);
    const int labelRegion = owner.last();
    double horizontal = 0;
    for (int i = 0; i + 1 < units.size(); ++i)
        if (owner[i] == labelRegion)
            horizontal += units[i].weight;
    EXPECT_GE(horizontal, kHorizontalPerVerticalWork * units.last().weight);
}

TEST(PageRegions, CutsRunHalfwayBetweenNeighboursAndKeepAMarginElsewhere)
{
    const QList<LayoutUnit> units = {unit(200, 200, 1800, 300), unit(200, 541, 1800, 300)};
    const QList<QRect> regions = planRegions(units, kPage, 2);
    ASSERT_EQ(regions.size(), 2);
    // 41 blank rows between the units: 20 to each side, the middle row in
    // neither.
    EXPECT_EQ(regions[0].bottom(), 499 + 20);
    EXPECT_EQ(regions[1].top(), 541 - 20);
    // Where nothing is near, the full margin, clipped to the page.
    EXPECT_EQ(regions[0].top(), 200 - kRegionMargin);
    EXPECT_EQ(regions[0].left(), 200 - kRegionMargin);
    EXPECT_EQ(regions[1].right(), 1999 + kRegionMargin);

    const QList<LayoutUnit> atEdge = {unit(0, 0, 1000, 300), unit(0, 400, 1000, 300)};
    const QList<QRect> clipped = planRegions(atEdge, kPage, 2);
    ASSERT_EQ(clipped.size(), 2);
    EXPECT_EQ(clipped[0].topLeft(), QPoint(0, 0));
}

} // namespace
