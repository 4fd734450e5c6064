/*
 * Runs SupabaseClient against a loopback HTTP server and checks the requests it sends, the session
 * it keeps, the events it emits and the errors it raises. Each fixture test builds clients through
 * makeClient, which points the config at the server and shares one FileAuthSessionStore. Because
 * of that, a second client made later in a test acts as a restart that reads what the first client
 * saved. Routes are registered before the call that hits them, and registering the same method and
 * path again changes the answer for later calls. test::await runs each asynchronous call to
 * completion and lets its exception reach the test.
 */
#include "app/accounts/supabase_client.h"

#include "support/await.h"
#include "support/log_capture.h"
#include "support/loopback_http_server.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace mirvanto;
using namespace std::chrono_literals;
using test::LoopbackHttpServer;
using Response = LoopbackHttpServer::Response;

namespace {

// Distinct markers that later checks search for in the stored file, in request headers and in
// captured log text.
constexpr auto kAnonKey = "anon-key-for-tests";
constexpr auto kAccessToken = "access-token-AAAA";
constexpr auto kRefreshToken = "refresh-token-BBBB";

// Builds the JSON body the token endpoint answers with. expiresIn defaults to 3600 seconds, and
// the embedded user object is what currentUser is expected to report after sign-in.
QJsonObject sessionAnswer(const QString& access, const QString& refresh, int expiresIn = 3600)
{
    return QJsonObject{
        {QStringLiteral("access_token"), access},
        {QStringLiteral("refresh_token"), refresh},
        {QStringLiteral("token_type"), QStringLiteral("bearer")},
        {QStringLiteral("expires_in"), expiresIn},
        {QStringLiteral("user"),
         QJsonObject{{QStringLiteral("id"), QStringLiteral("u-1")},
                     {QStringLiteral("email"), QStringLiteral("ann@example.com")}}},
    };
}

class SupabaseClientTest : public ::testing::Test {
protected:
    // Declared before storePath and store because members initialize in declaration order, and
    // storePath is built from this directory's path.
    QTemporaryDir dir;
    LoopbackHttpServer server;
    // The auth subfolder does not exist yet in the fresh temporary directory; the sign-in test
    // checks that it is created with mode 0700.
    QString storePath = dir.filePath(QStringLiteral("auth/session.json"));
    // One store is shared by every client made in a test, which is how a second makeClient call
    // finds the first client's session and PKCE verifier.
    std::shared_ptr<FileAuthSessionStore> store = std::make_shared<FileAuthSessionStore>(storePath);

