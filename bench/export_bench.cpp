// Import, render and export of a generated 20-page PDF, against the Debian
// pair `pdftoppm -r 300 -jpeg` + `img2pdf` on the same file in the same run.
// Every contender runs in a child process, so each peak memory figure
// (maximum resident set) is its own. Ours is also run on 5 pages to show that
// its peak does not grow with the page count.

#include "app/workspace/export_service.h"
#include "app/workspace/pdf_service.h"
#include "app/workspace/temp_files.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFont>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QStandardPaths>

#include <QCoroTask>

#include <chrono>
#include <cstdio>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Passed to posix_spawnp so each spawned tool inherits this process's environment.
extern char** environ;

namespace {

// A default Run has ok false and zero figures, which is what spawn returns when the tool cannot be
// started.
struct Run {
    double seconds = 0;
    long peakKb = 0;
    bool ok = false;
};

using Clock = std::chrono::steady_clock;

// wait4 blocks until that one child exits and fills its own resource use; on Linux ru_maxrss is in
// kilobytes, so peakKb is that child's peak alone, and the time includes process start.
Run waitChild(pid_t pid, Clock::time_point start)
{
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    Run r;
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    r.peakKb = usage.ru_maxrss;
    // A child killed by a signal or exiting non-zero counts as failed.
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

// The char pointers point into argv's strings, which live for the whole call; posix_spawnp
// searches the path for the command.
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

// The body runs in a forked child that builds its own offscreen application and leaves with _exit,
// skipping the parent's exit handlers; the body's result becomes the exit status.
template<typename F>
Run inChild(F&& body)
{
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        int argc = 1;
        char name[] = "export_bench";
        char* argv[] = {name, nullptr};
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        _exit(body() ? 0 : 1);
    }
    return waitChild(pid, start);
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

QCoro::Task<bool> ourPipeline(QString source, int maxPages)
{
    mirvanto::PdfService pdfService;
    const auto document = co_await pdfService.openDocument(source);
    QList<std::optional<QString>> images;
    // The smaller count lets the 5-page run reuse the first five pages of the 20-page source.
    const int pages = std::min(maxPages, document->pageCount());
    for (int n = 1; n <= pages; ++n)
        images.append(co_await pdfService.renderPageToImage(document, n));
    document->close();
    mirvanto::ExportService exportService;
    const mirvanto::ExportOutcome outcome =
        co_await exportService.generateImagePdf(images, QString::fromLatin1("bench.pdf"), {}, {}, false);
    const QString out = outcome.path;
    mirvanto::TempFiles::removeAll();
    QPdfDocument check;
    // Success means the exported file opens and has exactly as many pages as were rendered.
    const bool ok = check.load(out) == QPdfDocument::Error::None && check.pageCount() == pages;
    QFile::remove(out);
    co_return ok;
}

} // namespace

int main()
{
    // The process id in the name keeps concurrent runs apart.
    const QString dir = QDir::tempPath() + QStringLiteral("/mirvanto_export_bench_") + QString::number(getpid());
    QDir().mkpath(dir);
    const QString source = dir + QStringLiteral("/source.pdf");
    constexpr int kPages = 20;
    // The source is written in a child as well, so the parent never builds an application object
    // and each later fork starts without one.
    if (!inChild([&] { return writeSourcePdf(source, kPages); }).ok) {
        std::fprintf(stderr, "cannot write the source PDF\n");
        return 1;
    }

    const Run ppm =
        spawn({"pdftoppm", "-r", "300", "-jpeg", source.toStdString(), (dir + QStringLiteral("/page")).toStdString()});
    // With 20 pages pdftoppm zero-pads the page numbers, so name order is page order for img2pdf.
    QStringList jpegs = QDir(dir).entryList({QStringLiteral("page*.jpg")}, QDir::Files, QDir::Name);
    std::vector<std::string> img2pdfArgs{"img2pdf"};
    for (const QString& j : jpegs)
        img2pdfArgs.push_back((dir + QLatin1Char('/') + j).toStdString());
    img2pdfArgs.push_back("-o");
    img2pdfArgs.push_back((dir + QStringLiteral("/peer.pdf")).toStdString());
    const Run i2p = spawn(img2pdfArgs);

    auto ours = [&](int pages) {
        return inChild([&] {
            QStandardPaths::setTestModeEnabled(true); // keep the user's documents folder clean
            return QCoro::waitFor(ourPipeline(source, pages));
        });
    };
    const Run ours20 = ours(kPages);
    const Run ours5 = ours(5);

    // The peer's time is the sum of both tools, run one after the other.
    const double peerSeconds = ppm.seconds + i2p.seconds;
    std::printf("export_bench: %d-page Letter PDF rendered at 300 dpi and exported as an image PDF\n", kPages);
    std::printf("  peer pdftoppm -r 300 -jpeg : %7.2f s, peak %7ld KB %s\n", ppm.seconds, ppm.peakKb,
                ppm.ok ? "" : "(FAILED)");
    std::printf("  peer img2pdf               : %7.2f s, peak %7ld KB %s\n", i2p.seconds, i2p.peakKb,
                i2p.ok ? "" : "(FAILED)");
    std::printf("  mirvanto (20 pages)        : %7.2f s, peak %7ld KB %s\n", ours20.seconds, ours20.peakKb,
                ours20.ok ? "" : "(FAILED)");
    std::printf("  mirvanto (5 pages)         : %7.2f s, peak %7ld KB %s\n", ours5.seconds, ours5.peakKb,
                ours5.ok ? "" : "(FAILED)");
    std::printf("  wall-time ratio mirvanto / (pdftoppm + img2pdf): %.2f\n",
                peerSeconds > 0 ? ours20.seconds / peerSeconds : 0.0);
    std::printf("  peak-memory ratio mirvanto / max(pdftoppm, img2pdf): %.2f\n",
                double(ours20.peakKb) / double(std::max<long>(1, std::max(ppm.peakKb, i2p.peakKb))));
    std::printf("  peak growth mirvanto 20 pages / 5 pages: %.2f\n",
                double(ours20.peakKb) / double(std::max<long>(1, ours5.peakKb)));
    QDir(dir).removeRecursively();
    // Any failed contender gives exit code 1; the ratios never do.
    return ppm.ok && i2p.ok && ours20.ok && ours5.ok ? 0 : 1;
}
