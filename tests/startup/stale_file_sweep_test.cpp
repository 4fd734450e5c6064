/*
 * Drives sweepStaleFiles over four scratch folders set as its environment's application, system,
 * TEMP and TMPDIR places. Its remove is routed through a lambda that logs each path it is asked to
 * delete. The tests pin down which names go from which place. They also check that a failed delete
 * stops the stale-file pass while leftover sweeps still run, that a throwing leftover sweep or
 * folder query is absorbed, and that leftover sweeps come after the page images are gone.
 */
#include "app/startup/stale_file_sweep.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace mirvanto;

namespace {

// Creates an empty file at path, making its parent folders first so nested cases such as
// sub/mirvanto_page_4.jpg can be placed.
void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
}

struct SweepTest : ::testing::Test {
    void SetUp() override
    {
        for (auto* d : {&app, &system, &temp, &tmpdir}) {
            ASSERT_TRUE(d->isValid());
        }
        env.systemTemp = system.path();
        env.temp = temp.path();
        env.tmpdir = tmpdir.path();
        // A callable rather than a path, so a test can make the folder query throw, as
        // AFailingFolderQueryEndsTheSweepQuietly does.
        env.appTempDir = [this] { return app.path(); };
        // Records every path the sweep tries to delete, in order, before deleting it; tests
        // compare this list to see where the sweep stopped.
        env.remove = [this](const QString& path) {
            attempts << path;
            return QFile::remove(path);
        };
    }
    QTemporaryDir app, system, temp, tmpdir;
    SweepEnvironment env;
    QStringList attempts;
};

} // namespace

TEST_F(SweepTest, PageImagesAndStaleFilesGoOthersStay)
{
    struct Case {
        QString path;
        bool removed;
    };
    // Each path with whether the sweep must delete it. Names match case-sensitively and only at
    // the top of a folder, so mirvanto_page_2.JPG, Mirvanto_page_3.jpg and sub/mirvanto_page_4.jpg
    // stay. The diag file goes from the system and TEMP folders but not from the application
    // folder, while page images go only from the application folder.
    const QList<Case> cases{
        {app.filePath(QStringLiteral("mirvanto_page_1_1.jpg")), true},
        {app.filePath(QStringLiteral("mirvanto_page_17000000.jpg")), true},
        {app.filePath(QStringLiteral("mirvanto_page_2.JPG")), false},
        {app.filePath(QStringLiteral("Mirvanto_page_3.jpg")), false},
        {app.filePath(QStringLiteral("mirvanto_import_1700.pdf")), false},
        {app.filePath(QStringLiteral("mirvanto_review_1.jpg")), false},
        {app.filePath(QStringLiteral("sub/mirvanto_page_4.jpg")), false},
        {app.filePath(QStringLiteral("mirvanto_spans.json")), true},
        {app.filePath(QStringLiteral("mirvanto_span_tally.json")), true},
        {app.filePath(QStringLiteral("mirvanto_diag_p3_ssn.txt")), false}, // not looked for here
        {system.filePath(QStringLiteral("mirvanto_diag_p3_ssn.txt")), true},
        {system.filePath(QStringLiteral("mirvanto_page_5.jpg")), false},
        {temp.filePath(QStringLiteral("mirvanto_diag_p3_ssn.txt")), true},
        {tmpdir.filePath(QStringLiteral("mirvanto_spans.json")), true},
        {tmpdir.filePath(QStringLiteral("mirvanto_span_tally.json")), true},
    };
    for (const Case& c : cases) {
        touch(c.path);
    }
    // A folder with a page image's name is not a file.
    ASSERT_TRUE(QDir().mkpath(app.filePath(QStringLiteral("mirvanto_page_9.jpg"))));

    sweepStaleFiles(env);
    for (const Case& c : cases) {
        EXPECT_EQ(QFileInfo::exists(c.path), !c.removed) << c.path.toStdString();
    }
    // The folder named like a page image survives, so only files are deleted.
    EXPECT_TRUE(QFileInfo(app.filePath(QStringLiteral("mirvanto_page_9.jpg"))).isDir());
}

