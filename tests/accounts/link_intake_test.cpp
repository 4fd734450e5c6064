/*
 * Tests the path a sign-in link takes. isSignInLink and linkArgument decide which command-line
 * text counts as a link. LinkIntake::forward hands that link over a local socket to an instance
 * already listening; the intake queues links until setHandler is called and then delivers them in
 * arrival order. processSignInLink exchanges the link's code with the loopback backend and logs
 * one line of outcome. Other tests cover where the socket is placed, how a leftover socket is
 * taken over, and how a socket held by another user is given nothing.
 */
#include "app/accounts/link_intake.h"

#include "app/accounts/sign_in_links.h"
#include "app/accounts/supabase_client.h"
#include "app/accounts/supabase_guard.h"
#include "app/ui/auth/link_startup.h"

#include "support/await.h"
#include "support/child_process.h"
#include "support/log_capture.h"
#include "support/loopback_http_server.h"
#include "support/ui_harness.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUuid>

#include <QStandardPaths>

#include <cstring>
#include <future>
#include <optional>
#include <thread>

#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace mirvanto;
using namespace std::chrono_literals;
using test::LoopbackHttpServer;
using test::ui::waitUntil;

namespace {

// In this run's own runtime folder, whose short path keeps the socket's path
// within its limit however long TMPDIR is.
QString uniqueName()
{
    return qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/intake-")
        + QUuid::createUuid().toString(QUuid::Id128);
}

// forward() blocks until the instance has read the line, so it runs on a
// thread of its own while this one serves the intake.
std::future<bool> forwardLater(const QString& name, const QString& message)
{
    return std::async(std::launch::async, [name, message] { return LinkIntake::forward(name, message, 5s); });
}

// Runs the event loop through waitUntil until the background forward() returns, so the intake on
// this thread can accept and read meanwhile; get() then returns forward()'s result.
bool finish(std::future<bool>& pending)
{
    waitUntil([&] { return pending.wait_for(0ms) == std::future_status::ready; });
    return pending.get();
}

// Accepted are only the own scheme, with login-callback or reset-callback as host and a non-empty
// code or an error in the query. A token in the fragment or query, an empty code, a missing "//",
// another scheme or host, or an empty string are all refused.
TEST(SignInLink, OnlyTheOwnSchemeAndTheTwoCallbackHostsWithACode)
{
    struct Case {
        const char* link;
        bool accepted;
    };
    const Case cases[] = {
        {"com.trundix.mirvanto://login-callback/?code=abc", true},
        {"com.trundix.mirvanto://reset-callback/?code=abc", true},
        {"com.trundix.mirvanto://login-callback?code=abc", true},
        {"COM.TRUNDIX.MIRVANTO://LOGIN-CALLBACK/?code=abc", true}, // schemes and hosts ignore case
        {"com.trundix.mirvanto://login-callback/?error=access_denied&error_description=no", true},
        {"com.trundix.mirvanto://other/?code=abc", false},
        {"com.trundix.mirvanto://other/#access_token=x", false},
        {"com.trundix.mirvanto://login-callback/#access_token=x&refresh_token=y", false},
        {"com.trundix.mirvanto://login-callback/?code=abc#access_token=x", false},
        {"com.trundix.mirvanto://login-callback/?code=abc&access_token=x", false},
        {"com.trundix.mirvanto://login-callback/", false},
        {"com.trundix.mirvanto://login-callback/?code=", false},
        {"com.trundix.mirvanto:login-callback?code=abc", false},
        {"https://login-callback/?code=abc", false},
        {"mirvanto://login-callback/?code=abc", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isSignInLink(QUrl(QString::fromLatin1(c.link))), c.accepted) << c.link;
    }
}

TEST(SignInLink, TheLinkIsTakenFromTheArguments)
{
    // The link is picked out from among the program path and options; arguments without a link
    // give nullopt.
    EXPECT_EQ(linkArgument({QStringLiteral("/usr/bin/mirvanto"), QStringLiteral("--verbose"),
                            QStringLiteral("com.trundix.mirvanto://login-callback/?code=1")}),
              QStringLiteral("com.trundix.mirvanto://login-callback/?code=1"));
    EXPECT_FALSE(linkArgument({QStringLiteral("/usr/bin/mirvanto"), QStringLiteral("report.pdf")}).has_value());
}

// Each test listens on a fresh, uniquely named socket; intake is declared after name because it is
// built from it.
class LinkIntakeTest : public ::testing::Test {
protected:
    QString name = uniqueName();
    LinkIntake intake{name};
    QList<QUrl> received;

