// Start-up time: from process start to the first painted splash frame of
// build/host/mirvanto, against a peer measured in the same run: this program
// started with --peer, which shows a bare QWidget (same libraries loaded,
// nothing else) and reports its own first paint the same way.
//
//   xvfb-run -a build/bench/startup_bench [runs]
//
// Each run uses a fresh HOME, so the figure is a first start with a warm disk.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace {

constexpr auto kMarker = "First splash frame painted ";

double millisecondsSinceProcessStart()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 20) {
        return -1;
    }
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return now.tv_sec * 1000.0 + now.tv_nsec / 1e6 - fields.at(19).toDouble() * 1000.0 / sysconf(_SC_CLK_TCK);
}

class PeerWindow final : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), QColor(0x0F, 0x0F, 0x0F));
        if (!m_reported) {
            m_reported = true;
            std::fprintf(stderr, "%s%.0f ms after process start.\n", kMarker, millisecondsSinceProcessStart());
            std::fflush(stderr);
            QTimer::singleShot(0, qApp, &QApplication::quit);
        }
    }

private:
    bool m_reported = false;
};

int runPeer(int argc, char** argv)
{
    QApplication app(argc, argv);
    PeerWindow window;
    window.resize(1280, 860);
    window.show();
    return QApplication::exec();
}

// Starts `program`, waits for the marker line, ends the process. Answers the
// reported milliseconds, or a negative number.
double measure(const QString& program, const QStringList& args)
{
    QTemporaryDir home;
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    env.remove(QStringLiteral("XDG_CONFIG_HOME"));
    env.remove(QStringLiteral("XDG_DATA_HOME"));
    env.remove(QStringLiteral("XDG_CACHE_HOME"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("mirvanto.startup.info=true"));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    QByteArray output;
    QElapsedTimer timer;
    timer.start();
    static const QRegularExpression figure(QStringLiteral("First splash frame painted (\\d+) ms"));
    double ms = -1;
    while (timer.elapsed() < 20000 && ms < 0) {
        process.waitForReadyRead(100);
        output += process.readAll();
        const auto match = figure.match(QString::fromUtf8(output));
        if (match.hasMatch()) {
            ms = match.captured(1).toDouble();
        }
    }
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
    return ms;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? -1 : values.at(values.size() / 2);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && QByteArray(argv[1]) == "--peer") {
        return runPeer(argc, argv);
    }
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 7;
    const QString self = QCoreApplication::applicationFilePath();
    const QString mirvanto = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../host/mirvanto"));
    QList<double> ours;
    QList<double> peer;
    for (int i = 0; i < runs; ++i) {
        ours << measure(mirvanto, {});
        peer << measure(self, {QStringLiteral("--peer")});
    }
    ours.removeAll(-1);
    peer.removeAll(-1);
    const double a = median(ours);
    const double b = median(peer);
    std::printf("first splash frame, median of %lld runs: %.0f ms\n", static_cast<long long>(ours.size()), a);
    std::printf("peer (bare QWidget, same libraries), median of %lld runs: %.0f ms\n",
                static_cast<long long>(peer.size()), b);
    if (a > 0 && b > 0) {
        std::printf("ratio mirvanto / peer: %.2f\n", a / b);
    }
    return a > 0 ? 0 : 1;
}
