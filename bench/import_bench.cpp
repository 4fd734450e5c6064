// Import of a generated 20-page Letter PDF into 300-dpi page images, against
// `pdftoppm -r 300 -jpeg` on the same file in the same run. Every contender
// runs in a child process, so each peak memory figure (maximum resident set)
// is its own. Ours runs three ways:
//   - "one thread": render, flatten, encode and write one page after the
//     other on the calling thread (the import before it moved to workers);
//   - "pipeline": the import's PdfPageImporter, page n+1 rendered while page
//     n is flattened, encoded and written;
//   - "pipeline + mallopt": the same after PdfPageImporter::tuneAllocator()
//     (as the document session runs it): glibc's mmap use for large blocks
//     switched off and trimming raised, so freed page buffers are reused
//     instead of being mapped (and faulted in) afresh. This is the import.
// While ours runs, a 10 ms timer on the calling thread records the longest
// gap between its ticks: the longest time a window would not repaint.
// Then the import's peak memory against the page count: documents of 5, 20
// and 60 pages, each in its own child, in rounds, first as the machine is and
// then under a load of our own (one busy process per core), with the ratios
// 20/5 and 60/5 of the largest peaks. The pages in flight are bounded, so
// both ratios should stay near 1 with or without the load.

#include "app/workspace/pdf_service.h"
#include "app/workspace/temp_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <QCoroTask>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

struct Run {
    double seconds = 0;
    double cpuSeconds = 0;
    long peakKb = 0;
    bool ok = false;
    double longestGapMs = 0;
};

using Clock = std::chrono::steady_clock;

Run waitChild(pid_t pid, Clock::time_point start, int gapPipe = -1)
{
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    Run r;
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    r.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    r.peakKb = usage.ru_maxrss;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (gapPipe >= 0) {
        double gap = 0;
        if (read(gapPipe, &gap, sizeof gap) == sizeof gap)
            r.longestGapMs = gap;
        close(gapPipe);
    }
    return r;
}

Run spawn(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
        return {};
    return waitChild(pid, start);
}

// Runs `body` in a child with its own application; the child reports the
// longest event-loop gap through a pipe.
template<typename F>
Run inChild(F&& body)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        int argc = 1;
        char name[] = "import_bench";
        char* argv[] = {name, nullptr};
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication app(argc, argv);
        double gap = 0;
        const bool ok = body(gap);
        if (write(fds[1], &gap, sizeof gap) != sizeof gap)
            _exit(1);
        _exit(ok ? 0 : 1);
    }
    close(fds[1]);
    return waitChild(pid, start, fds[0]);
}

bool writeSourcePdf(const QString& path, int pages)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::Letter));
    writer.setResolution(300);
    QPainter p(&writer);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(42);
    p.setFont(font);
    for (int i = 0; i < pages; ++i) {
        if (i > 0)
            writer.newPage();
        for (int line = 0; line < 40; ++line)
            p.drawText(
                250, 300 + line * 70,
                QStringLiteral("Page %1 line %2: Jane Doe, 123-45-6789, jane.doe@example.com").arg(i + 1).arg(line));
        p.fillRect(QRect(1500, 2600, 600, 300), QColor(40, 90, 160));
    }
    return p.end();
}

// The longest gap between ticks of a 10 ms timer while it lives.
class GapMeter {
public:
    GapMeter()
    {
        m_clock.start();
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
        m_timer.start();
    }
    // Up to now, so a loop that never turned counts as one long gap.
    double longestMs() const { return double(std::max(m_longest, m_clock.nsecsElapsed() - m_last)) / 1e6; }

private:
    QElapsedTimer m_clock;
    QTimer m_timer;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

QCoro::Task<bool> oneThread(QString source, int pages)
{
    mirvanto::PdfService service;
    const auto document = co_await service.openDocument(source);
    int made = 0;
    for (int n = 1; n <= std::min(pages, document->pageCount()); ++n) {
        const QString path = co_await service.renderPageToImage(document, n);
        made += QFile::exists(path) ? 1 : 0;
        mirvanto::TempFiles::remove(path);
    }
    document->close();
    co_return made == pages;
}

QCoro::Task<bool> pipeline(QString source, int pages)
{
    QCoro::Task<std::unique_ptr<mirvanto::PdfPageImporter>> opening = mirvanto::PdfPageImporter::open(source);
    const std::unique_ptr<mirvanto::PdfPageImporter> importer = co_await opening;
    int made = 0;
    for (int n = 1; n <= std::min(pages, importer->pageCount()); ++n) {
        QCoro::Task<mirvanto::PdfPageImporter::Page> rendering = importer->renderPage(n);
        const mirvanto::PdfPageImporter::Page page = co_await rendering;
        made += QFile::exists(page.path) ? 1 : 0;
        mirvanto::TempFiles::remove(page.path);
    }
    co_return made == pages;
}

enum class Way { oneThread, pipeline, pipelineMallopt };

Run ours(const QString& source, int pages, Way way)
{
    return inChild([&](double& gap) {
        QStandardPaths::setTestModeEnabled(true);
        if (way == Way::pipelineMallopt)
            mirvanto::PdfPageImporter::tuneAllocator(); // what the document session does
        GapMeter meter;
        const bool ok =
            way == Way::oneThread ? QCoro::waitFor(oneThread(source, pages)) : QCoro::waitFor(pipeline(source, pages));
        gap = meter.longestMs();
        mirvanto::TempFiles::removeAll();
        return ok;
    });
}

// The run of median wall time (its own CPU, memory and gap figures with it).
Run median(std::vector<Run> runs)
{
    std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.seconds < b.seconds; });
    return runs[runs.size() / 2];
}

