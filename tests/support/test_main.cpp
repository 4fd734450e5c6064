#include <gtest/gtest.h>

#include "app/startup/guarded_application.h"
#include "support/child_process.h"

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

constexpr auto kOwnFolderVariable = "MIRVANTO_TEST_OWN_FOLDER";

// Points HOME and TMPDIR into `root`, a fresh private folder of this run, and
// XDG_RUNTIME_DIR to `runtime`, another one with a short path (the sockets
// the application makes there must fit a socket path however long TMPDIR
// is). With Qt's test locations every data, settings and cache folder lies
// under HOME, so no two test executables (run side by side by ctest) share a
// library, a setting or a temporary file, and no run sees what an earlier one
// left.
bool useOwnFolders(const QString& root, const QString& runtime)
{
    const QString home = root + QStringLiteral("/home");
    const QString tmp = root + QStringLiteral("/tmp");
    for (const QString& dir : {home, tmp, runtime}) {
        if (!QDir().mkpath(dir)
            || !QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
            return false;
        }
    }
    qputenv("HOME", QFile::encodeName(home));
    qputenv("TMPDIR", QFile::encodeName(tmp));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    return true;
}

} // namespace

// Every test executable runs with a QApplication (widgets and QtPdf need one)
// and with Qt's test locations, so no test touches the user's real data.
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    // Made before the application and removed after it, with all it holds. A
    // process that a test starts from this executable is part of that test:
    // it inherits the folders (and the variable that says so).
    std::optional<QTemporaryDir> own;
    std::optional<QTemporaryDir> runtime;
    if (!qEnvironmentVariableIsSet(kOwnFolderVariable)) {
        const QString name = QFileInfo(QFile::decodeName(argv[0])).fileName();
        own.emplace(QDir::tempPath() + QStringLiteral("/mirvanto-") + name + QStringLiteral("-XXXXXX"));
        runtime.emplace(mirvanto::test::shortFolderTemplate());
        if (!own->isValid() || !runtime->isValid() || !useOwnFolders(own->path(), runtime->path())) {
            std::fprintf(stderr, "Cannot make the test's own folder under %s\n", qPrintable(QDir::tempPath()));
            return EXIT_FAILURE;
        }
        qputenv(kOwnFolderVariable, QFile::encodeName(own->path()));
    }
    QStandardPaths::setTestModeEnabled(true);
    int status = EXIT_FAILURE;
    {
        // The application class the program runs with, so the tests meet its error hooks too.
        mirvanto::GuardedApplication app(argc, argv);
        QApplication::setOrganizationName(QStringLiteral("Trundix"));
        QApplication::setApplicationName(QStringLiteral("MirvantoTests"));
        ::testing::InitGoogleTest(&argc, argv);
        status = RUN_ALL_TESTS();
    }
    return status;
}
