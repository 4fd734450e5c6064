// A generated 20-page Letter PDF of dense and light pages (one after the
// other) taken down the whole road a user takes: import into page images,
// the recognition pass, "Redact all PII" in pattern mode and the export.
// Measured in the same run, in alternating rounds so that a change of load
// hits all alike:
//   - our recognition of all pages (the pass, pages in flight side by side);
//   - our recognition one page at a time, as the pass sent them before;
//   - our whole road;
//   - `ocrmypdf --force-ocr -j <cores>` on the same PDF (when installed);
//   - the `tesseract` command over the import's page images, one after the
//     other.
// Goal: on 4 or more cores the whole road in at most 0.5 x ocrmypdf; on any
// machine the pass no slower than one page at a time, and the words read
// within 1 % of it.
//
// --memory also runs import and recognition of a 5-page and of a 60-page
// document in child processes and prints each one's peak resident memory.
// Run it under `taskset -c 0,1` (or 0-3) to see a 2-core (4-core) machine.

#include "dense_pages.h"
#include "support/await.h"

#include "app/engine/copilot_bridge.h"
#include "app/library/library_service.h"
#include "app/workspace/document_session.h"
#include "host/ocr/openmp_limit.h"
#include "host/ocr/recognition_pool.h"
#include "host/ocr/vision_ocr_plugin.h"
#include "toolkit/method_channel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>

using namespace mirvanto;

namespace {

// Twenty pages with indices 0 to 19 give ten dense and ten light pages; main stops when the import
// does not return exactly this many page images.
constexpr int kPages = 20;
// Odd, so that the median is one round's figure.
constexpr int kRounds = 3;
// Printed as the goal next to the road-to-ocrmypdf ratios only; the exit code never depends on it.
constexpr double kRoadGoal = 0.5;
// Unlike the road goal, this share decides the exit code: with 5000 words read one page at a time,
// up to 50 may differ.
constexpr double kMaxDifferingShare = 0.01;
// 1800000 ms is thirty minutes, the bound on every wait for a child process: each tesseract page,
// each ocrmypdf run and each peak-memory child.
constexpr int kTimeoutMs = 1800000;
// Internal child mode: main handles it only when it comes with exactly one further argument, the
// page count.
constexpr auto kPeakOption = "--peak";
constexpr auto kMemoryOption = "--memory";

// Even pages (0-based) dense: 60 lines of 10-point form text; odd pages
// light: a letter of a few short paragraphs.
bool writeSourcePdf(const QString& path, int pages)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::Letter));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    // At 300 units per inch a Letter page is 2550 by 3300 units, so pixel sizes 42 and 50 are
    // about 10 and 12 points; zero margins put the origin at the page corner.
    writer.setResolution(300);
    QPainter p(&writer);
    // The painter is inactive when the writer cannot begin the file; the caller then gets false.
    if (!p.isActive())
        return false;
    QFont font(QStringLiteral("DejaVu Sans"));
    // A fixed seed makes every process, including each peak-memory child, draw the same dense
    // text, so runs compare like for like.
    std::mt19937 random(11);
    for (int i = 0; i < pages; ++i) {
        // The writer already holds the first page, so a new page is opened only before the second
        // and later ones.
        if (i > 0)
            writer.newPage();
        if (i % 2 == 0) {
            font.setPixelSize(42);
            p.setFont(font);
            // The seeded generator is passed by reference, so each dense page continues the same
            // sequence.
            const QStringList lines = bench::pageLines(random);
            for (int k = 0; k < lines.size(); ++k)
                p.drawText(QPointF(120, 150 + k * 52), lines.at(k));
        } else {
            font.setPixelSize(50);
            p.setFont(font);
            // The account and phone numbers depend on the page index, e.g. page 1 gives account
            // 4471-1001 and a phone number ending 2211.
            const QStringList letter = {
                QStringLiteral("Dear Ms. Alvarez,"),
                QStringLiteral("Thank you for your letter of March %1 about account 4471-%2.").arg(i).arg(1000 + i),
                QStringLiteral("We have reviewed the payment and found the error on our side."),
                QStringLiteral("The amount will be returned to you within ten working days."),
                QStringLiteral("Please call (555) 014-22%1 with any questions.").arg(10 + i),
                QStringLiteral("Yours sincerely, Daniel Brooks, billing office"),
            };
            for (int k = 0; k < letter.size(); ++k)
                p.drawText(QPointF(250, 500 + k * (k == 0 || k == 4 ? 300 : 80)), letter.at(k));
        }
    }
    // end() finishes writing the PDF, and its result is the function's success.
    return p.end();
}