TEST_F(SweepTest, WithoutTempAndTmpdirFewerPlacesAreSearched)
{
    // With TEMP and TMPDIR unset only the system and application folders are searched, so the diag
    // file placed in the temp folder must survive.
    env.temp.reset();
    env.tmpdir.reset();
    // Count the existence tests through the remove calls: place every file.
    touch(system.filePath(QStringLiteral("mirvanto_diag_p3_ssn.txt")));
    touch(system.filePath(QStringLiteral("mirvanto_spans.json")));
    touch(app.filePath(QStringLiteral("mirvanto_span_tally.json")));
    touch(temp.filePath(QStringLiteral("mirvanto_diag_p3_ssn.txt")));
    sweepStaleFiles(env);
    EXPECT_FALSE(QFileInfo::exists(system.filePath(QStringLiteral("mirvanto_diag_p3_ssn.txt"))));
    EXPECT_FALSE(QFileInfo::exists(system.filePath(QStringLiteral("mirvanto_spans.json"))));
    EXPECT_FALSE(QFileInfo::exists(app.filePath(QStringLiteral("mirvanto_span_tally.json"))));
    EXPECT_TRUE(QFileInfo::exists(temp.filePath(QStringLiteral("mirvanto_diag_p3_ssn.txt")))) << "TEMP unset";
}

TEST_F(SweepTest, TheFirstFailedDeleteEndsTheStaleFilesButNotTheLeftoverSweeps)
{
    const QString first = system.filePath(QStringLiteral("mirvanto_diag_p3_ssn.txt"));
    const QString later = app.filePath(QStringLiteral("mirvanto_page_1.jpg"));
    touch(first);
    touch(later);
    env.remove = [this](const QString& path) {
        attempts << path;
        return false;
    };
    bool leftoversRan = false;
    env.leftoverSweeps = {[&] { leftoversRan = true; }};
    const QStringList removed = sweepStaleFiles(env);
    EXPECT_TRUE(removed.isEmpty());
    // Only the system diag file was tried: the first false from remove stopped the pass, so the
    // page image in the application folder was never attempted.
    EXPECT_EQ(attempts, QStringList{first});
    EXPECT_TRUE(QFileInfo::exists(later)) << "left for the next start";
    EXPECT_TRUE(leftoversRan) << "a stale file another user owns must not keep dead runs' folders forever";
}

TEST_F(SweepTest, AThrowingLeftoverSweepEndsOnlyItsOwnStep)
{
    touch(app.filePath(QStringLiteral("mirvanto_page_1.jpg")));
    bool secondRan = false;
    // The first leftover sweep throws; the sweep must catch it, still run the second, and still
    // return the page image it removed.
    env.leftoverSweeps = {[] { throw std::runtime_error("run folder busy"); }, [&] { secondRan = true; }};
    QStringList removed;
    EXPECT_NO_THROW(removed = sweepStaleFiles(env));
    EXPECT_EQ(removed, QStringList{app.filePath(QStringLiteral("mirvanto_page_1.jpg"))});
    EXPECT_TRUE(secondRan);
}

TEST_F(SweepTest, AFailingFolderQueryEndsTheSweepQuietly)
{
    touch(system.filePath(QStringLiteral("mirvanto_diag_p3_ssn.txt")));
    touch(system.filePath(QStringLiteral("mirvanto_spans.json")));
    // The system diag file is removed before the application folder is asked for; the throw then
    // stops everything after it, so spans.json in the system folder stays.
    env.appTempDir = []() -> QString { throw std::runtime_error("no private folder"); };
    QStringList removed;
    EXPECT_NO_THROW(removed = sweepStaleFiles(env));
    EXPECT_EQ(removed, QStringList{system.filePath(QStringLiteral("mirvanto_diag_p3_ssn.txt"))});
    EXPECT_TRUE(QFileInfo::exists(system.filePath(QStringLiteral("mirvanto_spans.json"))));
}

TEST_F(SweepTest, LeftoverSweepsOfOtherOwnersRunLast)
{
    touch(app.filePath(QStringLiteral("mirvanto_page_1.jpg")));
    bool pageGoneWhenCalled = false;
    // Notes whether the page image is already gone when the leftover sweep runs, which shows
    // leftover sweeps follow the page-image pass.
    env.leftoverSweeps = {
        [&] { pageGoneWhenCalled = !QFileInfo::exists(app.filePath(QStringLiteral("mirvanto_page_1.jpg"))); }};
    sweepStaleFiles(env);
    EXPECT_TRUE(pageGoneWhenCalled);
}
