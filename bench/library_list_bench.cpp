// The Library tab at scale. For libraries of 100, 1,000 and 5,000 documents
// made by the fixture tool (tests/tools/make_library_fixture), each in a
// child process of its own so that its peak memory is its own, the real
// shell (Scanner and Library tabs, 1280x860, offscreen) is driven as a user
// would and a 5 ms timer on the UI thread records the longest gap between
// its ticks, the longest time the window could not repaint:
//   - first show: the Library tab chosen for the first time;
//   - shown again: back to the Scanner, then the Library again;
//   - scrolled to the end: the list dragged from top to bottom in 40 steps;
//   - the Scanner back: the Scanner tab chosen again.
// Peak memory is the child's maximum resident set; "list memory" is what
// showing and scrolling the list added to it.
//
// Peer, measured in the same run: a plain QListView over a QStringListModel
// with the same number of rows, shown and scrolled the same way (no
// thumbnails, no painting of our own): the floor of what a Qt list costs.
//
// Then the start with a damaged index of 3,000 documents without
// thumbnails: the rebuild (every PDF opened, every thumbnail rendered) runs
// while the same timer measures the window's longest stall, against the
// same window left idle for 10 s (on a loaded machine the scheduler alone
// delays the timer).

#include "app/library/library_service.h"
#include "app/model/ai_service.h"
#include "app/preferences/redaction_settings.h"
#include "app/ui/kit/navigator.h"
#include "app/ui/kit/shell_context.h"
#include "app/ui/kit/snack_bar.h"
#include "app/ui/kit/theme.h"
#include "app/ui/library/library_list_screen.h"
#include "app/ui/library/library_list_view.h"
#include "app/ui/shell/app_shell.h"

#include "support/await.h"
#include "support/fake_model_runtime.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QListView>
#include <QMainWindow>
#include <QScrollBar>
#include <QStandardPaths>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace mirvanto;

