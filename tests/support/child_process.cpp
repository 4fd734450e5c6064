#include "support/child_process.h"

#include <QProcess>

#include <csignal>

namespace mirvanto::test {

QString shortFolderTemplate() { return QStringLiteral("/tmp/mv-XXXXXX"); }

void startWithDefaultSignals(QProcess& process)
{
    // Runs in the child between fork and exec: async-signal-safe calls only.
    process.setChildProcessModifier([] {
        for (const int signal : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) {
            ::signal(signal, SIG_DFL);
        }
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
    });
}

} // namespace mirvanto::test
