// The sign-in journeys against the hand-started fake backend itself (the
// tool a reviewer runs), so what the tool answers is what the client expects.

#include "app/accounts/sign_in_links.h"
#include "app/accounts/supabase_client.h"
#include "app/ui/auth/login_screen.h"

#include "support/await.h"
#include "support/browser_stand_in.h"
#include "support/log_capture.h"
#include "support/screen_host.h"
#include "support/ui_harness.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace mirvanto;
using namespace std::chrono_literals;
using mirvanto::test::BrowserStandIn;
namespace h = mirvanto::test::ui;

namespace {

class FakeBackendJourney : public ::testing::Test {
protected:
    QProcess backend;
    QString output;
    QTemporaryDir dir;
    std::unique_ptr<SupabaseClient> client;
    int signedIn = 0;
    test::ScreenHost host;
    LoginScreen* screen = nullptr;

    void SetUp() override
    {
        const QString tool = QCoreApplication::applicationDirPath() + QStringLiteral("/tools/fake_backend");
        ASSERT_TRUE(QFileInfo(tool).isExecutable()) << tool.toStdString();
        QObject::connect(&backend, &QProcess::readyReadStandardOutput, &backend,
                         [this] { output += QString::fromUtf8(backend.readAllStandardOutput()); });
        backend.start(tool, {QStringLiteral("--port"), QStringLiteral("0")});
        ASSERT_TRUE(h::waitUntil([&] { return output.contains(QStringLiteral("user: ")); }, 20000))
            << output.toStdString();
        const auto address = QRegularExpression(QStringLiteral("listening on (http://\\S+)")).match(output).captured(1);
        ASSERT_FALSE(address.isEmpty());
        SupabaseConfig config{address, QStringLiteral("fake-anon-key")};
        config.requestStall = 10s;
        client = std::make_unique<SupabaseClient>(
            config, std::make_shared<FileAuthSessionStore>(dir.filePath(QStringLiteral("session.json"))));
        screen = new LoginScreen([this] { ++signedIn; }, [this] { return client.get(); });
        host.push(screen, QStringLiteral("Sign In"));
    }
    void TearDown() override
    {
        backend.kill();
        backend.waitForFinished(5000);
    }
    QString lastLinkAfter(const QString& marker)
    {
        const auto at = output.lastIndexOf(marker);
        return at < 0
            ? QString()
            : QRegularExpression(QStringLiteral("(com\\.trundix\\.mirvanto://\\S+)")).match(output, at).captured(1);
    }
    QString boxText(const char* name) const
    {
        auto* box = h::find<QLabel>(screen, QString::fromLatin1(name));
        return box && box->isVisible() ? box->text() : QString();
    }
    void submit(const QString& email, const QString& password)
    {
        ASSERT_TRUE(h::typeInto(screen, QStringLiteral("login.emailField"), email));
        ASSERT_TRUE(h::typeInto(screen, QStringLiteral("login.passwordField"), password));
        ASSERT_TRUE(h::click(screen, QStringLiteral("login.submit")));
        ASSERT_TRUE(h::waitUntil([&] { return !screen->isLoading(); }));
    }
};

TEST_F(FakeBackendJourney, SignUpConfirmByLinkAndAWrongPassword)
{
    ASSERT_TRUE(h::click(screen, QStringLiteral("login.email")));
    submit(QStringLiteral("test@example.com"), QStringLiteral("not-the-password"));
    EXPECT_EQ(boxText("login.error"), QStringLiteral("Invalid login credentials"));

    ASSERT_TRUE(h::click(screen, QStringLiteral("login.mode.create")));
    submit(QStringLiteral("new@example.com"), QStringLiteral("secret1"));
    EXPECT_EQ(boxText("login.info"), QString::fromLatin1(kCheckEmailToConfirm));
    ASSERT_TRUE(h::waitUntil(
        [&] { return !lastLinkAfter(QStringLiteral("confirmation link for new@example.com")).isEmpty(); }));
    const QUrl link(lastLinkAfter(QStringLiteral("confirmation link for new@example.com")));

    test::LogCapture log;
    test::await(processSignInLink(link, client.get()));
    EXPECT_EQ(log.lines(), QStringList{QString::fromLatin1(kLinkSignedIn)});
    ASSERT_TRUE(client->currentSession().has_value());
    EXPECT_EQ(client->currentUser()->email, QStringLiteral("new@example.com"));
}

TEST_F(FakeBackendJourney, GoogleThroughTheProvidersPage)
{
    BrowserStandIn browser;
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "open");
    ASSERT_TRUE(h::click(screen, QStringLiteral("login.google")));
    ASSERT_EQ(browser.opened.size(), 1);

    // What the browser shows: the provider's page with the link back.
    QNetworkAccessManager network;
    QNetworkReply* reply = network.get(QNetworkRequest(browser.opened[0]));
    ASSERT_TRUE(h::waitUntil([&] { return reply->isFinished(); }));
    const QString page = QString::fromUtf8(reply->readAll());
    reply->deleteLater();
    const auto href = QRegularExpression(QStringLiteral("href=\"([^\"]+)\">Continue")).match(page).captured(1);
    ASSERT_FALSE(href.isEmpty()) << page.toStdString();
    const QUrl back(QString(href).replace(QStringLiteral("&amp;"), QStringLiteral("&")));

    test::await(processSignInLink(back, client.get()));
    ASSERT_TRUE(h::waitUntil([&] { return signedIn == 1; }));
    EXPECT_EQ(client->currentUser()->email, QStringLiteral("test@example.com"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
}

} // namespace
