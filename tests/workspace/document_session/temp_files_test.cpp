/*
 * Checks the per-process temp folder behind TempFiles: its 0700 mode, unique exclusive names
 * written with 0600 files, refusal to write through planted links, and removal by owner or at
 * quit. The leftover sweeps are tested across processes by re-running this same test binary as a
 * child, marked by an environment variable and filtered to TempFilesChild. The child prints the
 * paths it made and blocks on standard input, so the parent can either kill it or let it end
 * normally. Partial-export sweeps are checked against a table of names and entry kinds, including
 * a documents folder reached through a link.
 */
#include "app/workspace/temp_files.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include <sys/stat.h>

using namespace mirvanto;

namespace {

// Returns the permission bits, including setuid, setgid and sticky, of the path itself; if stat
// fails, a test failure is recorded and the zero-initialised st makes the result 0.
int modeOf(const QString& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return int(st.st_mode & 07777);
}

} // namespace

TEST(TempFiles, FolderIsPrivateAndRepairedWhenLoosened)
{
    const QString dir = TempFiles::directory();
    EXPECT_EQ(modeOf(dir), 0700);
    // The folder is both loosened and deleted; the next directory() call must return the same
    // path, recreated at 0700.
    ASSERT_EQ(::chmod(QFile::encodeName(dir).constData(), 0755), 0);
    QDir(dir).removeRecursively();
    const QString again = TempFiles::directory();
    EXPECT_EQ(again, dir);
    EXPECT_EQ(modeOf(again), 0700);
}

TEST(TempFiles, NamesMadeInOneBurstNeverCollideAndKeepTheirForm)
{
    // At least 13 digits follow the prefix, so fifty names made within the same few milliseconds
    // must still differ and keep this form.
    const QRegularExpression form(QStringLiteral("^mirvanto_page_2_\\d{13,}\\.jpg$"));
    QSet<QString> paths;
    for (int i = 0; i < 50; ++i) {
        const QString p = TempFiles::createExclusive(QStringLiteral("mirvanto_page_2_"), QStringLiteral(".jpg"),
                                                     QByteArray::number(i));
        EXPECT_TRUE(form.match(QFileInfo(p).fileName()).hasMatch()) << p.toStdString();
        EXPECT_EQ(QFileInfo(p).absolutePath(), TempFiles::directory());
        EXPECT_EQ(modeOf(p), 0600);
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // Each file must hold exactly the bytes its own call passed in, not bytes from another
        // file at the same name.
        EXPECT_EQ(f.readAll(), QByteArray::number(i)); // nobody else's bytes
        paths.insert(p);
    }
    EXPECT_EQ(paths.size(), 50);
    for (const QString& p : std::as_const(paths))
        EXPECT_TRUE(TempFiles::remove(p));
}

TEST(TempFiles, ExistingFileOrLinkIsNeverWrittenThrough)
{
    // A planted link at the name the next file would get must not be followed.
    const QString dir = TempFiles::directory();
    const QString victim = dir + QStringLiteral("/victim.txt");
    {
        QFile f(victim);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep");
    }
    // Links to the victim are planted at every mirvanto_import_<ms>.png for the next 200
    // milliseconds, so any timestamp name createExclusive picks in that window is already taken by
    // a link.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (qint64 ms = now; ms < now + 200; ++ms)
        QFile::link(victim, dir + QStringLiteral("/mirvanto_import_%1.png").arg(ms));
    const QString p = TempFiles::createExclusive(QStringLiteral("mirvanto_import_"), QStringLiteral(".png"), "new");
    EXPECT_FALSE(QFileInfo(p).isSymLink());
    QFile f(victim);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("keep"));
    TempFiles::remove(p);
    for (qint64 ms = now; ms < now + 200; ++ms)
        QFile::remove(dir + QStringLiteral("/mirvanto_import_%1.png").arg(ms));
    QFile::remove(victim);
}

TEST(TempFiles, OwnerRemovesAndQuitRemovesTheRest)
{
    const QString mine = TempFiles::createExclusive(QStringLiteral("mirvanto_review_"), QStringLiteral(".png"), "a");
    const QString left = TempFiles::createExclusive(QStringLiteral("mirvanto_review_"), QStringLiteral(".png"), "b");
    EXPECT_TRUE(TempFiles::isTracked(mine));
    EXPECT_TRUE(TempFiles::remove(mine));
    EXPECT_FALSE(QFile::exists(mine));
    EXPECT_FALSE(TempFiles::isTracked(mine));
    EXPECT_TRUE(TempFiles::remove(mine)); // already gone counts as removed
    EXPECT_TRUE(QFile::exists(left));
    // removeAll must take away tracked files that their owner never removed, here the second file.
    TempFiles::removeAll();
    EXPECT_FALSE(QFile::exists(left));
    EXPECT_FALSE(TempFiles::isTracked(left));
}

