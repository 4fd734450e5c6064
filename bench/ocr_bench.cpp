// Recognition of one dense 300-dpi Letter page through the plugin, both
// passes with their merge and reply, against one run of the `tesseract`
// command on the same image, all measured in the same run and interleaved
// round by round so that a change of load hits all three alike:
//   - the plugin on the process's pool, sized to the cores this process may
//     run on (each pass cut into regions on separate engines where there
//     are cores to spare);
//   - the plugin on a pool of one engine per pass (the page read whole);
//   - the `tesseract` command, one pass.
// Goal: on 4 or more cores, both passes in at most 0.6 times one `tesseract`
// run; on fewer, no slower than the page read whole.
//
// With --memory it also runs each pool alone in a child process and prints
// the child's peak resident memory. Run it under `taskset -c 0,1` to see a
// 2-core machine.

#include "host/dense_page.h"
#include "host/ocr/openmp_limit.h"
#include "host/ocr/recognition_pool.h"
#include "host/ocr/vision_ocr_plugin.h"
#include "toolkit/method_channel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>

using mirvanto::host::RecognitionPool;

namespace {

constexpr int kRounds = 5;
constexpr int kReplyTimeoutMs = 600000;
constexpr double kGoal = 0.60;
constexpr auto kPeakOption = "--peak";
constexpr auto kMemoryOption = "--memory";

QString drawDensePage(const QString& dir)
{
    QImage page(2550, 3300, QImage::Format_RGB32);
    page.fill(Qt::white);
    {
        QPainter p(&page);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(static_cast<int>(mirvanto::test::kDensePixelSize));
        p.setFont(font);
        p.setPen(Qt::black);
        const QStringList lines = mirvanto::test::denseLines();
        for (int i = 0; i < lines.size(); ++i)
            p.drawText(mirvanto::test::kDenseOrigin + QPointF(0, i * mirvanto::test::kDenseLineStep), lines.at(i));
    }
    QImage grey = page.convertToFormat(QImage::Format_Grayscale8);
    grey.setDotsPerMeterX(11811);
    grey.setDotsPerMeterY(11811);
    const QString path = dir + QStringLiteral("/dense_page.png");
    return grey.save(path) ? path : QString();
}

struct PluginRun {
    double ms = 0;
    int words = 0;
    bool ok = false;
};

PluginRun recogniseThroughPlugin(toolkit::ChannelRegistry& registry, const QString& path)
{
    PluginRun run;
    bool done = false;
    // The main thread sleeps in its event loop until the reply comes, as the
    // application's does: a loop of processEvents with a time limit does
    // not sleep, and would take a core from the recognition threads.
    QEventLoop loop;
    QTimer::singleShot(kReplyTimeoutMs, &loop, &QEventLoop::quit);
    QElapsedTimer timer;
    timer.start();
    registry.send(QString::fromLatin1(mirvanto::host::kVisionOcrChannel),
                  toolkit::MethodCall{QStringLiteral("extractText"), QVariantMap{{QStringLiteral("imagePath"), path}}},
                  [&](const toolkit::Reply& r) {
                      run.ms = timer.nsecsElapsed() / 1e6;
                      run.ok = r.kind == toolkit::Reply::Kind::Success;
                      run.words = static_cast<int>(r.value.toMap().value(QStringLiteral("words")).toList().size());
                      done = true;
                      loop.quit();
                  });
    if (!done)
        loop.exec();
    return run;
}

double runTesseractCommand(const QString& path, int* words)
{
    QProcess process;
    QElapsedTimer timer;
    timer.start();
    process.start(QStringLiteral("tesseract"), {path, QStringLiteral("stdout")});
    if (!process.waitForFinished(600000) || process.exitCode() != 0)
        return -1;
    const double ms = timer.nsecsElapsed() / 1e6;
    *words = static_cast<int>(QString::fromUtf8(process.readAllStandardOutput())
                                  .split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)
                                  .size());
    return ms;
}

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
}

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2);
}

// A memory figure of this process from /proc/self/status ("VmHWM", the
// peak resident size, or "VmRSS", the current one), in MiB.
double memoryMb(const char* field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

// Child mode: read the page three times on one pool and print the peak.
int measurePeak(const QString& which, const QString& path)
{
    std::unique_ptr<RecognitionPool> own;
    RecognitionPool* pool = &RecognitionPool::instance();
    if (which == QLatin1String("whole")) {
        own = std::make_unique<RecognitionPool>(1);
        pool = own.get();
    }
    toolkit::ChannelRegistry registry;
    mirvanto::host::VisionOcrPlugin::registerWith(&registry, *pool);
    const double before = memoryMb("VmRSS");
    for (int i = 0; i < 3; ++i)
        if (!recogniseThroughPlugin(registry, path).ok)
            return 1;
    std::printf("%.1f %.1f\n", before, memoryMb("VmHWM"));
    return 0;
}

struct Memory {
    double before = -1; // resident before the first page, MiB
    double peak = -1; // peak resident, MiB
    double pool() const { return peak - before; }
};

Memory memoryOfChild(const QString& which, const QString& path)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kPeakOption), which, path});
    if (!child.waitForFinished(600000) || child.exitCode() != 0)
        return {};
    const QStringList figures =
        QString::fromLatin1(child.readAllStandardOutput()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (figures.size() != 2)
        return {};
    return Memory{figures[0].toDouble(), figures[1].toDouble()};
}

} // namespace