    std::unique_ptr<SupabaseClient> makeClient()
    {
        // Every client targets this test's own server and carries the test anon key, which later
        // checks expect in the apikey header.
        SupabaseConfig config{server.baseUrl().toString(), QString::fromLatin1(kAnonKey)};
        config.requestStall = 2s;
        return std::make_unique<SupabaseClient>(config, store);
    }
    // Returns the store file's raw bytes, or an empty array when the file is missing or cannot be
    // opened, so checks on a deleted store see no content.
    QByteArray storedBytes() const
    {
        QFile file(storePath);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Reduces events to their kinds so a whole sequence can be compared with one EXPECT_EQ.
    static std::vector<AuthChangeEvent> kinds(const QList<AuthEvent>& events)
    {
        std::vector<AuthChangeEvent> out;
        for (const auto& e : events) {
            out.push_back(e.kind);
        }
        return out;
    }
};

// The constructor must throw StateError for a default config, for a URL with an empty key, and for
// a non-HTTP scheme. Passing no store does not prevent any of these checks.
TEST(SupabaseConfig, EmptySettingsMeanNoBackend)
{
    EXPECT_THROW(SupabaseClient(SupabaseConfig{}, nullptr), StateError);
    EXPECT_THROW(SupabaseClient(SupabaseConfig{QStringLiteral("https://x.example"), QString()}, nullptr), StateError);
    EXPECT_THROW(SupabaseClient(SupabaseConfig{QStringLiteral("ftp://x.example"), QStringLiteral("k")}, nullptr),
                 StateError);
}

TEST_F(SupabaseClientTest, PasswordSignInStoresTheSessionOnlyInAPrivateFile)
{
    server.route(
        "POST", QStringLiteral("/auth/v1/token"),
        Response::json(200, sessionAnswer(QString::fromLatin1(kAccessToken), QString::fromLatin1(kRefreshToken))));
    auto client = makeClient();
    QList<AuthEvent> events;
    // Connected before the sign-in so the event emitted during it is recorded. The client itself
    // is the receiver context, so the lambda lives exactly as long as the client.
    QObject::connect(client.get(), &SupabaseClient::authStateChanged, client.get(),
                     [&](const AuthEvent& e) { events << e; });
    // Captures log output from here on, so the checks below can prove that neither token was ever
    // written to the log.
    test::LogCapture log;

    const auto response =
        test::await(client->signInWithPassword(QStringLiteral("ann@example.com"), QStringLiteral("pw123456")));
    ASSERT_TRUE(response.session.has_value());
    EXPECT_EQ(response.session->accessToken, QString::fromLatin1(kAccessToken));
    EXPECT_EQ(client->currentUser()->email, QStringLiteral("ann@example.com"));
    // Exactly one event: a password sign-in must not also report a restored or refreshed session.
    EXPECT_EQ(kinds(events), std::vector{AuthChangeEvent::signedIn});

    // The token call is the last request the server saw. The grant type travels in the query
    // string, the credentials in the JSON body, and the anon key in the apikey header.
    const auto& request = server.requests().back();
    EXPECT_EQ(request.query.queryItemValue(QStringLiteral("grant_type")), QStringLiteral("password"));
    EXPECT_EQ(request.json().value(QStringLiteral("email")).toString(), QStringLiteral("ann@example.com"));
    EXPECT_EQ(request.header("apikey"), QByteArray(kAnonKey));

    // Stored for the user alone, in a folder only the user can enter.
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(storePath).constData(), &info), 0);
    // Only the permission bits are compared: 0600 means owner read and write on the file, and 0700
    // means owner-only access to the folder.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(storePath).absolutePath()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // The refresh token must persist on disk so that a later client can renew the session.
    EXPECT_TRUE(storedBytes().contains(kRefreshToken));
    EXPECT_FALSE(log.joined().contains(QString::fromLatin1(kAccessToken)));
    EXPECT_FALSE(log.joined().contains(QString::fromLatin1(kRefreshToken)));

    // A restart restores it and hands the event to a listener that comes late.
    auto restarted = makeClient();
    restarted->restoreSession();
    ASSERT_TRUE(restarted->currentSession().has_value());
    EXPECT_EQ(restarted->currentSession()->refreshToken, QString::fromLatin1(kRefreshToken));
    QObject context;
    QList<AuthEvent> late;
    // Subscribes after restoreSession has already run, yet the test expects the initialSession
    // event to reach this late listener.
    restarted->listen(&context, [&](const AuthEvent& e) { late << e; });
    EXPECT_TRUE(late.isEmpty()); // delivered from the event loop, not inside listen
    // Awaiting the wait spins the event loop until an initialSession event arrives or one second
    // passes. processEvents then flushes any delivery still queued for the late listener.
    const auto waited = test::await(restarted->waitForEvent({AuthChangeEvent::initialSession}, 1s));
    ASSERT_TRUE(waited.has_value());
    QCoreApplication::processEvents();
    EXPECT_EQ(kinds(late), std::vector{AuthChangeEvent::initialSession});
    ASSERT_TRUE(late.front().session.has_value());
}

TEST_F(SupabaseClientTest, AuthErrorsCarryTheBackendsOwnMessage)
{
    // The 400 body carries both an error code and a readable description. The exception must
    // expose the description, not the code, along with the HTTP status.
    server.route("POST", QStringLiteral("/auth/v1/token"),
                 Response::json(
                     400,
                     QJsonObject{{QStringLiteral("error"), QStringLiteral("invalid_grant")},
                                 {QStringLiteral("error_description"), QStringLiteral("Invalid login credentials")}}));
    auto client = makeClient();
    try {
        test::await(client->signInWithPassword(QStringLiteral("ann@example.com"), QStringLiteral("wrong-pw")));
        FAIL() << "signed in";
    } catch (const AuthException& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Invalid login credentials"));
        EXPECT_EQ(error.status(), 400);
    }
    // A failed sign-in leaves no session in memory and never creates the store file.
    EXPECT_FALSE(client->currentSession().has_value());
    EXPECT_FALSE(QFileInfo::exists(storePath));
}

