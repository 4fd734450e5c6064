#include "app/startup/quit_signals.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace mirvanto {

namespace {

constexpr int kQuitSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Written by the handler, read on the event loop.
int g_pipe[2] = {-1, -1};

const char* signalName(int signal)
{
    switch (signal) {
    case SIGTERM:
        return "SIGTERM";
    case SIGINT:
        return "SIGINT";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "a signal";
    }
}

extern "C" void onQuitSignal(int signal)
{
    // Only async-signal-safe calls here: write(2), and sigaction(2) through
    // signal(2) so that a second signal of this kind ends the process.
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &number, 1);
    std::signal(signal, SIG_DFL);
    errno = saved;
}

void onPipeReadable(int fd)
{
    unsigned char number = 0;
    bool quit = false;
    while (::read(fd, &number, 1) == 1) {
        qInfo().noquote() << QStringLiteral("Received %1: quitting.").arg(QLatin1String(signalName(number)));
        quit = true;
    }
    // exit(), not quit(): a window that refuses to close (a question on
    // screen) must not keep the process alive when the session ends it.
    if (quit) {
        QCoreApplication::exit(0);
    }
}

} // namespace

bool installQuitSignalHandlers()
{
    auto* app = QCoreApplication::instance();
    if (!app || g_pipe[0] >= 0) {
        return g_pipe[0] >= 0;
    }
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qInfo().noquote()
            << QStringLiteral("Quit signals: no pipe: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        g_pipe[0] = g_pipe[1] = -1;
        return false;
    }
    auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] { onPipeReadable(g_pipe[0]); });

    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls resume, so no read or write elsewhere fails
    // with EINTR because a signal came.
    action.sa_flags = SA_RESTART;
    bool all = true;
    for (const int signal : kQuitSignals) {
        // A signal ignored by whoever started us (nohup) stays ignored.
        struct sigaction previous {};
        if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) {
            continue;
        }
        if (::sigaction(signal, &action, nullptr) != 0) {
            qInfo().noquote() << QStringLiteral("Quit signals: cannot handle %1: %2")
                                     .arg(QLatin1String(signalName(signal)),
                                          QString::fromLocal8Bit(std::strerror(errno)));
            all = false;
        }
    }
    return all;
}

} // namespace mirvanto