int main(int argc, char** argv)
{
    // As the host does; the `tesseract` command inherits the same limit.
    mirvanto::host::ensureOpenMpThreadLimit(argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    if (argc == 4 && std::strcmp(argv[1], kPeakOption) == 0)
        return measurePeak(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    const bool memory = argc > 1 && std::strcmp(argv[1], kMemoryOption) == 0;

    QTemporaryDir dir;
    const QString path = dir.isValid() ? drawDensePage(dir.path()) : QString();
    if (path.isEmpty()) {
        std::fprintf(stderr, "could not write the page image\n");
        return 1;
    }

    RecognitionPool& machinePool = RecognitionPool::instance();
    RecognitionPool wholePool(1);
    const int cores = mirvanto::host::usableCores();
    std::printf("page: 2550 x 3300 px (Letter, 300 dpi), %d lines\n", mirvanto::test::kDenseLineCount);
    std::printf(
        "cores: %d usable (affinity mask) of %d online; pool: %d engine(s) per pass, %d engines; OMP_THREAD_LIMIT=%s\n",
        cores, QThread::idealThreadCount(), machinePool.enginesPerPass(), 2 * machinePool.enginesPerPass(),
        qEnvironmentVariableIsSet("OMP_THREAD_LIMIT") ? qgetenv("OMP_THREAD_LIMIT").constData() : "(unset)");
    std::printf("load average at start: %s\n", qPrintable(loadAverage()));

    toolkit::ChannelRegistry splitRegistry;
    mirvanto::host::VisionOcrPlugin::registerWith(&splitRegistry, machinePool);
    toolkit::ChannelRegistry wholeRegistry;
    mirvanto::host::VisionOcrPlugin::registerWith(&wholeRegistry, wholePool);

    // The first call of each also loads its engines; later calls reuse them.
    const PluginRun splitCold = recogniseThroughPlugin(splitRegistry, path);
    const PluginRun wholeCold = recogniseThroughPlugin(wholeRegistry, path);
    if (!splitCold.ok || !wholeCold.ok) {
        std::fprintf(stderr, "plugin call failed\n");
        return 1;
    }

    QList<double> split;
    QList<double> whole;
    QList<double> command;
    int splitWords = 0;
    int wholeWords = 0;
    int commandWords = 0;
    for (int round = 0; round < kRounds; ++round) {
        const PluginRun s = recogniseThroughPlugin(splitRegistry, path);
        const PluginRun w = recogniseThroughPlugin(wholeRegistry, path);
        const double c = runTesseractCommand(path, &commandWords);
        if (!s.ok || !w.ok || c < 0) {
            std::fprintf(stderr, "a run failed\n");
            return 1;
        }
        split.append(s.ms);
        whole.append(w.ms);
        command.append(c);
        splitWords = s.words;
        wholeWords = w.words;
        std::printf("  round %d: plugin cut %6.0f ms, plugin whole %6.0f ms, tesseract %6.0f ms (load %s)\n", round + 1,
                    s.ms, w.ms, c, qPrintable(loadAverage()));
    }

    const double splitMs = median(split);
    const double wholeMs = median(whole);
    const double commandMs = median(command);
    std::printf("plugin, both passes, pool of the machine (first call %.0f ms):  %7.0f ms median of %d  (%d words)\n",
                splitCold.ms, splitMs, kRounds, splitWords);
    std::printf("plugin, both passes, page read whole (first call %.0f ms):      %7.0f ms median of %d  (%d words)\n",
                wholeCold.ms, wholeMs, kRounds, wholeWords);
    std::printf("tesseract command, one pass:                                   %7.0f ms median of %d  (%d words)\n",
                commandMs, kRounds, commandWords);
    std::printf("ratio plugin (machine pool) / tesseract: %.2f   goal <= %.2f on 4 or more cores\n",
                splitMs / commandMs, kGoal);
    std::printf("ratio plugin (page whole) / tesseract:   %.2f\n", wholeMs / commandMs);
    std::printf("ratio plugin (machine pool) / plugin (page whole): %.2f   goal <= 1 on any machine\n",
                splitMs / wholeMs);
    std::printf("load average at end: %s\n", qPrintable(loadAverage()));

    if (memory) {
        const Memory one = memoryOfChild(QStringLiteral("whole"), path);
        const Memory machine = memoryOfChild(QStringLiteral("machine"), path);
        std::printf("peak resident memory, one process each: page whole %.0f MiB, machine pool %.0f MiB, ratio %.2f\n",
                    one.peak, machine.peak, machine.peak / one.peak);
        std::printf(
            "of which recognition (peak less resident before the first page): page whole %.0f MiB, machine pool "
            "%.0f MiB, ratio %.2f (goal <= 2)\n",
            one.pool(), machine.pool(), machine.pool() / one.pool());
    }
    return 0;
}