    void SetUp() override { ASSERT_TRUE(intake.listen()); }
};

TEST_F(LinkIntakeTest, ALaterStartHandsOverOneLinkWhichWaitsForTheBackend)
{
    auto pending = forwardLater(name, QStringLiteral("com.trundix.mirvanto://login-callback/?code=first"));
    // With no handler set, the forwarded link waits in the queue, and forward() still reports
    // success once the line has been read.
    ASSERT_TRUE(waitUntil([&] { return intake.queuedCount() == 1; }));
    EXPECT_TRUE(finish(pending));

    auto second = forwardLater(name, QStringLiteral("com.trundix.mirvanto://reset-callback/?code=second"));
    ASSERT_TRUE(waitUntil([&] { return intake.queuedCount() == 2; }));
    EXPECT_TRUE(finish(second));

    // The backend step: queued links come out in arrival order, later ones at once.
    intake.setHandler([&](const QUrl& link) { received << link; });
    ASSERT_EQ(received.size(), 2);
    EXPECT_EQ(received[0].toString(), QStringLiteral("com.trundix.mirvanto://login-callback/?code=first"));
    EXPECT_EQ(received[1].host(), QStringLiteral("reset-callback"));
    EXPECT_EQ(intake.queuedCount(), 0);
    // Once a handler is set, submit delivers straight to it, so the count rises at once without an
    // event loop turn.
    intake.submit(QStringLiteral("com.trundix.mirvanto://login-callback/?code=third"));
    EXPECT_EQ(received.size(), 3);
}

TEST_F(LinkIntakeTest, OneMessagePerConnection)
{
    intake.setHandler([&](const QUrl& link) { received << link; });
    QLocalSocket socket;
    socket.connectToServer(name);
    ASSERT_TRUE(socket.waitForConnected(5000));
    // Two links in one write: only the first line is taken, and the intake then closes the
    // connection, which the client sees as UnconnectedState.
    socket.write("com.trundix.mirvanto://login-callback/?code=one\ncom.trundix.mirvanto://login-callback/?code=two\n");
    socket.flush();
    ASSERT_TRUE(waitUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; }));
    // Lets any delivery still pending in the event queue run before counting, so a second link
    // would show up if it had been taken.
    QCoreApplication::processEvents();
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0].toString(), QStringLiteral("com.trundix.mirvanto://login-callback/?code=one"));
}

