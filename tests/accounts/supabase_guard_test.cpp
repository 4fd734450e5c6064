/*
 * Checks SupabaseGuard, the process-wide gate that hands out the shared SupabaseClient only after
 * markReady, and the account deletion service that goes through it. SetUp and TearDown both reset
 * the guard and clear the client instance, so no test inherits readiness or a client from another.
 * The tests expect a blocked call to log and return null, and requireClient to throw StateError
 * instead. A failed fetch after markReady drops readiness for the rest of the run.
 */
#include "app/accounts/account_deletion_service.h"
#include "app/accounts/supabase_client.h"
#include "app/accounts/supabase_guard.h"

#include "support/await.h"
#include "support/log_capture.h"
#include "support/loopback_http_server.h"

#include <gtest/gtest.h>

using namespace mirvanto;
using test::LoopbackHttpServer;
using Response = LoopbackHttpServer::Response;

namespace {

class GuardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SupabaseGuard::resetForTests();
        SupabaseClient::setInstance(nullptr);
    }
    void TearDown() override
    {
        SupabaseGuard::resetForTests();
        SupabaseClient::setInstance(nullptr);
    }
};

TEST_F(GuardTest, BeforeMarkReadyEveryCallIsBlockedAndLogged)
{
    test::LogCapture log;
    // Each blocked call logs its own line, so two calls give a count of two.
    EXPECT_EQ(SupabaseGuard::client(), nullptr);
    EXPECT_EQ(SupabaseGuard::client(), nullptr);
    EXPECT_EQ(log.count(QStringLiteral("SupabaseGuard: Supabase not initialized — call blocked.")), 2);
    try {
        SupabaseGuard::requireClient();
        FAIL() << "no error";
    } catch (const StateError& error) {
        EXPECT_TRUE(error.message().startsWith(
            QStringLiteral("Supabase is not available. Ensure SUPABASE_URL and SUPABASE_ANON_KEY are set")));
        // The message ends by naming the build define for the anon key.
        EXPECT_TRUE(error.message().endsWith(QStringLiteral("-DMIRVANTO_SUPABASE_ANON_KEY")));
    }
}

TEST_F(GuardTest, AFailedFetchClearsReadyForTheRestOfTheRun)
{
    SupabaseGuard::markReady();
    test::LogCapture log;
    EXPECT_EQ(SupabaseGuard::client(), nullptr); // ready, but no client was ever made
    // The failed fetch is logged and clears the ready flag.
    EXPECT_TRUE(log.contains(QStringLiteral("SupabaseGuard: Supabase.instance threw — ")));
    EXPECT_FALSE(SupabaseGuard::isReady());

    LoopbackHttpServer server;
    SupabaseClient client(SupabaseConfig{server.baseUrl().toString(), QStringLiteral("k")}, nullptr);
    // A client that exists now is still refused, because setInstance alone does not restore the
    // readiness lost above.
    SupabaseClient::setInstance(&client);
    EXPECT_EQ(SupabaseGuard::client(), nullptr);
    EXPECT_TRUE(log.contains(QStringLiteral("call blocked")));
}

TEST_F(GuardTest, StartupWithEmptyBuildSettingsRunsWithoutBackend)
{
    // Precondition of the test build: its settings lack a backend, so startup must report failure
    // without throwing.
    ASSERT_FALSE(SupabaseConfig::fromBuildSettings().isComplete()) << "the test build has no backend settings";
    test::LogCapture log;
    EXPECT_FALSE(SupabaseGuard::initializeFromBuildSettings());
    EXPECT_TRUE(log.contains(QStringLiteral("Supabase init failed: ")));
    EXPECT_FALSE(SupabaseGuard::isReady());
    EXPECT_EQ(SupabaseGuard::client(), nullptr);
}

TEST_F(GuardTest, ReadyGuardHandsOutTheClient)
{
    LoopbackHttpServer server;
    SupabaseClient client(SupabaseConfig{server.baseUrl().toString(), QStringLiteral("k")}, nullptr);
    SupabaseClient::setInstance(&client);
    SupabaseGuard::markReady();
    EXPECT_EQ(SupabaseGuard::client(), &client);
    EXPECT_EQ(&SupabaseGuard::requireClient(), &client);
}

TEST_F(GuardTest, AccountDeletionWithoutBackendSendsNothing)
{
    // No markReady and no instance, so the service returns a failed result with a fixed message
    // and no server is involved.
    const auto result = test::await(AccountDeletionService::instance().deleteAccount());
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.message, QStringLiteral("Not connected to server."));
}

TEST_F(GuardTest, AccountDeletionTurnsEveryAnswerIntoAResult)
{
    struct Case {
        const char* label;
        Response answer;
        bool success;
        const char* message;
        bool logged;
    };
    // A 204 with no body and its headers removed, so the answer carries no content type or JSON to
    // parse.
    auto noContent = Response::text(204, QByteArray());
    noContent.headers.clear();
    // Only the 200 case succeeds. A 2xx error field becomes the message, with a number shown as
    // its digits and null falling back to the generic failure text. The 403 gets a generic retry
    // message and is the only case that logs.
    const Case cases[] = {
        {"deleted", Response::json(200, QJsonObject{{QStringLiteral("ok"), true}}), true, "", false},
        {"no_content", noContent, false, "Deletion failed.", false},
        {"reason_text",
         Response::json(202, QJsonObject{{QStringLiteral("error"), QStringLiteral("Has open invoices")}}), false,
         "Has open invoices", false},
        {"reason_number", Response::json(202, QJsonObject{{QStringLiteral("error"), 7}}), false, "7", false},
        {"reason_null", Response::json(202, QJsonObject{{QStringLiteral("error"), QJsonValue::Null}}), false,
         "Deletion failed.", false},
        {"forbidden", Response::json(403, QJsonObject{{QStringLiteral("error"), QStringLiteral("no")}}), false,
         "An error occurred. Please try again.", true},
    };
    LoopbackHttpServer server;
    SupabaseClient client(SupabaseConfig{server.baseUrl().toString(), QStringLiteral("k")}, nullptr);
    SupabaseClient::setInstance(&client);
    SupabaseGuard::markReady();
    for (const auto& c : cases) {
        // Routed again each pass so the same path returns this case's answer.
        server.route("POST", QStringLiteral("/functions/v1/delete-account"), c.answer);
        test::LogCapture log;
        const auto result = test::await(AccountDeletionService::instance().deleteAccount());
        EXPECT_EQ(result.success, c.success) << c.label;
        EXPECT_EQ(result.message, QString::fromUtf8(c.message)) << c.label;
        EXPECT_EQ(log.contains(QStringLiteral("AccountDeletionService: ")), c.logged) << c.label;
        // deleteAccount sends an empty body in every case.
        EXPECT_TRUE(server.requests().back().body.isEmpty()) << c.label;
    }
}

} // namespace
