// The backend client against answers a captive portal, a broken proxy or a
// hostile server gives: nothing but a parsed session signs in, no answer is
// held in memory past its limit, and no body reaches a message or a plain log
// line.

#include "app/accounts/account_deletion_service.h"
#include "app/accounts/supabase_client.h"
#include "app/accounts/supabase_guard.h"

#include "support/await.h"
#include "support/log_capture.h"
#include "support/loopback_http_server.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QJsonArray>
#include <QLoggingCategory>
#include <QTemporaryDir>

using namespace mirvanto;
using namespace std::chrono_literals;
using test::LoopbackHttpServer;
using Response = LoopbackHttpServer::Response;

namespace {

// Text placed in every portal page and searched for in the logs, to tell whether any part of a
// page body was written out.
constexpr auto kPageMarker = "PORTAL-PAGE-MARKER";

// Builds an HTML page that opens with the marker and is padded with fixed rows until it reaches at
// least size bytes; the closing tags come after the loop, so portalPage(4000) ends a little above
// 4000 bytes.
QByteArray portalPage(qsizetype size)
{
    QByteArray page = QByteArray("<!DOCTYPE html><html><head><title>Wi-Fi sign-in</title></head><body><h1>")
        + kPageMarker + "</h1><p>Please accept the terms of use.</p>";
    while (page.size() < size) {
        page += "<div class=\"pad\">lorem ipsum dolor sit amet</div>\n";
    }
    return page + "</body></html>";
}

// A complete sign-in answer with both tokens, token type, lifetime and a user object; the cases
// below each remove one part of it.
QJsonObject sessionAnswer()
{
    return QJsonObject{{QStringLiteral("access_token"), QStringLiteral("acc")},
                       {QStringLiteral("refresh_token"), QStringLiteral("ref")},
                       {QStringLiteral("token_type"), QStringLiteral("bearer")},
                       {QStringLiteral("expires_in"), 3600},
                       {QStringLiteral("user"), QJsonObject{{QStringLiteral("id"), QStringLiteral("u-1")}}}};
}

// Each test gets a fresh temporary folder, a loopback server and a session path that does not
// exist until a session is saved; dir is declared before storePath because members are built in
// declaration order.
class HostileAnswerTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    LoopbackHttpServer server;
    QString storePath = dir.filePath(QStringLiteral("session.json"));

    // Builds a client aimed at the loopback server with the given stall limit; a short limit keeps
    // the stalled-body case quick.
    std::unique_ptr<SupabaseClient> makeClient(std::chrono::milliseconds stall = 5s)
    {
        SupabaseConfig config{server.baseUrl().toString(), QStringLiteral("anon")};
        config.requestStall = stall;
        return std::make_unique<SupabaseClient>(config, std::make_shared<FileAuthSessionStore>(storePath));
    }

    // Signs in against `answer` and answers the failure's message; records
    // every auth event. Empty when it signed in.
    QString signInFailure(SupabaseClient& client, QList<AuthEvent>& events)
    {
        // Connected before sign-in so that events emitted during the await are recorded; the
        // lambda holds events by reference, and the connection ends with the client, which is its
        // context object.
        QObject::connect(&client, &SupabaseClient::authStateChanged, &client,
                         [&events](const AuthEvent& e) { events << e; });
        try {
            test::await(client.signInWithPassword(QStringLiteral("a@b.c"), QStringLiteral("secret1")));
        } catch (const ServiceError& error) {
            return error.message();
        }
        return {};
    }
};

