/*
 * Drives the settings page inside a real window host against a loopback HTTP server that answers
 * the auth and functions routes. It checks what the Account section shows, how sign-out and
 * account deletion ask for confirmation and report the result, that the delete-original switch is
 * stored, and what the link rows say when nothing can open them. The fixture keeps the client's
 * session file and the preferences INI in one temporary directory. Tests call signIn() before
 * open() when the page should start signed in. TearDown clears the process-wide client instance
 * and guard state that the deletion tests set.
 */
#include "app/ui/settings/settings_screen.h"

#include "app/accounts/supabase_client.h"
#include "app/accounts/supabase_guard.h"
#include "app/preferences/redaction_settings.h"

#include "app/ui/settings/deployment_settings.h"
#include "support/await.h"
#include "support/loopback_http_server.h"
#include "support/screen_host.h"
#include "support/ui_harness.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>

using namespace mirvanto;
using namespace std::chrono_literals;
using test::LoopbackHttpServer;
using Response = LoopbackHttpServer::Response;
namespace h = mirvanto::test::ui;

namespace {

// Members are initialised in declaration order, so dir exists before preferences takes its path,
// and settings captures this to open that INI file only when it needs a store.
class SettingsScreenTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    LoopbackHttpServer server;
    std::unique_ptr<SupabaseClient> client;
    // Read on every call of the client getter built in open(), so false makes the page see no
    // client at all.
    bool withBackend = true;
    QString preferences = dir.filePath(QStringLiteral("preferences.ini"));
    // The factory makes a new QSettings over the same file each time, so another RedactionSettings
    // built with it reads what this one wrote.
    RedactionSettings settings{[this] { return std::make_unique<QSettings>(preferences, QSettings::IniFormat); }};
    // Counts calls of the callback handed to the page: a successful deletion or sign-out should
    // raise it to exactly one, and a failure should leave it at zero.
    int accountChanged = 0;
    test::ScreenHost host;
    // QPointer turns null once the page is destroyed, which is how the tests tell that a popped
    // page is really gone.
    QPointer<SettingsScreen> screen;

    void SetUp() override
    {
        SupabaseConfig config{server.baseUrl().toString(), QStringLiteral("anon")};
        config.requestStall = 5s;
        client = std::make_unique<SupabaseClient>(
            config, std::make_shared<FileAuthSessionStore>(dir.filePath(QStringLiteral("session.json"))));
        // Registered for every test so a sign-out's logout request always gets an empty 204.
        server.route("POST", QStringLiteral("/auth/v1/logout"), Response::text(204, {}));
    }
    void TearDown() override
    {
        // Both are global, and two deletion tests mark the backend ready; without this reset a
        // later test would start with a ready backend.
        SupabaseGuard::resetForTests();
        SupabaseClient::setInstance(nullptr);
    }
    void open()
    {
        // The getter is a lambda rather than a pointer, so the page sees the current value of
        // withBackend each time it asks.
        screen = new SettingsScreen(
            settings, [this] { return withBackend ? client.get() : nullptr; }, host.navigator,
            [this] { ++accountChanged; });
        host.push(screen, QString::fromLatin1(kSettingsTitle));
    }
    void signIn(const QJsonObject& user)
    {
        // The route is replaced on each call, so every sign-in returns the user object it is
        // given, with tokens that expire after 3600 seconds.
        server.route("POST", QStringLiteral("/auth/v1/token"),
                     Response::json(200,
                                    QJsonObject{{QStringLiteral("access_token"), QStringLiteral("acc")},
                                                {QStringLiteral("refresh_token"), QStringLiteral("ref")},
                                                {QStringLiteral("expires_in"), 3600},
                                                {QStringLiteral("user"), user}}));
        // Awaited so the session exists before the caller opens the page.
        test::await(client->signInWithPassword(QStringLiteral("ann@example.com"), QStringLiteral("secret1")));
    }
    // A minimal user whose top-level email is set, so the identity label shows that address
    // directly.
    static QJsonObject ann()
    {
        return QJsonObject{{QStringLiteral("id"), QStringLiteral("u-1")},
                           {QStringLiteral("email"), QStringLiteral("ann@example.com")}};
    }
    bool visible(const char* name) const
    {
        // A destroyed page or a missing widget both count as not visible, so no null pointer is
        // dereferenced.
        auto* w = screen ? h::findWidget(screen, QString::fromLatin1(name)) : nullptr;
        return w && w->isVisible();
    }
    QString identity() const
    {
        auto* label = h::find<QLabel>(screen, QStringLiteral("settings.identity.titleText"));
        // Returns an empty string when the label is absent, so the comparison fails without a
        // crash.
        return label ? label->text() : QString();
    }
};

