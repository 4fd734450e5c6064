/*
 * Runs startApplication on a bare main window. Its inputs are a sweep over two scratch folders, a
 * fake model runtime reported unavailable, an empty onboarding settings file and an exit hook that
 * only records the status. One test follows a start without backend settings from the splash to
 * onboarding, checking the sweep, the en-US locale and the logged init failure. The other makes
 * the service step throw and follows the failure dialog to exit status 1.
 */
#include "app/accounts/supabase_guard.h"
#include "app/model/ai_service.h"
#include "app/startup/startup.h"
#include "app/ui/kit/navigator.h"
#include "app/ui/shell/mirvanto_app.h"
#include "support/fake_model_runtime.h"
#include "support/log_capture.h"
#include "support/ui_harness.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace mirvanto;
using namespace std::chrono_literals;
namespace h = mirvanto::test::ui;

namespace {

struct StartupTest : ::testing::Test {
    void SetUp() override
    {
        // Reset here and again in TearDown so each test starts and ends with the guard reset.
        SupabaseGuard::resetForTests();
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(appTemp.isValid());
        SweepEnvironment env;
        env.systemTemp = dir.path();
        env.appTempDir = [this] { return appTemp.path(); };
        env.remove = [](const QString& p) { return QFile::remove(p); };
        options.sweep = env;
        runtime = std::make_shared<test::FakeModelRuntime>();
        runtime->setAvailable(false);
        ai = std::make_unique<AiService>(
            AiServiceOptions{runtime, dir.path(), [] { return static_cast<SupabaseClient*>(nullptr); }, {}});
        options.aiService = [this]() -> AiService& { return *ai; };
        // A store with nothing in it, which is why the first test expects the onboarding slides to
        // be due.
        options.onboardingStore = [this] {
            return std::make_unique<QSettings>(dir.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat);
        };
        // Records the status instead of ending the test process, so the failure test can check it
        // only after the dialog is dismissed.
        options.exit = [this](int status) { exitStatus = status; };
        window = std::make_unique<QMainWindow>();
        window->resize(1280, 860);
    }
    void TearDown() override { SupabaseGuard::resetForTests(); }

    QTemporaryDir dir;
    QTemporaryDir appTemp;
    StartupOptions options;
    std::shared_ptr<test::FakeModelRuntime> runtime;
    std::unique_ptr<AiService> ai;
    std::unique_ptr<QMainWindow> window;
    std::optional<int> exitStatus;
};

} // namespace

TEST_F(StartupTest, WithoutBackendSettingsItLogsTheFailureAndReachesTheSplash)
{
    QFile page(appTemp.filePath(QStringLiteral("mirvanto_page_1_1.jpg")));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.close();
    // Differs from a page image only by the case of its extension, so the sweep must leave it.
    QFile upper(appTemp.filePath(QStringLiteral("mirvanto_page_2.JPG")));
    ASSERT_TRUE(upper.open(QIODevice::WriteOnly));
    upper.close();

    // Whatever the desktop's locale, the application runs in en-US.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    test::LogCapture log;
    // The sweep runs inside this call, before the window is shown, so the lower-case page image is
    // already gone at the checks below.
    StartupState* state = startApplication(*window, options);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Mirvanto AI"));
    EXPECT_EQ(QLocale().name(), QStringLiteral("en_US"));
    EXPECT_EQ(window->centralWidget()->locale().name(), QStringLiteral("en_US"));
    auto* navigator = qobject_cast<ui::Navigator*>(window->centralWidget());
    ASSERT_NE(navigator, nullptr);
    EXPECT_EQ(navigator->home()->objectName(), QStringLiteral("splash")) << "the splash comes first, at once";
    EXPECT_FALSE(QFileInfo::exists(page.fileName())) << "swept before the window";
    EXPECT_TRUE(QFileInfo::exists(upper.fileName()));

    // The application object arrives later than the splash; the missing backend settings show only
    // as a logged init failure, not as a startup failure.
    ASSERT_TRUE(h::waitUntil([&] { return state->app != nullptr; }, 30000));
    EXPECT_TRUE(log.contains(QStringLiteral("Supabase init failed: ")));
    EXPECT_EQ(navigator->home()->objectName(), QStringLiteral("splash")) << "the frame adopted the running splash";
    EXPECT_TRUE(state->app->showOnboarding()) << "a fresh store has not completed the slides";
    ASSERT_TRUE(h::waitUntil([&] { return state->app->home() == MirvantoApp::Home::onboarding; }, 30000));
    EXPECT_FALSE(exitStatus.has_value());
}

TEST_F(StartupTest, AFailingServiceStepShowsTheMessageAndExitsWithOne)
{
    // Throwing from the service step drives startup into its failed state, the logged FATAL ERROR
    // text and the dialog.
    options.aiService = []() -> AiService& { throw std::runtime_error("runtime client could not start"); };
    test::LogCapture log;
    StartupState* state = startApplication(*window, options);
    window->show();
    ASSERT_TRUE(h::waitUntil([&] { return state->failed; }, 30000));
    EXPECT_TRUE(log.contains(QStringLiteral("FATAL ERROR:\nruntime client could not start")));
    QMessageBox* box = nullptr;
    ASSERT_TRUE(h::waitUntil([&] {
        box = window->findChild<QMessageBox*>(QStringLiteral("dialog.startupFailed"));
        return box && box->isVisible();
    }));
    EXPECT_EQ(box->text(), QStringLiteral("Mirvanto could not start. See the console output for details."));
    // The exit hook has not fired while the dialog is open; only pressing Ok leads to exit status
    // 1.
    EXPECT_FALSE(exitStatus.has_value()) << "waits for the user";
    box->button(QMessageBox::Ok)->click();
    ASSERT_TRUE(h::waitUntil([&] { return exitStatus.has_value(); }));
    EXPECT_EQ(*exitStatus, 1);
    EXPECT_EQ(state->app, nullptr);
}