namespace {

// Set only in the child's environment; the child test skips itself when it is absent.
constexpr auto kChildEnv = "MIRVANTO_TEMP_FILES_CHILD";

// A small plain white JPEG (40 x 50) used as a page image's contents.
QByteArray jpegBytes()
{
    QImage page(40, 50, QImage::Format_RGB32);
    page.fill(Qt::white);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    page.save(&buffer, "JPEG");
    return bytes;
}

// Another process of ours that made page images and now waits (until its
// standard input closes) or is killed.
struct ChildRun {
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    QStringList pages;

    // Launches this same binary, filtered to the child test, and reads its standard output until
    // two "PAGE <path>" lines are seen. It returns false if the process does not start, or if
    // output stops for 60 s before both paths arrive.
    bool start()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChildEnv), QStringLiteral("1"));
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::SeparateChannels);
        process->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=TempFilesChild.*")});
        if (!process->waitForStarted(60000))
            return false;
        QByteArray out;
        while (pages.size() < 2 && process->waitForReadyRead(60000)) {
            out += process->readAllStandardOutput();
            pages.clear();
            // All output so far is parsed again after every read, because a line can arrive split
            // across reads; pages is cleared first so no path is counted twice.
            for (const QByteArray& line : out.split('\n'))
                if (line.startsWith("PAGE "))
                    pages.append(QString::fromLocal8Bit(line.mid(5)));
        }
        return pages.size() == 2;
    }
};

} // namespace

// Not a test of its own: the body of the child process above.
TEST(TempFilesChild, MakePageImagesThenWait)
{
    if (qEnvironmentVariableIsEmpty(kChildEnv))
        GTEST_SKIP() << "runs only as a child of TempFilesLeftovers";
    for (int page = 1; page <= 2; ++page) {
        const QString path = TempFiles::createExclusive(QStringLiteral("mirvanto_page_%1_").arg(page),
                                                        QStringLiteral(".jpg"), jpegBytes());
        // The path is printed with encodeName, and the parent decodes it with fromLocal8Bit.
        std::printf("PAGE %s\n", QFile::encodeName(path).constData());
    }
    // Flushes at once so the parent sees both lines while this process is blocked below.
    std::fflush(stdout);
    std::string line;
    // Blocks until the parent closes standard input; returning then ends the process normally.
    while (std::getline(std::cin, line)) {}
}

TEST(TempFilesLeftovers, PageImagesOfAKilledProcessGoAndThoseOfALiveOneStay)
{
    ChildRun killed;
    ChildRun live;
    // Two children: one is killed, so its folder becomes a leftover, and one stays alive, so its
    // folder must survive the sweep.
    ASSERT_TRUE(killed.start()) << killed.process->readAllStandardError().toStdString();
    ASSERT_TRUE(live.start()) << live.process->readAllStandardError().toStdString();
    const QString mine =
        TempFiles::createExclusive(QStringLiteral("mirvanto_page_1_"), QStringLiteral(".jpg"), jpegBytes());
    for (const QString& p : killed.pages + live.pages) {
        EXPECT_TRUE(QFileInfo(p).isFile()) << p.toStdString();
        EXPECT_NE(QFileInfo(p).absolutePath(), TempFiles::directory()); // every process has its own folder
    }

    killed.process->kill(); // SIGKILL: no clean-up of its own runs
    ASSERT_TRUE(killed.process->waitForFinished(60000));
    for (const QString& p : killed.pages)
        EXPECT_TRUE(QFileInfo(p).isFile()) << "a killed process cannot remove its files";

    // At least two removals are expected, for the killed child's two pages; the count may be
    // higher because other ended processes may have left files in the same place.
    EXPECT_GE(TempFiles::removeLeftoversOfEndedProcesses(), 2);
    for (const QString& p : killed.pages) {
        EXPECT_FALSE(QFileInfo::exists(p)) << p.toStdString();
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(p).absolutePath()));
        // The sweep must also remove the <folder>.lock entry beside the dead folder.
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(p).absolutePath() + QStringLiteral(".lock")));
    }
    for (const QString& p : live.pages)
        EXPECT_TRUE(QFileInfo(p).isFile()) << "a live process keeps its page images: " << p.toStdString();
    EXPECT_TRUE(QFileInfo(mine).isFile());

    // A process that ends normally takes its folder with it.
    live.process->closeWriteChannel();
    ASSERT_TRUE(live.process->waitForFinished(60000));
    EXPECT_EQ(live.process->exitCode(), 0) << live.process->readAllStandardOutput().toStdString();
    for (const QString& p : live.pages)
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(p).absolutePath())) << p.toStdString();
    TempFiles::remove(mine);
}