void print(const char* name, const Run& r, double peer)
{
    std::printf(
        "  %-36s: %6.2f s wall, %6.2f s cpu, peak %7ld KB, longest UI gap %6.0f ms, ratio to pdftoppm %.2f %s\n", name,
        r.seconds, r.cpuSeconds, r.peakKb, r.longestGapMs, peer > 0 ? r.seconds / peer : 0.0, r.ok ? "" : "(FAILED)");
}

// One busy process per core until stopped, so that the import meets a
// machine that is short of CPU (as when a build or a scan runs beside it).
class CpuLoad {
public:
    explicit CpuLoad(int processes)
    {
        for (int i = 0; i < processes; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                volatile unsigned long spin = 0;
                for (;;)
                    spin = spin + 1;
            }
            if (pid > 0)
                m_pids.push_back(pid);
        }
    }
    ~CpuLoad()
    {
        for (const pid_t pid : m_pids)
            kill(pid, SIGKILL);
        for (const pid_t pid : m_pids)
            waitpid(pid, nullptr, 0);
    }
    Q_DISABLE_COPY_MOVE(CpuLoad)

private:
    std::vector<pid_t> m_pids;
};

constexpr std::array<int, 3> kPeakPages = {5, 20, 60};
constexpr int kPeakRounds = 3;

struct PeakRow {
    std::array<std::vector<long>, kPeakPages.size()> peaksKb; // per page count, one per round
    double load = 0; // one-minute load average at the end
    bool ok = true;
};

// The import of each document in turn, in rounds, each in its own child.
PeakRow peaks(const std::array<QString, kPeakPages.size()>& sources)
{
    PeakRow row;
    for (int round = 0; round < kPeakRounds; ++round) {
        for (size_t k = 0; k < kPeakPages.size(); ++k) {
            const Run r = ours(sources[k], kPeakPages[k], Way::pipelineMallopt);
            row.ok = row.ok && r.ok;
            row.peaksKb[k].push_back(r.peakKb);
        }
    }
    double load[3] = {};
    getloadavg(load, 3);
    row.load = load[0];
    return row;
}

long largest(const std::vector<long>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

void printPeaks(const char* name, const PeakRow& row)
{
    std::printf("  %s (load at end %.1f):\n", name, row.load);
    for (size_t k = 0; k < kPeakPages.size(); ++k) {
        std::printf("    %2d pages: peak", kPeakPages[k]);
        for (const long kb : row.peaksKb[k])
            std::printf(" %7ld", kb);
        std::printf(" KB, largest %7ld KB\n", largest(row.peaksKb[k]));
    }
    const double five = double(std::max<long>(1, largest(row.peaksKb[0])));
    std::printf("    ratio of largest peaks: 20/5 %.2f, 60/5 %.2f (goal about 1.0) %s\n",
                double(largest(row.peaksKb[1])) / five, double(largest(row.peaksKb[2])) / five,
                row.ok ? "" : "(a run FAILED)");
}

} // namespace