// Scripted screen: pickFiles returns the preset list so pickDocument imports without a dialog,
// snack-bar text is printed indented among the results, and the disclaimer is ignored.
class QuietUi final : public DocumentSessionUi {
public:
    QStringList files;
    QCoro::Task<QStringList> pickFiles() override { co_return files; }
    void showSnackBar(const QString& text) override { std::printf("  (snack bar: %s)\n", qPrintable(text)); }
    void showAiDisclaimer(const QString&) override {}
};

// Pages with no recognition result count as zero words.
int wordCount(const DocumentState& s)
{
    int words = 0;
    for (const std::optional<OcrResult>& r : s.ocrResults)
        words += r ? int(r->words.size()) : 0;
    return words;
}

// Each stage's wall time in milliseconds; ok is set only when the scan completed with no failed
// page and, when the export ran, it gave a path and dropped no page.
struct Road {
    double importMs = 0;
    double recognitionMs = 0;
    double redactMs = 0;
    double exportMs = 0;
    double totalMs() const { return importMs + recognitionMs + redactMs + exportMs; }
    int words = 0;
    int boxes = 0;
    int failedPages = 0;
    bool ok = false;
    QStringList pageImages; // kept until the next road of the same session
};

// The road as the Scanner screen takes it, in one fresh session.
Road takeRoad(const QString& source, const QString& supportDir, bool redactAndExport)
{
    // Each call builds its own library and session over the same support directory, so no session
    // state carries from one road to the next.
    Road road;
    QuietUi ui;
    ui.files = {source};
    LibraryService library(supportDir);
    // The library's init is awaited before the session is built on it.
    test::await(library.init());
    DocumentSession session(&ui, nullptr, library);
    QElapsedTimer t;
    t.start();
    test::await(session.pickDocument());
    // nsecsElapsed divided by 1e6 gives milliseconds with sub-millisecond precision.
    road.importMs = t.nsecsElapsed() / 1e6;
    // No page images means the import failed; the road returns with ok false, which ends main's
    // rounds with exit code 1.
    if (session.state().pageImagePaths.isEmpty())
        return road;
    t.restart();
    // The recognition pass is timed on its own as recognitionMs.
    test::await(session.runAiShield());
    road.recognitionMs = t.nsecsElapsed() / 1e6;
    const DocumentState& s = session.state();
    road.words = wordCount(s);
    for (const PageResult& r : s.pageResults)
        road.failedPages += r.error ? 1 : 0;
    road.ok = s.scanComplete && road.failedPages == 0;
    if (!redactAndExport)
        return road;

    t.restart();
    // Hand-over happens before any call on the bridge.
    session.handOverToBridge();
    test::await(session.bridge().executeIntent(
        RedactionIntent{RedactionAction::redact, QStringLiteral("all PII"), QStringLiteral("PII_ALL")}, {}));
    // redactMs covers the intent plus collecting each page's boxes, angles and image path in page
    // order, as the export takes them.
    QList<QList<Rect>> rects;
    QList<QList<double>> angles;
    QList<std::optional<QString>> images;
    for (int i = 0; i < s.pageImagePaths.size(); ++i) {
        const PageExportRects boxes = session.bridge().exportBoxes(i);
        rects.append(boxes.rects);
        angles.append(boxes.angles);
        images.append(s.pageImagePaths[i]);
        road.boxes += int(boxes.rects.size());
    }
    road.redactMs = t.nsecsElapsed() / 1e6;
    t.restart();
    // The export takes the page images with the boxes and angles collected above.
    const ExportOutcome out =
        test::await(session.exportService().generateImagePdf(images, QStringLiteral("road"), angles, rects, false));
    road.exportMs = t.nsecsElapsed() / 1e6;
    road.ok = road.ok && !out.path.isEmpty() && out.droppedPages.isEmpty();
    // The exported file is removed so repeated rounds do not fill the temporary directory.
    QFile::remove(out.path);
    return road;
}