// Signed out, only the sign-in row is shown. Clicking it pushes the page named login, and a
// successful sign-in there returns to this page with the signed-in rows.
TEST_F(SettingsScreenTest, SignedOutShowsSignInWhichOpensTheSignInPage)
{
    open();
    EXPECT_TRUE(visible("settings.signIn"));
    EXPECT_FALSE(visible("settings.signOut"));
    EXPECT_FALSE(visible("settings.deleteAccount"));
    EXPECT_EQ(h::find<QLabel>(screen, QStringLiteral("settings.version.subtitle"))->text(),
              QStringLiteral("1.0.6 (34)"));
    EXPECT_EQ(h::find<QLabel>(screen, QStringLiteral("settings.support.subtitle"))->text(),
              QStringLiteral("support@trundix.com"));
    host.shots(QStringLiteral("settings-signed-out"));

    ASSERT_TRUE(h::click(screen, QStringLiteral("settings.signIn")));
    ASSERT_NE(host.navigator->topPage(), nullptr);
    EXPECT_EQ(host.navigator->topPage()->objectName(), QStringLiteral("login"));

    // Signing in there closes the page and the Account section follows the session.
    server.route("POST", QStringLiteral("/auth/v1/token"),
                 Response::json(200,
                                QJsonObject{{QStringLiteral("access_token"), QStringLiteral("acc")},
                                            {QStringLiteral("refresh_token"), QStringLiteral("ref")},
                                            {QStringLiteral("expires_in"), 3600},
                                            {QStringLiteral("user"), ann()}}));
    // The token route is set before submit, so the login page's request gets a session containing
    // the user from ann().
    auto* login = host.navigator->topPage();
    ASSERT_TRUE(h::click(login, QStringLiteral("login.email")));
    ASSERT_TRUE(h::typeInto(login, QStringLiteral("login.emailField"), QStringLiteral("ann@example.com")));
    ASSERT_TRUE(h::typeInto(login, QStringLiteral("login.passwordField"), QStringLiteral("secret1")));
    ASSERT_TRUE(h::click(login, QStringLiteral("login.submit")));
    // The login page closes itself on success, but this happens asynchronously, so both the return
    // to this page and the sign-out row are polled.
    ASSERT_TRUE(h::waitUntil([&] { return host.navigator->topPage() == screen; }));
    ASSERT_TRUE(h::waitUntil([&] { return visible("settings.signOut"); }));
    EXPECT_EQ(identity(), QStringLiteral("ann@example.com"));
    host.shots(QStringLiteral("settings-signed-in"));
}

TEST_F(SettingsScreenTest, TheIdentityFallsBackToTheMetadataAddressThenToSignedIn)
{
    struct Case {
        QJsonObject user;
        const char* expected;
    };
    const Case cases[] = {
        {QJsonObject{
             {QStringLiteral("id"), QStringLiteral("u")},
             {QStringLiteral("email"), QJsonValue::Null},
             {QStringLiteral("user_metadata"), QJsonObject{{QStringLiteral("email"), QStringLiteral("x@y.z")}}}},
         "x@y.z"},
        {QJsonObject{{QStringLiteral("id"), QStringLiteral("u")}}, "Signed in"},
    };
    // Each pass signs in again, replacing the session, and builds a new page, so identity() reads
    // a label made for that user.
    for (const auto& c : cases) {
        signIn(c.user);
        open();
        EXPECT_EQ(identity(), QString::fromLatin1(c.expected));
        // Waiting until the QPointer is null makes sure the next open() is not confused with the
        // old page.
        host.navigator->popToFirst();
        h::waitUntil([&] { return screen.isNull(); });
    }
}

