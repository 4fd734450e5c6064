/*
 * Starts the real application binary as a child process, with HOME and the XDG config, data and
 * cache folders all under a temporary home of its own. `prepareHome` must run before `start` when
 * the onboarding should count as seen, because it writes the preferences file that the started
 * process reads. All output from the child is gathered into one string while it runs. `stop` and
 * the destructor end the process, and `trail` joins the desktop's event log and that output for
 * failure messages.
 */
#pragma once

// The application itself (host and App) as a user starts it on a desktop of
// the test's own (tests/support/desktop_session.h): a fresh home folder, the
// onboarding seen or not, and what it writes kept for failure messages.

#include "support/desktop_session.h"
#include "support/ui_harness.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace mirvanto::test {

// This is the title by which the tests look up the application's window on the desktop.
constexpr auto kAppWindowTitle = "Mirvanto AI";

class DesktopApp {
public:
    ~DesktopApp() { stop(); }

    // A user who has seen the onboarding lands on the dashboard after the splash.
    ::testing::AssertionResult prepareHome(bool onboardingSeen)
    {
        // A temporary directory that could not be created is invalid, and the home is then
        // unusable.
        if (!m_home.isValid())
            return ::testing::AssertionFailure() << "no home folder";
        if (!onboardingSeen)
            return ::testing::AssertionSuccess();
        // The preferences folder lies under .config, the same folder `start` gives as
        // XDG_CONFIG_HOME.
        const QString folder = m_home.filePath(QStringLiteral(".config/Trundix/Mirvanto"));
        QFile preferences(folder + QStringLiteral("/preferences.ini"));
        if (!QDir().mkpath(folder) || !preferences.open(QIODevice::WriteOnly))
            return ::testing::AssertionFailure() << "cannot write " << preferences.fileName().toStdString();
        preferences.write("[General]\nhas_completed_onboarding=true\n");
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult start(const DesktopSession& desktop)
    {
        // The variables start from the test's own environment, get the home paths overridden, and
        // are then passed through the desktop session.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral(".config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral(".local/share")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), m_home.filePath(QStringLiteral(".cache")));
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        m_process.setProcessEnvironment(desktop.environment(env));
        // With the channels merged, readyRead carries both stdout and stderr. Each read is
        // appended, so tests can poll `output()` for a line such as "Page 2 rendered".
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&m_process, &QProcess::readyRead, &m_process,
                         [this] { m_output += QString::fromUtf8(m_process.readAll()); });
        m_process.start(QStringLiteral(MIRVANTO_APP_BINARY), {});
        if (!m_process.waitForStarted(20000))
            return ::testing::AssertionFailure() << "the application did not start";
        return ::testing::AssertionSuccess();
    }

    // This does nothing once the process has stopped. Otherwise it asks the process to end, kills
    // it after 20 seconds, and then waits up to 10 more.
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(20000))
            m_process.kill();
        m_process.waitForFinished(10000);
    }

    QString home() const { return m_home.path(); }
    const QString& output() const { return m_output; }
    QProcess& process() { return m_process; }

private:
    QTemporaryDir m_home;
    QProcess m_process;
    QString m_output;
};

// Both logs go into failure messages in this order: the desktop's events, then the application's
// output.
inline std::string trail(const DesktopSession& desktop, const DesktopApp& app)
{
    return QStringLiteral("events heard:\n%1\napplication said:\n%2").arg(desktop.eventLog(), app.output()).toStdString();
}

} // namespace mirvanto::test