// ms stays -1 when a run did not finish; main treats that as failure for the one-at-a-time row and
// drops the tesseract row.
struct Timed {
    double ms = -1;
    int words = 0;
};

// The import's pages through the channel one at a time, each sent when the
// one before has been answered.
Timed onePageAtATime(const QStringList& images)
{
    Timed run;
    QElapsedTimer t;
    t.start();
    // Each page's request is awaited before the next is sent, so at most one page is in flight:
    // the serial baseline for the pass.
    const OcrService ocr;
    for (const QString& path : images) {
        const OcrResult r = test::await(ocr.extractText(path));
        run.words += int(r.words.size());
    }
    run.ms = t.nsecsElapsed() / 1e6;
    return run;
}

// Page images as the import writes them, for the `tesseract` row.
QStringList importedPages(const QString& source, const QString& supportDir, QTemporaryDir& keep)
{
    QuietUi ui;
    ui.files = {source};
    LibraryService library(supportDir);
    test::await(library.init());
    QStringList copies;
    {
        // The session lives only in this block; its page images are copied into the caller's
        // directory, which outlives it, so both later rows read files whose life does not depend
        // on the session.
        DocumentSession session(&ui, nullptr, library);
        test::await(session.pickDocument());
        for (const QString& p : session.state().pageImagePaths) {
            copies.append(keep.filePath(QFileInfo(p).fileName()));
            QFile::copy(p, copies.last());
        }
    }
    return copies;
}

// Runs once after the rounds, so its figure is not a median; any timeout or non-zero exit returns
// an empty Timed with ms -1.
Timed tesseractOneAfterAnother(const QStringList& images)
{
    Timed run;
    QElapsedTimer t;
    t.start();
    for (const QString& path : images) {
        QProcess tesseract;
        // With the output base "stdout", tesseract prints the text to standard output, where words
        // are counted by splitting on whitespace.
        tesseract.start(QStringLiteral("tesseract"), {path, QStringLiteral("stdout")});
        if (!tesseract.waitForFinished(kTimeoutMs) || tesseract.exitCode() != 0)
            return {};
        run.words += int(QString::fromUtf8(tesseract.readAllStandardOutput())
                             .split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)
                             .size());
    }
    run.ms = t.nsecsElapsed() / 1e6;
    return run;
}

// Looks the command up on the search path; when absent, main leaves out every ocrmypdf figure.
bool haveOcrmypdf() { return !QStandardPaths::findExecutable(QStringLiteral("ocrmypdf")).isEmpty(); }

// Timed from process start to exit, so startup cost counts against ocrmypdf as it would for a
// user; -q silences progress output.
double ocrmypdfMs(const QString& source, const QString& out, int cores)
{
    QProcess ocrmypdf;
    QElapsedTimer t;
    t.start();
    ocrmypdf.start(QStringLiteral("ocrmypdf"),
                   {QStringLiteral("--force-ocr"), QStringLiteral("-q"), QStringLiteral("-j"), QString::number(cores),
                    source, out});
    if (!ocrmypdf.waitForFinished(kTimeoutMs) || ocrmypdf.exitCode() != 0) {
        // Only the first 400 bytes of standard error are printed; the -1 result makes main skip
        // this round's ocrmypdf figures.
        std::printf("  ocrmypdf failed: %s\n", ocrmypdf.readAllStandardError().left(400).constData());
        return -1;
    }
    const double ms = t.nsecsElapsed() / 1e6;
    QFile::remove(out);
    return ms;
}

// The first three fields of /proc/loadavg are the 1, 5 and 15 minute averages; "?" where the file
// cannot be read.
QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2);
}

// Takes a copy, so callers' lists stay in round order; {3,1,2} gives 2, {1,2,3,4} gives 2.5, and
// an empty list gives -1, which main's "> 0" checks skip.
double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    if (v.isEmpty())
        return -1;
    const qsizetype mid = v.size() / 2;
    return v.size() % 2 ? v.at(mid) : (v.at(mid - 1) + v.at(mid)) / 2;
}

