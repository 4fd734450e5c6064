#include "app/ui/links/link_intake.h"

#include "app/services/supabase_client.h"
#include "app/services/supabase_guard.h"
#include "app/ui/links/sign_in_links.h"

#include "support/await.h"
#include "support/log_capture.h"
#include "support/loopback_http_server.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUuid>

#include <future>
#include <thread>

using namespace mirvanto;
using namespace std::chrono_literals;
using test::LoopbackHttpServer;

namespace {

bool waitUntil(const std::function<bool()>& done, int ms = 10000)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

QString uniqueName()
{
    return QStringLiteral("mirvanto-test-intake-") + QUuid::createUuid().toString(QUuid::Id128);
}

// forward() blocks until the instance has read the line, so it runs on a
// thread of its own while this one serves the intake.
std::future<bool> forwardLater(const QString& name, const QString& message)
{
    return std::async(std::launch::async, [name, message] { return LinkIntake::forward(name, message, 5s); });
}

bool finish(std::future<bool>& pending)
{
    waitUntil([&] { return pending.wait_for(0ms) == std::future_status::ready; });
    return pending.get();
}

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
    EXPECT_EQ(linkArgument({QStringLiteral("/usr/bin/mirvanto"), QStringLiteral("--verbose"),
                            QStringLiteral("com.trundix.mirvanto://login-callback/?code=1")}),
              QStringLiteral("com.trundix.mirvanto://login-callback/?code=1"));
    EXPECT_FALSE(linkArgument({QStringLiteral("/usr/bin/mirvanto"), QStringLiteral("report.pdf")}).has_value());
}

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
    intake.submit(QStringLiteral("com.trundix.mirvanto://login-callback/?code=third"));
    EXPECT_EQ(received.size(), 3);
}

TEST_F(LinkIntakeTest, OneMessagePerConnection)
{
    intake.setHandler([&](const QUrl& link) { received << link; });
    QLocalSocket socket;
    socket.connectToServer(name);
    ASSERT_TRUE(socket.waitForConnected(5000));
    socket.write("com.trundix.mirvanto://login-callback/?code=one\ncom.trundix.mirvanto://login-callback/?code=two\n");
    socket.flush();
    ASSERT_TRUE(waitUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; }));
    QCoreApplication::processEvents();
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0].toString(), QStringLiteral("com.trundix.mirvanto://login-callback/?code=one"));
}

TEST_F(LinkIntakeTest, ForeignLinksAreDroppedWithoutATrace)
{
    intake.setHandler([&](const QUrl& link) { received << link; });
    test::LogCapture log;
    for (const auto* link : {"com.trundix.mirvanto://other/#access_token=secret-x",
                             "com.trundix.mirvanto://login-callback/#access_token=secret-y",
                             "https://evil.example/?code=secret-z"}) {
        auto pending = forwardLater(name, QString::fromLatin1(link));
        EXPECT_TRUE(finish(pending)) << link;
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(received.isEmpty());
    EXPECT_FALSE(log.joined().contains(QStringLiteral("secret"))) << log.joined().toStdString();
}

TEST_F(LinkIntakeTest, AStartWithoutALinkBringsTheWindowForward)
{
    QSignalSpy activation(&intake, &LinkIntake::activationRequested);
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
    EXPECT_FALSE(LinkIntake::forward(uniqueName(), QStringLiteral("com.trundix.mirvanto://login-callback/?code=x"), 1s));
}

TEST(LinkIntakeStart, ACrashedInstancesSocketIsReplacedALiveOneNever)
{
    const auto name = uniqueName();
    // What a killed instance leaves behind: the socket file with nobody on it.
    {
        QLocalServer dead;
        ASSERT_TRUE(dead.listen(name));
        const auto path = dead.fullServerName();
        dead.close();
        QFile leftover(path);
        ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    }
    LinkIntake first(name);
    ASSERT_TRUE(first.listen());

    LinkIntake second(name);
    EXPECT_FALSE(second.listen());
    // The first instance still receives.
    auto pending = forwardLater(name, QStringLiteral("com.trundix.mirvanto://login-callback/?code=x"));
    ASSERT_TRUE(waitUntil([&] { return first.queuedCount() == 1; }));
    EXPECT_TRUE(finish(pending));
}

class SignInLinkOutcome : public ::testing::Test {
protected:
    QTemporaryDir dir;
    LoopbackHttpServer server;
    std::unique_ptr<SupabaseClient> client;
    test::LogCapture log;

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
                     200, QJsonObject{{QStringLiteral("access_token"), QStringLiteral("tok-a")},
                                      {QStringLiteral("refresh_token"), QStringLiteral("tok-r")},
                                      {QStringLiteral("expires_in"), 3600},
                                      {QStringLiteral("user"), QJsonObject{{QStringLiteral("id"), QStringLiteral("u")}}}}));
    client->oauthSignInUrl(QStringLiteral("google"), QString::fromLatin1(kLoginRedirect)); // stores the verifier
    log.clear();
    test::await(processSignInLink(QUrl(QStringLiteral("com.trundix.mirvanto://login-callback/?code=code-secret-1")), client.get()));

    const auto exchange = server.requestsTo(QStringLiteral("/auth/v1/token"));
    ASSERT_EQ(exchange.size(), 1);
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
    for (const Case c : {Case{"no_verifier", false, "Sign-in link failed: Code verifier could not be found"},
                         Case{"server_refuses", true, "Sign-in link failed: invalid flow state"}}) {
        server.route("POST", QStringLiteral("/auth/v1/token"),
                     LoopbackHttpServer::Response::json(400, QJsonObject{{QStringLiteral("msg"),
                                                                          QStringLiteral("invalid flow state")}}));
        if (c.verifierStored) {
            client->oauthSignInUrl(QStringLiteral("google"), QString::fromLatin1(kLoginRedirect));
        }
        log.clear();
        test::await(processSignInLink(QUrl(QStringLiteral("com.trundix.mirvanto://login-callback/?code=code-secret-2")), client.get()));
        ASSERT_EQ(log.lines().size(), 1) << c.label << log.joined().toStdString();
        EXPECT_TRUE(log.lines()[0].startsWith(QString::fromLatin1(c.expected))) << c.label << log.joined().toStdString();
        EXPECT_FALSE(log.joined().contains(QStringLiteral("code-secret"))) << c.label;
        EXPECT_FALSE(client->currentSession().has_value()) << c.label;
    }
}

TEST(SignInLinkWithoutBackend, IsIgnoredWithOneLine)
{
    test::LogCapture log;
    test::await(processSignInLink(QUrl(QStringLiteral("com.trundix.mirvanto://login-callback/?code=abc")), nullptr));
    EXPECT_EQ(log.lines(), QStringList{QString::fromLatin1(kLinkNoBackend)});
    EXPECT_FALSE(log.joined().contains(QStringLiteral("code=abc")));
}

} // namespace