// The confirm button is enabled only for the exact, case-sensitive text DELETE. Escape is ignored,
// and Cancel closes the dialog without any request, leaving the session in place.
TEST_F(SettingsScreenTest, DeleteForeverNeedsExactlyDelete)
{
    signIn(ann());
    open();
    ASSERT_TRUE(h::click(screen, QStringLiteral("settings.deleteAccount")));
    ASSERT_TRUE(h::waitUntil([] { return h::visibleDialog(QStringLiteral("deleteAccount")) != nullptr; }));
    QDialog* dialog = h::visibleDialog(QStringLiteral("deleteAccount"));
    auto* field = h::find<QLineEdit>(dialog, QStringLiteral("dialog.deleteAccount.field"));
    auto* confirm = h::find<QPushButton>(dialog, QStringLiteral("dialog.deleteAccount.delete"));
    ASSERT_NE(field, nullptr);
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(dialog->focusWidget(), field); // the field has the keyboard focus once the dialog is active
    EXPECT_FALSE(confirm->isEnabled());
    // Lower case, a leading or trailing space, a missing letter and an extra letter must each keep
    // the button disabled.
    for (const auto* text : {"delete", " DELETE", "DELETE ", "DELET", "DELETEX"}) {
        field->setText(QString::fromLatin1(text));
        EXPECT_FALSE(confirm->isEnabled()) << '"' << text << '"';
    }
    field->setText(QStringLiteral("DELETE"));
    EXPECT_TRUE(confirm->isEnabled());
    h::shot(dialog, QStringLiteral("settings-delete-dialog"));

    // Escape does not dismiss it; Cancel does, and nothing is deleted.
    h::pressKey(field, Qt::Key_Escape);
    EXPECT_TRUE(dialog->isVisible());
    ASSERT_TRUE(h::answerDialog(QStringLiteral("deleteAccount"), QStringLiteral("cancel")));
    // No request reached the endpoint, so Cancel never started a deletion.
    EXPECT_TRUE(server.requestsTo(QStringLiteral("/functions/v1/delete-account")).isEmpty());
    EXPECT_TRUE(client->currentSession().has_value());
}

// Runs twice. Without a ready backend the page reports that it is not connected and sends nothing.
// With the instance set and the guard marked ready, the 403 answer becomes the generic message. In
// both passes the page stays on top, no progress dialog remains, the session is kept and the
// callback is not called.
TEST_F(SettingsScreenTest, AFailedDeletionShowsItsMessageInRedAndKeepsThePage)
{
    signIn(ann());
    server.route("POST", QStringLiteral("/functions/v1/delete-account"),
                 Response::json(403, QJsonObject{{QStringLiteral("error"), QStringLiteral("Forbidden")}}));
    struct Case {
        bool backendReady;
        const char* expected;
    };
    for (const Case c : {Case{false, "Not connected to server."}, Case{true, "An error occurred. Please try again."}}) {
        // Once set, these stay set for any later pass; TearDown undoes them.
        if (c.backendReady) {
            SupabaseClient::setInstance(client.get());
            SupabaseGuard::markReady();
        }
        open();
        ASSERT_TRUE(h::click(screen, QStringLiteral("settings.deleteAccount")));
        ASSERT_TRUE(h::waitUntil([] { return h::visibleDialog(QStringLiteral("deleteAccount")) != nullptr; }));
        h::find<QLineEdit>(h::visibleDialog(QStringLiteral("deleteAccount")),
                           QStringLiteral("dialog.deleteAccount.field"))
            ->setText(QStringLiteral("DELETE"));
        ASSERT_TRUE(h::answerDialog(QStringLiteral("deleteAccount"), QStringLiteral("delete")));
        // The streamed text shows the message actually displayed if the wait times out.
        ASSERT_TRUE(h::waitUntil([&] { return h::snackText(host.window.get()) == QString::fromLatin1(c.expected); }))
            << c.expected << " / " << h::snackText(host.window.get()).toStdString();
        EXPECT_EQ(host.navigator->topPage(), screen.data());
        EXPECT_EQ(h::visibleDialog(QStringLiteral("deletingAccount")), nullptr);
        EXPECT_TRUE(client->currentSession().has_value());
        EXPECT_EQ(accountChanged, 0);
        // Clearing the snack bars and destroying the page means the next pass can only match its
        // own message on a new page.
        host.snackBars->clearAll();
        host.navigator->popToFirst();
        h::waitUntil([&] { return screen.isNull(); });
    }
    // Exactly one request, made by the ready pass, which proves the not-ready pass never reached
    // the server.
    EXPECT_EQ(server.requestsTo(QStringLiteral("/functions/v1/delete-account")).size(), 1);
}

