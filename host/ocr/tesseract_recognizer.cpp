#include "host/ocr/tesseract_recognizer.h"

#include "host/ocr/page_regions.h"
#include "host/ocr/page_resolution.h"
#include "host/ocr/recognizer_text.h"
#include "toolkit/background_work.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <QRectF>

#include <algorithm>
#include <array>
#include <cmath>
#include <malloc.h>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace mirvanto::host {

namespace {

constexpr auto kLanguage = "eng";
constexpr auto kDebugFileVariable = "debug_file";
constexpr auto kNullDevice = "/dev/null";
// Init-only variable that turns the LSTM dictionary (language correction) off.
constexpr auto kUseMatrixVariable = "lstm_use_matrix";

constexpr auto kInitFailedMessage = "Tesseract could not load its English recognition data";
constexpr auto kRunFailedMessage = "Tesseract could not recognise the image";
constexpr auto kQuittingMessage = "Text recognition stopped: the application is quitting";

// The reduced copy (a 300-dpi page: 10-point text is still 21 pixels high
// there): the analysis is most of the time before the regions can start,
// and a quarter of the pixels take about half of it.
// A unit found on the reduced copy, scaled back onto the page, is grown by
// this much (page pixels) against rounding.
constexpr int kReducedUnitSlack = 2;
// The reduced plan is checked against the page itself: grey levels darker
// than this are ink, and ink within kEdgeBand of a region's edge (other than
// the page's own edge) or outside every region means the reduced analysis
// missed something there (text too small for it, a rule it removed), so
// that the cut might run through it or leave it unread.
constexpr int kInkLevel = 128;
constexpr int kEdgeBand = 2;
// Ink pixels tolerated there: a speck of dust, not a letter.
constexpr int kStrayInkPixels = 16;

struct EngineDeleter {
    void operator()(tesseract::TessBaseAPI* api) const
    {
        api->End();
        delete api;
    }
};
using Engine = std::unique_ptr<tesseract::TessBaseAPI, EngineDeleter>;

Engine createEngine(RecognitionPass pass)
{
    silenceRecognizer();
    Engine api(new tesseract::TessBaseAPI);
    std::vector<std::string> nameVec;
    std::vector<std::string> valueVec;
    if (pass == RecognitionPass::Literal) {
        nameVec.emplace_back(kUseMatrixVariable);
        valueVec.emplace_back("0");
    }
    const int rc = api->Init(nullptr, kLanguage, tesseract::OEM_LSTM_ONLY, nullptr, 0, &nameVec, &valueVec, false);
    if (rc != 0)
        throw RecognitionError(kInitFailedMessage);
    api->SetPageSegMode(tesseract::PSM_AUTO);
    return api;
}

tesseract::TessBaseAPI& engineFor(RecognitionPass pass)
{
    thread_local std::array<Engine, 2> engines;
    Engine& slot = engines[pass == RecognitionPass::Corrected ? 0 : 1];
    if (!slot)
        slot = createEngine(pass);
    return *slot;
}

// One word of a recognised line: its UTF-16 range in the line text and its
// box in image pixels.
struct WordSpan {
    qsizetype start = 0;
    qsizetype end = 0;
    QRectF box;
};

struct LineLayout {
    double imageWidth = 0;
    double imageHeight = 0;
    // Unit vector along the baseline, image pixels, y downward.
    double dirX = 1;
    double dirY = 0;
    QList<WordSpan> words;
};

NormalizedRect normalized(const QRectF& r, double w, double h)
{
    return NormalizedRect{r.left() / w, 1.0 - r.bottom() / h, r.width() / w, r.height() / h};
}

// The box of every word that the range touches; the top corners follow the
// line's baseline, so the slope of the range is that of its line.
std::optional<TextQuad> quadForRange(const LineLayout& layout, qsizetype start, qsizetype length)
{
    const qsizetype end = start + length;
    QRectF box;
    bool any = false;
    for (const WordSpan& w : layout.words) {
        if (w.end <= start || w.start >= end)
            continue;
        box = any ? box.united(w.box) : w.box;
        any = true;
    }
    if (!any)
        return std::nullopt;
    const double W = layout.imageWidth;
    const double H = layout.imageHeight;
    const double rightX = box.left() + layout.dirX * box.width();
    const double rightY = box.top() + layout.dirY * box.width();
    TextQuad q;
    q.topLeft = NormalizedPoint{box.left() / W, 1.0 - box.top() / H};
    q.topRight = NormalizedPoint{rightX / W, 1.0 - rightY / H};
    q.boundingBox = normalized(box, W, H);
    return q;
}

QRectF boxAt(const tesseract::ResultIterator& it, tesseract::PageIteratorLevel level, bool* ok)
{
    int l = 0, t = 0, r = 0, b = 0;
    *ok = it.BoundingBox(level, &l, &t, &r, &b);
    return QRectF(l, t, r - l, b - t);
}

} // namespace