TEST_F(LinkIntakeTest, ForeignLinksAreDroppedWithoutATrace)
{
    intake.setHandler([&](const QUrl& link) { received << link; });
    test::LogCapture log;
    for (const auto* link :
         {"com.trundix.mirvanto://other/#access_token=secret-x",
          "com.trundix.mirvanto://login-callback/#access_token=secret-y", "https://evil.example/?code=secret-z"}) {
        auto pending = forwardLater(name, QString::fromLatin1(link));
        // forward() reports success once the intake has read the line, even though the link is
        // then refused.
        EXPECT_TRUE(finish(pending)) << link;
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(received.isEmpty());
    // None of the secret values in the token fragments or in the foreign query may reach a log
    // line.
    EXPECT_FALSE(log.joined().contains(QStringLiteral("secret"))) << log.joined().toStdString();
}

TEST_F(LinkIntakeTest, AStartWithoutALinkBringsTheWindowForward)
{
    QSignalSpy activation(&intake, &LinkIntake::activationRequested);
    // An empty message carries no link, so the intake emits activationRequested and queues
    // nothing.
    auto pending = forwardLater(name, QString());
    ASSERT_TRUE(waitUntil([&] { return activation.count() == 1; }));
    EXPECT_TRUE(finish(pending));
    EXPECT_EQ(intake.queuedCount(), 0);
}

TEST_F(LinkIntakeTest, AnOverlongMessageIsDroppedAndTheIntakeGoesOn)
{
    intake.setHandler([&](const QUrl& link) { received << link; });
    QLocalSocket flood;
    flood.connectToServer(name);
    ASSERT_TRUE(flood.waitForConnected(5000));
    // 100 bytes past kMaxLinkMessageBytes with no newline; the intake drops this connection and
    // must still accept the next one.
    flood.write(QByteArray(kMaxLinkMessageBytes + 100, 'a'));
    flood.flush();
    ASSERT_TRUE(waitUntil([&] { return flood.state() == QLocalSocket::UnconnectedState; }));

    auto pending = forwardLater(name, QStringLiteral("com.trundix.mirvanto://login-callback/?code=after"));
    ASSERT_TRUE(waitUntil([&] { return received.size() == 1; }));
    EXPECT_TRUE(finish(pending));
    EXPECT_EQ(received[0].toString(), QStringLiteral("com.trundix.mirvanto://login-callback/?code=after"));
}

TEST(LinkIntakeStart, NobodyListeningMeansThisIsTheFirstInstance)
{
    // With nobody listening, the handover fails within the 1 s wait and returns false instead of
    // blocking.
    EXPECT_FALSE(
        LinkIntake::forward(uniqueName(), QStringLiteral("com.trundix.mirvanto://login-callback/?code=x"), 1s));
}

TEST(LinkIntakeStart, ACrashedInstancesSocketIsReplacedALiveOneNever)
{
    const auto name = uniqueName();
    // What a killed instance leaves behind: the socket file with nobody on it.
    {
        // Closing the server frees the name; a file is then created at the same path, so a
        // leftover entry sits where the socket goes.
        QLocalServer dead;
        ASSERT_TRUE(dead.listen(name));
        const auto path = dead.fullServerName();
        dead.close();
        QFile leftover(path);
        ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    }
    // The first intake replaces the leftover because nobody answers on it; the second finds the
    // first one live and gives up instead of taking the name.
    LinkIntake first(name);
    ASSERT_TRUE(first.listen());

    LinkIntake second(name);
    EXPECT_FALSE(second.listen());
    // The first instance still receives.
    auto pending = forwardLater(name, QStringLiteral("com.trundix.mirvanto://login-callback/?code=x"));
    ASSERT_TRUE(waitUntil([&] { return first.queuedCount() == 1; }));
    EXPECT_TRUE(finish(pending));
}

// Restores an environment variable when it goes.
class ScopedEnv {
public:
    // Records whether the variable was set and its old value before changing it; a nullopt value
    // unsets it, which the case without a runtime folder needs.
    ScopedEnv(const char* name, const std::optional<QByteArray>& value)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name))
    {
        if (value) {
            qputenv(name, *value);
        } else {
            qunsetenv(name);
        }
    }
    // Restores set versus unset exactly, so a variable that was absent is removed again rather
    // than left as an empty string.
    ~ScopedEnv()
    {
        if (m_had) {
            qputenv(m_name, m_old);
        } else {
            qunsetenv(m_name);
        }
    }

private:
    // Only the pointer is kept, so the name must outlive this object; every caller here passes a
    // string literal.
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

TEST(LinkIntakeSocket, LiesInAFolderOnlyThisUserCanEnter)
{
    // Short folders, so each socket path fits its limit whatever TMPDIR is.
    QTemporaryDir home(test::shortFolderTemplate());
    QTemporaryDir privateRuntime(test::shortFolderTemplate()); // mode 0700, ours
    QTemporaryDir sharedRuntime(test::shortFolderTemplate());
    ASSERT_TRUE(home.isValid() && privateRuntime.isValid() && sharedRuntime.isValid());
    // Opened to everyone, so the code must refuse it as a runtime folder.
    ASSERT_EQ(::chmod(QFile::encodeName(sharedRuntime.path()).constData(), 0777), 0);
    // HOME points at a short, fresh folder, so the fallback under the cache location lies in a
    // new, short folder.
    ScopedEnv homeEnv("HOME", QFile::encodeName(home.path()));
    // The socket name ends in the numeric user id, so two users on one machine get different
    // names.
    const QString own = QStringLiteral("/com.trundix.mirvanto-%1").arg(::getuid());
    const QString cacheRun = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/run");
    struct Case {
        const char* label;
        std::optional<QByteArray> runtime;
        QString folder;
    };
    // Only a private, absolute runtime folder is used as it is; a missing, world-writable or
    // relative one falls back to a run folder under the cache location.
    const Case cases[] = {
        {"runtime_folder", QFile::encodeName(privateRuntime.path()), privateRuntime.path()},
        {"no_runtime_folder", std::nullopt, cacheRun},
        {"runtime_folder_others_can_write", QFile::encodeName(sharedRuntime.path()), cacheRun},
        {"relative_runtime_folder", QByteArray("relative/run"), cacheRun},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ScopedEnv env("XDG_RUNTIME_DIR", c.runtime);
        const QString name = LinkIntake::defaultServerName();
        EXPECT_EQ(name, c.folder + own);
        // Whatever folder is chosen must be a real directory (lstat does not follow links), owned
        // by this user, with no group or other permission bits.
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(QFileInfo(name).absolutePath()).constData(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_uid, ::getuid());
        EXPECT_EQ(st.st_mode & 0077, 0u);
        // And it can be listened on (a socket path is limited to 107 bytes).
        LinkIntake intake(name);
        EXPECT_TRUE(intake.listen());
    }
}