TEST_F(SupabaseClientTest, ExpiredStoredSessionIsRefreshedBeforeTheInitialEvent)
{
    server.route("POST", QStringLiteral("/auth/v1/token"),
                 Response::json(200, sessionAnswer(QStringLiteral("fresh-access"), QStringLiteral("fresh-refresh"))));
    auto old = sessionAnswer(QString::fromLatin1(kAccessToken), QString::fromLatin1(kRefreshToken));
    // An expires_at ten seconds in the past marks the saved session as already expired before any
    // client reads it.
    old.insert(QStringLiteral("expires_at"), static_cast<double>(QDateTime::currentSecsSinceEpoch() - 10));
    // Saved straight into the shared store under a session key before any client exists, so
    // restoreSession starts from an expired session.
    store->save(QJsonObject{{QStringLiteral("session"), old}});

    auto client = makeClient();
    client->restoreSession();
    // The initialSession event must already carry the refreshed access token, so the refresh
    // completes before listeners hear of the session. Three seconds leaves room for that round
    // trip.
    const auto event = test::await(client->waitForEvent({AuthChangeEvent::initialSession}, 3s));
    ASSERT_TRUE(event.has_value());
    ASSERT_TRUE(event->session.has_value());
    EXPECT_EQ(event->session->accessToken, QStringLiteral("fresh-access"));

    // Exactly one token call is made, a refresh_token grant that sends the stored refresh token.
    // The new refresh token must then replace the old one in the file.
    const auto refresh = server.requestsTo(QStringLiteral("/auth/v1/token"));
    ASSERT_EQ(refresh.size(), 1);
    EXPECT_EQ(refresh[0].query.queryItemValue(QStringLiteral("grant_type")), QStringLiteral("refresh_token"));
    EXPECT_EQ(refresh[0].json().value(QStringLiteral("refresh_token")).toString(), QString::fromLatin1(kRefreshToken));
    EXPECT_TRUE(storedBytes().contains("fresh-refresh"));
}

TEST_F(SupabaseClientTest, RefreshReportsTheEventAndARejectedTokenEndsTheSession)
{
    server.route(
        "POST", QStringLiteral("/auth/v1/token"),
        Response::json(200, sessionAnswer(QString::fromLatin1(kAccessToken), QString::fromLatin1(kRefreshToken))));
    auto client = makeClient();
    test::await(client->signInWithPassword(QStringLiteral("a@b.c"), QStringLiteral("secret1")));

    // Registering the route again swaps the answer, so the refresh receives a new token pair.
    server.route("POST", QStringLiteral("/auth/v1/token"),
                 Response::json(200, sessionAnswer(QStringLiteral("second-access"), QStringLiteral("second-refresh"))));
    // Connected only after the sign-in, so the list holds just the events from the refresh onward.
    QList<AuthEvent> events;
    QObject::connect(client.get(), &SupabaseClient::authStateChanged, client.get(),
                     [&](const AuthEvent& e) { events << e; });
    const auto refreshed = test::await(client->refreshSession());
    EXPECT_EQ(refreshed.accessToken, QStringLiteral("second-access"));
    EXPECT_EQ(kinds(events), std::vector{AuthChangeEvent::tokenRefreshed});

    // This 400 body uses a msg field instead of error_description, and the client must still throw
    // AuthException.
    server.route("POST", QStringLiteral("/auth/v1/token"),
                 Response::json(400, QJsonObject{{QStringLiteral("msg"), QStringLiteral("Invalid Refresh Token")}}));
    EXPECT_THROW(test::await(client->refreshSession()), AuthException);
    // A rejected refresh token ends the session completely: nothing in memory, a signedOut event,
    // and no store file.
    EXPECT_FALSE(client->currentSession().has_value());
    EXPECT_EQ(events.back().kind, AuthChangeEvent::signedOut);
    EXPECT_FALSE(QFileInfo::exists(storePath));
}

