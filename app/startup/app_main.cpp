#include "app/startup/app_main.h"

#include "app/startup/quit_signals.h"
#include "app/startup/startup.h"
#include "app/ui/kit/screen_registry.h"
#include "app/ui/splash/splash_screen.h"
#include "toolkit/background_work.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QMainWindow>

#include <chrono>
#include <cstdio>
#include <time.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcStartup, "mirvanto.startup", QtWarningMsg)

namespace mirvanto {

namespace {

// How long a quit waits for the pages in hand (a render, a page's
// recognition, which stops between words, a page of an export) to end.
constexpr std::chrono::milliseconds kQuitWait{1000};

// Milliseconds since this process was started by the kernel, from
// /proc/self/stat (clock ticks since boot) and CLOCK_BOOTTIME.
double millisecondsSinceProcessStart()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray line = stat.readAll();
    const int close = line.lastIndexOf(')');
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // Field 22 of the file is the start time; after the command name's ")"
    // the fields begin at number 3.
    if (fields.size() < 20) {
        return -1;
    }
    const double startTicks = fields.at(19).toDouble();
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const double nowMs = now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
    return nowMs - startTicks * 1000.0 / sysconf(_SC_CLK_TCK);
}

} // namespace

int appMain(QMainWindow& window)
{
    qCInfo(lcStartup).noquote() << QStringLiteral("Application entered %1 ms after process start.")
                                       .arg(millisecondsSinceProcessStart(), 0, 'f', 0);
    // Before the link socket exists, so no signal can end the process and leave it behind.
    installQuitSignalHandlers();
    if (!ScreenRegistry::beforeWindow(QCoreApplication::arguments())) {
        return 0;
    }
    // QT_LOGGING_RULES="mirvanto.startup.info=true" prints the start-up time.
    setFirstSplashFrameHook([] {
        qCInfo(lcStartup).noquote() << QStringLiteral("First splash frame painted %1 ms after process start.")
                                           .arg(millisecondsSinceProcessStart(), 0, 'f', 0);
    });
    startApplication(window);
    window.show();
    qCInfo(lcStartup).noquote()
        << QStringLiteral("Window shown %1 ms after process start.").arg(millisecondsSinceProcessStart(), 0, 'f', 0);
    const int status = QApplication::exec();
    // Before anything is destroyed: no new page starts, the pages in hand
    // end, then the temporary files, the run folder and the link socket go.
    if (!toolkit::BackgroundWork::quit(kQuitWait)) {
        // Work that did not end in time would touch what static destruction
        // takes down: the process ends without it, its files already gone.
        qInfo().noquote() << QStringLiteral("Quit: work still running after %1 ms was dropped.").arg(kQuitWait.count());
        std::fflush(nullptr);
        ::_exit(status);
    }
    return status;
}

} // namespace mirvanto