TEST(TempFilesLeftovers, FilesOfTheFlatLayoutGoAndForeignNamesStay)
{
    // The parent of this process's folder, where per-process folders and flat-layout files lie
    // side by side.
    const QString base = QFileInfo(TempFiles::directory()).absolutePath();
    const QString outside =
        QDir::temp().filePath(QStringLiteral("mirvanto-sentinel-%1.txt").arg(QCoreApplication::applicationPid()));
    {
        QFile f(outside);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("sentinel");
    }
    const QString flat = base + QStringLiteral("/mirvanto_page_3_1700000000000.jpg");
    const QString link = base + QStringLiteral("/mirvanto_import_1700000000000.png");
    const QString foreign = base + QStringLiteral("/notes.txt");
    // A per-process folder with no lock beside it counts as belonging to an ended process.
    const QString deadFolder = base + QStringLiteral("/run-1-deadbeef"); // no lock: its owner has ended
    for (const QString& p : {flat, foreign}) {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    ASSERT_TRUE(QFile::link(outside, link));
    ASSERT_TRUE(QDir().mkpath(deadFolder));
    // A link inside the dead folder points at the sentinel, which must survive the folder's
    // removal.
    ASSERT_TRUE(QFile::link(outside, deadFolder + QStringLiteral("/mirvanto_page_1_1.jpg")));

    TempFiles::removeLeftoversOfEndedProcesses();
    EXPECT_FALSE(QFileInfo::exists(flat));
    // Checked with isSymLink, because exists() follows the link to the still-present sentinel.
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(deadFolder));
    EXPECT_TRUE(QFileInfo::exists(foreign));
    QFile f(outside);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("sentinel")); // links were removed, not followed
    QFile::remove(foreign);
    QFile::remove(outside);
}

TEST(TempFilesLeftovers, StalePartialExportsGoAndEverythingElseStays)
{
    QTemporaryDir documents;
    ASSERT_TRUE(documents.isValid());
    // The sentinel sits beside the temporary documents folder, reached through "..", so following
    // a link out of the folder would show up as a changed or missing sentinel.
    const QString outside =
        documents.filePath(QStringLiteral("../mirvanto-export-sentinel-%1").arg(QCoreApplication::applicationPid()));
    {
        QFile f(outside);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("sentinel");
    }
    // Only regular files and links named .export_<digits>[_<n>].pdf.part are expected to go, which
    // makes 3. A folder with such a name, a finished .pdf and an unrelated name all stay.
    struct Case {
        const char* name;
        enum { file, link, folder } kind;
        bool removed;
    } const cases[] = {
        {".export_1765800000000.pdf.part", Case::file, true},
        {".export_1765800000000_3.pdf.part", Case::file, true},
        {".export_1765800000001.pdf.part", Case::link, true},
        {".export_1765800000002.pdf.part", Case::folder, false},
        {"redacted_20261215-101010-scan.pdf", Case::file, false},
        {".export_1765800000003.pdf", Case::file, false},
    };
    for (const Case& c : cases) {
        const QString path = documents.filePath(QString::fromLatin1(c.name));
        if (c.kind == Case::file) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("%PDF-");
        } else if (c.kind == Case::link) {
            ASSERT_TRUE(QFile::link(outside, path));
        } else {
            ASSERT_TRUE(QDir().mkpath(path));
        }
    }
    EXPECT_EQ(TempFiles::removeStalePartialExports(documents.path()), 3);
    for (const Case& c : cases) {
        const QFileInfo info(documents.filePath(QString::fromLatin1(c.name)));
        // Removed means neither the entry nor a dangling link is left; exists() alone would miss a
        // link whose target is gone.
        EXPECT_EQ(!info.exists() && !info.isSymLink(), c.removed) << c.name;
    }
    QFile f(outside);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("sentinel"));
    f.close();
    QFile::remove(outside);
}

// Export writes through a documents folder that is a link (to another
// disk); what an export left there half-written stayed, as the sweep did
// not follow the link.
TEST(TempFilesLeftovers, StalePartialExportsGoThroughALinkedDocumentsFolder)
{
    QTemporaryDir disk;
    ASSERT_TRUE(disk.isValid());
    const QString real = disk.filePath(QStringLiteral("exports"));
    ASSERT_TRUE(QDir().mkpath(real));
    const QString linked = disk.filePath(QStringLiteral("documents"));
    ASSERT_TRUE(QFile::link(real, linked));
    const QString partial = real + QStringLiteral("/.export_1765800000000.pdf.part");
    {
        QFile f(partial);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("%PDF-");
    }
    // The documents path is itself a link; the sweep must reach the partial in the real folder
    // while leaving the link in place.
    EXPECT_EQ(TempFiles::removeStalePartialExports(linked), 1);
    EXPECT_FALSE(QFile::exists(partial));
    EXPECT_TRUE(QFileInfo(linked).isSymLink());
}
