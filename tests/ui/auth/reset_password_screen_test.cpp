/*
 * Exercises ResetPasswordScreen against a local HTTP server: the order of its input checks, the
 * password update request, the success view and the failure texts. The fixture mirrors the login
 * one, with a temporary session file, a client getter gated by withBackend and a counter for the
 * close callback. recoverySession signs in through a routed token endpoint to leave a session in
 * the client, then clears the recorded requests, so tests see only what the screen itself sends.
 */
#include "app/ui/auth/reset_password_screen.h"

#include "app/accounts/supabase_client.h"
#include "app/ui/auth/login_screen.h"

#include "support/await.h"
#include "support/loopback_http_server.h"
#include "support/screen_host.h"
#include "support/ui_harness.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>

using namespace mirvanto;
using namespace std::chrono_literals;
using test::LoopbackHttpServer;
using Response = LoopbackHttpServer::Response;
namespace h = mirvanto::test::ui;

namespace {

class ResetPasswordTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    LoopbackHttpServer server;
    std::unique_ptr<SupabaseClient> client;
    bool withBackend = true;
    // Counts calls of the screen's close callback; the success test expects exactly one, after
    // Back to Sign In.
    int closed = 0;
    test::ScreenHost host;
    ResetPasswordScreen* screen = nullptr;

    void SetUp() override
    {
        SupabaseConfig config{server.baseUrl().toString(), QStringLiteral("anon")};
        config.requestStall = 5s;
        client = std::make_unique<SupabaseClient>(
            config, std::make_shared<FileAuthSessionStore>(dir.filePath(QStringLiteral("session.json"))));
        screen = new ResetPasswordScreen([this] { ++closed; }, [this] { return withBackend ? client.get() : nullptr; });
        host.push(screen, QString::fromLatin1(kResetTitle));
    }
    // A recovery session, as the reset link's code exchange leaves it.
    void recoverySession()
    {
        const QJsonObject user{{QStringLiteral("id"), QStringLiteral("u-1")},
                               {QStringLiteral("email"), QStringLiteral("a@b.c")}};
        server.route("POST", QStringLiteral("/auth/v1/token"),
                     Response::json(200,
                                    QJsonObject{{QStringLiteral("access_token"), QStringLiteral("acc")},
                                                {QStringLiteral("refresh_token"), QStringLiteral("ref")},
                                                {QStringLiteral("expires_in"), 3600},
                                                {QStringLiteral("user"), user}}));
        // The PUT route answers with the user, so a password update made under this session
        // succeeds.
        server.route("PUT", QStringLiteral("/auth/v1/user"), Response::json(200, user));
        test::await(client->signInWithPassword(QStringLiteral("a@b.c"), QStringLiteral("old-pw")));
        // Drops the sign-in request from the record so later checks count only the screen's
        // update.
        server.clearRequests();
    }
    QString errorText() const
    {
        auto* box = h::find<QLabel>(screen, QStringLiteral("reset.error"));
        return box && box->isVisible() ? box->text() : QString();
    }
    void enter(const QString& password, const QString& confirmation)
    {
        ASSERT_TRUE(h::typeInto(screen, QStringLiteral("reset.newField"), password));
        ASSERT_TRUE(h::typeInto(screen, QStringLiteral("reset.confirmField"), confirmation));
        // Types both fields, then presses update; each call sets the fields again before
        // submitting.
        ASSERT_TRUE(h::click(screen, QStringLiteral("reset.update")));
    }
};

TEST_F(ResetPasswordTest, ChecksRunInOrderEmptyLengthMatchBeforeAnyRequest)
{
    recoverySession();
    struct Case {
        const char* password;
        const char* confirmation;
        const char* expected;
    };
    // Traced in order: empty, then spaces only (empty even though the confirmation is filled),
    // then five characters (too short although the confirmation also differs), then two valid but
    // different passwords for the mismatch.
    for (const Case c :
         {Case{"", "", kEnterNewPassword}, Case{"   ", "abcdef", kEnterNewPassword},
          Case{"12345", "abcdef", kPasswordTooShort}, Case{"secret1", "secret2", kPasswordsDoNotMatch}}) {
        enter(QString::fromLatin1(c.password), QString::fromLatin1(c.confirmation));
        EXPECT_EQ(errorText(), QString::fromLatin1(c.expected)) << c.password << "/" << c.confirmation;
    }
    EXPECT_TRUE(server.requests().isEmpty());
    h::shot(host.window.get(), QStringLiteral("reset-form-error"));
}

TEST_F(ResetPasswordTest, TheTrimmedPasswordIsStoredAndTheSuccessViewShown)
{
    recoverySession();
    // The new password has surrounding spaces and the confirmation has none; they match only after
    // trimming.
    enter(QStringLiteral(" secret1 "), QStringLiteral("secret1"));
    ASSERT_TRUE(h::waitUntil([&] { return screen->isUpdated(); }));
    const auto update = server.requestsTo(QStringLiteral("/auth/v1/user"));
    ASSERT_EQ(update.size(), 1);
    EXPECT_EQ(update[0].method, QByteArray("PUT"));
    // The update body holds only the trimmed password.
    EXPECT_EQ(update[0].json(), (QJsonObject{{QStringLiteral("password"), QStringLiteral("secret1")}}));
    EXPECT_TRUE(h::findWidget(screen, QStringLiteral("reset.success"))->isVisible());
    EXPECT_FALSE(h::findWidget(screen, QStringLiteral("reset.update"))->isVisible());
    host.shots(QStringLiteral("reset-success"));
    ASSERT_TRUE(h::click(screen, QStringLiteral("reset.backToSignIn")));
    EXPECT_EQ(closed, 1);
}

TEST_F(ResetPasswordTest, FailuresShowTheClientsOwnTextOrTheGenericOne)
{
    // No recovery session: the client's own authentication message.
    enter(QStringLiteral("secret1"), QStringLiteral("secret1"));
    ASSERT_TRUE(h::waitUntil([&] { return !screen->isLoading(); }));
    EXPECT_EQ(errorText(), QStringLiteral("Auth session missing!"));
    EXPECT_FALSE(screen->isUpdated());

    // With no backend the generic update failure is shown instead.
    withBackend = false;
    enter(QStringLiteral("secret1"), QStringLiteral("secret1"));
    ASSERT_TRUE(h::waitUntil([&] { return !screen->isLoading(); }));
    EXPECT_EQ(errorText(), QString::fromLatin1(kUpdateFailed));
}

TEST_F(ResetPasswordTest, OneEyeShowsBothFields)
{
    auto* first = h::find<QLineEdit>(screen, QStringLiteral("reset.newField"));
    auto* second = h::find<QLineEdit>(screen, QStringLiteral("reset.confirmField"));
    // The confirmation field's eye shows both fields, and the new-password eye then hides both, so
    // the two share one visibility state.
    ASSERT_TRUE(h::click(screen, QStringLiteral("reset.confirmEye")));
    EXPECT_EQ(first->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(second->echoMode(), QLineEdit::Normal);
    ASSERT_TRUE(h::click(screen, QStringLiteral("reset.newEye")));
    EXPECT_EQ(first->echoMode(), QLineEdit::Password);
    EXPECT_EQ(second->echoMode(), QLineEdit::Password);
}

} // namespace
