/*
 * Drives LoginScreen against a local HTTP server that answers the account service's auth
 * endpoints, checking form checks, error and info lines, screen-reader notices and the
 * browser-based provider flow. Each test gets a new SupabaseClient whose session file sits in a
 * temporary directory, and a screen pushed onto a ScreenHost. The screen reaches the client only
 * through a getter lambda, so clearing withBackend makes every later action see no backend.
 * Interaction goes through the ui harness by object name (click, typeInto, find), and asynchronous
 * outcomes are awaited with waitUntil on isLoading, signedIn or the visible labels. Several tests
 * also save screenshots at two window sizes.
 */
#include "app/ui/auth/login_screen.h"

#include "app/accounts/link_intake.h"
#include "app/accounts/sign_in_links.h"
#include "app/accounts/supabase_client.h"
#include "app/ui/kit/accessibility.h"
#include "app/ui/kit/guarded.h"

#include "support/await.h"
#include "support/browser_stand_in.h"
#include "support/log_capture.h"
#include "support/loopback_http_server.h"
#include "support/screen_host.h"
#include "support/ui_harness.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTemporaryDir>
#include <QUuid>

#include <future>

using namespace mirvanto;
using namespace std::chrono_literals;
using test::LoopbackHttpServer;
using Response = LoopbackHttpServer::Response;
using mirvanto::test::BrowserStandIn;
namespace h = mirvanto::test::ui;

namespace {

// Takes the place of the system browser: records what would be opened.
QJsonObject sessionAnswer()
{
    // Builds a token-endpoint body with access and refresh tokens, a one-hour expiry and a user;
    // tests route it wherever a sign-in or code exchange should succeed and leave a session in the
    // client.
    return QJsonObject{{QStringLiteral("access_token"), QStringLiteral("acc")},
                       {QStringLiteral("refresh_token"), QStringLiteral("ref")},
                       {QStringLiteral("token_type"), QStringLiteral("bearer")},
                       {QStringLiteral("expires_in"), 3600},
                       {QStringLiteral("user"),
                        QJsonObject{{QStringLiteral("id"), QStringLiteral("u-1")},
                                    {QStringLiteral("email"), QStringLiteral("a@b.c")}}}};
}

class LoginScreenTest : public ::testing::Test {
protected:
    // Holds session.json, so each test starts with no stored session.
    QTemporaryDir dir;
    LoopbackHttpServer server;
    std::unique_ptr<SupabaseClient> client;
    // Read by the screen's client getter on every call, so setting it false partway through a test
    // affects only the actions that follow.
    bool withBackend = true;
    // Incremented by the screen's signed-in callback; tests expect it to stay 0 on any failure and
    // reach exactly 1 on success.
    int signedIn = 0;
    test::ScreenHost host;
    LoginScreen* screen = nullptr;

    void SetUp() override
    {
        SupabaseConfig config{server.baseUrl().toString(), QStringLiteral("anon")};
        // Long enough that normal answers never hit the stall limit; the bad-answer test builds
        // its own client with a far shorter one.
        config.requestStall = 5s;
        client = std::make_unique<SupabaseClient>(
            config, std::make_shared<FileAuthSessionStore>(dir.filePath(QStringLiteral("session.json"))));
        // The getter returns client.get() at call time, so replacing client later is seen by the
        // screen without rebuilding it.
        screen = new LoginScreen([this] { ++signedIn; }, [this] { return withBackend ? client.get() : nullptr; });
        host.push(screen, QStringLiteral("Sign In"));
    }