namespace {

constexpr int kCounts[] = {100, 1000, 5000};
constexpr int kRebuildCount = 3000;
constexpr int kScrollSteps = 40;

// The longest gap between ticks of a 5 ms timer, reset per phase.
class GapMeter {
public:
    GapMeter()
    {
        m_clock.start();
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_timer.start();
    }
    void reset()
    {
        m_last = m_clock.nsecsElapsed();
        m_longest = 0;
    }
    double longestMs() const { return double(std::max(m_longest, m_clock.nsecsElapsed() - m_last)) / 1e6; }

private:
    void tick()
    {
        const qint64 now = m_clock.nsecsElapsed();
        m_longest = std::max(m_longest, now - m_last);
        m_last = now;
    }
    QElapsedTimer m_clock;
    QTimer m_timer;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs `step` from the event loop (as a click would), then lets the window
// settle for `settleMs`; answers the longest stall from the step on.
double phase(GapMeter& meter, const std::function<void()>& step, int settleMs = 600)
{
    spin(50);
    meter.reset();
    QTimer::singleShot(0, step);
    spin(settleMs);
    return meter.longestMs();
}

double scrollToEnd(GapMeter& meter, QAbstractScrollArea* area)
{
    spin(50);
    meter.reset();
    QScrollBar* bar = area->verticalScrollBar();
    for (int i = 1; i <= kScrollSteps; ++i) {
        QTimer::singleShot(0, [bar, i] { bar->setValue(bar->maximum() * i / kScrollSteps); });
        spin(16);
    }
    spin(400);
    return meter.longestMs();
}

long residentKb()
{
    long pages = 0;
    long resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

struct Figures {
    double first = 0;
    double again = 0;
    double scrolled = 0;
    double scannerBack = 0;
    long listKb = 0;
    long peakKb = 0;
    int cached = 0;
    double initMs = 0;
    bool ok = false;
};

// Writes the figures of the child to the pipe.
template<typename F>
Figures inChild(F&& body)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        int argc = 1;
        char name[] = "library_list_bench";
        char* argv[] = {name, nullptr};
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        ui::applyTheme();
        Figures f = body();
        f.ok = true;
        const bool written = write(fds[1], &f, sizeof f) == sizeof f;
        _exit(written ? 0 : 1);
    }
    close(fds[1]);
    Figures f;
    const bool read = ::read(fds[0], &f, sizeof f) == sizeof f;
    close(fds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    f.peakKb = usage.ru_maxrss;
    f.ok = read && f.ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return f;
}

Figures ours(const QString& appSupport)
{
    return inChild([&] {
        Figures f;
        QStandardPaths::setTestModeEnabled(true);
        LibraryService library(appSupport);
        QElapsedTimer started;
        started.start();
        test::await(library.init());
        f.initMs = double(started.nsecsElapsed()) / 1e6;
        QTemporaryDir modelDir;
        auto runtime = std::make_shared<test::FakeModelRuntime>();
        runtime->setAvailable(false);
        AiService ai(AiServiceOptions{runtime, modelDir.path(), [] { return nullptr; }, {}});
        QMainWindow window;
        window.resize(1280, 860);
        auto* navigator = new ui::Navigator(&window);
        window.setCentralWidget(navigator);
        auto* snackBars = new ui::SnackBarHost(&window);
        ShellContext ctx{
            &window, navigator, snackBars, ai, library, RedactionSettings::instance(), [] { return nullptr; }, {}};
        auto* shell = new AppShell(ctx);
        navigator->setHome(shell);
        window.show();
        GapMeter meter;
        spin(300);
        const long before = residentKb();
        f.first = phase(meter, [shell] { shell->selectTab(1); });
        f.again = phase(meter, [shell] { shell->selectTab(0); });
        f.again = std::max(f.again, phase(meter, [shell] { shell->selectTab(1); }));
        auto* screen = qobject_cast<LibraryListScreen*>(shell->libraryWidget());
        if (!screen)
            return f;
        f.scrolled = scrollToEnd(meter, screen->list());
        f.cached = screen->list()->thumbnails().cachedCount();
        f.listKb = residentKb() - before;
        f.scannerBack = phase(meter, [shell] { shell->selectTab(0); });
        return f;
    });
}

Figures peer(int count)
{
    return inChild([count] {
        Figures f;
        QStringList rows;
        rows.reserve(count);
        for (int i = 0; i < count; ++i)
            rows << QStringLiteral("Document %1").arg(i + 1);
        QMainWindow window;
        window.resize(1280, 860);
        window.show();
        GapMeter meter;
        spin(300);
        const long before = residentKb();
        QStringListModel model;
        QListView* view = nullptr;
        f.first = phase(meter, [&] {
            model.setStringList(rows);
            view = new QListView(&window);
            view->setUniformItemSizes(true);
            view->setModel(&model);
            window.setCentralWidget(view);
        });
        f.again = phase(meter, [&] {
            view = new QListView(&window);
            view->setUniformItemSizes(true);
            view->setModel(&model);
            window.setCentralWidget(view);
        });
        f.scrolled = scrollToEnd(meter, view);
        f.listKb = residentKb() - before;
        return f;
    });
}

// Runs the fixture tool (no QCoreApplication in this parent process: each
// child makes its own).
bool makeFixture(const QString& tool, const QString& appSupport, int count, const QStringList& extra = {})
{
    QList<QByteArray> args{tool.toLocal8Bit(), "--documents", QByteArray::number(count), "--app-support",
                           appSupport.toLocal8Bit()};
    for (const QString& e : extra)
        args.append(e.toLocal8Bit());
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (QByteArray& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        // Its "now holds" line is not one of our figures.
        if (FILE* quiet = std::freopen("/dev/null", "w", stdout))
            (void)quiet;
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double ratio(double a, double b) { return b > 0 ? a / b : 0; }

} // namespace

int main(int argc, char** argv)
{
    const QString tool = QStringLiteral(MIRVANTO_FIXTURE_TOOL);
    double load[3] = {};
    getloadavg(load, 3);
    // The cores this process may run on (taskset narrows them), not the machine's.
    cpu_set_t usable;
    CPU_ZERO(&usable);
    const int cores =
        sched_getaffinity(0, sizeof usable, &usable) == 0 ? CPU_COUNT(&usable) : int(sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("library_list_bench: the Library tab at 1280x860 (offscreen); %d usable cores, load %.1f\n", cores,
                load[0]);
    std::printf(
        "  longest UI-thread stall in ms (ours / peer QListView+QStringListModel), peak memory of the process in KB\n");
    std::printf("  %6s %16s %16s %16s %9s %10s %10s %8s %8s\n", "docs", "first show", "shown again", "scroll to end",
                "scanner", "peak KB", "list KB", "thumbs", "init ms");
    QList<Figures> figures;
    for (const int count : kCounts) {
        QTemporaryDir dir;
        if (!dir.isValid() || !makeFixture(tool, dir.path(), count)) {
            std::fprintf(stderr, "library_list_bench: the fixture tool failed for %d documents\n", count);
            return 1;
        }
        const Figures f = ours(dir.path());
        const Figures p = peer(count);
        if (!f.ok || !p.ok) {
            std::fprintf(stderr, "library_list_bench: a run failed for %d documents\n", count);
            return 1;
        }
        std::printf("  %6d %7.1f / %6.1f %7.1f / %6.1f %7.1f / %6.1f %9.1f %10ld %10ld %8d %8.0f\n", count, f.first,
                    p.first, f.again, p.again, f.scrolled, p.scrolled, f.scannerBack, f.peakKb, f.listKb, f.cached,
                    f.initMs);
        figures.append(f);
    }
    const Figures& small = figures.first();
    const Figures& large = figures.last();
    std::printf(
        "  5000 / 100 documents: first show %.2f, shown again %.2f, scroll %.2f, peak memory %.2f, list memory %.2f\n",
        ratio(large.first, small.first), ratio(large.again, small.again), ratio(large.scrolled, small.scrolled),
        ratio(double(large.peakKb), double(small.peakKb)),
        ratio(double(large.listKb), double(std::max(1L, small.listKb))));

    // A damaged index of kRebuildCount documents without thumbnails.
    QTemporaryDir dir;
    if (!dir.isValid()
        || !makeFixture(tool, dir.path(), kRebuildCount,
                        {QStringLiteral("--no-thumbnails"), QStringLiteral("--damaged-index")})) {
        std::fprintf(stderr, "library_list_bench: the fixture tool failed for the rebuild\n");
        return 1;
    }
    const Figures rebuilt = inChild([&] {
        Figures f;
        QMainWindow window;
        window.resize(1280, 860);
        window.show();
        GapMeter meter;
        spin(100);
        // The peer: the same window with nothing to do, for 10 s, under the
        // same load (what the scheduler alone costs the timer).
        meter.reset();
        spin(10000);
        f.again = meter.longestMs();
        LibraryService library(dir.path());
        meter.reset();
        QElapsedTimer started;
        started.start();
        test::await(library.init());
        f.initMs = double(started.nsecsElapsed()) / 1e6;
        f.first = meter.longestMs();
        f.cached = int(library.documents().size());
        return f;
    });
    std::printf(
        "  rebuild of a damaged index of %d documents (PDFs opened, thumbnails rendered): %.0f ms, %d entries; longest UI stall "
        "meanwhile %.1f ms; peer, the same window idle for 10 s: %.1f ms; ratio %.2f\n",
        kRebuildCount, rebuilt.initMs, rebuilt.cached, rebuilt.first, rebuilt.again,
        ratio(rebuilt.first, rebuilt.again));
    (void)argc;
    (void)argv;
    return rebuilt.ok && rebuilt.cached == kRebuildCount ? 0 : 1;
}