TEST_F(SupabaseClientTest, FunctionsAreCalledWithTheProjectKeyAndTheUsersToken)
{
    server.route(
        "POST", QStringLiteral("/auth/v1/token"),
        Response::json(200, sessionAnswer(QString::fromLatin1(kAccessToken), QString::fromLatin1(kRefreshToken))));
    // The echo route returns the request body under got, so the test can read back the payload the
    // client sent.
    server.route("POST", QStringLiteral("/functions/v1/echo"), [](const LoopbackHttpServer::Request& r) {
        return Response::json(200, QJsonObject{{QStringLiteral("got"), r.json()}});
    });
    server.route("POST", QStringLiteral("/functions/v1/refuse"),
                 Response::json(403, QJsonObject{{QStringLiteral("error"), QStringLiteral("not yours")}}));
    auto client = makeClient();

    // Signed out: the anonymous key stands in for the user's token.
    auto answer = test::await(client->invokeFunction(QStringLiteral("echo"), QJsonObject{{QStringLiteral("n"), 1}}));
    EXPECT_EQ(server.requests().back().header("authorization"), QByteArray("Bearer ") + kAnonKey);

    test::await(client->signInWithPassword(QStringLiteral("a@b.c"), QStringLiteral("secret1")));
    // After sign-in, the same call switches Authorization to the user's access token while apikey
    // keeps the anon key.
    answer = test::await(client->invokeFunction(QStringLiteral("echo"), QJsonObject{{QStringLiteral("n"), 1}}));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.data.toObject().value(QStringLiteral("got")).toObject().value(QStringLiteral("n")).toInt(), 1);
    EXPECT_EQ(server.requests().back().header("authorization"), QByteArray("Bearer ") + kAccessToken);
    EXPECT_EQ(server.requests().back().header("apikey"), QByteArray(kAnonKey));

    try {
        // Called with no payload. The 403 must surface as FunctionException carrying the status
        // and the parsed error body, and the request body must be empty.
        test::await(client->invokeFunction(QStringLiteral("refuse")));
        FAIL() << "no error";
    } catch (const FunctionException& error) {
        EXPECT_EQ(error.status(), 403);
        EXPECT_EQ(error.details().toObject().value(QStringLiteral("error")).toString(), QStringLiteral("not yours"));
        EXPECT_TRUE(server.requests().back().body.isEmpty());
    }
}

TEST_F(SupabaseClientTest, NetworkFailuresNeverCarryTheAddress)
{
    quint16 closedPort = 0;
    {
        // A server created and destroyed in its own scope leaves a port that nothing listens on,
        // so the later request fails at connect time.
        LoopbackHttpServer gone;
        closedPort = gone.port();
    }
    SupabaseConfig config{QStringLiteral("http://127.0.0.1:%1").arg(closedPort), QString::fromLatin1(kAnonKey)};
    // Built with no session store; a function call needs none.
    SupabaseClient client(config, nullptr);
    try {
        test::await(client.invokeFunction(QStringLiteral("get-model-url")));
        FAIL() << "no error";
    } catch (const NetworkError& error) {
        // The error message must leak neither the host nor the function name, since both are part
        // of the request URL.
        EXPECT_FALSE(error.message().contains(QStringLiteral("127.0.0.1"))) << error.message().toStdString();
        EXPECT_FALSE(error.message().contains(QStringLiteral("get-model-url"))) << error.message().toStdString();
    }
    // withoutUrls replaces a whole URL, including its query, with a fixed marker and keeps the
    // words on either side.
    EXPECT_EQ(withoutUrls(QStringLiteral("see https://h.example/a?sig=1 now")),
              QStringLiteral("see <address removed> now"));
}