// A process of another user that took the socket's name first: it is handed
// nothing, and this start goes on as the only instance.
TEST(LinkIntakeSocket, ASocketHeldByAnotherUserGetsNoLink)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to run a listener as another user";
    }
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody) {
        GTEST_SKIP() << "no user \"nobody\"";
    }
    // A folder the other user can write, as /tmp is; not under this test's
    // own temporary folder, which only this user may enter.
    QTemporaryDir shared(QStringLiteral("/tmp/mirvanto-other-user-XXXXXX"));
    ASSERT_TRUE(shared.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(shared.path()).constData(), 0777), 0);
    const QString name = shared.filePath(QStringLiteral("com.trundix.mirvanto-0"));
    const QByteArray native = QFile::encodeName(name);
    // ready tells the parent that the child is listening; received carries back whatever the child
    // read from any client.
    int ready[2];
    int received[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(received), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Plain system calls only: the parent has threads.
        ::close(ready[0]);
        ::close(received[0]);
        // The group is dropped before the user, since after setuid the process could no longer
        // change its group.
        if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) {
            ::_exit(2);
        }
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copies at most sizeof sun_path - 1 bytes, so the zero-initialised address always stays
        // terminated.
        std::memcpy(address.sun_path, native.constData(), std::min<size_t>(native.size(), sizeof address.sun_path - 1));
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(listener, 8) != 0) {
            ::_exit(3);
        }
        [[maybe_unused]] auto w = ::write(ready[1], "1", 1);
        // Accepts clients endlessly and copies each one's bytes to the parent; the loop ends only
        // when the child is killed.
        for (;;) {
            const int peer = ::accept(listener, nullptr, nullptr);
            if (peer < 0) {
                ::_exit(4);
            }
            char buffer[512];
            ssize_t n = 0;
            while ((n = ::read(peer, buffer, sizeof buffer)) > 0) {
                [[maybe_unused]] auto r = ::write(received[1], buffer, static_cast<size_t>(n));
            }
            ::close(peer);
        }
    }
    ::close(ready[1]);
    ::close(received[1]);
    char byte = 0;
    // Blocks until the child writes its byte, so the socket exists before the parent tries it.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the other user's listener did not start";

    const QString link = QStringLiteral("com.trundix.mirvanto://login-callback/?code=secret-code");
    test::LogCapture log;
    // forward() must not hand the link to a socket owned by another user, and reports failure
    // instead.
    EXPECT_FALSE(LinkIntake::forward(name, link, 2s));
    LinkIntake intake(name);
    // The start still goes on as the only instance and keeps the link queued here, while the other
    // user's socket file stays in place.
    EXPECT_TRUE(startLinkIntake({QStringLiteral("mirvanto"), link}, intake));
    EXPECT_EQ(intake.queuedCount(), 1); // this instance keeps its own link
    EXPECT_TRUE(log.contains(QStringLiteral("held by a process of another user"))) << log.joined().toStdString();
    EXPECT_TRUE(QFileInfo::exists(name)); // the other user's socket is left alone

    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // With the child killed and the parent's write end closed, the read loop ends at end of file,
    // and got holds every byte any client sent the child, which must be none.
    QByteArray got;
    char buffer[512];
    ssize_t n = 0;
    while ((n = ::read(received[0], buffer, sizeof buffer)) > 0) {
        got.append(buffer, n);
    }
    ::close(ready[0]);
    ::close(received[0]);
    EXPECT_TRUE(got.isEmpty()) << got.constData();
}

class SignInLinkOutcome : public ::testing::Test {
protected:
    QTemporaryDir dir;
    LoopbackHttpServer server;
    std::unique_ptr<SupabaseClient> client;
    test::LogCapture log;

    // The client is installed as the shared instance and the guard is marked ready for
    // processSignInLink; TearDown undoes both so other tests start clean.
    void SetUp() override
    {
        SupabaseConfig config{server.baseUrl().toString(), QStringLiteral("anon")};
        config.requestStall = 5s;
        client = std::make_unique<SupabaseClient>(
            config, std::make_shared<FileAuthSessionStore>(dir.filePath(QStringLiteral("session.json"))));
        SupabaseClient::setInstance(client.get());
        SupabaseGuard::markReady();
    }
    void TearDown() override
    {
        SupabaseGuard::resetForTests();
        SupabaseClient::setInstance(nullptr);
    }
};