// VmHWM is this process's peak resident set in kB, e.g. "VmHWM:  204800 kB" gives 200 MiB; -1 when
// the line or file is missing.
double peakMb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

// Child mode: import and recognise an n-page document; print the peak.
int measurePeak(int pages)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("source.pdf"));
    if (!writeSourcePdf(source, pages))
        return 1;
    const Road road = takeRoad(source, dir.filePath(QStringLiteral("support")), false);
    if (!road.ok)
        return 1;
    // Prints exactly two numbers, peak MiB and import-plus-recognition ms, which printPeakOfChild
    // splits on spaces.
    std::printf("%.1f %.0f\n", peakMb(), road.importMs + road.recognitionMs);
    return 0;
}

// Starts this same executable in peak mode, so each figure is a single fresh process's peak;
// output that is not two fields is silently skipped.
void printPeakOfChild(int pages)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kPeakOption), QString::number(pages)});
    if (!child.waitForFinished(kTimeoutMs) || child.exitCode() != 0) {
        std::printf("  %2d pages: the child failed\n", pages);
        return;
    }
    const QStringList f =
        QString::fromLatin1(child.readAllStandardOutput()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (f.size() == 2)
        std::printf("  %2d pages: peak resident %6.0f MiB (import and recognition %.1f s)\n", pages, f[0].toDouble(),
                    f[1].toDouble() / 1000.0);
}

} // namespace