int main()
{
    const QString dir = QDir::tempPath() + QStringLiteral("/mirvanto_import_bench_") + QString::number(getpid());
    QDir().mkpath(dir);
    const QString source = dir + QStringLiteral("/source.pdf");
    constexpr int kPages = 20;
    if (!inChild([&](double&) { return writeSourcePdf(source, kPages); }).ok) {
        std::fprintf(stderr, "cannot write the source PDF\n");
        return 1;
    }

    const std::vector<std::string> pdftoppm = {
        "pdftoppm", "-r", "300", "-jpeg", source.toStdString(), (dir + QStringLiteral("/page")).toStdString()};
    // The import as the application runs it, against pdftoppm, in turns, so
    // both meet the same load; the medians are compared.
    constexpr int kRounds = 5;
    std::vector<Run> ppmRuns, tunedRuns;
    for (int round = 0; round < kRounds; ++round) {
        ppmRuns.push_back(spawn(pdftoppm));
        tunedRuns.push_back(ours(source, kPages, Way::pipelineMallopt));
    }
    const Run ppm = median(ppmRuns);
    const Run tuned = median(tunedRuns);
    // Once each, for comparison: the earlier ways, and a shorter document.
    const Run single = ours(source, kPages, Way::oneThread);
    const Run piped = ours(source, kPages, Way::pipeline);
    const Run tuned5 = ours(source, 5, Way::pipelineMallopt);
    const Run piped5 = ours(source, 5, Way::pipeline);

    std::array<QString, kPeakPages.size()> peakSources;
    bool wrote = true;
    for (size_t k = 0; k < kPeakPages.size(); ++k) {
        peakSources[k] = dir + QStringLiteral("/source_%1.pdf").arg(kPeakPages[k]);
        wrote = wrote && inChild([&](double&) { return writeSourcePdf(peakSources[k], kPeakPages[k]); }).ok;
    }
    if (!wrote) {
        std::fprintf(stderr, "cannot write the source PDFs\n");
        return 1;
    }
    const int cores = QThread::idealThreadCount();
    const PeakRow asIs = peaks(peakSources);
    PeakRow loaded;
    {
        const CpuLoad load(cores);
        loaded = peaks(peakSources);
    }

    double load[3] = {};
    getloadavg(load, 3);
    std::printf("import_bench: %d-page Letter PDF into 300-dpi page images (JPEG quality 100); %d cores, load %.1f\n",
                kPages, QThread::idealThreadCount(), load[0]);
    std::printf("  pdftoppm and the import in %d alternating rounds; medians (wall) and each round:\n", kRounds);
    for (int round = 0; round < kRounds; ++round)
        std::printf("    round %d: pdftoppm %.2f s, import %.2f s, ratio %.2f\n", round + 1,
                    ppmRuns[size_t(round)].seconds, tunedRuns[size_t(round)].seconds,
                    tunedRuns[size_t(round)].seconds / std::max(1e-9, ppmRuns[size_t(round)].seconds));
    std::printf("  %-36s: %6.2f s wall, %6.2f s cpu, peak %7ld KB %s\n", "peer pdftoppm -r 300 -jpeg", ppm.seconds,
                ppm.cpuSeconds, ppm.peakKb, ppm.ok ? "" : "(FAILED)");
    print("mirvanto import (what the app runs)", tuned, ppm.seconds);
    print("mirvanto one thread (once)", single, ppm.seconds);
    print("mirvanto pipeline, no mallopt (once)", piped, ppm.seconds);
    print("mirvanto import, 5 pages (once)", tuned5, 0);
    print("mirvanto pipeline, no mallopt, 5 pg", piped5, 0);
    std::printf("  peak growth 20 pages / 5 pages: import %.2f; without mallopt %.2f\n",
                double(tuned.peakKb) / double(std::max<long>(1, tuned5.peakKb)),
                double(piped.peakKb) / double(std::max<long>(1, piped5.peakKb)));
    std::printf("  ratio import / pdftoppm (medians): %.2f (target at most 1.0)\n",
                tuned.seconds / std::max(1e-9, ppm.seconds));
    std::printf("peak resident memory of the import against the page count, %d rounds, one child each:\n", kPeakRounds);
    printPeaks("the machine as it is", asIs);
    char loadedName[64];
    std::snprintf(loadedName, sizeof loadedName, "with %d busy processes of our own", cores);
    printPeaks(loadedName, loaded);
    const bool allOk = std::all_of(ppmRuns.begin(), ppmRuns.end(), [](const Run& r) { return r.ok; })
        && std::all_of(tunedRuns.begin(), tunedRuns.end(), [](const Run& r) { return r.ok; });
    QDir(dir).removeRecursively();
    return allOk && single.ok && piped.ok && piped5.ok && tuned5.ok && asIs.ok && loaded.ok ? 0 : 1;
}