TEST_F(SignInLinkOutcome, ACodeIsExchangedAndOnlyTheOutcomeIsLogged)
{
    server.route("POST", QStringLiteral("/auth/v1/token"),
                 LoopbackHttpServer::Response::json(
                     200,
                     QJsonObject{{QStringLiteral("access_token"), QStringLiteral("tok-a")},
                                 {QStringLiteral("refresh_token"), QStringLiteral("tok-r")},
                                 {QStringLiteral("expires_in"), 3600},
                                 {QStringLiteral("user"), QJsonObject{{QStringLiteral("id"), QStringLiteral("u")}}}}));
    client->oauthSignInUrl(QStringLiteral("google"), QString::fromLatin1(kLoginRedirect)); // stores the verifier
    // Cleared after the sign-in URL is built, so only lines written while the link is processed
    // remain.
    log.clear();
    test::await(processSignInLink(QUrl(QStringLiteral("com.trundix.mirvanto://login-callback/?code=code-secret-1")),
                                  client.get()));

    const auto exchange = server.requestsTo(QStringLiteral("/auth/v1/token"));
    ASSERT_EQ(exchange.size(), 1);
    // The code is exchanged exactly once at the token endpoint, with grant_type pkce.
    EXPECT_EQ(exchange[0].query.queryItemValue(QStringLiteral("grant_type")), QStringLiteral("pkce"));
    EXPECT_TRUE(client->currentSession().has_value());
    EXPECT_EQ(log.lines(), QStringList{QString::fromLatin1(kLinkSignedIn)});
}

TEST_F(SignInLinkOutcome, FailuresAreOneLineWithoutTheCode)
{
    struct Case {
        const char* label;
        bool verifierStored;
        const char* expected;
    };
    // Without a stored verifier the reason is the client's own text, not the server's; with one,
    // the server's 400 msg becomes the reason. Either way there is exactly one line, and it holds
    // no code.
    for (const Case c : {Case{"no_verifier", false, "Sign-in link failed: Code verifier could not be found"},
                         Case{"server_refuses", true, "Sign-in link failed: invalid flow state"}}) {
        server.route("POST", QStringLiteral("/auth/v1/token"),
                     LoopbackHttpServer::Response::json(
                         400, QJsonObject{{QStringLiteral("msg"), QStringLiteral("invalid flow state")}}));
        if (c.verifierStored) {
            client->oauthSignInUrl(QStringLiteral("google"), QString::fromLatin1(kLoginRedirect));
        }
        log.clear();
        test::await(processSignInLink(QUrl(QStringLiteral("com.trundix.mirvanto://login-callback/?code=code-secret-2")),
                                      client.get()));
        ASSERT_EQ(log.lines().size(), 1) << c.label << log.joined().toStdString();
        EXPECT_TRUE(log.lines()[0].startsWith(QString::fromLatin1(c.expected)))
            << c.label << log.joined().toStdString();
        EXPECT_FALSE(log.joined().contains(QStringLiteral("code-secret"))) << c.label;
        EXPECT_FALSE(client->currentSession().has_value()) << c.label;
    }
}

TEST_F(SignInLinkOutcome, ALinksErrorTextCannotWriteLinesOfItsOwn)
{
    // A description with a line break, a carriage return, an escape sequence and a Unicode line
    // separator; the logged line must show each as a visible escape, so the text stays on one line
    // and cannot pass as another log entry.
    const QByteArray forged =
        QUrl::toPercentEncoding(QStringLiteral("denied\nModel saved: /tmp/x (1 bytes)\r\x1b[2K\u2028end"));
    test::await(processSignInLink(
        QUrl(QStringLiteral("com.trundix.mirvanto://login-callback/?error=access_denied&error_description=")
             + QString::fromLatin1(forged)),
        client.get()));
    ASSERT_EQ(log.lines().size(), 1) << log.joined().toStdString();
    const QString line = log.lines()[0];
    EXPECT_EQ(line,
              QStringLiteral("Sign-in link failed: denied\\nModel saved: /tmp/x (1 bytes)\\r\\u001b[2K\\u2028end"));
}

TEST(SignInLinkWithoutBackend, IsIgnoredWithOneLine)
{
    test::LogCapture log;
    // With no client the link is dropped with the fixed kLinkNoBackend line, and the code never
    // appears in the log.
    test::await(processSignInLink(QUrl(QStringLiteral("com.trundix.mirvanto://login-callback/?code=abc")), nullptr));
    EXPECT_EQ(log.lines(), QStringList{QString::fromLatin1(kLinkNoBackend)});
    EXPECT_FALSE(log.joined().contains(QStringLiteral("code=abc")));
}

} // namespace