    QString errorText() const
    {
        auto* box = h::find<QLabel>(screen, QStringLiteral("login.error"));
        // A hidden label counts as no message, so stale text left in a hidden box never satisfies
        // an expectation.
        return box && box->isVisible() ? box->text() : QString();
    }
    QString infoText() const
    {
        auto* box = h::find<QLabel>(screen, QStringLiteral("login.info"));
        return box && box->isVisible() ? box->text() : QString();
    }
    bool visible(const char* name) const
    {
        auto* w = h::findWidget(screen, QString::fromLatin1(name));
        return w && w->isVisible();
    }
    // Clicking "Continue with Email" reveals the email form; most tests must do this before the
    // fields exist on screen.
    void openForm() { ASSERT_TRUE(h::click(screen, QStringLiteral("login.email"))); }
    void fill(const QString& email, const QString& password)
    {
        ASSERT_TRUE(h::typeInto(screen, QStringLiteral("login.emailField"), email));
        ASSERT_TRUE(h::typeInto(screen, QStringLiteral("login.passwordField"), password));
    }
};

TEST_F(LoginScreenTest, TheFormIsCheckedBeforeAnyRequest)
{
    // Screenshots are taken before and after a resize to 800x600, then the window returns to
    // 1280x860 before the form is used.
    h::shot(host.window.get(), QStringLiteral("login-options"));
    host.resize({800, 600});
    h::shot(host.window.get(), QStringLiteral("login-options-800x600"));
    host.resize({1280, 860});
    openForm();
    struct Case {
        const char* email;
        const char* password;
        const char* expected;
    };
    // Traced: both fields empty, or a password of spaces only, or an email of spaces only, all
    // give the enter-both message; only when both are present does the length check run.
    for (const Case c : {Case{"", "", kEnterEmailAndPassword}, Case{"a@b.c", "   ", kEnterEmailAndPassword},
                         Case{"  ", "secret1", kEnterEmailAndPassword},
                         // Trimmed, the password too: five characters are refused.
                         Case{"a@b.c", "  12345  ", kPasswordTooShort}}) {
        fill(QString::fromLatin1(c.email), QString::fromLatin1(c.password));
        ASSERT_TRUE(h::click(screen, QStringLiteral("login.submit")));
        EXPECT_EQ(errorText(), QString::fromLatin1(c.expected)) << c.email << "/" << c.password;
    }
    // No request reached the server, so every case was refused by the screen before any network
    // call.
    EXPECT_TRUE(server.requests().isEmpty());
    h::shot(host.window.get(), QStringLiteral("login-form-error"));
    host.resize({800, 600});
    h::shot(host.window.get(), QStringLiteral("login-form-error-800x600"));
}

// The error line is a notification: a screen reader is told of it on every
// attempt that fails, also when it fails the same way again, and not when
// the form merely redraws.
TEST_F(LoginScreenTest, EveryFailedAttemptIsToldToAScreenReader)
{
    QStringList told;
    // The screen is the connection's context, so the lambda cannot run after the screen is gone;
    // only Notification-role widgets are recorded, which keeps other announcements out of the
    // list.
    QObject::connect(&ui::Announcements::instance(), &ui::Announcements::announced, screen, [&](QWidget* w) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
        if (iface->role() == QAccessible::Notification)
            told << iface->text(QAccessible::Name);
    });
    openForm();
    ASSERT_TRUE(h::click(screen, QStringLiteral("login.submit")));
    ASSERT_TRUE(h::click(screen, QStringLiteral("login.submit")));
    const QString enter = QString::fromLatin1(kEnterEmailAndPassword);
    EXPECT_EQ(told, (QStringList{enter, enter}));
    // Toggling password visibility redraws the form, and told must not grow from it, as the next
    // expectation shows.
    ASSERT_TRUE(h::click(screen, QStringLiteral("login.eye"))); // redraws nothing of the error
    fill(QStringLiteral("a@b.c"), QStringLiteral("12345"));
    ASSERT_TRUE(h::click(screen, QStringLiteral("login.submit")));
    EXPECT_EQ(told, (QStringList{enter, enter, QString::fromLatin1(kPasswordTooShort)}));
}