void silenceRecognizer()
{
    static std::once_flag once;
    std::call_once(once, [] {
        setMsgSeverity(L_SEVERITY_NONE);
        // debug_file is a global parameter: setting it through any engine
        // sets it for all of them.
        tesseract::TessBaseAPI api;
        api.SetVariable(kDebugFileVariable, kNullDevice);
    });
}

namespace {

// A page or region not yet begun when the application quits is not begun.
void throwIfQuitting()
{
    if (toolkit::BackgroundWork::quitting())
        throw RecognitionError(kQuittingMessage);
}

void checkRecognizable(const QImage& grey)
{
    throwIfQuitting();
    Q_ASSERT(grey.format() == QImage::Format_Grayscale8);
    if (grey.isNull() || grey.width() > kMaxRecognizableSide || grey.height() > kMaxRecognizableSide)
        throw RecognitionError(kRunFailedMessage);
}

// Hands `area` of the grey page to the engine. Tesseract copies the rows it
// is given, so `grey` may be shared with other engines.
void setImageArea(tesseract::TessBaseAPI& api, const QImage& grey, const QRect& area, int resolution)
{
    const auto stride = grey.bytesPerLine();
    const uchar* first = grey.constBits() + area.top() * stride + area.left();
    api.SetImage(first, area.width(), area.height(), 1, static_cast<int>(stride));
    if (resolution > 0)
        api.SetSourceResolution(resolution);
}

// Tesseract asks between words whether to go on: a page being read when
// the application quits stops there rather than holding up the quit by
// seconds.
bool cancelWhenQuitting(void*, int) { return toolkit::BackgroundWork::quitting(); }

void recognizeOrThrow(tesseract::TessBaseAPI& api)
{
    tesseract::ETEXT_DESC monitor;
    monitor.cancel = &cancelWhenQuitting;
    const bool failed = api.Recognize(&monitor) != 0;
    if (failed || toolkit::BackgroundWork::quitting()) {
        api.Clear();
        throw RecognitionError(failed && !toolkit::BackgroundWork::quitting() ? kRunFailedMessage : kQuittingMessage);
    }
}

// Every recognised text line of the engine's last run, in its reading
// order. The engine saw an area whose top-left corner is `offset` on a page
// of `pageSize`; boxes are moved back onto the page before they are
// normalised to it.
QList<TextObservation> collectLines(tesseract::TessBaseAPI& api, QSize pageSize, QPoint offset)
{
    const double W = pageSize.width();
    const double H = pageSize.height();
    QList<TextObservation> out;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it)
        return out;
    using tesseract::RIL_TEXTLINE;
    using tesseract::RIL_WORD;
    bool moreLines = true;
    while (moreLines) {
        if (it->Empty(RIL_TEXTLINE)) {
            moreLines = it->Next(RIL_TEXTLINE);
            continue;
        }
        auto layout = std::make_shared<LineLayout>();
        layout->imageWidth = W;
        layout->imageHeight = H;
        int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        if (it->Baseline(RIL_TEXTLINE, &x1, &y1, &x2, &y2)) {
            const double dx = x2 - x1;
            const double dy = y2 - y1;
            const double len = std::hypot(dx, dy);
            if (len > 0 && std::isfinite(len)) {
                layout->dirX = dx / len;
                layout->dirY = dy / len;
            }
        }
        bool ok = false;
        QRectF lineBox = boxAt(*it, RIL_TEXTLINE, &ok).translated(offset);
        bool haveLineBox = ok;

        QString text;
        bool moreWords = true;
        while (moreWords) {
            if (!it->Empty(RIL_WORD)) {
                std::unique_ptr<char[]> raw(it->GetUTF8Text(RIL_WORD));
                const QString word = textFromRecognizerUtf8(raw.get()).trimmed();
                bool wordOk = false;
                const QRectF wordBox = boxAt(*it, RIL_WORD, &wordOk).translated(offset);
                if (!word.isEmpty() && wordOk) {
                    if (!text.isEmpty())
                        text.append(QLatin1Char(' '));
                    layout->words.append(WordSpan{text.size(), text.size() + word.size(), wordBox});
                    text.append(word);
                    // The line box holds all its words, so no word box
                    // ever sticks out of its line.
                    lineBox = haveLineBox ? lineBox.united(wordBox) : wordBox;
                    haveLineBox = true;
                }
            }
            const bool lastOfLine = it->IsAtFinalElement(RIL_TEXTLINE, RIL_WORD);
            moreWords = !lastOfLine && it->Next(RIL_WORD);
        }
        if (!text.isEmpty() && haveLineBox) {
            TextObservation o;
            o.boundingBox = normalized(lineBox, W, H);
            std::shared_ptr<const LineLayout> shared = layout;
            o.topCandidate = TextCandidate{
                text, [shared](qsizetype start, qsizetype length) { return quadForRange(*shared, start, length); }};
            out.append(std::move(o));
        }
        moreLines = it->Next(RIL_TEXTLINE);
    }
    return out;
}

