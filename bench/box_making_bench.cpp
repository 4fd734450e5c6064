// Box making for all fourteen entity patterns over a generated 100-page
// document of recognised words, against the recognition of one dense page by
// the `tesseract` command, measured in the same run. Goal: box making per
// page under 1% of recognising that page.

#include "dense_pages.h"
#include "support/copilot_bridge_test_access.h"
#include "support/page_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLoggingCategory>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <random>

using namespace mirvanto;
using namespace mirvanto::test;
using namespace mirvanto::bench;

namespace {

constexpr int kPages = 100;
constexpr int kRuns = 3;

// Each of the kRuns runs builds its own document from the same pages and times all entity patterns
// over it, then returns the median milliseconds per page.
double boxMakingMsPerPage(const QList<PageBuilder>& pages)
{
    QList<double> runs;
    for (int run = 0; run < kRuns; ++run) {
        OpenDocument doc(kPages);
        // A fixed today date means any date-dependent pattern sees the same day in every run.
        doc.bridge.setTodaySource([] { return QDate(2026, 3, 15); });
        doc.setPages(pages);
        QElapsedTimer timer;
        timer.start();
        int boxes = 0;
        for (const EntityPattern& p : CopilotBridgeTestAccess::entityPatterns()) {
            const RedactionIntent intent{RedactionAction::redact, p.code, p.code};
            // Each pattern gets its own empty term set.
            OrderedStringSet terms;
            boxes += CopilotBridgeTestAccess::createAdHocRects(doc.bridge, intent, &p.regex, terms);
        }
        // Nanoseconds become milliseconds, then are spread over the pages; for example, 250 ms in
        // total gives 2.5 ms per page.
        runs << timer.nsecsElapsed() / 1e6 / kPages;
        if (run == 0)
            std::printf("boxes delivered: %d over %d pages\n", boxes, kPages);
    }
    // With three runs, index 1 after sorting is the median, so one slow outlier run is ignored.
    std::sort(runs.begin(), runs.end());
    return runs.at(runs.size() / 2);
}

} // namespace

int main(int argc, char** argv)
{
    // This must be set before QGuiApplication is built, so drawing and fonts work without a
    // display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // The engine's per-page diagnostic lines would measure the console.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false\nmirvanto.content.debug=false"));

    // A fixed seed gives the same generated pages on every benchmark run.
    std::mt19937 random(42);
    QList<PageBuilder> pages;
    QStringList densest;
    for (int p = 0; p < kPages; ++p) {
        PageBuilder page;
        const QStringList lines = pageLines(random);
        for (const QString& l : lines)
            page.line(l);
        pages << page;
        // Page 1's lines are kept to draw the page that tesseract reads.
        if (p == 0)
            densest = lines;
    }
    std::printf("document: %d pages, %lld words on page 1\n", kPages, qlonglong(pages.first().words.size()));

    const double boxMs = boxMakingMsPerPage(pages);
    std::printf("box making, 14 patterns: %.3f ms per page (median of %d runs)\n", boxMs, kRuns);

    QTemporaryDir dir;
    const QString image = drawDensePage(dir.path(), densest);
    // An empty path means the image could not be saved.
    if (image.isEmpty()) {
        std::printf("could not write the page image\n");
        return 1;
    }
    const std::optional<double> ocr = tesseractMs(image);
    if (!ocr)
        return 1;
    const double ocrMs = *ocr;
    // For example, 0.5 ms of box making against 1000 ms of recognition prints 0.050%.
    std::printf("ratio box making / recognition per page: %.3f%% (goal: under 1%%)\n", 100.0 * boxMs / ocrMs);
    return 0;
}
