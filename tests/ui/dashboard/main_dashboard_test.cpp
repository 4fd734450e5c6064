/*
 * Drives the main dashboard in a 1280×860 window, built over an AI service on a fake model runtime
 * and redaction settings kept in an INI file in a temporary directory. Each action callback only
 * increments a counter, so a test can check that clicking a named control reached exactly one
 * callback. Tests set the engine status directly, then read the status label's text and palette
 * colour, which named widgets and texts are visible, and screenshots. The style test reads the
 * stored value back through a fresh QSettings on the same file.
 */
#include "app/model/ai_service.h"
#include "app/preferences/redaction_settings.h"
#include "app/ui/dashboard/main_dashboard.h"
#include "app/ui/kit/theme.h"
#include "support/fake_model_runtime.h"
#include "support/ui_harness.h"

#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace mirvanto;
namespace h = mirvanto::test::ui;

namespace {

struct DashboardTest : ::testing::Test {
    void SetUp() override
    {
        ui::applyTheme();
        ASSERT_TRUE(dir.isValid());
        // The fake runtime and the temporary directory are the only options given; the last two
        // are left empty.
        ai = std::make_unique<AiService>(
            AiServiceOptions{std::make_shared<test::FakeModelRuntime>(), dir.path(), {}, {}});
        // Each call opens a new QSettings on the same INI path, so the settings object and
        // stored() read and write one file.
        settings = std::make_unique<RedactionSettings>(
            [p = storePath()] { return std::make_unique<QSettings>(p, QSettings::IniFormat); });
        MainDashboard::Actions actions;
        actions.onImport = [this] { ++imports; };
        actions.onOpenCopilot = [this] { ++copilots; };
        actions.onOpenSettings = [this] { ++settingsOpened; };
        actions.onSignIn = [this] { ++signIns; };
        window = std::make_unique<QMainWindow>();
        window->resize(1280, 860);
        // setCentralWidget gives ownership to the window, so dashboard stays a raw pointer valid
        // only while window exists.
        dashboard = new MainDashboard(*ai, *settings, actions);
        window->setCentralWidget(dashboard);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    QString storePath() const { return dir.filePath(QStringLiteral("preferences.ini")); }
    QString stored() const
    {
        // A fresh QSettings per read sees what the dashboard's settings wrote; the tests poll it
        // with waitUntil until the value appears.
        return QSettings(storePath(), QSettings::IniFormat).value(QLatin1String(kRedactionStyleKey)).toString();
    }
    bool shown(const QString& name) const
    {
        // A name not found counts as not shown.
        QWidget* w = h::find(dashboard, name);
        return w && w->isVisible();
    }
    QString statusText() const { return h::find<QLabel>(dashboard, QStringLiteral("dashboard.statusLabel"))->text(); }
    QColor statusColour() const
    {
        return h::find<QLabel>(dashboard, QStringLiteral("dashboard.statusLabel"))
            ->palette()
            .color(QPalette::WindowText);
    }
    // True if any visible label anywhere in the dashboard has exactly this text.
    bool textShown(const QString& text) const
    {
        for (QLabel* l : dashboard->findChildren<QLabel*>())
            if (l->text() == text && l->isVisible())
                return true;
        return false;
    }

    QTemporaryDir dir;
    std::unique_ptr<AiService> ai;
    std::unique_ptr<RedactionSettings> settings;
    // Members are destroyed in reverse order, so the window and the dashboard it owns go before
    // settings and ai, which the dashboard references.
    std::unique_ptr<QMainWindow> window;
    MainDashboard* dashboard = nullptr;
    int imports = 0, copilots = 0, settingsOpened = 0, signIns = 0;
};

} // namespace

TEST_F(DashboardTest, StatusPillAndTheLineBelowIt)
{
    // One row per status: label, colour, which of the retry, sign-in and loading elements show,
    // and the screenshot name. The retry flag also covers the failure line, and the loading flag
    // the preparing line.
    const struct {
        EngineStatus status;
        bool signedIn;
        const char* label;
        QColor colour;
        bool retry, signIn, loading;
        const char* shot;
    } cases[] = {
        {EngineStatus::error, false, "Download Failed", ui::color::red, true, false, false, "dashboard-error"},
        {EngineStatus::unloaded, false, "Pattern Mode", ui::color::orange, false, true, false, "dashboard-unloaded"},
        {EngineStatus::unloaded, true, "Pattern Mode", ui::color::orange, false, false, false,
         "dashboard-unloaded-signed-in"},
        {EngineStatus::loading, false, "Downloading…", ui::color::orange, false, false, true, "dashboard-loading"},
        {EngineStatus::ready, false, "Engine Active", ui::color::green, false, false, false, "dashboard-ready"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Cases run in sequence on one dashboard, so each row also checks that the previous
        // status's elements were hidden again.
        dashboard->setStatus(c.status, c.signedIn);
        EXPECT_EQ(statusText(), QString::fromUtf8(c.label));
        EXPECT_EQ(statusColour(), c.colour);
        EXPECT_EQ(shown(QStringLiteral("dashboard.retry")), c.retry);
        EXPECT_EQ(textShown(QStringLiteral("AI model download failed. Pattern-based redaction is active.")), c.retry);
        EXPECT_EQ(shown(QStringLiteral("dashboard.signIn")), c.signIn);
        EXPECT_EQ(shown(QStringLiteral("dashboard.logo")), c.loading);
        EXPECT_EQ(textShown(QString::fromUtf8("Preparing secure engine…")), c.loading);
        ASSERT_TRUE(h::waitForAnimations(window.get()));
        EXPECT_FALSE(h::shot(window.get(), QString::fromLatin1(c.shot)).isEmpty());
    }
    // Only the error state is captured again at the smaller window size.
    window->resize(800, 600);
    dashboard->setStatus(EngineStatus::error, false);
    ASSERT_TRUE(h::waitForAnimations(window.get()));
    EXPECT_FALSE(h::shot(window.get(), QStringLiteral("dashboard-error-800x600")).isEmpty());
}

TEST_F(DashboardTest, ActionsReachTheScreen)
{
    // Unloaded and signed out is the row in which the sign-in button is shown, so all four
    // controls can be clicked.
    dashboard->setStatus(EngineStatus::unloaded, false);
    EXPECT_TRUE(textShown(QString::fromUtf8("Mirvanto AI™")));
    ASSERT_TRUE(h::click(dashboard, QStringLiteral("dashboard.browse")));
    ASSERT_TRUE(h::click(dashboard, QStringLiteral("dashboard.copilot")));
    ASSERT_TRUE(h::click(dashboard, QStringLiteral("dashboard.settings")));
    ASSERT_TRUE(h::click(dashboard, QStringLiteral("dashboard.signIn")));
    EXPECT_EQ(imports, 1);
    EXPECT_EQ(copilots, 1);
    EXPECT_EQ(settingsOpened, 1);
    EXPECT_EQ(signIns, 1);
}

TEST_F(DashboardTest, StyleTagSwitchesAndStoresEachChoice)
{
    auto* tag = h::find<QPushButton>(dashboard, QStringLiteral("dashboard.styleTag"));
    auto* description = h::find<QLabel>(dashboard, QStringLiteral("dashboard.styleDescription"));
    ASSERT_TRUE(tag && description);
    // With nothing stored yet, the tag starts on Precision.
    EXPECT_EQ(tag->text(), QStringLiteral("Precision"));
    // Read out, the chip says what it is and what the style does.
    EXPECT_EQ(tag->accessibleName(), QStringLiteral("Redaction Style: Precision"));
    EXPECT_EQ(tag->accessibleDescription(), QStringLiteral("Only matched words are blacked out"));
    EXPECT_EQ(description->text(), QStringLiteral("Only matched words are blacked out"));
    // Each click toggles the style: one click gives Full Line and stores "fullLine", a second
    // click returns to Precision and stores "precision".
    ASSERT_TRUE(h::click(tag));
    EXPECT_EQ(tag->text(), QStringLiteral("Full Line"));
    EXPECT_EQ(tag->accessibleName(), QStringLiteral("Redaction Style: Full Line"));
    EXPECT_EQ(tag->accessibleDescription(), QStringLiteral("Entire line containing match is blacked out"));
    EXPECT_EQ(description->text(), QStringLiteral("Entire line containing match is blacked out"));
    EXPECT_EQ(settings->style, RedactionStyle::fullLine);
    EXPECT_TRUE(h::waitUntil([&] { return stored() == QStringLiteral("fullLine"); })) << stored().toStdString();
    ASSERT_TRUE(h::click(tag));
    EXPECT_EQ(tag->text(), QStringLiteral("Precision"));
    EXPECT_TRUE(h::waitUntil([&] { return stored() == QStringLiteral("precision"); })) << stored().toStdString();
}
