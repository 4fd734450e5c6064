/*
 * Tests how the client handles links arriving on the application's scheme. The link must be the
 * login callback of its own scheme and carry a code; only then is that code exchanged for a
 * session. Tokens written into a link are always refused. Each test runs against a loopback HTTP
 * server whose user and token routes both answer with success. The test then reads the server's
 * request log, the client's session and its signals to see what a link led to.
 */
#include "app/accounts/supabase_client.h"

#include "support/await.h"
#include "support/loopback_http_server.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

using namespace mirvanto;
using namespace std::chrono_literals;
using test::LoopbackHttpServer;

namespace {

class AuthRedirectTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    LoopbackHttpServer server;
    // Rebuilt for each test over a session file in a fresh temporary directory, so no session
    // carries over between tests.
    std::unique_ptr<SupabaseClient> client;

    void SetUp() override
    {
        SupabaseConfig config{server.baseUrl().toString(), QStringLiteral("anon")};
        config.requestStall = 5s;
        client = std::make_unique<SupabaseClient>(
            config, std::make_shared<FileAuthSessionStore>(dir.filePath(QStringLiteral("session.json"))));
        // Both routes answer success for this user, so any request that reached the server would
        // end in a session; an empty request log is the proof that a link was refused.
        const auto user = QJsonObject{{QStringLiteral("id"), QStringLiteral("attacker")},
                                      {QStringLiteral("email"), QStringLiteral("mallory@example.com")}};
        server.route("GET", QStringLiteral("/auth/v1/user"), LoopbackHttpServer::Response::json(200, user));
        server.route(
            "POST", QStringLiteral("/auth/v1/token"),
            LoopbackHttpServer::Response::json(200,
                                               QJsonObject{{QStringLiteral("access_token"), QStringLiteral("a")},
                                                           {QStringLiteral("refresh_token"), QStringLiteral("r")},
                                                           {QStringLiteral("expires_in"), 3600},
                                                           {QStringLiteral("user"), user}}));
        // A flow in progress: the verifier is stored, so a code would be taken.
        client->oauthSignInUrl(QStringLiteral("google"), QString::fromLatin1(kLoginRedirect));
    }
};

// Any local program can open the application's scheme; a token in such a link
// would sign the user into whatever account it belongs to.
TEST_F(AuthRedirectTest, TokensInALinkNeverBecomeASession)
{
    // A refused link must emit no auth state change at all.
    QSignalSpy events(client.get(), &SupabaseClient::authStateChanged);
    // The links are tokens in the fragment, a recovery link, a token in the query, and a code next
    // to a token fragment; every one is refused.
    for (const auto* link : {"com.trundix.mirvanto://login-callback/#access_token=x&refresh_token=y&expires_in=3600",
                             "com.trundix.mirvanto://reset-callback/#access_token=x&type=recovery",
                             "com.trundix.mirvanto://login-callback/?access_token=x",
                             "com.trundix.mirvanto://login-callback/?code=abc#access_token=x"}) {
        EXPECT_FALSE(test::await(client->handleAuthRedirect(QUrl(QString::fromLatin1(link))))) << link;
    }
    // Refused before any network traffic: not even the user lookup is made.
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_FALSE(client->currentSession().has_value());
    EXPECT_EQ(events.count(), 0);
}

TEST_F(AuthRedirectTest, OnlyTheTwoCallbacksOfTheOwnSchemeAreTaken)
{
    // These are another route on the own scheme, other schemes with the callback as host or path,
    // and the own scheme without "//".
    for (const auto* link :
         {"com.trundix.mirvanto://other/?code=abc", "https://login-callback/?code=abc",
          "http://127.0.0.1/login-callback/?code=abc", "com.trundix.mirvanto:login-callback?code=abc"}) {
        EXPECT_FALSE(test::await(client->handleAuthRedirect(QUrl(QString::fromLatin1(link))))) << link;
    }
    EXPECT_TRUE(server.requests().isEmpty());

    // The same code on the own login callback is exchanged in exactly one PKCE token request.
    EXPECT_TRUE(test::await(
        client->handleAuthRedirect(QUrl(QStringLiteral("com.trundix.mirvanto://login-callback/?code=abc")))));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].query.queryItemValue(QStringLiteral("grant_type")), QStringLiteral("pkce"));
    EXPECT_TRUE(client->currentSession().has_value());
}

TEST_F(AuthRedirectTest, AProvidersErrorIsReportedAsAnAuthenticationError)
{
    QSignalSpy errors(client.get(), &SupabaseClient::authStateError);
    // Handled (true), yet reported through authStateError with the percent-decoded description,
    // and nothing is sent to the server.
    EXPECT_TRUE(test::await(client->handleAuthRedirect(QUrl(QStringLiteral(
        "com.trundix.mirvanto://login-callback/?error=access_denied&error_description=User%20cancelled")))));
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors[0][0].toString(), QStringLiteral("User cancelled"));
    EXPECT_TRUE(server.requests().isEmpty());
}

} // namespace