QRect layoutBoxAt(const tesseract::PageIterator& it, tesseract::PageIteratorLevel level)
{
    int l = 0, t = 0, r = 0, b = 0;
    if (!it.BoundingBox(level, &l, &t, &r, &b) || r <= l || b <= t)
        return {};
    // Tesseract's right and bottom edges are exclusive, QRect's inclusive.
    return QRect(QPoint(l, t), QPoint(r - 1, b - 1));
}

// How long a line is in units of its own height; upright or set vertically.
double lineWork(const QRect& line)
{
    if (line.isEmpty())
        return 0;
    return double(std::max(line.width(), line.height())) / std::max(1, std::min(line.width(), line.height()));
}

// The paragraphs of the text blocks and the other blocks whole, in the
// analysis's reading order.
QList<LayoutUnit> layoutUnits(tesseract::PageIterator& it)
{
    using tesseract::RIL_BLOCK;
    using tesseract::RIL_PARA;
    using tesseract::RIL_TEXTLINE;
    QList<LayoutUnit> units;
    it.Begin();
    bool more = true;
    while (more) {
        if (!PTIsTextType(it.BlockType())) {
            if (const QRect block = layoutBoxAt(it, RIL_BLOCK); !block.isEmpty())
                units.append(LayoutUnit{block, 0});
            more = it.Next(RIL_BLOCK);
            continue;
        }
        if (it.IsAtBeginningOf(RIL_PARA) || units.isEmpty())
            units.append(LayoutUnit{{}, 0, it.BlockType() == tesseract::PT_VERTICAL_TEXT});
        if (const QRect line = layoutBoxAt(it, RIL_TEXTLINE); !line.isEmpty()) {
            LayoutUnit& unit = units.last();
            unit.box = unit.box.isNull() ? line : unit.box.united(line);
            unit.weight += lineWork(line);
        }
        more = it.Next(RIL_TEXTLINE);
    }
    units.removeIf([](const LayoutUnit& u) { return u.box.isEmpty(); });
    return units;
}

// The page at half its resolution, each pixel the darkest of the four it
// stands for, so that no stroke fades and no gap between lines grows.
QImage reducedForPlanning(const QImage& grey)
{
    const int w = (grey.width() + 1) / kPlanningReduction;
    const int h = (grey.height() + 1) / kPlanningReduction;
    QImage out(w, h, QImage::Format_Grayscale8);
    if (out.isNull())
        return out;
    const int lastX = grey.width() - 1;
    const int lastY = grey.height() - 1;
    for (int y = 0; y < h; ++y) {
        const uchar* a = grey.constScanLine(2 * y);
        const uchar* b = grey.constScanLine(std::min(2 * y + 1, lastY));
        uchar* o = out.scanLine(y);
        for (int x = 0; x < w; ++x) {
            const int x0 = 2 * x;
            const int x1 = std::min(x0 + 1, lastX);
            o[x] = std::min(std::min(a[x0], a[x1]), std::min(b[x0], b[x1]));
        }
    }
    return out;
}

// How many ink pixels of the page lie outside every region or within
// kEdgeBand of a region's edge, counting stops past kStrayInkPixels.
int strayInk(const QImage& grey, const QList<QRect>& regions)
{
    const QRect page = grey.rect();
    QList<QRect> inner;
    for (const QRect& r : regions) {
        inner.append(r.adjusted(r.left() > page.left() ? kEdgeBand : 0, r.top() > page.top() ? kEdgeBand : 0,
                                r.right() < page.right() ? -kEdgeBand : 0,
                                r.bottom() < page.bottom() ? -kEdgeBand : 0));
    }
    int stray = 0;
    std::vector<std::pair<int, int>> spans;
    for (int y = 0; y < grey.height(); ++y) {
        spans.clear();
        for (const QRect& r : inner)
            if (y >= r.top() && y <= r.bottom())
                spans.emplace_back(r.left(), r.right());
        std::sort(spans.begin(), spans.end());
        const uchar* row = grey.constScanLine(y);
        int x = 0;
        auto countUpTo = [&](int end) {
            for (; x < end; ++x)
                stray += row[x] < kInkLevel ? 1 : 0;
        };
        for (const auto& [left, right] : spans) {
            countUpTo(left);
            x = std::max(x, right + 1);
        }
        countUpTo(grey.width());
        if (stray > kStrayInkPixels)
            return stray;
    }
    return stray;
}

