/*
 * Tests TempFiles: a private folder kept at mode 0700 and recreated when it is loosened or
 * deleted, exclusive creation of mode 0600 files named prefix, digits and suffix with the given
 * bytes, refusal to write through a name that already exists, and tracking that remove and
 * removeAll clear. Test three plants links under names built from the current epoch milliseconds,
 * the digits the name pattern allows.
 */
#include "app/services/temp_files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QDateTime>
#include <QRegularExpression>
#include <QSet>

#include <sys/stat.h>

using namespace mirvanto;

namespace {

// The mask 07777 keeps the permission, setuid, setgid and sticky bits. If stat fails, the
// expectation records it and the zeroed struct yields 0.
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
    // The folder is loosened to 0755 and then deleted. directory() must return the same path,
    // rebuilt at 0700.
    ASSERT_EQ(::chmod(QFile::encodeName(dir).constData(), 0755), 0);
    QDir(dir).removeRecursively();
    const QString again = TempFiles::directory();
    EXPECT_EQ(again, dir);
    EXPECT_EQ(modeOf(again), 0700);
}

TEST(TempFiles, NamesMadeInOneBurstNeverCollideAndKeepTheirForm)
{
    const QRegularExpression form(QStringLiteral("^mirvanto_page_2_\\d{13,}\\.jpg$"));
    QSet<QString> paths;
    // All 50 names are made in one tight loop, where many fall within the same millisecond, yet
    // every name must be unique.
    for (int i = 0; i < 50; ++i) {
        const QString p = TempFiles::createExclusive(QStringLiteral("mirvanto_page_2_"), QStringLiteral(".jpg"), QByteArray::number(i));
        EXPECT_TRUE(form.match(QFileInfo(p).fileName()).hasMatch()) << p.toStdString();
        EXPECT_EQ(QFileInfo(p).absolutePath(), TempFiles::directory());
        EXPECT_EQ(modeOf(p), 0600);
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // Each file must hold exactly the bytes passed for it, so no two calls can share a file.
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
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Links to the file to keep are placed at every name from now to 200 ms ahead, so the next
    // name createExclusive tries is likely already taken.
    for (qint64 ms = now; ms < now + 200; ++ms)
        QFile::link(victim, dir + QStringLiteral("/mirvanto_import_%1.png").arg(ms));
    const QString p = TempFiles::createExclusive(QStringLiteral("mirvanto_import_"), QStringLiteral(".png"), "new");
    // The returned path is a regular file and the linked file still reads "keep".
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
    // Removing a file that is already gone returns true, so a second cleanup is harmless.
    EXPECT_TRUE(TempFiles::remove(mine)); // already gone counts as removed
    EXPECT_TRUE(QFile::exists(left));
    // removeAll deletes the file that is still tracked and stops tracking it.
    TempFiles::removeAll();
    EXPECT_FALSE(QFile::exists(left));
    EXPECT_FALSE(TempFiles::isTracked(left));
}