// Every answer here is a 200 or begins as one; none is a session.
TEST_F(HostileAnswerTest, ASignInSucceedsOnlyWithAParsedSession)
{
    auto withoutRefresh = sessionAnswer();
    withoutRefresh.remove(QStringLiteral("refresh_token"));
    auto withoutUser = sessionAnswer();
    withoutUser.remove(QStringLiteral("user"));
    // Announces 200 bytes more than the body holds, so the body ends early and the client must
    // report it as cut off rather than parse a truncated object.
    auto cutOff = Response::json(200, sessionAnswer());
    cutOff.declaredLength = cutOff.body.size() + 200;
    auto stalled = Response::json(200, sessionAnswer());
    // The server is told to stall after 20 bytes; the 400 ms limit passed to makeClient turns that
    // into the network error expected below.
    stalled.stallAfter = 20;
    struct Case {
        const char* label;
        Response answer;
        const char* message;
    };
    const Case cases[] = {
        {"captive_portal_html", Response::text(200, portalPage(4000), "text/html"), kAnswerUnreadable},
        {"plain_text", Response::text(200, "OK"), kAnswerUnreadable},
        {"json_array", Response::json(200, QJsonArray{1, 2}), kAnswerUnreadable},
        {"json_without_session", Response::json(200, QJsonObject{{QStringLiteral("user"), QJsonObject{}}}),
         kAnswerWithoutSession},
        {"session_without_refresh_token", Response::json(200, withoutRefresh), kAnswerWithoutSession},
        {"session_without_user", Response::json(200, withoutUser), kAnswerWithoutSession},
        {"cut_off_body", cutOff, kAnswerCutOff},
        {"stalled_body", stalled, "Network error: the server stopped answering."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case routes the token endpoint anew and builds a new client, so no session from an
        // earlier case can carry over.
        server.route("POST", QStringLiteral("/auth/v1/token"), c.answer);
        auto client = makeClient(400ms);
        QList<AuthEvent> events;
        EXPECT_EQ(signInFailure(*client, events), QString::fromLatin1(c.message));
        // Besides the message, a failed sign-in must leave no session in memory, emit no auth
        // event and write no session file.
        EXPECT_FALSE(client->currentSession().has_value());
        EXPECT_TRUE(events.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(storePath));
    }
}

TEST_F(HostileAnswerTest, AnswersPastTheLimitAreRefusedDeclaredOrNot)
{
    // A JSON string that opens and never closes, stretched to three times kMaxAnswerBytes and sent
    // without Content-Length, so the excess can only show while the body is read.
    auto undeclared = Response::text(200, "{\"pad\":\"", "application/json");
    undeclared.repeatedLength = 3 * kMaxAnswerBytes;
    undeclared.sendContentLength = false;
    // The same oversized answer with Content-Length sent, so both the announced and the
    // unannounced path must end in kAnswerTooLarge.
    auto declared = undeclared;
    declared.sendContentLength = true;
    // A 50 MB error page shows that the limit holds for error answers too, not only for 200s.
    auto errorPage = Response::text(502, portalPage(100), "text/html");
    errorPage.repeatedLength = 50 * 1000 * 1000;
    struct Case {
        const char* label;
        const char* path;
        Response answer;
    };
    const Case cases[] = {
        {"sign_in_undeclared", "/auth/v1/token", undeclared},
        {"sign_in_declared", "/auth/v1/token", declared},
        {"sign_in_50mb_error_page", "/auth/v1/token", errorPage},
        {"function_undeclared", "/functions/v1/get-model-url", undeclared},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        server.route("POST", QString::fromLatin1(c.path), c.answer);
        auto client = makeClient();
        try {
            // The path picks the call: the function endpoint goes through invokeFunction, and the
            // token endpoint through password sign-in.
            if (QString::fromLatin1(c.path).startsWith(QStringLiteral("/functions"))) {
                test::await(client->invokeFunction(QStringLiteral("get-model-url")));
            } else {
                test::await(client->signInWithPassword(QStringLiteral("a@b.c"), QStringLiteral("secret1")));
            }
            // Reached only when no exception was thrown, which means the oversized answer was
            // taken.
            ADD_FAILURE() << "the answer was taken";
        } catch (const BadAnswerError& error) {
            EXPECT_EQ(error.message(), QString::fromLatin1(kAnswerTooLarge));
        }
        EXPECT_FALSE(client->currentSession().has_value());
    }
}

// Without an end and without a length: read only up to the limit, then given up.
TEST_F(HostileAnswerTest, AnEndlessAnswerIsGivenUpAtTheLimit)
{
    // An array that opens and never closes, repeated without end, so nothing but the byte limit
    // can stop the read.
    auto endless = Response::text(200, "[1,", "application/json");
    endless.repeatedLength = Response::kEndless;
    server.route("POST", QStringLiteral("/auth/v1/token"), endless);
    auto client = makeClient();
    QList<AuthEvent> events;
    EXPECT_EQ(signInFailure(*client, events), QString::fromLatin1(kAnswerTooLarge));
    EXPECT_FALSE(client->currentSession().has_value());
}

TEST_F(HostileAnswerTest, ErrorTextsAreShortMessagesOfTheJsonErrorFields)
{
    // Markup, a line break and 2000 extra characters, so "<b>Rate limit</b>\nexceeded, xxx…" must
    // come out as "Rate limit exceeded, xxx…", cut to kMaxServerMessageChars.
    const QString longMessage = QStringLiteral("<b>Rate limit</b>\nexceeded, ") + QString(2000, QLatin1Char('x'));
    struct Case {
        const char* label;
        Response answer;
        QString expected; // exact, or the start when `prefix`
        bool prefix;
    };
    // When a JSON error holds both error and error_description, the description is the text shown;
    // with no known field, or a page that is not JSON, the message falls back to a fixed text
    // naming the HTTP status.
    const Case cases[] = {
        {"1mb_html_502", Response::text(502, portalPage(1000 * 1000), "text/html"),
         QStringLiteral("The server could not complete the request (HTTP 502)."), false},
        {"json_error_description",
         Response::json(
             400,
             QJsonObject{{QStringLiteral("error"), QStringLiteral("invalid_grant")},
                         {QStringLiteral("error_description"), QStringLiteral("Invalid login credentials")}}),
         QStringLiteral("Invalid login credentials"), false},
        {"json_message_with_markup_and_length", Response::json(429, QJsonObject{{QStringLiteral("msg"), longMessage}}),
         QStringLiteral("Rate limit exceeded, xxx"), true},
        {"json_without_error_fields", Response::json(500, QJsonObject{{QStringLiteral("trace"), QStringLiteral("a")}}),
         QStringLiteral("The server could not complete the request (HTTP 500)."), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        server.route("POST", QStringLiteral("/auth/v1/token"), c.answer);
        auto client = makeClient();
        test::LogCapture log;
        QString message;
        try {
            test::await(client->signInWithPassword(QStringLiteral("a@b.c"), QStringLiteral("secret1")));
            ADD_FAILURE() << "signed in";
        } catch (const AuthException& error) {
            message = error.message();
        }
        if (c.prefix) {
            EXPECT_TRUE(message.startsWith(c.expected)) << message.toStdString();
        } else {
            EXPECT_EQ(message, c.expected);
        }
        EXPECT_LE(message.size(), kMaxServerMessageChars);
        // Neither a tag opening nor a line break may survive into the message.
        EXPECT_FALSE(message.contains(QLatin1Char('<')) || message.contains(QLatin1Char('\n')));
        // The page itself reaches no plain log line.
        EXPECT_FALSE(log.contains(QString::fromLatin1(kPageMarker))) << log.joined().left(500).toStdString();
    }
}

TEST_F(HostileAnswerTest, TheContentCategoryAloneKeepsAShortExcerptOfARefusedPage)
{
    server.route("POST", QStringLiteral("/auth/v1/token"), Response::text(200, portalPage(200000), "text/html"));
    auto client = makeClient();
    // Turned on the way QT_LOGGING_RULES would, which the test run sets to off.
    static QLoggingCategory::CategoryFilter previous = nullptr;
    previous = QLoggingCategory::installFilter([](QLoggingCategory* category) {
        if (previous) {
            previous(category);
        }
        if (qstrcmp(category->categoryName(), "mirvanto.content") == 0) {
            category->setEnabled(QtDebugMsg, true);
        }
    });
    test::LogCapture log;
    QList<AuthEvent> events;
    const QString failure = signInFailure(*client, events);
    // The earlier filter goes back in before any assertion can return early, so later tests see
    // the usual logging rules.
    QLoggingCategory::installFilter(previous);
    EXPECT_EQ(failure, QString::fromLatin1(kAnswerUnreadable));
    // Exactly one captured line may carry the marker, and it must be under 400 characters although
    // the page is 200000 bytes long; the plain refusal line names the status and reason but none
    // of the body.
    const QStringList excerpts = log.matching(QString::fromLatin1(kPageMarker));
    ASSERT_EQ(excerpts.size(), 1) << log.joined().left(2000).toStdString();
    EXPECT_LT(excerpts[0].size(), 400);
    EXPECT_TRUE(log.contains(QStringLiteral("Supabase: answer refused (HTTP 200): not a JSON object")));
}

TEST_F(HostileAnswerTest, AccountDeletionShowsAShortReason)
{
    // The guard is reset before and after, and the shared instance is cleared, so the ready state
    // set here does not reach other tests.
    SupabaseGuard::resetForTests();
    server.route("POST", QStringLiteral("/auth/v1/token"), Response::json(200, sessionAnswer()));
    server.route("POST", QStringLiteral("/functions/v1/delete-account"),
                 Response::json(202,
                                QJsonObject{{QStringLiteral("error"),
                                             QStringLiteral("<p>Locked</p>\n") + QString(5000, QLatin1Char('y'))}}));
    auto client = makeClient();
    test::await(client->signInWithPassword(QStringLiteral("a@b.c"), QStringLiteral("secret1")));
    // The deletion service is called with no client argument, so the signed-in client is installed
    // as the shared instance and the guard is marked ready first.
    SupabaseClient::setInstance(client.get());
    SupabaseGuard::markReady();
    const auto result = test::await(AccountDeletionService::instance().deleteAccount());
    SupabaseGuard::resetForTests();
    SupabaseClient::setInstance(nullptr);
    EXPECT_FALSE(result.success);
    // A 202 whose body holds an error field still counts as a failure; its text loses the tags and
    // the line break and is cut to the message limit, so it begins "Locked yyy".
    EXPECT_TRUE(result.message.startsWith(QStringLiteral("Locked yyy"))) << result.message.left(80).toStdString();
    EXPECT_LE(result.message.size(), kMaxServerMessageChars);
}

} // namespace
