// Export of 20 US-Letter page images at 300 dpi (the JPEGs the import
// renders), with and without boxes, against `img2pdf --pagesize Letter` on the
// same files in the same run. Every page is decoded, burnt and encoded afresh;
// img2pdf only copies the files' bytes. The export's size is given against
// the page images'. Each figure is the median of five runs. Ours is
// timed inside the running application (the user waits for the export, not
// for a process start); img2pdf as the command a user would run. While ours
// runs, a 10 ms timer on the calling thread records the longest gap between
// its ticks: the time the window could not repaint.

#include "app/workspace/export_service.h"
#include "app/workspace/pdf_service.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QPainter>
#include <QPdfDocument>
#include <QStandardPaths>
#include <QTimer>

#include <QCoroTask>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

constexpr int kPages = 20;
constexpr int kRuns = 5;
constexpr int kBoxesPerPage = 40;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// CPU seconds (user and system) of this process's threads, or of its
// finished children.
double cpuSeconds(int who)
{
    rusage u {};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double spawnSeconds(const std::vector<std::string>& argv, bool& ok)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) {
        ok = false;
        return 0;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A text page as the import renders it: white, 40 lines of 12-pt text.
QString writePage(const QString& dir, int index, QList<mirvanto::Rect>& boxes)
{
    QImage page(2550, 3300, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter p(&page);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(50);
    p.setFont(font);
    p.setPen(Qt::black);
    const QFontMetrics metrics(font);
    const QString prefix = QStringLiteral("Page %1 line %2: Jane Doe, SSN ");
    for (int line = 0; line < kBoxesPerPage; ++line) {
        const int baseline = 300 + line * 70;
        const QString head = prefix.arg(index + 1).arg(line);
        p.drawText(200, baseline, head + QStringLiteral("123-45-6789, jane.doe@example.com"));
        const int x = 200 + metrics.horizontalAdvance(head);
        boxes.append(mirvanto::Rect::fromLTWH(x, baseline - metrics.ascent(),
                                              metrics.horizontalAdvance(QStringLiteral("123-45-6789")),
                                              metrics.height()));
    }
    p.end();
    const QString path = dir + QStringLiteral("/page%1.jpg").arg(index, 2, 10, QLatin1Char('0'));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(mirvanto::PdfService::encodePageImage(page)) <= 0)
        return {};
    return path;
}

struct OurRun {
    double seconds = 0;
    double cpu = 0;
    double longestStallMs = 0;
    qint64 bytes = 0;
    bool ok = false;
};

OurRun runOurs(const QList<std::optional<QString>>& images, const QList<QList<mirvanto::Rect>>& boxes)
{
    mirvanto::ExportService service;
    QElapsedTimer sinceTick;
    double longest = 0;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longest = std::max(longest, double(sinceTick.nsecsElapsed()) / 1e6);
        sinceTick.restart();
    });
    QElapsedTimer clock;
    const double cpuStart = cpuSeconds(RUSAGE_SELF);
    clock.start();
    sinceTick.start();
    ticker.start();
    OurRun run;
    try {
        const mirvanto::ExportOutcome out =
            QCoro::waitFor(service.generateImagePdf(images, QStringLiteral("bench.pdf"), {}, boxes, false));
        run.seconds = double(clock.nsecsElapsed()) / 1e9;
        run.cpu = cpuSeconds(RUSAGE_SELF) - cpuStart;
        longest = std::max(longest, double(sinceTick.nsecsElapsed()) / 1e6);
        QPdfDocument check;
        run.ok = check.load(out.path) == QPdfDocument::Error::None && check.pageCount() == int(images.size())
            && out.droppedPages.isEmpty();
        check.close();
        run.bytes = QFileInfo(out.path).size();
        QFile::remove(out.path);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "export failed: %s\n", e.what());
    }
    ticker.stop();
    run.longestStallMs = longest;
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true); // keep the user's documents folder clean
    mirvanto::PdfPageImporter::tuneAllocator(); // what the document session does at its start
    const QString dir = QDir::tempPath() + QStringLiteral("/mirvanto_export_pages_bench_")
        + QString::number(QCoreApplication::applicationPid());
    QDir().mkpath(dir);

    QList<std::optional<QString>> images;
    QList<QList<mirvanto::Rect>> boxes;
    std::vector<std::string> peerArgs{"img2pdf", "--pagesize", "Letter"};
    qint64 imageBytes = 0;
    for (int i = 0; i < kPages; ++i) {
        QList<mirvanto::Rect> pageBoxes;
        const QString path = writePage(dir, i, pageBoxes);
        if (path.isEmpty()) {
            std::fprintf(stderr, "cannot write the page images\n");
            return 1;
        }
        imageBytes += QFileInfo(path).size();
        images.append(path);
        boxes.append(pageBoxes);
        peerArgs.push_back(path.toStdString());
    }
    peerArgs.push_back("-o");
    peerArgs.push_back((dir + QStringLiteral("/peer.pdf")).toStdString());

    bool peerOk = true;
    bool oursOk = true;
    std::vector<double> peer, plain, burnt, plainStall, burntStall, peerCpu, plainCpu, burntCpu;
    qint64 plainBytes = 0, burntBytes = 0;
    for (int r = 0; r < kRuns; ++r) {
        const double childCpu = cpuSeconds(RUSAGE_CHILDREN);
        peer.push_back(spawnSeconds(peerArgs, peerOk));
        peerCpu.push_back(cpuSeconds(RUSAGE_CHILDREN) - childCpu);
        const OurRun p = runOurs(images, {});
        const OurRun b = runOurs(images, boxes);
        oursOk = oursOk && p.ok && b.ok;
        plainBytes = p.bytes;
        burntBytes = b.bytes;
        plain.push_back(p.seconds);
        plainCpu.push_back(p.cpu);
        burntCpu.push_back(b.cpu);
        burnt.push_back(b.seconds);
        plainStall.push_back(p.longestStallMs);
        burntStall.push_back(b.longestStallMs);
    }
    const double peerS = median(peer);
    std::printf("export_pages_bench: %d Letter pages at 300 dpi (%.1f MB of JPEG), median of %d runs\n", kPages,
                imageBytes / 1e6, kRuns);
    std::printf("  peer img2pdf --pagesize Letter      : %6.3f s %s\n", peerS, peerOk ? "" : "(FAILED)");
    std::printf("  mirvanto, no boxes                  : %6.3f s, longest UI stall %5.1f ms %s\n", median(plain),
                median(plainStall), oursOk ? "" : "(FAILED)");
    std::printf("  mirvanto, %d boxes on every page    : %6.3f s, longest UI stall %5.1f ms\n", kBoxesPerPage,
                median(burnt), median(burntStall));
    // The machine may be shared: CPU time says what each costs whatever else runs.
    std::printf("  CPU seconds: img2pdf %.3f, no boxes %.3f, with boxes %.3f (load %.1f)\n", median(peerCpu),
                median(plainCpu), median(burntCpu), [] {
                    double load[1] = {0};
                    return getloadavg(load, 1) == 1 ? load[0] : 0.0;
                }());
    std::printf("  ratio no boxes / img2pdf   : %.2f (target at most 0.5)\n", peerS > 0 ? median(plain) / peerS : 0.0);
    std::printf("  ratio with boxes / img2pdf : %.2f (target at most 0.5)\n", peerS > 0 ? median(burnt) / peerS : 0.0);
    std::printf("  export size / page images  : %.2f no boxes, %.2f with boxes (target at most 1.5)\n",
                double(plainBytes) / double(imageBytes), double(burntBytes) / double(imageBytes));
    QDir(dir).removeRecursively();
    return peerOk && oursOk ? 0 : 1;
}