// A 200 answer with a ready backend ends the local session and calls the account-changed callback
// once.
TEST_F(SettingsScreenTest, ADeletionSignsOutAndReturnsToTheShell)
{
    signIn(ann());
    SupabaseClient::setInstance(client.get());
    SupabaseGuard::markReady();
    server.route("POST", QStringLiteral("/functions/v1/delete-account"), Response::json(200, QJsonObject{}));
    open();
    ASSERT_TRUE(h::click(screen, QStringLiteral("settings.deleteAccount")));
    ASSERT_TRUE(h::waitUntil([] { return h::visibleDialog(QStringLiteral("deleteAccount")) != nullptr; }));
    h::find<QLineEdit>(h::visibleDialog(QStringLiteral("deleteAccount")), QStringLiteral("dialog.deleteAccount.field"))
        ->setText(QStringLiteral("DELETE"));
    ASSERT_TRUE(h::answerDialog(QStringLiteral("deleteAccount"), QStringLiteral("delete")));
    ASSERT_TRUE(h::waitUntil([&] { return accountChanged == 1; }));
    EXPECT_FALSE(client->currentSession().has_value());
}

// Cancel and Escape both leave the session and the page in place. Only the signOut answer ends the
// session, calls the callback once, closes the page and sends one logout request.
TEST_F(SettingsScreenTest, SignOutAsksAndOnlyYesEndsTheSession)
{
    signIn(ann());
    open();
    ASSERT_TRUE(h::click(screen, QStringLiteral("settings.signOut")));
    ASSERT_TRUE(h::answerDialog(QStringLiteral("signOut"), QStringLiteral("cancel")));
    ASSERT_TRUE(h::waitUntil([] { return h::visibleDialog(QStringLiteral("signOut")) == nullptr; }));
    EXPECT_TRUE(client->currentSession().has_value());
    EXPECT_EQ(host.navigator->topPage(), screen.data());

    // Escape closes it without an answer: also a no.
    ASSERT_TRUE(h::click(screen, QStringLiteral("settings.signOut")));
    ASSERT_TRUE(h::waitUntil([] { return h::visibleDialog(QStringLiteral("signOut")) != nullptr; }));
    h::pressKey(h::visibleDialog(QStringLiteral("signOut")), Qt::Key_Escape);
    ASSERT_TRUE(h::waitUntil([] { return h::visibleDialog(QStringLiteral("signOut")) == nullptr; }));
    EXPECT_TRUE(client->currentSession().has_value());

    ASSERT_TRUE(h::click(screen, QStringLiteral("settings.signOut")));
    ASSERT_TRUE(h::answerDialog(QStringLiteral("signOut"), QStringLiteral("signOut")));
    ASSERT_TRUE(h::waitUntil([&] { return accountChanged == 1; }));
    EXPECT_FALSE(client->currentSession().has_value());
    EXPECT_TRUE(h::waitUntil([&] { return screen.isNull(); })); // the page closed
    EXPECT_EQ(server.requestsTo(QStringLiteral("/auth/v1/logout")).size(), 1);
}

// With a new preferences file the switch starts off. One click sets the in-memory field and writes
// delete_original_after_export to the INI file.
TEST_F(SettingsScreenTest, TheSwitchStoresDeleteOriginalAfterExport)
{
    open();
    auto* toggle = h::find<QAbstractButton>(screen, QStringLiteral("settings.deleteOriginal"));
    ASSERT_NE(toggle, nullptr);
    EXPECT_FALSE(toggle->isChecked());
    ASSERT_TRUE(h::click(toggle));
    EXPECT_TRUE(settings.deleteOriginalAfterExport);
    // Polled rather than read once, because the test does not assume the write has finished when
    // the click returns.
    ASSERT_TRUE(h::waitUntil([&] {
        return QSettings(preferences, QSettings::IniFormat)
            .value(QStringLiteral("delete_original_after_export"))
            .toBool();
    }));
    // A new page (a restart reads the same store) shows it on.
    RedactionSettings restarted([this] { return std::make_unique<QSettings>(preferences, QSettings::IniFormat); });
    // init() loads from the same file, standing for a restart that reads the stored value.
    test::await(restarted.init());
    EXPECT_TRUE(restarted.deleteOriginalAfterExport);
}

} // namespace

