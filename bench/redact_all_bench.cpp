// "Redact all PII" in pattern mode over a generated 50-page document of
// recognised words, against the recognition of one dense page by the
// `tesseract` command, measured in the same run. Half the pages are on
// screen, half receive pending boxes. Goal: under 1% of recognition per page.

#include "dense_pages.h"
#include "support/await.h"
#include "support/page_fixture.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <algorithm>

using namespace mirvanto;
using namespace mirvanto::test;
using namespace mirvanto::bench;

namespace {

constexpr int kPages = 50;
constexpr int kRuns = 3;

double redactAllMsPerPage(const QList<PageBuilder>& pages)
{
    QList<double> runs;
    for (int run = 0; run < kRuns; ++run) {
        OpenDocument doc(kPages);
        doc.bridge.setTodaySource([] { return QDate(2026, 3, 15); });
        doc.setPages(pages);
        for (int p = 0; p < kPages; p += 2)
            doc.show(p);
        QElapsedTimer timer;
        timer.start();
        const IntentResult r = test::await(doc.bridge.executeIntent(
            RedactionIntent{RedactionAction::redact, QStringLiteral("all PII"), QStringLiteral("PII_ALL")}, {}));
        runs << timer.nsecsElapsed() / 1e6 / kPages;
        if (run == 0)
            std::printf("first line of the reply: %s\n", qPrintable(r.message.section(u'\n', 0, 0)));
    }
    std::sort(runs.begin(), runs.end());
    return runs.at(runs.size() / 2);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // The engine's per-page diagnostic lines would measure the console.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false\nmirvanto.content.debug=false"));

    std::mt19937 random(7);
    QList<PageBuilder> pages;
    QStringList first;
    for (int p = 0; p < kPages; ++p) {
        PageBuilder page;
        const QStringList lines = pageLines(random);
        for (const QString& l : lines)
            page.line(l);
        pages << page;
        if (p == 0)
            first = lines;
    }
    const double batchMs = redactAllMsPerPage(pages);
    std::printf("redact all PII, pattern mode: %.3f ms per page (median of %d runs over %d pages)\n", batchMs, kRuns,
                kPages);

    QTemporaryDir dir;
    const QString image = drawDensePage(dir.path(), first);
    if (image.isEmpty())
        return 1;
    const std::optional<double> ocrMs = tesseractMs(image);
    if (!ocrMs)
        return 1;
    std::printf("ratio redact all / recognition per page: %.3f%% (goal: under 1%%)\n", 100.0 * batchMs / *ocrMs);
    return 0;
}
