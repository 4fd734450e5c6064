// The application ended by a signal, as the session, a terminal or a service
// manager ends it: it quits as by its quit key, so nothing of it is left.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "support/child_process.h"
#include "support/ui_harness.h"

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace h = mirvanto::test::ui;

namespace {

// The application's run folder in `runtime`'s private base folder, once it exists.
QString runFolderOf(const QString& runtime, qint64 pid)
{
    const QDir base(runtime + QStringLiteral("/mirvanto"));
    const QStringList runs = base.entryList({QStringLiteral("run-%1-*").arg(pid)}, QDir::Dirs | QDir::NoDotAndDotDot);
    return runs.isEmpty() ? QString() : base.filePath(runs.first());
}

TEST(QuitSignals, EndTheApplicationAsAQuitDoes)
{
    struct Case {
        const char* name;
        int signal;
    };
    for (const Case c : {Case{"SIGTERM", SIGTERM}, Case{"SIGINT", SIGINT}, Case{"SIGHUP", SIGHUP}}) {
        SCOPED_TRACE(c.name);
        QTemporaryDir home;
        // Mode 0700, as a session's runtime folder is; short, so the socket's
        // path fits its limit however long TMPDIR is.
        QTemporaryDir runtime(mirvanto::test::shortFolderTemplate());
        ASSERT_TRUE(home.isValid() && runtime.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral(".cache")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess app;
        mirvanto::test::startWithDefaultSignals(app);
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::MergedChannels);
        QString output;
        QObject::connect(&app, &QProcess::readyRead, &app, [&] { output += QString::fromUtf8(app.readAll()); });
        app.start(QStringLiteral(MIRVANTO_APP_BINARY), {});
        ASSERT_TRUE(app.waitForStarted(10000));

        const QString socket = runtime.filePath(QStringLiteral("com.trundix.mirvanto-%1").arg(::getuid()));
        QString run;
        ASSERT_TRUE(h::waitUntil(
            [&] {
                run = runFolderOf(runtime.path(), app.processId());
                return QFileInfo::exists(socket) && !run.isEmpty();
            },
            30000))
            << output.toStdString();
        // A page image of an import in progress.
        {
            QFile page(run + QStringLiteral("/mirvanto_page_1700000000000.jpg"));
            ASSERT_TRUE(page.open(QIODevice::WriteOnly));
            page.write("jpeg");
        }

        ASSERT_EQ(::kill(static_cast<pid_t>(app.processId()), c.signal), 0);
        ASSERT_TRUE(h::waitUntil([&] { return app.state() == QProcess::NotRunning; }, 30000)) << output.toStdString();
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << output.toStdString();
        EXPECT_EQ(app.exitCode(), 0);
        EXPECT_FALSE(QFileInfo::exists(socket));
        EXPECT_FALSE(QFileInfo::exists(run));
        EXPECT_TRUE(output.contains(QStringLiteral("Received %1: quitting.").arg(QLatin1String(c.name))))
            << output.toStdString();
    }
}

} // namespace