TEST_F(LoginScreenTest, HiddenPasswordCharactersAreBulletsAndTheEyeShowsThem)
{
    openForm();
    auto* field = h::find<QLineEdit>(screen, QStringLiteral("login.passwordField"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    // The style hint must report code point 0x2022, the bullet the test name refers to, rather
    // than the platform's default mask character.
    EXPECT_EQ(field->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, field), 0x2022);
    ASSERT_TRUE(h::click(screen, QStringLiteral("login.eye")));
    EXPECT_EQ(field->echoMode(), QLineEdit::Normal);
    ASSERT_TRUE(h::click(screen, QStringLiteral("login.eye")));
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
}

TEST_F(LoginScreenTest, ASignUpWaitingForConfirmationReturnsTheFormToSignIn)
{
    // The signup answer carries only a user id and no tokens, so the client gets no session and
    // the screen must ask for email confirmation instead of signing in.
    server.route("POST", QStringLiteral("/auth/v1/signup"),
                 Response::json(200, QJsonObject{{QStringLiteral("id"), QStringLiteral("u-9")}}));
    openForm();
    ASSERT_TRUE(h::click(screen, QStringLiteral("login.mode.create")));
    EXPECT_FALSE(visible("login.forgot")); // not offered when creating an account
    EXPECT_EQ(h::find<QPushButton>(screen, QStringLiteral("login.submit"))->text(), QStringLiteral("Create Account"));
    // The surrounding spaces are there to show the email is trimmed before it is sent.
    fill(QStringLiteral(" new@b.c "), QStringLiteral("secret1"));
    ASSERT_TRUE(h::click(screen, QStringLiteral("login.submit")));
    ASSERT_TRUE(h::waitUntil([&] { return !infoText().isEmpty(); }));
    EXPECT_EQ(infoText(), QString::fromLatin1(kCheckEmailToConfirm));
    EXPECT_FALSE(screen->isSignUp());
    EXPECT_EQ(h::find<QPushButton>(screen, QStringLiteral("login.submit"))->text(), QStringLiteral("Sign In"));
    EXPECT_TRUE(visible("login.forgot"));
    EXPECT_TRUE(visible("login.resend"));
    EXPECT_EQ(signedIn, 0);
    const auto request = server.requestsTo(QStringLiteral("/auth/v1/signup")).value(0);
    EXPECT_EQ(request.json().value(QStringLiteral("email")).toString(), QStringLiteral("new@b.c"));
    // The confirmation link must lead back to the login redirect so the app can receive it.
    EXPECT_EQ(request.query.queryItemValue(QStringLiteral("redirect_to"), QUrl::FullyDecoded),
              QString::fromLatin1(kLoginRedirect));
}

TEST_F(LoginScreenTest, SignInFailuresShowTheBackendsTextOrTheGenericOne)
{
    // A 400 answer with a msg field: the screen shows that text verbatim instead of a generic
    // failure.
    server.route("POST", QStringLiteral("/auth/v1/token"),
                 Response::json(400,
                                QJsonObject{{QStringLiteral("error_code"), QStringLiteral("invalid_credentials")},
                                            {QStringLiteral("msg"), QStringLiteral("Invalid login credentials")}}));
    test::LogCapture log;
    openForm();
    fill(QStringLiteral("a@b.c"), QStringLiteral("wrong-pw"));
    ASSERT_TRUE(h::click(screen, QStringLiteral("login.submit")));
    ASSERT_TRUE(h::waitUntil([&] { return !screen->isLoading(); }));
    EXPECT_EQ(errorText(), QStringLiteral("Invalid login credentials"));
    EXPECT_TRUE(log.contains(QStringLiteral("Email auth error: Invalid login credentials")));
    // The typed password must never reach the log, even when the failure is logged.
    EXPECT_FALSE(log.joined().contains(QStringLiteral("wrong-pw")));

    EXPECT_EQ(signedIn, 0);
}

// A build without the account service's address says so, for every way in,
// and leaves the choices on screen (no "Authentication failed" that would
// blame the user's details).
TEST_F(LoginScreenTest, WithoutABackendEveryWayInSaysSignInIsNotAvailable)
{
    withBackend = false;
    // Baseline taken first so the final check proves no token request was made by any of these
    // actions.
    const int requestsBefore = int(server.requestsTo(QStringLiteral("/auth/v1/token")).size());
    // Buttons not shown in this build are skipped; for each one shown, the click must fail at once
    // without a loading state.
    for (const char* button : {"login.google", "login.apple"}) {
        if (!visible(button))
            continue;
        ASSERT_TRUE(h::click(screen, QString::fromLatin1(button)));
        EXPECT_EQ(errorText(), QString::fromLatin1(kSignInUnavailable)) << button;
        EXPECT_TRUE(visible("login.google")) << "the choices stay";
        EXPECT_TRUE(visible("login.email"));
        EXPECT_FALSE(screen->isLoading());
    }
    openForm();
    // Opening the form keeps the unavailable message rather than clearing it.
    EXPECT_EQ(errorText(), QString::fromLatin1(kSignInUnavailable)) << "the red line stays with the form";
    fill(QStringLiteral("a@b.c"), QStringLiteral("123456"));
    for (const char* button : {"login.submit", "login.forgot"}) {
        ASSERT_TRUE(h::click(screen, QString::fromLatin1(button)));
        EXPECT_EQ(errorText(), QString::fromLatin1(kSignInUnavailable)) << button;
        EXPECT_TRUE(visible("login.submit"));
        EXPECT_FALSE(screen->isLoading());
    }
    EXPECT_EQ(int(server.requestsTo(QStringLiteral("/auth/v1/token")).size()), requestsBefore);
    host.shots(QStringLiteral("login-unavailable"));
}

// "Continue with Email" keeps the red line; only "Back to sign-in options"
// and the mode switch clear it.
TEST_F(LoginScreenTest, AGoogleFailureStaysAboveTheEmailFormUntilBackOrTheModeSwitch)
{
    BrowserStandIn browser;
    // Routes http URLs to the browser object so no real browser opens; the handler is
    // process-wide, hence the unset at the end.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "open");
    const auto failGoogle = [&] {
        ASSERT_TRUE(h::click(screen, QStringLiteral("login.google")));
        // Emits the client's error signal directly, as it would when the provider flow fails,
        // without any server exchange.
        emit client->authStateError(QStringLiteral("access_denied"));
        ASSERT_EQ(errorText(), QString::fromLatin1(kGoogleFailed));
    };
    failGoogle();
    openForm();
    EXPECT_TRUE(visible("login.emailField"));
    EXPECT_EQ(errorText(), QString::fromLatin1(kGoogleFailed));
    ASSERT_TRUE(h::click(screen, QStringLiteral("login.back")));
    EXPECT_TRUE(errorText().isEmpty()) << errorText().toStdString();
    // After going back, keyboard focus must land on the email choice so keyboard users are not
    // left on a vanished widget.
    EXPECT_TRUE(screen->window()->focusWidget() == h::find(screen, QStringLiteral("login.email")))
        << "the keyboard is back on Continue with Email";

    failGoogle();
    openForm();
    EXPECT_EQ(errorText(), QString::fromLatin1(kGoogleFailed));
    // Switching to create-account mode also clears the provider failure.
    ASSERT_TRUE(h::click(screen, QStringLiteral("login.mode.create")));
    EXPECT_TRUE(errorText().isEmpty()) << errorText().toStdString();
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
}

TEST_F(LoginScreenTest, PasswordSignInCallsOnSignedIn)
{
    server.route("POST", QStringLiteral("/auth/v1/token"), Response::json(200, sessionAnswer()));
    openForm();
    fill(QStringLiteral("a@b.c"), QStringLiteral("secret1"));
    ASSERT_TRUE(h::click(screen, QStringLiteral("login.submit")));
    ASSERT_TRUE(h::waitUntil([&] { return signedIn == 1; }));
    // The session answer was stored by the client, not just accepted by the screen.
    EXPECT_TRUE(client->currentSession().has_value());
}

// A captive portal, a proxy or a broken server: the page stays, with a short
// message, and nothing counts as signed in.
TEST_F(LoginScreenTest, AnAnswerWithoutASessionKeepsThePageWithAMessage)
{
    QByteArray portal = "<html><body><h1>Hotel Wi-Fi</h1><p>Accept the terms to continue.</p>";
    // Appends the roughly fifty-byte div until the page reaches at least 1,000,000 bytes, so the
    // client has to cope with a large non-JSON body.
    while (portal.size() < 1000 * 1000) {
        portal += "<div>terms of use, paragraph after paragraph</div>\n";
    }
    portal += "</body></html>";
    auto cutOff = Response::json(200, sessionAnswer());
    // Declares 100 bytes more than are sent, so the body ends early and the client must report a
    // cut-off answer.
    cutOff.declaredLength = cutOff.body.size() + 100;
    auto stalled = Response::json(200, sessionAnswer());
    // The server stops sending partway, so the 400 ms stall limit set below ends the request; this
    // case shows the generic text without the retry suffix.
    stalled.stallAfter = 30;
    struct Case {
        const char* label;
        Response answer;
        QString shown;
    };
    const QString again = QStringLiteral(" Please try again.");
    const Case cases[] = {
        {"captive_portal_200", Response::text(200, portal, "text/html"),
         QString::fromLatin1(kAnswerUnreadable) + again},
        {"not_json_200", Response::text(200, "signed in!"), QString::fromLatin1(kAnswerUnreadable) + again},
        {"json_without_session", Response::json(200, QJsonObject{{QStringLiteral("ok"), true}}),
         QString::fromLatin1(kAnswerWithoutSession) + again},
        {"cut_off", cutOff, QString::fromLatin1(kAnswerCutOff) + again},
        {"stalled", stalled, QString::fromLatin1(kAuthenticationFailed)},
        {"1mb_html_502", Response::text(502, portal, "text/html"),
         QStringLiteral("The server could not complete the request (HTTP 502).")},
    };
    SupabaseConfig config{server.baseUrl().toString(), QStringLiteral("anon")};
    config.requestStall = 400ms;
    // Replaces the fixture's client with one using the shorter stall limit; the screen picks it up
    // through its getter.
    client = std::make_unique<SupabaseClient>(
        config, std::make_shared<FileAuthSessionStore>(dir.filePath(QStringLiteral("session.json"))));
    openForm();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case re-routes the token endpoint, and the form is refilled before each submit.
        server.route("POST", QStringLiteral("/auth/v1/token"), c.answer);
        fill(QStringLiteral("a@b.c"), QStringLiteral("secret1"));
        ASSERT_TRUE(h::click(screen, QStringLiteral("login.submit")));
        ASSERT_TRUE(h::waitUntil([&] { return !screen->isLoading(); }));
        EXPECT_EQ(errorText(), c.shown);
        EXPECT_EQ(signedIn, 0);
        EXPECT_TRUE(visible("login.form"));
        // Whatever the answer, no session may be left in the client.
        EXPECT_FALSE(client->currentSession().has_value());
    }
    h::shot(host.window.get(), QStringLiteral("login-bad-answer"));
}

