// "Redact all PII" in pattern mode over a generated 50-page document of
// recognised words, against the recognition of one dense page by the
// `tesseract` command, measured in the same run. Half the pages are on
// screen, half receive pending boxes. Goal: under 1% of recognition per page.
//
// A second document is a form of 60 labelled names a page over 20 pages,
// measured against the 50-page document per page; and the growth of its
// labelled names to whole names, once with the name runs of a page read for
// every name (as before) and once with them read once a page.

#include "app/engine/name_pipeline.h"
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
constexpr int kFormPages = 20;
constexpr int kNamesPerPage = 60;

double redactAllMsPerPage(const QList<PageBuilder>& pages)
{
    const int pageCount = int(pages.size());
    QList<double> runs;
    for (int run = 0; run < kRuns; ++run) {
        OpenDocument doc(pageCount);
        doc.bridge.setTodaySource([] { return QDate(2026, 3, 15); });
        doc.setPages(pages);
        for (int p = 0; p < pageCount; p += 2)
            doc.show(p);
        QElapsedTimer timer;
        timer.start();
        const IntentResult r = test::await(doc.bridge.executeIntent(
            RedactionIntent{RedactionAction::redact, QStringLiteral("all PII"), QStringLiteral("PII_ALL")}, {}));
        runs << timer.nsecsElapsed() / 1e6 / pageCount;
        if (run == 0)
            std::printf("first line of the reply: %s\n", qPrintable(r.message.section(u'\n', 0, 0)));
    }
    std::sort(runs.begin(), runs.end());
    return runs.at(runs.size() / 2);
}

// Pages of a form that lists people under labels the name rules know, each
// person with a surname of their own.
QList<PageBuilder> labelledNamePages(std::mt19937& random)
{
    static const QStringList labels = {"Patient name:", "Member name:", "Dependent:", "Witness:", "Spouse:"};
    static const QStringList firsts = {"Erik", "Maria", "Peter", "Nora", "Kevin", "Sofia", "Denise", "Bridget"};
    static const QStringList syllables = {"lind", "qvist", "ok", "onjo", "bren", "nan", "hal", "lor", "mwa", "ngi"};
    QList<PageBuilder> pages;
    for (int p = 0; p < kFormPages; ++p) {
        PageBuilder page;
        for (int n = 0; n < kNamesPerPage; ++n) {
            QString surname = syllables.at(random() % syllables.size()) + syllables.at(random() % syllables.size())
                + syllables.at(random() % syllables.size());
            surname[0] = surname.at(0).toUpper();
            page.line(labels.at(n % labels.size()) + u' ' + firsts.at(random() % firsts.size()) + u' ' + surname);
        }
        pages << page;
    }
    return pages;
}

// Milliseconds to grow every labelled name of the form to its whole name,
// reading each page's name runs for every name or once a page.
std::pair<double, double> growthMs(const QList<PageBuilder>& pages)
{
    names::PageWords words;
    names::NameRun run;
    for (int p = 0; p < pages.size(); ++p) {
        const QList<OcrElement>& pageWords = pages.at(p).words;
        words.append(pageWords);
        for (int w = 0; w + 2 < pageWords.size(); ++w) {
            if (pageWords.at(w).text.endsWith(u':'))
                run.labelledNames.append(
                    names::LabelledName{p, pageWords.at(w + 1).text + u' ' + pageWords.at(w + 2).text, {w + 1, w + 2}});
        }
        for (const names::LabelledName& n : std::as_const(run.labelledNames))
            run.confirmedNames.insert(n.name);
    }
    const names::PropagationSets sets = names::buildPropagationSets(run, words);
    QElapsedTimer timer;
    timer.start();
    qsizetype perName = 0;
    for (const names::LabelledName& n : std::as_const(run.labelledNames))
        perName += names::wholeNameIndices(words.at(n.page), n.words, sets).size();
    const double perNameMs = timer.nsecsElapsed() / 1e6;
    timer.restart();
    qsizetype perPage = 0;
    for (int p = 0; p < words.size(); ++p) {
        QList<QList<int>> found;
        for (const names::LabelledName& n : std::as_const(run.labelledNames)) {
            if (n.page == p)
                found.append(n.words);
        }
        for (const QList<int>& whole : names::wholeNameIndicesOfEach(words.at(p), found, sets))
            perPage += whole.size();
    }
    const double perPageMs = timer.nsecsElapsed() / 1e6;
    if (perName != perPage)
        std::printf("the two readings boxed different words: %lld and %lld\n", static_cast<long long>(perName),
                    static_cast<long long>(perPage));
    return {perNameMs, perPageMs};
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

    const QList<PageBuilder> form = labelledNamePages(random);
    const double formMs = redactAllMsPerPage(form);
    std::printf("redact all PII, %d labelled names a page: %.3f ms per page over %d pages, %.2fx the %d-page "
                "document per page\n",
                kNamesPerPage, formMs, kFormPages, formMs / batchMs, kPages);
    const auto [perNameMs, perPageMs] = growthMs(form);
    std::printf("whole labelled names: name runs read for every name %.1f ms, once a page %.1f ms (%.1fx faster)\n",
                perNameMs, perPageMs, perNameMs / perPageMs);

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
