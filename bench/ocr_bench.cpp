// Recognition of one dense 300-dpi Letter page through the plugin (corrected
// and literal pass side by side on two worker threads, merge and reply)
// against one run of the `tesseract` command on the same image, measured in
// the same run. Goal: the plugin at most 1.3 times one `tesseract` run on a
// machine with two or more cores.

#include "host/ocr/openmp_limit.h"
#include "host/ocr/vision_ocr_plugin.h"
#include "toolkit/method_channel.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kRuns = 3;
constexpr int kLines = 55;

QString drawDensePage(const QString& dir)
{
    const QStringList prose = {
        "The patient was seen in the clinic for a routine follow-up visit and reported",
        "no new complaints since the last appointment; medication was continued as before.",
        "Vital signs were within normal limits and the examination was unremarkable overall.",
        "Patient: John Smith  DOB 03/15/1980  SSN 123-45-6789  Phone (555) 123-4567",
        "Please return the completed form to the records office within thirty days of receipt.",
        "Address: 1234 Main Street, Springfield, IL 62704  Email john.smith@example.com",
        "Payment is due upon receipt of this statement unless other arrangements were made.",
    };
    QImage page(2550, 3300, QImage::Format_RGB32);
    page.fill(Qt::white);
    {
        QPainter p(&page);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(42); // 10 pt at 300 dpi
        p.setFont(font);
        p.setPen(Qt::black);
        for (int i = 0; i < kLines; ++i)
            p.drawText(QPointF(200, 220 + i * 55), prose.at(i % prose.size()));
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
    QElapsedTimer timer;
    timer.start();
    registry.send(QString::fromLatin1(mirvanto::host::kVisionOcrChannel),
                  toolkit::MethodCall{QStringLiteral("extractText"), QVariantMap{{QStringLiteral("imagePath"), path}}},
                  [&](const toolkit::Reply& r) {
                      run.ms = timer.nsecsElapsed() / 1e6;
                      run.ok = r.kind == toolkit::Reply::Kind::Success;
                      run.words = static_cast<int>(r.value.toMap().value(QStringLiteral("words")).toList().size());
                      done = true;
                  });
    QDeadlineTimer deadline(300000);
    while (!done && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    return run;
}

double runTesseractCommand(const QString& path, const QString& outBase, int* words)
{
    QProcess process;
    QElapsedTimer timer;
    timer.start();
    process.start(QStringLiteral("tesseract"), {path, outBase});
    if (!process.waitForFinished(300000) || process.exitCode() != 0)
        return -1;
    const double ms = timer.nsecsElapsed() / 1e6;
    QFile out(outBase + QStringLiteral(".txt"));
    if (out.open(QIODevice::ReadOnly))
        *words = static_cast<int>(QString::fromUtf8(out.readAll()).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).size());
    return ms;
}

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
}

} // namespace

int main(int argc, char** argv)
{
    // As the host does; the `tesseract` command inherits the same limit.
    mirvanto::host::ensureOpenMpThreadLimit(argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    QTemporaryDir dir;
    const QString path = dir.isValid() ? drawDensePage(dir.path()) : QString();
    if (path.isEmpty()) {
        std::fprintf(stderr, "could not write the page image\n");
        return 1;
    }
    std::printf("page: 2550 x 3300 px (Letter, 300 dpi), %d lines; %d cores; OMP_THREAD_LIMIT=%s\n", kLines,
                QThread::idealThreadCount(), qEnvironmentVariableIsSet("OMP_THREAD_LIMIT") ? qgetenv("OMP_THREAD_LIMIT").constData() : "(unset)");

    toolkit::ChannelRegistry registry;
    mirvanto::host::VisionOcrPlugin::registerWith(&registry);

    // The first call also loads both engines; later calls reuse them.
    const PluginRun cold = recogniseThroughPlugin(registry, path);
    QList<double> plugin;
    int pluginWords = cold.words;
    for (int i = 0; i < kRuns; ++i) {
        const PluginRun r = recogniseThroughPlugin(registry, path);
        if (!r.ok || !cold.ok) {
            std::fprintf(stderr, "plugin call failed\n");
            return 1;
        }
        plugin.append(r.ms);
        pluginWords = r.words;
    }

    QList<double> command;
    int commandWords = 0;
    for (int i = 0; i < kRuns; ++i) {
        const double ms = runTesseractCommand(path, dir.path() + QStringLiteral("/out"), &commandWords);
        if (ms < 0) {
            std::fprintf(stderr, "the tesseract command failed\n");
            return 1;
        }
        command.append(ms);
    }

    const double pluginMs = median(plugin);
    const double commandMs = median(command);
    std::printf("plugin, both passes (first call, engines loading): %8.0f ms  (%d words)\n", cold.ms, cold.words);
    std::printf("plugin, both passes (median of %d):                %8.0f ms  (%d words)\n", kRuns, pluginMs, pluginWords);
    std::printf("tesseract command, one pass (median of %d):        %8.0f ms  (%d words)\n", kRuns, commandMs, commandWords);
    std::printf("ratio plugin / tesseract command: %.2f (first call %.2f); goal <= 1.30\n", pluginMs / commandMs, cold.ms / commandMs);
    return 0;
}