// The work of the units whose centre lies in each region.
QList<double> workOf(const QList<QRect>& regions, const QList<LayoutUnit>& units)
{
    QList<double> work(regions.size(), 0.0);
    for (const LayoutUnit& u : units)
        for (int k = 0; k < regions.size(); ++k)
            if (regions[k].contains(u.box.center())) {
                work[k] += u.weight;
                break;
            }
    return work;
}

// The plan made from the page at half its resolution, mapped back onto the
// page; empty when the page does not cut or the cut does not hold on the
// page itself (strayInk).
PagePlan planFromReducedCopy(tesseract::TessBaseAPI& api, const QImage& grey, int dpi, int maxRegions)
{
    PagePlan plan;
    const QImage reduced = reducedForPlanning(grey);
    if (reduced.isNull())
        return plan;
    setImageArea(api, reduced, reduced.rect(), dpi / kPlanningReduction);
    QList<LayoutUnit> units;
    {
        std::unique_ptr<tesseract::PageIterator> layout(api.AnalyseLayout());
        if (layout)
            units = layoutUnits(*layout);
    }
    api.Clear();
    const QRect page = grey.rect();
    for (LayoutUnit& u : units) {
        const QRect& b = u.box;
        u.box = QRect(b.x() * kPlanningReduction, b.y() * kPlanningReduction, b.width() * kPlanningReduction,
                      b.height() * kPlanningReduction)
                    .adjusted(-kReducedUnitSlack, -kReducedUnitSlack, kReducedUnitSlack, kReducedUnitSlack)
                    .intersected(page);
    }
    const QList<QRect> regions = planRegions(units, grey.size(), maxRegions);
    if (regions.isEmpty() || strayInk(grey, regions) > kStrayInkPixels)
        return plan;
    plan.regions = regions;
    plan.work = workOf(regions, units);
    // Without a recorded resolution each region's engine estimates one from
    // its text, as the page read whole does (the analysis's own figure is
    // then Tesseract's placeholder, which would stop that estimate).
    plan.resolution = dpi;
    plan.reduction = kPlanningReduction;
    return plan;
}

} // namespace

QList<TextObservation> recognizeText(const QImage& grey, RecognitionPass pass)
{
    checkRecognizable(grey);
    tesseract::TessBaseAPI& api = engineFor(pass);
    setImageArea(api, grey, grey.rect(), recognitionDpi(grey));
    recognizeOrThrow(api);
    QList<TextObservation> out = collectLines(api, grey.size(), QPoint(0, 0));
    api.Clear();
    return out;
}

PagePlan planPageReduced(const QImage& grey, RecognitionPass pass, int maxRegions)
{
    checkRecognizable(grey);
    if (std::min(grey.width(), grey.height()) < kMinSideToPlanReduced)
        return {};
    return planFromReducedCopy(engineFor(pass), grey, recognitionDpi(grey), maxRegions);
}

PagePlan planPage(const QImage& grey, RecognitionPass pass, int maxRegions)
{
    checkRecognizable(grey);
    tesseract::TessBaseAPI& api = engineFor(pass);
    setImageArea(api, grey, grey.rect(), recognitionDpi(grey));
    PagePlan plan;
    {
        std::unique_ptr<tesseract::PageIterator> layout(api.AnalyseLayout());
        if (layout) {
            const QList<LayoutUnit> units = layoutUnits(*layout);
            plan.regions = planRegions(units, grey.size(), maxRegions);
            plan.work = workOf(plan.regions, units);
        }
    }
    // The resolution the analysis worked with: the recorded one, or
    // Tesseract's placeholder, with which each region's engine estimates
    // one from its text as the page read whole does.
    plan.resolution = api.GetSourceYResolution();
    if (plan.regions.isEmpty()) {
        // Recognition goes on from the analysis already made.
        recognizeOrThrow(api);
        plan.whole = collectLines(api, grey.size(), QPoint(0, 0));
        api.Clear();
        return plan;
    }
    api.Clear();
    // The analysis of the whole page is the largest thing this thread has
    // held, and its memory would otherwise stay with this thread's heap
    // while the region engines fill heaps of their own. (Trimming after
    // every region as well kept the peak lower still, but the heaps it
    // locks and the pages it hands back cost more time than the regions
    // gain.)
    ::malloc_trim(0);
    return plan;
}

QList<TextObservation> recognizeRegion(const QImage& grey, const QRect& region, int resolution, RecognitionPass pass)
{
    checkRecognizable(grey);
    const QRect area = region.intersected(grey.rect());
    if (area.isEmpty())
        return {};
    tesseract::TessBaseAPI& api = engineFor(pass);
    setImageArea(api, grey, area, resolution);
    recognizeOrThrow(api);
    QList<TextObservation> out = collectLines(api, grey.size(), area.topLeft());
    api.Clear();
    return out;
}

} // namespace mirvanto::host