TEST_F(LoginScreenTest, ResetAndResendNeedTheAddressAndReportTheirOutcome)
{
    server.route("POST", QStringLiteral("/auth/v1/recover"), Response::json(200, QJsonObject{}));
    server.route("POST", QStringLiteral("/auth/v1/resend"),
                 Response::json(500, QJsonObject{{QStringLiteral("msg"), QStringLiteral("boom")}}));
    openForm();
    ASSERT_TRUE(h::click(screen, QStringLiteral("login.forgot")));
    // Reset needs an address first: an empty email field gives this message and no request.
    EXPECT_EQ(errorText(), QString::fromLatin1(kEnterEmailFirst));
    EXPECT_TRUE(server.requests().isEmpty());

    ASSERT_TRUE(h::typeInto(screen, QStringLiteral("login.emailField"), QStringLiteral("a@b.c")));
    ASSERT_TRUE(h::click(screen, QStringLiteral("login.forgot")));
    ASSERT_TRUE(h::waitUntil([&] { return !infoText().isEmpty(); }));
    // The sent message names the trimmed address the reset was sent to.
    EXPECT_EQ(infoText(), QStringLiteral("Password reset email sent to a@b.c"));
    EXPECT_TRUE(errorText().isEmpty());
    EXPECT_EQ(server.requestsTo(QStringLiteral("/auth/v1/recover"))
                  .value(0)
                  .query.queryItemValue(QStringLiteral("redirect_to"), QUrl::FullyDecoded),
              QString::fromLatin1(kResetRedirect));

    // The resend link shows with every info message.
    test::LogCapture log;
    // The resend endpoint answers 500 with msg "boom": the screen shows its own resend failure
    // text while the log keeps the server's msg.
    ASSERT_TRUE(h::click(screen, QStringLiteral("login.resend")));
    ASSERT_TRUE(h::waitUntil([&] { return !screen->isLoading() && !errorText().isEmpty(); }));
    EXPECT_EQ(errorText(), QString::fromLatin1(kResendFailed));
    EXPECT_TRUE(log.contains(QStringLiteral("Resend error: boom")));

    // Back to the choices clears the error and keeps the info message.
    ASSERT_TRUE(h::click(screen, QStringLiteral("login.back")));
    EXPECT_TRUE(visible("login.google"));
    EXPECT_TRUE(errorText().isEmpty());
    // The info message outlives the trip back to the choices.
    EXPECT_EQ(infoText(), QStringLiteral("Password reset email sent to a@b.c"));
}

