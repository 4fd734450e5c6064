/*
 * Checks that the file-backed session store writes its JSON with owner-only permission bits and
 * reads it back. It also checks that load() returns an empty object for a file that others can
 * read or write, for a symbolic link, and for a FIFO. modeOf uses lstat, so a link reports its own
 * mode rather than its target's. kSession is the fixed token pair that each test writes and
 * compares.
 */
#include "app/accounts/auth_session_store.h"

#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

using namespace mirvanto;

namespace {

// Returns the permission bits of the path itself, masked with 07777 to keep setuid, setgid, sticky
// and rwx bits, or -1 when lstat fails, so a missing file never compares equal to 0600.
int modeOf(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

const QJsonObject kSession{{QStringLiteral("access_token"), QStringLiteral("at-1")},
                           {QStringLiteral("refresh_token"), QStringLiteral("rt-1")}};

} // namespace

TEST(FileAuthSessionStore, WrittenSessionIsPrivateAndReadsBack)
{
    QTemporaryDir dir;
    // A umask of 022 alone would leave a new file at 0644, so a result of 0600 shows the store
    // sets the mode itself; the old mask is put back right after the save.
    const mode_t previous = ::umask(022);
    FileAuthSessionStore store(dir.filePath(QStringLiteral("auth/session.json")));
    store.save(kSession);
    ::umask(previous);
    EXPECT_EQ(modeOf(store.path()), 0600);
    EXPECT_EQ(store.load(), kSession);
}

// A session file others could read (or that is no file of ours) is not
// trusted: its tokens may be known to someone else or planted.
TEST(FileAuthSessionStore, SessionFoundOpenOrPlantedIsDropped)
{
    const struct {
        const char* name;
        int mode;
        bool link;
    } cases[] = {
        {"readable by others", 0644, false},
        {"readable by the group", 0640, false},
        {"writable by the group", 0620, false},
        {"a link to a session elsewhere", 0600, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("session.json"));
        const QString real = c.link ? dir.filePath(QStringLiteral("elsewhere.json")) : path;
        {
            QFile f(real);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QJsonDocument(kSession).toJson());
        }
        ASSERT_EQ(::chmod(QFile::encodeName(real).constData(), mode_t(c.mode)), 0);
        if (c.link)
            ASSERT_EQ(::symlink(QFile::encodeName(real).constData(), QFile::encodeName(path).constData()), 0);
        test::LogCapture log;
        FileAuthSessionStore store(path);
        EXPECT_TRUE(store.load().isEmpty());
        if (!c.link) {
            EXPECT_EQ(modeOf(path), 0600); // tightened so the tokens stop leaking
            EXPECT_TRUE(log.contains(QStringLiteral("readable by others"))) << log.joined().toStdString();
        }
        // Checked in every case, links included: the access token's value must not appear in any
        // captured log line.
        EXPECT_FALSE(log.contains(QStringLiteral("at-1")));
    }
}

TEST(FileAuthSessionStore, AFifoDoesNotHangTheLoad)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("session.json"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    FileAuthSessionStore store(path);
    EXPECT_TRUE(store.load().isEmpty());
}