// Privacy Policy, Terms and Contact Support go to xdg-open; on a machine with
// no browser or mail program it fails (exit status 3), or is missing, and the
// user is told with the address, instead of the rows looking dead.
TEST_F(SettingsScreenTest, LinksThatNothingCanOpenSaySo)
{
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    // The fake opener writes its first argument here, so the test can check which URL it was
    // given.
    const QString asked = bin.filePath(QStringLiteral("asked"));
    const QByteArray path = qgetenv("PATH");
    // Writes an xdg-open shell script into bin that records $1 and exits with the given status,
    // for example exit 3. It is made owner-executable, and any earlier record is removed so later
    // waits only see this click's file.
    const auto opener = [&](int status) {
        QFile script(bin.filePath(QStringLiteral("xdg-open")));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write(QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1'\nexit %2\n").arg(asked).arg(status).toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::remove(asked);
    };
    // PATH is set to bin alone, so the page finds only the fake opener, or no opener once the
    // script is removed.
    qputenv("PATH", bin.path().toLocal8Bit());
    open();
    struct Case {
        const char* row;
        std::optional<int> status; // none: no xdg-open at all
        QString said;
    };
    // A non-zero exit (3 or 4) or no program at all gives the browser or e-mail message with the
    // address. Exit 0 on the support row must give no message.
    const Case cases[] = {
        {"settings.privacyPolicy", 3,
         QStringLiteral("No web browser could be opened. The address is ") + privacyPolicyUrl().toDisplayString()},
        {"settings.eula", 4,
         QStringLiteral("No web browser could be opened. The address is ") + eulaUrl().toDisplayString()},
        {"settings.support", 3,
         QStringLiteral("No e-mail program could be opened. Write to %1.").arg(supportEmail())},
        {"settings.privacyPolicy", std::nullopt,
         QStringLiteral("No web browser could be opened. The address is ") + privacyPolicyUrl().toDisplayString()},
        {"settings.support", 0, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        // Removed on every pass so that the nullopt case really runs with no xdg-open on PATH.
        QFile::remove(bin.filePath(QStringLiteral("xdg-open")));
        if (c.status)
            opener(*c.status);
        // Clears the last case's message so that it cannot satisfy this case's wait.
        host.snackBars->clearAll();
        ASSERT_TRUE(h::click(screen, QString::fromLatin1(c.row)));
        if (c.said.isEmpty()) {
            ASSERT_TRUE(h::waitUntil([&] { return QFile::exists(asked); }));
            h::spin(300); // the opener ended well: only a fixed time shows no message follows
            EXPECT_EQ(h::snackText(host.window.get()), QString());
        } else {
            EXPECT_TRUE(h::waitUntil([&] { return h::snackText(host.window.get()) == c.said; }))
                << h::snackText(host.window.get()).toStdString();
        }
        // Support must pass the mail URL, eula the EULA URL, and every other row the privacy
        // policy URL.
        if (c.status) {
            ASSERT_TRUE(h::waitUntil([&] { return QFile::exists(asked); }));
            QFile got(asked);
            ASSERT_TRUE(got.open(QIODevice::ReadOnly));
            const QUrl wanted = QString::fromLatin1(c.row) == QLatin1String("settings.support") ? supportMailUrl()
                : QString::fromLatin1(c.row) == QLatin1String("settings.eula")                    ? eulaUrl()
                                                                                                 : privacyPolicyUrl();
            EXPECT_EQ(QUrl(QString::fromUtf8(got.readAll())), wanted);
        }
    }
    // Restores the caller's PATH for later tests.
    qputenv("PATH", path);
}
