#include "host/ocr/page_regions.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace mirvanto::host {

namespace {

// Consecutive units first..last (reading order) and the box around them.
struct Group {
    int first = 0;
    int last = 0;
    QRect box;
    double weight = 0;
};

Group makeGroup(const QList<LayoutUnit>& units, int first, int last)
{
    Group g{first, last, {}, 0};
    for (int i = first; i <= last; ++i) {
        g.box = g.box.isNull() ? units[i].box : g.box.united(units[i].box);
        g.weight += units[i].weight;
    }
    return g;
}

QRect grownBy(const QRect& r, int d) { return r.adjusted(-d, -d, d, d); }

// Whether a rectangle around units first..last would reach into any other
// unit (or come so close to it that the cut would run through its ink).
bool reachesOthers(const QRect& box, const QList<LayoutUnit>& units, int first, int last)
{
    for (int i = 0; i < units.size(); ++i) {
        if (i >= first && i <= last)
            continue;
        if (grownBy(units[i].box, kMinCutGap).intersects(box))
            return true;
    }
    return false;
}

// Merges groups a..b into one until no two groups' rectangles come close
// to each other; the result may be a single group.
void mergeClashingGroups(const QList<LayoutUnit>& units, QList<Group>& groups)
{
    bool merged = true;
    while (merged) {
        merged = false;
        for (int a = 0; a < groups.size() && !merged; ++a) {
            for (int b = a + 1; b < groups.size() && !merged; ++b) {
                if (!grownBy(groups[a].box, kMinCutGap).intersects(groups[b].box))
                    continue;
                const Group joined = makeGroup(units, groups[a].first, groups[b].last);
                groups.erase(groups.begin() + a, groups.begin() + b + 1);
                groups.insert(a, joined);
                merged = true;
            }
        }
    }
}

// The group's box grown by up to kRegionMargin on each side, stopping
// halfway to the nearest unit of another group on that side.
QRect cropFor(const Group& g, const QList<LayoutUnit>& units, QSize page)
{
    const QRect& b = g.box;
    int top = kRegionMargin;
    int bottom = kRegionMargin;
    int left = kRegionMargin;
    int right = kRegionMargin;
    for (int i = 0; i < units.size(); ++i) {
        if (i >= g.first && i <= g.last)
            continue;
        const QRect& o = units[i].box;
        const bool besideHorizontally = o.right() >= b.left() - kRegionMargin && o.left() <= b.right() + kRegionMargin;
        const bool besideVertically = o.bottom() >= b.top() - kRegionMargin && o.top() <= b.bottom() + kRegionMargin;
        if (besideHorizontally && o.bottom() < b.top())
            top = std::min(top, (b.top() - o.bottom() - 1) / 2);
        if (besideHorizontally && o.top() > b.bottom())
            bottom = std::min(bottom, (o.top() - b.bottom() - 1) / 2);
        if (besideVertically && o.right() < b.left())
            left = std::min(left, (b.left() - o.right() - 1) / 2);
        if (besideVertically && o.left() > b.right())
            right = std::min(right, (o.left() - b.right() - 1) / 2);
    }
    return b.adjusted(-left, -top, right, bottom).intersected(QRect(QPoint(0, 0), page));
}

} // namespace

QList<QRect> planRegions(const QList<LayoutUnit>& units, QSize page, int maxRegions)
{
    const int n = static_cast<int>(units.size());
    maxRegions = std::min(maxRegions, n);
    if (maxRegions < 2 || n > kMaxUnitsToPlan)
        return {};

    // prefix[j]: the work of units 0..j-1; verticalPrefix the same for
    // vertical text alone.
    std::vector<double> prefix(n + 1, 0.0);
    std::vector<double> verticalPrefix(n + 1, 0.0);
    for (int i = 0; i < n; ++i) {
        const double w = std::max(0.0, units[i].weight);
        prefix[i + 1] = prefix[i] + w;
        verticalPrefix[i + 1] = verticalPrefix[i] + (units[i].vertical ? w : 0.0);
    }
    const double total = prefix[n];
    if (total <= 0)
        return {};
    auto work = [&](int first, int last) { return prefix[last + 1] - prefix[first]; };
    auto turnsAsOnThePage = [&](int first, int last) {
        const double vertical = verticalPrefix[last + 1] - verticalPrefix[first];
        return vertical <= 0 || work(first, last) - vertical >= kHorizontalPerVerticalWork * vertical;
    };
    if (!turnsAsOnThePage(0, n - 1))
        return {};

    // Whether units first..last may form a region: their box reaches into no
    // other unit, and their vertical text is turned as on the whole page.
    std::vector<char> allowed(static_cast<size_t>(n) * n, 0);
    auto mayGroup = [&](int first, int last) -> char& { return allowed[static_cast<size_t>(first) * n + last]; };
    for (int first = 0; first < n; ++first) {
        QRect box;
        for (int last = first; last < n; ++last) {
            box = box.isNull() ? units[last].box : box.united(units[last].box);
            mayGroup(first, last) = !reachesOthers(box, units, first, last) && turnsAsOnThePage(first, last) ? 1 : 0;
        }
    }

    // Of all ways to cut the units into at most maxRegions allowed groups of
    // consecutive units, the one whose largest group holds the least work:
    // the page is done when its largest region is. largest[k][j] is that
    // least largest work for units 0..j-1 in k groups; start[k][j] is where
    // the last of those groups starts.
    constexpr double kImpossible = std::numeric_limits<double>::infinity();
    std::vector<std::vector<double>> largest(maxRegions + 1, std::vector<double>(n + 1, kImpossible));
    std::vector<std::vector<int>> start(maxRegions + 1, std::vector<int>(n + 1, -1));
    largest[0][0] = 0;
    for (int k = 1; k <= maxRegions; ++k) {
        for (int j = k; j <= n; ++j) {
            for (int i = k - 1; i < j; ++i) {
                if (largest[k - 1][i] == kImpossible || !mayGroup(i, j - 1))
                    continue;
                const double candidate = std::max(largest[k - 1][i], work(i, j - 1));
                if (candidate < largest[k][j]) {
                    largest[k][j] = candidate;
                    start[k][j] = i;
                }
            }
        }
    }
    // Of equally good cuts, the one with more regions: the work of a unit is
    // only an estimate, and more, smaller regions absorb its errors.
    int bestCount = 0;
    for (int k = 1; k <= maxRegions; ++k) {
        if (largest[k][n] == kImpossible)
            continue;
        if (bestCount == 0 || largest[k][n] <= largest[bestCount][n] + 1e-9 * total)
            bestCount = k;
    }
    if (bestCount < 2)
        return {};

    QList<Group> groups;
    for (int k = bestCount, j = n; k > 0; --k) {
        const int i = start[k][j];
        groups.prepend(makeGroup(units, i, j - 1));
        j = i;
    }
    mergeClashingGroups(units, groups);

    if (groups.size() < 2)
        return {};
    for (const Group& g : groups)
        if (g.weight > kMaxRegionShare * total)
            return {};

    QList<QRect> crops;
    for (const Group& g : groups)
        crops.append(cropFor(g, units, page));
    return crops;
}

} // namespace mirvanto::host