TEST_F(SupabaseClientTest, PkceRedirectExchangesTheStoredVerifier)
{
    struct Case {
        const char* label;
        bool recovery;
        AuthChangeEvent expected;
    };
    // One pass per PKCE flow: confirming a sign-up ends in signedIn, and a password reset ends in
    // passwordRecovery.
    for (const Case c : {Case{"sign_up", false, AuthChangeEvent::signedIn},
                         Case{"password_reset", true, AuthChangeEvent::passwordRecovery}}) {
        // Cleared each pass so the last-request lookups below see only this pass's calls.
        server.clearRequests();
        server.route("POST", QStringLiteral("/auth/v1/signup"),
                     Response::json(200, QJsonObject{{QStringLiteral("id"), QStringLiteral("u-2")}}));
        server.route("POST", QStringLiteral("/auth/v1/recover"), Response::json(200, QJsonObject{}));
        server.route("POST", QStringLiteral("/auth/v1/token"),
                     Response::json(200, sessionAnswer(QStringLiteral("pkce-access"), QStringLiteral("pkce-refresh"))));
        auto client = makeClient();
        QString challenge;
        if (c.recovery) {
            test::await(client->resetPasswordForEmail(QStringLiteral("a@b.c"), QString::fromLatin1(kResetRedirect)));
            challenge = server.requestsTo(QStringLiteral("/auth/v1/recover"))
                            .back()
                            .json()
                            .value(QStringLiteral("code_challenge"))
                            .toString();
        } else {
            const auto signUp = test::await(client->signUp(QStringLiteral("a@b.c"), QStringLiteral("secret1"),
                                                           QString::fromLatin1(kLoginRedirect)));
            EXPECT_FALSE(signUp.session.has_value()) << c.label; // waits for the e-mail confirmation
            EXPECT_TRUE(signUp.user.has_value()) << c.label;
            const auto request = server.requestsTo(QStringLiteral("/auth/v1/signup")).back();
            // redirect_to is percent-encoded in the query string, so it is compared fully decoded.
            EXPECT_EQ(request.query.queryItemValue(QStringLiteral("redirect_to"), QUrl::FullyDecoded),
                      QString::fromLatin1(kLoginRedirect));
            challenge = request.json().value(QStringLiteral("code_challenge")).toString();
        }
        ASSERT_FALSE(challenge.isEmpty()) << c.label;

        // The link may arrive after a restart: the verifier comes from the store.
        auto restarted = makeClient();
        restarted->restoreSession();
        QList<AuthEvent> events;
        QObject::connect(restarted.get(), &SupabaseClient::authStateChanged, restarted.get(),
                         [&](const AuthEvent& e) { events << e; });
        // The redirect URL holds only the code. The verifier must come from the store, because
        // this restarted client never sent the challenge.
        EXPECT_TRUE(test::await(
            restarted->handleAuthRedirect(QUrl(QStringLiteral("com.trundix.mirvanto://login-callback/?code=abc")))));

        const auto exchange = server.requestsTo(QStringLiteral("/auth/v1/token")).back();
        EXPECT_EQ(exchange.query.queryItemValue(QStringLiteral("grant_type")), QStringLiteral("pkce")) << c.label;
        const auto verifier = exchange.json().value(QStringLiteral("code_verifier")).toString();
        // S256 check: the unpadded base64url SHA-256 of the sent verifier must equal the challenge
        // from the earlier request, which proves that the stored verifier belongs to that request.
        const auto hashed = QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)
                                .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
        EXPECT_EQ(QString::fromLatin1(hashed), challenge) << c.label;
        ASSERT_FALSE(events.isEmpty()) << c.label;
        EXPECT_EQ(events.back().kind, c.expected) << c.label;
        EXPECT_EQ(restarted->currentSession()->accessToken, QStringLiteral("pkce-access")) << c.label;
        // Empties the shared store so the next pass starts without a session or verifier from this
        // one.
        store->save({});
    }
}

TEST_F(SupabaseClientTest, WaitForEventTimesOutWithNothing)
{
    auto client = makeClient();
    // With nothing triggering a sign-in, the wait resolves to an empty optional after 50 ms
    // instead of throwing.
    EXPECT_FALSE(test::await(client->waitForEvent({AuthChangeEvent::signedIn}, 50ms)).has_value());
}

} // namespace
