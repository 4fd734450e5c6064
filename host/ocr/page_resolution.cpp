#include "host/ocr/page_resolution.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace mirvanto::host {

namespace {

// Densities outside this range are no scan's or render's.
constexpr int kMinPlausibleDpi = 100;
constexpr int kMaxPlausibleDpi = 2400;
// What writers record when nobody measured: Qt's default and the old
// screen resolution of many image programs.
constexpr std::array<int, 2> kPlaceholderDpis{72, 96};

struct Paper {
    double shortInches;
    double longInches;
};
constexpr std::array<Paper, 4> kPapers{{
    {8.5, 11.0}, // US Letter
    {8.5, 14.0}, // US Legal
    {210.0 / 25.4, 297.0 / 25.4}, // A4
    {148.0 / 25.4, 210.0 / 25.4}, // A5
}};
// A scanner's or phone's crop is rarely the exact sheet: the two sides may
// give resolutions this far apart (relative) and still be the one paper.
constexpr double kAspectTolerance = 0.04;
// Resolutions scanners and renderers offer; a measured one this close
// (relative) to one of them is taken to be it.
constexpr std::array<int, 7> kScanDpis{150, 200, 240, 300, 400, 600, 1200};
constexpr double kSnapTolerance = 0.05;

} // namespace

int recordedPageDpi(const QImage& image)
{
    const int dpi = qRound(image.dotsPerMeterY() * 0.0254);
    if (dpi < kMinPlausibleDpi || dpi > kMaxPlausibleDpi)
        return 0;
    if (std::find(kPlaceholderDpis.begin(), kPlaceholderDpis.end(), dpi) != kPlaceholderDpis.end())
        return 0;
    return dpi;
}

namespace {

// `measured` snapped to the usual scan resolution within kSnapTolerance of
// it, or 0 when there is none.
int usualDpiNear(double measured)
{
    for (const int usual : kScanDpis)
        if (std::abs(measured - usual) <= usual * kSnapTolerance)
            return usual;
    return 0;
}

} // namespace

int paperSizeDpi(QSize pixels)
{
    if (pixels.isEmpty())
        return 0;
    const double shortSide = std::min(pixels.width(), pixels.height());
    const double longSide = std::max(pixels.width(), pixels.height());
    // A4 and A5 share their proportions (A5 at 300 dpi is A4 at 212): of the
    // sheets the image fits, one at a usual scan resolution is the likelier.
    double closest = 0;
    double closestMismatch = kAspectTolerance;
    for (const Paper& paper : kPapers) {
        const double across = shortSide / paper.shortInches;
        const double along = longSide / paper.longInches;
        const double mismatch = std::abs(across - along) / std::max(across, along);
        if (mismatch > kAspectTolerance)
            continue;
        const double measured = (across + along) / 2;
        if (const int usual = usualDpiNear(measured))
            return usual;
        if (mismatch <= closestMismatch) {
            closestMismatch = mismatch;
            closest = measured;
        }
    }
    const int dpi = qRound(closest);
    return dpi >= kMinPlausibleDpi && dpi <= kMaxPlausibleDpi ? dpi : 0;
}

int recognitionDpi(const QImage& image)
{
    if (const int recorded = recordedPageDpi(image))
        return recorded;
    return paperSizeDpi(image.size());
}

} // namespace mirvanto::host