int main(int argc, char** argv)
{
    mirvanto::host::ensureOpenMpThreadLimit(argv);
    // Offscreen only when the caller has not chosen a platform, so the bench runs without a
    // display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Test mode for standard paths keeps the bench's files out of the user's own locations.
    QStandardPaths::setTestModeEnabled(true);
    QGuiApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false\nmirvanto.content.debug=false"));
    // The plugin is registered on the channel registry before any session is built.
    mirvanto::host::VisionOcrPlugin::registerWith(&toolkit::ChannelRegistry::instance());

    // Peak mode returns before any header line is printed, so the child's standard output holds
    // only the two numbers the parent parses.
    if (argc == 3 && std::strcmp(argv[1], kPeakOption) == 0)
        return measurePeak(QString::fromLocal8Bit(argv[2]).toInt());
    const bool memory = argc > 1 && std::strcmp(argv[1], kMemoryOption) == 0;

    // The same core count is shown in the header and passed to ocrmypdf as -j.
    const int cores = mirvanto::host::usableCores();
    std::printf("document_road_bench: %d-page Letter PDF, dense and light pages in turn\n", kPages);
    std::printf(
        "cores: %d usable (affinity mask); recognition: %d engine(s) per pass, %d page(s) in flight; load at start %s\n",
        cores, mirvanto::host::RecognitionPool::instance().enginesPerPass(),
        DocumentSession::recognitionPagesInFlight(), qPrintable(loadAverage()));

    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("source.pdf"));
    if (!dir.isValid() || !writeSourcePdf(source, kPages)) {
        std::fprintf(stderr, "cannot write the source PDF\n");
        return 1;
    }
    const QString support = dir.filePath(QStringLiteral("support"));
    QTemporaryDir pagesDir;
    const QStringList images = importedPages(source, support, pagesDir);
    // Both the one-at-a-time and the tesseract rows need every page, so a short import ends the
    // bench.
    if (images.size() != kPages) {
        std::fprintf(stderr, "the import gave %lld pages\n", qlonglong(images.size()));
        return 1;
    }
    const bool ocrmypdf = haveOcrmypdf();
    if (!ocrmypdf)
        std::printf("ocrmypdf is not installed: its row is left out (scripts/install-deps.sh installs it)\n");

    // The first pass also loads the engines; every later one reuses them.
    takeRoad(source, support, false);

    QList<double> road, recognition, single, peer, roadToPeer;
    Road last;
    Timed lastSingle;
    // Within a round the order is road, one page at a time, then ocrmypdf, so a change of load
    // over the run touches every contender.
    for (int round = 0; round < kRounds; ++round) {
        last = takeRoad(source, support, true);
        lastSingle = onePageAtATime(images);
        const double o = ocrmypdf ? ocrmypdfMs(source, dir.filePath(QStringLiteral("ocrmypdf.pdf")), cores) : -1;
        // A failed road or serial run ends the bench; a failed ocrmypdf only drops that round's
        // figures because o is not above zero.
        if (!last.ok || lastSingle.ms < 0) {
            std::fprintf(stderr, "a run failed (%d pages failed)\n", last.failedPages);
            return 1;
        }
        road.append(last.totalMs());
        recognition.append(last.recognitionMs);
        single.append(lastSingle.ms);
        if (o > 0) {
            peer.append(o);
            // Each round's own ratio compares runs made under the same load.
            roadToPeer.append(last.totalMs() / o);
        }
        std::printf(
            "  round %d: road %.2f s (import %.2f, recognition %.2f, redact all %.2f, export %.2f), one page at a "
            "time %.2f s, ocrmypdf %s, road / ocrmypdf %s (load %s)\n",
            round + 1, last.totalMs() / 1000, last.importMs / 1000, last.recognitionMs / 1000, last.redactMs / 1000,
            last.exportMs / 1000, lastSingle.ms / 1000,
            o > 0 ? qPrintable(QString::number(o / 1000, 'f', 2) + QStringLiteral(" s")) : "-",
            o > 0 ? qPrintable(QString::number(last.totalMs() / o, 'f', 2)) : "-", qPrintable(loadAverage()));
    }
    const Timed tess = tesseractOneAfterAnother(images);

    // peerMs is -1 when no ocrmypdf round succeeded, which hides every ocrmypdf line below.
    const double roadMs = median(road);
    const double recMs = median(recognition);
    const double singleMs = median(single);
    const double peerMs = median(peer);
    std::printf("medians of %d rounds:\n", kRounds);
    // Word and box counts come from the last round only, not from medians.
    std::printf("  our recognition, all pages, pages in flight:  %7.2f s  (%d words)\n", recMs / 1000, last.words);
    std::printf("  our recognition, one page at a time:          %7.2f s  (%d words)\n", singleMs / 1000,
                lastSingle.words);
    std::printf("  our whole road (import, recognition, redact all PII, export): %.2f s  (%d boxes)\n", roadMs / 1000,
                last.boxes);
    if (peerMs > 0)
        std::printf("  ocrmypdf --force-ocr -j %d:                     %7.2f s\n", cores, peerMs / 1000);
    if (tess.ms > 0)
        std::printf("  tesseract over the pages, one after another:  %7.2f s  (%d words, one pass)\n", tess.ms / 1000,
                    tess.words);
    std::printf("ratios:\n");
    if (peerMs > 0) {
        // Each round's own ratio first: the two ran under the same load.
        std::printf("  whole road / ocrmypdf, median of the rounds' ratios: %.2f   goal <= %.2f on 4 or more cores\n",
                    median(roadToPeer), kRoadGoal);
        std::printf("  whole road / ocrmypdf, of the medians:               %.2f\n", roadMs / peerMs);
        std::printf("  our recognition / ocrmypdf:       %.2f\n", recMs / peerMs);
    }
    // Below 1 means the pass with pages in flight beat one page at a time.
    std::printf("  recognition in flight / one at a time: %.2f   goal <= 1\n", recMs / singleMs);
    if (tess.ms > 0)
        std::printf("  our recognition / tesseract one after another: %.2f\n", recMs / tess.ms);
    // Only the totals are compared, not the words themselves: 4980 against 5000 gives 20.
    const int differing = std::abs(last.words - lastSingle.words);
    std::printf("  words, in flight against one at a time: %d of %d differ (goal <= %.0f %%)\n", differing,
                lastSingle.words, kMaxDifferingShare * 100);
    std::printf("cores %d, load average at end: %s\n", cores, qPrintable(loadAverage()));

    if (memory) {
        std::printf("peak resident memory of import and recognition, one process each:\n");
        printPeakOfChild(5);
        printPeakOfChild(60);
    }
    // Only the word check sets the exit code; with 5000 words, 50 differing still returns 0, and
    // no timing or ratio can fail the run.
    return differing <= kMaxDifferingShare * lastSingle.words ? 0 : 1;
}