TEST_F(LoginScreenTest, GoogleGoesThroughTheBrowserAndComesBackByTheLinkIntake)
{
    BrowserStandIn browser;
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "open");
    server.route("POST", QStringLiteral("/auth/v1/token"), Response::json(200, sessionAnswer()));

    ASSERT_TRUE(h::click(screen, QStringLiteral("login.google")));
    // Exactly one URL is opened, the authorize endpoint carrying provider and redirect.
    ASSERT_EQ(browser.opened.size(), 1);
    const QUrl authorize = browser.opened[0];
    EXPECT_EQ(authorize.path(), QStringLiteral("/auth/v1/authorize"));
    const QUrlQuery query(authorize);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("provider")), QStringLiteral("google"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("redirect_to"), QUrl::FullyDecoded),
              QString::fromLatin1(kLoginRedirect));
    // While waiting on the browser the provider choices are replaced by a spinner and a cancel
    // button.
    EXPECT_TRUE(visible("login.spinner"));
    EXPECT_TRUE(visible("login.cancelBrowser"));
    EXPECT_FALSE(visible("login.google"));
    h::shot(host.window.get(), QStringLiteral("login-browser-wait"));

    // The browser hands the link to the running instance.
    // In this run's own runtime folder, whose short path keeps the socket's
    // path within its limit however long TMPDIR is.
    const QString name = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/login-")
        + QUuid::createUuid().toString(QUuid::Id128);
    LinkIntake intake(name);
    ASSERT_TRUE(intake.listen());
    // Each link received goes to processSignInLink with the fixture's client, launched through
    // launchGuarded.
    intake.setHandler([this](const QUrl& link) { ui::launchGuarded(processSignInLink(link, client.get())); });
    // forward blocks for up to 5 s, so it runs on another thread while waitUntil keeps this
    // thread's events turning for the intake to accept it.
    auto forwarding = std::async(std::launch::async, [name] {
        return LinkIntake::forward(name, QStringLiteral("com.trundix.mirvanto://login-callback/?code=from-browser"),
                                   5s);
    });
    ASSERT_TRUE(h::waitUntil([&] { return signedIn == 1; }));
    // Polls the future with a zero wait so the event loop keeps running until forwarding reports
    // its result.
    ASSERT_TRUE(h::waitUntil([&] { return forwarding.wait_for(0ms) == std::future_status::ready; }));
    EXPECT_TRUE(forwarding.get());
    const auto exchange = server.requestsTo(QStringLiteral("/auth/v1/token"));
    ASSERT_EQ(exchange.size(), 1);
    // The code from the link is exchanged with a PKCE grant, and the auth_code body field carries
    // the code the browser handed over.
    EXPECT_EQ(exchange[0].query.queryItemValue(QStringLiteral("grant_type")), QStringLiteral("pkce"));
    EXPECT_EQ(exchange[0].json().value(QStringLiteral("auth_code")).toString(), QStringLiteral("from-browser"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
}

TEST_F(LoginScreenTest, CancellingTheBrowserWaitIsSilentForGoogleAndAFailureForApple)
{
    BrowserStandIn browser;
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "open");
    ASSERT_TRUE(h::click(screen, QStringLiteral("login.google")));
    // Cancelling the Google wait returns to the choices with no error and no loading state.
    ASSERT_TRUE(h::click(screen, QStringLiteral("login.cancelBrowser")));
    EXPECT_FALSE(screen->isLoading());
    EXPECT_TRUE(errorText().isEmpty());
    EXPECT_TRUE(visible("login.google"));

    test::LogCapture log;
    ASSERT_TRUE(h::click(screen, QStringLiteral("login.apple")));
    EXPECT_EQ(QUrlQuery(browser.opened.last()).queryItemValue(QStringLiteral("provider")), QStringLiteral("apple"));
    ASSERT_TRUE(h::click(screen, QStringLiteral("login.cancelBrowser")));
    // Cancelling the Apple wait counts as a failure: its failure text is shown and an Apple error
    // line is logged.
    EXPECT_EQ(errorText(), QString::fromLatin1(kAppleFailed));
    EXPECT_TRUE(log.contains(QStringLiteral("Apple sign-in error: ")));

    // A provider's refusal coming back by link is Google's failure text.
    ASSERT_TRUE(h::click(screen, QStringLiteral("login.google")));
    // A redirect carrying error and error_description stands for the provider refusing; the
    // description reaches the log and the screen shows Google's failure text.
    test::await(client->handleAuthRedirect(
        QUrl(QStringLiteral("com.trundix.mirvanto://login-callback/?error=access_denied&error_description=denied"))));
    EXPECT_EQ(errorText(), QString::fromLatin1(kGoogleFailed));
    EXPECT_TRUE(log.contains(QStringLiteral("Google sign-in error: denied")));
    EXPECT_EQ(signedIn, 0);
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
}

} // namespace
