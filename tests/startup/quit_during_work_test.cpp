// The application quit in the middle of a long import or scan, by its
// window's close button or by a signal, as a user or the session quits it:
// it exits with status 0 and leaves nothing of the work behind, neither page
// images nor its run folder and lock, partial files, a half-stored library
// document or its link socket, so the next start has nothing to clear.
// The application runs as a child (tests/tools/quit_probe) whose hand picks
// the document and presses Scan.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "support/child_process.h"
#include "support/text_pdf.h"
#include "support/ui_harness.h"

#include <csignal>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace h = mirvanto::test::ui;
using ::testing::IsEmpty;

namespace {

constexpr int kPages = 56;

enum class Quit { close, sigterm, sigint, sighup };
enum class During { import, scan };

struct QuitPoint {
    const char* name;
    During during;
    int pages; // imported, or recognised, when the quit comes
    Quit quit;
};

// A 56-page form of invented personal data, each page a little different.
QList<mirvanto::test::PdfPage> formPages()
{
    QList<mirvanto::test::PdfPage> pages;
    for (int n = 1; n <= kPages; ++n) {
        const QStringList lines{
            QStringLiteral("Riverside Family Clinic - Visit record %1").arg(n),
            QStringLiteral("Patient: Jonathan A. Whitaker"),
            QStringLiteral("Date of birth: 03/14/1979"),
            QStringLiteral("SSN: 123-45-%1").arg(6700 + n),
            QStringLiteral("Phone: (555) 201-%1").arg(4400 + n),
            QStringLiteral("Email: jon.whitaker@example.com"),
            QStringLiteral("Address: %1 Evergreen Terrace, Springfield, IL 62704").arg(700 + n),
            QStringLiteral("Attending physician: Dr. Maria Gonzalez"),
        };
        pages.append(mirvanto::test::linesFrom({250, 300}, 100, lines));
    }
    return pages;
}

// The environment of a fresh user: HOME and the XDG folders under `home`,
// the session's runtime folder at `runtime`, the offscreen platform.
QProcessEnvironment freshUserEnvironment(const QString& home, const QString& runtime)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

// The run folder of process `pid` in the private temporary folder under
// `runtime`, once it exists.
QString runFolderOf(const QString& runtime, qint64 pid)
{
    const QDir base(runtime + QStringLiteral("/mirvanto"));
    const QStringList runs = base.entryList({QStringLiteral("run-%1-*").arg(pid)}, QDir::Dirs | QDir::NoDotAndDotDot);
    return runs.isEmpty() ? QString() : base.filePath(runs.first());
}

// Readable in a failure message.
std::vector<std::string> names(const QStringList& list)
{
    std::vector<std::string> out;
    for (const QString& s : list)
        out.push_back(s.toStdString());
    return out;
}

// Files anywhere under `root` that only work in progress makes: page images
// and import copies ("mirvanto_"), partial exports (".export_"), partial
// durable writes (".tmp").
QStringList workFilesUnder(const QString& root)
{
    QStringList found;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo f(it.next());
        const QString name = f.fileName();
        if (name.startsWith(QLatin1String("mirvanto_")) || name.startsWith(QLatin1String(".export_"))
            || name.endsWith(QLatin1String(".tmp")))
            found.append(f.filePath());
    }
    return found;
}

// Document folders of the library that its index does not list.
QStringList orphanLibraryFolders(const QString& home)
{
    const QString library = home + QStringLiteral("/.local/share/Trundix/Mirvanto/library");
    QStringList listed;
    QFile index(library + QStringLiteral("/index.json"));
    if (index.open(QIODevice::ReadOnly)) {
        for (const QJsonValue& entry : QJsonDocument::fromJson(index.readAll()).array())
            listed.append(entry.toObject().value(QStringLiteral("id")).toString());
    }
    QStringList orphans;
    for (const QString& folder : QDir(library + QStringLiteral("/scans")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (!listed.contains(folder))
            orphans.append(folder);
    return orphans;
}

class QuitDuringWork : public ::testing::TestWithParam<QuitPoint> {
protected:
    static void SetUpTestSuite()
    {
        s_folder = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(s_folder->isValid());
        s_document = s_folder->filePath(QStringLiteral("visit-records.pdf"));
        ASSERT_TRUE(mirvanto::test::writeTextPdf(s_document, formPages()));
    }
    static void TearDownTestSuite() { s_folder.reset(); }

    static inline std::unique_ptr<QTemporaryDir> s_folder;
    static inline QString s_document;
};

TEST_P(QuitDuringWork, ExitsWithZeroAndLeavesNothingBehind)
{
    const QuitPoint point = GetParam();
    QTemporaryDir home;
    // Mode 0700, as a session's runtime folder is; short, so the link
    // socket's path fits its limit however long TMPDIR is.
    QTemporaryDir runtime(mirvanto::test::shortFolderTemplate());
    ASSERT_TRUE(home.isValid() && runtime.isValid());
    // A user who has seen the onboarding: the dashboard follows the splash.
    {
        ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral(".config/Trundix/Mirvanto"))));
        QFile preferences(home.filePath(QStringLiteral(".config/Trundix/Mirvanto/preferences.ini")));
        ASSERT_TRUE(preferences.open(QIODevice::WriteOnly));
        preferences.write("[General]\nhas_completed_onboarding=true\n");
    }
    QProcessEnvironment env = freshUserEnvironment(home.path(), runtime.path());
    env.insert(QStringLiteral("MIRVANTO_PROBE_DOCUMENT"), s_document);
    if (point.during == During::scan)
        env.insert(QStringLiteral("MIRVANTO_PROBE_SCAN"), QStringLiteral("1"));

    QProcess app;
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::MergedChannels);
    mirvanto::test::startWithDefaultSignals(app);
    QString output;
    QObject::connect(&app, &QProcess::readyRead, &app, [&] { output += QString::fromUtf8(app.readAll()); });
    app.start(QStringLiteral(MIRVANTO_QUIT_PROBE_BINARY), {});
    ASSERT_TRUE(app.waitForStarted(10000));

    QString run;
    const auto pageImages = [&] {
        if (run.isEmpty())
            run = runFolderOf(runtime.path(), app.processId());
        return run.isEmpty() ? 0 : int(QDir(run).entryList({QStringLiteral("mirvanto_page_*.jpg")}).size());
    };
    const auto recognised = [&] { return int(output.count(QStringLiteral(": OCR mapped "))); };
    if (point.during == During::import) {
        ASSERT_TRUE(h::waitUntil([&] { return pageImages() >= point.pages; }, 120000)) << output.toStdString();
        // The quit comes while pages are still being made.
        ASSERT_LT(pageImages(), kPages);
    } else {
        ASSERT_TRUE(h::waitUntil([&] { return recognised() >= point.pages; }, 600000)) << output.toStdString();
    }

    switch (point.quit) {
    case Quit::close:
        app.write("close\n");
        break;
    case Quit::sigterm:
        ASSERT_EQ(::kill(pid_t(app.processId()), SIGTERM), 0);
        break;
    case Quit::sigint:
        ASSERT_EQ(::kill(pid_t(app.processId()), SIGINT), 0);
        break;
    case Quit::sighup:
        ASSERT_EQ(::kill(pid_t(app.processId()), SIGHUP), 0);
        break;
    }
    ASSERT_TRUE(h::waitUntil([&] { return app.state() == QProcess::NotRunning; }, 60000)) << output.toStdString();
    output += QString::fromUtf8(app.readAll());

    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(app.exitCode(), 0) << output.toStdString();
    // No run folder, no lock: nothing of this run in the private temporary folder.
    EXPECT_THAT(
        names(QDir(runtime.filePath(QStringLiteral("mirvanto"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot)),
        IsEmpty());
    EXPECT_FALSE(QFileInfo::exists(runtime.filePath(QStringLiteral("com.trundix.mirvanto-%1").arg(::getuid()))));
    EXPECT_THAT(names(workFilesUnder(runtime.path())), IsEmpty());
    EXPECT_THAT(names(workFilesUnder(home.path())), IsEmpty());
    EXPECT_THAT(names(orphanLibraryFolders(home.path())), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    AtSeveralPoints, QuitDuringWork,
    ::testing::Values(QuitPoint{"SigtermAfter3ImportedPages", During::import, 3, Quit::sigterm},
                      QuitPoint{"WindowClosedAfter12ImportedPages", During::import, 12, Quit::close},
                      QuitPoint{"SigintAfter28ImportedPages", During::import, 28, Quit::sigint},
                      QuitPoint{"SighupAfter45ImportedPages", During::import, 45, Quit::sighup},
                      QuitPoint{"SigtermAfter2RecognisedPages", During::scan, 2, Quit::sigterm},
                      QuitPoint{"WindowClosedAfter20RecognisedPages", During::scan, 20, Quit::close},
                      QuitPoint{"SigintAsTheLastPageIsRecognised", During::scan, kPages, Quit::sigint}),
    [](const ::testing::TestParamInfo<QuitPoint>& info) { return std::string(info.param.name); });

} // namespace
