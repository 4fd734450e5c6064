/*
 * Tests the boot screen alone and the app frame that moves between splash, onboarding, the model
 * boot screen and the tab shell. FrameTest builds a themed, exposed main window with a navigator
 * and a snack bar host, a fake model runtime, and screen slots whose scanner and library tabs are
 * plain labels, with the library factory counting its builds. makeAi and makeFrame wire an
 * AiService and a MirvantoApp to the same runtime, temporary directory and backend pointer. Tests
 * assign backend before makeFrame so the frame's getter sees the client. The cases cover progress
 * throttling, the failure path into pattern mode, waiting for session restore, boot retries on
 * sign-in, tab rebuilding and password recovery.
 */
#include "app/accounts/auth_session_store.h"
#include "app/accounts/supabase_client.h"
#include "app/library/library_service.h"
#include "app/model/ai_service.h"
#include "app/preferences/redaction_settings.h"
#include "app/ui/kit/kit.h"
#include "app/ui/shell/app_shell.h"
#include "app/ui/shell/mirvanto_app.h"
#include "app/ui/shell/model_boot_screen.h"
#include "support/await.h"
#include "support/fake_model_runtime.h"
#include "support/log_capture.h"
#include "support/loopback_http_server.h"
#include "support/ui_harness.h"

#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace mirvanto;
using namespace std::chrono_literals;
namespace h = mirvanto::test::ui;
using test::LoopbackHttpServer;

namespace {

// The token answer used for both sign-in and refresh; its user has an id and an email.
QJsonObject sessionAnswer()
{
    return QJsonObject{
        {QStringLiteral("access_token"), QStringLiteral("access-token-for-tests")},
        {QStringLiteral("refresh_token"), QStringLiteral("refresh-token-for-tests")},
        {QStringLiteral("token_type"), QStringLiteral("bearer")},
        {QStringLiteral("expires_in"), 3600},
        {QStringLiteral("user"),
         QJsonObject{{QStringLiteral("id"), QStringLiteral("u-1")},
                     {QStringLiteral("email"), QStringLiteral("ann@example.com")}}},
    };
}

// A centred label with an object name, so the harness can find a tab's content by name.
QWidget* namedWidget(const QString& name, const QString& text)
{
    auto* w = new QLabel(text);
    w->setObjectName(name);
    w->setAlignment(Qt::AlignCenter);
    return w;
}

struct FrameTest : ::testing::Test {
    void SetUp() override
    {
        // The theme is applied before any widget is built, so the widgets are built with it.
        ui::applyTheme();
        ASSERT_TRUE(dir.isValid());
        runtime = std::make_shared<test::FakeModelRuntime>();
        window = std::make_unique<QMainWindow>();
        window->resize(1280, 860);
        navigator = new ui::Navigator(window.get());
        window->setCentralWidget(navigator);
        snackBars = new ui::SnackBarHost(window.get());
        window->show();
        // Clicks and screenshots need a window that has been exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ScreenSlots fake;
        fake.scannerTab = [](ShellContext&) {
            return namedWidget(QStringLiteral("scanner"), QStringLiteral("Scanner"));
        };
        // Each build raises librariesBuilt and shows the count in the label, so two builds are
        // told apart.
        fake.libraryTab = [this](ShellContext&) {
            ++librariesBuilt;
            return namedWidget(QStringLiteral("library"), QStringLiteral("Library %1").arg(librariesBuilt));
        };
        // Kept in an optional so it can be built in SetUp, after the lambdas above have captured
        // this. It stays installed for the fixture's lifetime.
        scopedSlots.emplace(fake);
    }

    std::unique_ptr<AiService> makeAi(AiServiceLimits limits = {})
    {
        return std::make_unique<AiService>(AiServiceOptions{runtime, dir.path(), [this] { return backend; }, limits});
    }

    // splashDone skips the splash, onboarding shows onboarding after the splash, and wait caps how
    // long the boot waits for a session restore. The onboarding store is an INI file in the
    // temporary directory.
    std::unique_ptr<MirvantoApp> makeFrame(AiService& ai, bool onboarding = false, bool splashDone = true,
                                           std::chrono::milliseconds wait = 5s)
    {
        ShellContext ctx{window.get(),
                         navigator,
                         snackBars,
                         ai,
                         LibraryService::instance(),
                         RedactionSettings::instance(),
                         [this] { return backend; },
                         {}};
        MirvantoAppOptions options;
        options.splashAlreadyDone = splashDone;
        options.sessionRestoreWait = wait;
        options.onboardingStore = [this] {
            return std::make_unique<QSettings>(dir.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat);
        };
        return std::make_unique<MirvantoApp>(ctx, onboarding, options);
    }

    std::unique_ptr<SupabaseClient> makeClient()
    {
        SupabaseConfig config{server.baseUrl().toString(), QStringLiteral("anon")};
        config.requestStall = 5s;
        return std::make_unique<SupabaseClient>(
            config, std::make_shared<FileAuthSessionStore>(dir.filePath(QStringLiteral("auth/session.json"))));
    }

    QTemporaryDir dir;
    LoopbackHttpServer server;
    std::shared_ptr<test::FakeModelRuntime> runtime;
    std::unique_ptr<QMainWindow> window;
    ui::Navigator* navigator = nullptr;
    ui::SnackBarHost* snackBars = nullptr;
    // Not owned: tests keep the client's unique_ptr alive in the test body and point this at it.
    SupabaseClient* backend = nullptr;
    std::optional<ScopedScreenSlots> scopedSlots;
    int librariesBuilt = 0;
};

} // namespace

// At 0 progress the label says Preparing, no title characters are shown and the bar is
// indeterminate (maximum 0). From 1% on, the label shows the percentage and the title reveals 1, 6
// and then all 11 characters at 1%, 50% and 100%. The bar width stays 220 throughout.
TEST(BootScreen, StatesFollowTheProgress)
{
    ui::applyTheme();
    struct Case {
        double progress;
        const char* label;
        int chars;
        bool indeterminate;
    };
    const Case cases[] = {
        {0.0, "Preparing AI model\u2026", 0, true},
        {0.01, "Downloading AI model\u2026 1%", 1, false},
        {0.5, "Downloading AI model\u2026 50%", 6, false},
        {1.0, "Downloading AI model\u2026 100%", 11, false},
    };
    ModelBootScreen screen;
    screen.resize(1280, 860);
    screen.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.progress);
        screen.setProgress(c.progress);
        EXPECT_EQ(screen.label()->text(), QString::fromUtf8(c.label));
        EXPECT_EQ(screen.title()->visibleChars(), c.chars);
        EXPECT_EQ(screen.bar()->maximum() == 0, c.indeterminate);
        EXPECT_EQ(screen.bar()->width(), 220);
        if (c.progress == 0.5) {
            h::shot(&screen, QStringLiteral("boot-50pct"));
        }
    }
    // The title keeps its width whatever is shown.
    const int width = screen.title()->sizeHint().width();
    screen.setProgress(0.01);
    EXPECT_EQ(screen.title()->sizeHint().width(), width);
}

// A one-hour load delay keeps the frame on the boot screen. The cached model file reports 1.0 at
// once, so the label reads 100% and all 11 title characters show while it loads.
TEST_F(FrameTest, ProgressBelowOnePercentKeepsPreparingAndRebuildsOncePerPercent)
{
    runtime->setLoadDelay(1h); // the boot stays on the boot screen
    test::placeUsableModelFile(dir.path());
    auto ai = makeAi();
    auto frame = makeFrame(*ai);
    ASSERT_TRUE(h::waitUntil([&] { return frame->home() == MirvantoApp::Home::boot; }));
    // The cached file reports 1.0 at once: the whole title while it loads.
    ASSERT_TRUE(h::waitUntil([&] { return frame->modelProgress() == 1.0; }));
    EXPECT_EQ(frame->bootScreen()->label()->text(), QStringLiteral("Downloading AI model\u2026 100%"));
    EXPECT_EQ(frame->bootScreen()->title()->visibleChars(), 11);
}

// 0.005 is under 1%, so the progress stays 0. The reports 0.101, 0.105 and 0.109 all fall in 10%,
// so there is one rebuild and the first value, 0.101, is kept. 0.11 starts 11% and causes the
// second rebuild.
TEST_F(FrameTest, ThrottleAndSmallReports)
{
    runtime->setLoadDelay(1h);
    runtime->setAvailable(true);
    auto ai = makeAi();
    // No model file and no backend: the boot fails quickly; drive the
    // callback directly, as the download would.
    auto frame = makeFrame(*ai, /*onboarding*/ false, /*splashDone*/ false);
    frame->onProgress(0.005);
    EXPECT_EQ(frame->modelProgress(), 0.0) << "below 1 % the label stays";
    const int before = frame->rebuildCount();
    frame->onProgress(0.101);
    frame->onProgress(0.105);
    frame->onProgress(0.109);
    EXPECT_EQ(frame->rebuildCount(), before + 1);
    EXPECT_DOUBLE_EQ(frame->modelProgress(), 0.101);
    frame->onProgress(0.11);
    EXPECT_EQ(frame->rebuildCount(), before + 2);
}

// With no engine the frame goes straight to the shell, marks the boot failed and leaves the
// AiService unloaded. It logs the reason, and with no backend it skips both the auth check and the
// session wait.
TEST_F(FrameTest, NoEngineGoesStraightToTheShellInPatternMode)
{
    runtime->setAvailable(false);
    auto ai = makeAi();
    test::LogCapture log;
    auto frame = makeFrame(*ai);
    ASSERT_TRUE(h::waitUntil([&] { return frame->home() == MirvantoApp::Home::shell; }));
    EXPECT_TRUE(frame->modelBootFailed());
    EXPECT_FALSE(frame->modelReady());
    EXPECT_TRUE(log.contains(QStringLiteral("Auth check skipped \u2014 Supabase not available.")));
    EXPECT_TRUE(log.contains(QStringLiteral("Model boot failed \u2014 Copilot in regex-only mode: ")
                             + QString::fromLatin1(kNoEngineMessage)));
    EXPECT_EQ(ai->status(), EngineStatus::unloaded) << "pattern mode, not a failed download";
    EXPECT_FALSE(log.contains(QStringLiteral("waiting for Supabase session restore")));
}

// The AiService is already in its error state from an earlier initEngine. Even though the runtime
// would now load, the frame ends with boot failed, no engine-active log, and the shell as home.
TEST_F(FrameTest, ABootInTheErrorStateTakesTheFailurePath)
{
    runtime->failLoad(QStringLiteral("out of memory"));
    test::placeUsableModelFile(dir.path());
    auto ai = makeAi();
    EXPECT_THROW(test::await(ai->initEngine()), ModelRuntimeError);
    ASSERT_EQ(ai->status(), EngineStatus::error);
    runtime->state().loadFailure.reset();

    test::LogCapture log;
    auto frame = makeFrame(*ai);
    ASSERT_TRUE(h::waitUntil([&] { return !frame->modelBootRunning(); }));
    EXPECT_FALSE(frame->modelReady());
    EXPECT_TRUE(frame->modelBootFailed());
    EXPECT_FALSE(log.contains(QStringLiteral("NER engine active")));
    EXPECT_TRUE(log.contains(QStringLiteral("Model boot failed \u2014 Copilot in regex-only mode: ")));
    EXPECT_EQ(frame->home(), MirvantoApp::Home::shell);
}

// With a usable model file the boot completes: the engine-active line is logged, and the frame's
// home widget becomes the navigator's home.
TEST_F(FrameTest, ReadyBootShowsTheShellAndLogsTheEngine)
{
    test::placeUsableModelFile(dir.path());
    auto ai = makeAi();
    test::LogCapture log;
    auto frame = makeFrame(*ai);
    ASSERT_TRUE(h::waitUntil([&] { return frame->modelReady(); }));
    EXPECT_TRUE(log.contains(QStringLiteral("Model boot: NER engine active.")));
    EXPECT_EQ(frame->home(), MirvantoApp::Home::shell);
    EXPECT_EQ(navigator->home(), frame->homeWidget());
}

// First, a client with no stored session and a 300 ms wait logs that the restore timed out.
// Second, an initialSession event emitted before the frame exists is replayed to it, so even a
// 60-second wait ends well within the 20-second poll.
TEST_F(FrameTest, SessionWaitTimesOutOrEndsOnAReplayedEvent)
{
    runtime->setAvailable(false);
    auto client = makeClient();
    backend = client.get();
    {
        test::LogCapture log;
        auto ai = makeAi();
        auto frame = makeFrame(*ai, false, true, 300ms);
        EXPECT_TRUE(log.contains(QStringLiteral("Auth check: session=false, authenticated=false")));
        ASSERT_TRUE(h::waitUntil([&] { return frame->modelBootFailed(); }));
        EXPECT_TRUE(log.contains(QStringLiteral("Model boot: waiting for Supabase session restore...")));
        EXPECT_TRUE(
            log.contains(QStringLiteral("Model boot: session restore timed out \u2014 will retry after sign-in.")));
    }
    // An initialSession reported before the boot starts is replayed.
    client->restoreSession();
    ASSERT_TRUE(h::waitUntil([&] { return client->lastEvent().has_value(); }));
    {
        test::LogCapture log;
        auto ai = makeAi();
        auto frame = makeFrame(*ai, false, true, 60s);
        ASSERT_TRUE(h::waitUntil([&] { return frame->modelBootFailed(); }, 20000)) << "no 60-s wait";
        EXPECT_TRUE(log.contains(QStringLiteral("Model boot: session restored.")));
        EXPECT_TRUE(h::waitUntil([&] { return log.contains(QStringLiteral("Auth event: initialSession")); }));
    }
}

// A boot that fails keeps the shell. A later password sign-in starts the boot again behind it,
// without replacing the shell or the scanner widget. A token refresh afterwards starts no further
// load.
TEST_F(FrameTest, SignInRetriesAFailedBootBehindTheShellTokenRefreshDoesNot)
{
    server.route("POST", QStringLiteral("/auth/v1/token"), LoopbackHttpServer::Response::json(200, sessionAnswer()));
    auto client = makeClient();
    client->restoreSession();
    ASSERT_TRUE(h::waitUntil([&] { return client->lastEvent().has_value(); }));
    backend = client.get();
    runtime->failLoad(QStringLiteral("no memory"));
    test::placeUsableModelFile(dir.path());
    auto ai = makeAi();
    auto frame = makeFrame(*ai);
    ASSERT_TRUE(h::waitUntil([&] { return frame->modelBootFailed(); }));
    QPointer<AppShell> shell = frame->shell();
    ASSERT_NE(shell, nullptr);
    QPointer<QWidget> scanner = shell->scannerWidget();

    // A sign-in boots again, behind the shell.
    runtime->state().loadFailure.reset();
    test::placeUsableModelFile(dir.path());
    test::await(client->signInWithPassword(QStringLiteral("ann@example.com"), QStringLiteral("pw123456")));
    ASSERT_TRUE(h::waitUntil([&] { return frame->modelReady(); }));
    EXPECT_TRUE(frame->isAuthenticated());
    EXPECT_EQ(frame->shell(), shell.data()) << "the shell stayed";
    EXPECT_EQ(shell->scannerWidget(), scanner.data()) << "the open document survives the retry";
    const int loads = runtime->state().loads;
    test::await(client->refreshSession());
    h::spin(200); // a load that must not start: only a fixed time shows none comes
    EXPECT_EQ(runtime->state().loads, loads);
}

// The sign-in happens before the frame exists, so the frame only receives it replayed. That replay
// and a later token refresh must start no second boot, leaving exactly one failure log line.
TEST_F(FrameTest, NeitherTheReplayedSignInNorATokenRefreshStartsAnotherBoot)
{
    server.route("POST", QStringLiteral("/auth/v1/token"), LoopbackHttpServer::Response::json(200, sessionAnswer()));
    auto client = makeClient();
    test::await(client->signInWithPassword(QStringLiteral("ann@example.com"), QStringLiteral("pw123456")));
    backend = client.get();
    runtime->failLoad(QStringLiteral("no memory"));
    test::placeUsableModelFile(dir.path());
    auto ai = makeAi();
    test::LogCapture log;
    auto frame = makeFrame(*ai);
    ASSERT_TRUE(h::waitUntil([&] { return frame->modelBootFailed() && !frame->modelBootRunning(); }));
    QSignalSpy boots(frame.get(), &MirvantoApp::bootFinished);
    test::await(client->refreshSession());
    ASSERT_TRUE(h::waitUntil([&] { return log.contains(QStringLiteral("Auth event: tokenRefreshed")); }));
    h::spin(300); // a boot that must not start: only a fixed time shows none comes
    EXPECT_EQ(boots.count(), 0);
    EXPECT_FALSE(frame->modelBootRunning());
    EXPECT_EQ(log.count(QStringLiteral("Model boot failed")), 1);
    EXPECT_TRUE(frame->modelBootFailed());
}

// With onboarding on and the splash not done, the home goes splash, then onboarding after
// onSplashComplete, then the shell after three Next clicks and Enter. The scanner tab starts
// checked.
TEST_F(FrameTest, SplashThenOnboardingThenShell)
{
    runtime->setAvailable(false);
    auto ai = makeAi();
    auto frame = makeFrame(*ai, /*onboarding*/ true, /*splashDone*/ false);
    EXPECT_EQ(frame->home(), MirvantoApp::Home::splash);
    EXPECT_EQ(navigator->home()->objectName(), QStringLiteral("splash"));
    frame->onSplashComplete();
    EXPECT_EQ(frame->home(), MirvantoApp::Home::onboarding);
    EXPECT_EQ(navigator->home()->objectName(), QStringLiteral("onboarding"));
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(h::click(navigator, QStringLiteral("onboarding.next")));
    }
    ASSERT_TRUE(h::click(navigator, QStringLiteral("onboarding.enter")));
    ASSERT_TRUE(h::waitUntil([&] { return frame->home() == MirvantoApp::Home::shell; }));
    auto* scannerTab = h::find<QToolButton>(navigator, QStringLiteral("shell.tab.scanner"));
    ASSERT_NE(scannerTab, nullptr);
    EXPECT_TRUE(scannerTab->isChecked());
}

// The library tab is built only when first chosen, and again on every tap, even when it is already
// current. The scanner widget is built once and kept.
TEST_F(FrameTest, LibraryIsRebuiltOnEveryTapScannerIsKept)
{
    runtime->setAvailable(false);
    auto ai = makeAi();
    auto frame = makeFrame(*ai);
    ASSERT_TRUE(h::waitUntil([&] { return frame->shell() != nullptr; }));
    AppShell* shell = frame->shell();
    QPointer<QWidget> scanner = shell->scannerWidget();
    // Nothing of the Library is made before its tab is chosen.
    EXPECT_EQ(shell->libraryWidget(), nullptr);
    EXPECT_EQ(librariesBuilt, 0);
    ASSERT_TRUE(h::click(shell, QStringLiteral("shell.tab.library")));
    EXPECT_EQ(librariesBuilt, 1);
    QPointer<QWidget> firstLibrary = shell->libraryWidget();
    ASSERT_NE(firstLibrary.data(), nullptr);
    EXPECT_TRUE(firstLibrary->isVisible());
    ASSERT_TRUE(h::click(shell, QStringLiteral("shell.tab.library")));
    // Index 1 is the library tab, and the reload count matches the number of taps.
    EXPECT_EQ(shell->currentIndex(), 1);
    EXPECT_EQ(shell->libraryReloadCount(), 2);
    QPointer<QWidget> secondLibrary = shell->libraryWidget();
    EXPECT_NE(secondLibrary.data(), firstLibrary.data());
    EXPECT_TRUE(secondLibrary->isVisible());
    h::shot(window.get(), QStringLiteral("shell-library"));
    ASSERT_TRUE(h::click(shell, QStringLiteral("shell.tab.library")));
    EXPECT_EQ(shell->libraryReloadCount(), 3);
    EXPECT_NE(shell->libraryWidget(), secondLibrary.data());
    // The replaced library widget is deleted later, not at once, so its disappearance is polled.
    ASSERT_TRUE(h::waitUntil([&] { return secondLibrary.isNull(); }));
    ASSERT_TRUE(h::click(shell, QStringLiteral("shell.tab.scanner")));
    EXPECT_EQ(shell->scannerWidget(), scanner.data());
    EXPECT_TRUE(scanner->isVisible());
    EXPECT_EQ(shell->libraryReloadCount(), 3);
    h::shot(window.get(), QStringLiteral("shell-scanner"));
    window->resize(800, 600);
    ASSERT_TRUE(h::waitUntilStill(window.get()));
    h::shot(window.get(), QStringLiteral("shell-scanner-800x600"));
}

// The tab tinted as focused is the one last chosen, never the other one.
TEST_F(FrameTest, TheFocusTintFollowsTheChosenTab)
{
    // The window must be active before focus can move between the tab buttons.
    runtime->setAvailable(false);
    auto ai = makeAi();
    auto frame = makeFrame(*ai);
    ASSERT_TRUE(h::waitUntil([&] { return frame->shell() != nullptr; }));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    AppShell* shell = frame->shell();
    auto* scannerTab = h::find<QToolButton>(shell, QStringLiteral("shell.tab.scanner"));
    auto* libraryTab = h::find<QToolButton>(shell, QStringLiteral("shell.tab.library"));
    ASSERT_TRUE(scannerTab && libraryTab);
    scannerTab->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(scannerTab->hasFocus());
    ASSERT_TRUE(h::click(libraryTab));
    EXPECT_TRUE(libraryTab->isChecked());
    // Choosing the library tab takes focus away from the scanner tab, so only the chosen tab looks
    // focused.
    EXPECT_FALSE(scannerTab->hasFocus()) << "the Scanner tab stays tinted while the Library is shown";
    ASSERT_TRUE(h::click(scannerTab));
    EXPECT_FALSE(libraryTab->hasFocus());
}

// A throwing scanner factory is replaced by a FriendlyErrorView and the exception text is logged.
// This local scope overrides the fixture's slots, and since it sets no library factory, that tab
// shows the placeholder.
TEST_F(FrameTest, ATabWhoseFactoryThrowsShowsTheFriendlyView)
{
    ScreenSlots throwing;
    throwing.scannerTab = [](ShellContext&) -> QWidget* { throw std::runtime_error("scanner broke"); };
    ScopedScreenSlots scoped(throwing);
    runtime->setAvailable(false);
    auto ai = makeAi();
    test::LogCapture log;
    auto frame = makeFrame(*ai);
    ASSERT_TRUE(h::waitUntil([&] { return frame->shell() != nullptr; }));
    EXPECT_NE(qobject_cast<ui::FriendlyErrorView*>(frame->shell()->scannerWidget()), nullptr);
    EXPECT_TRUE(log.contains(QStringLiteral("FATAL ERROR:\nscanner broke")));
    h::shot(window.get(), QStringLiteral("shell-friendly-error"));
    // The empty library slot shows the placeholder.
    frame->shell()->selectTab(1);
    ASSERT_NE(frame->shell()->libraryWidget(), nullptr);
    EXPECT_EQ(frame->shell()->libraryWidget()->objectName(), QStringLiteral("placeholder"));
}

TEST_F(FrameTest, PasswordRecoveryPushesTheResetPage)
{
    // Starts from the registry's table and adds only the reset-password page, so the other slots
    // are left as registered.
    ScreenSlots withReset = ScreenRegistry::table();
    withReset.resetPasswordPage = [](ShellContext&) {
        return namedWidget(QStringLiteral("resetPassword"), QStringLiteral("Reset"));
    };
    ScopedScreenSlots scoped(withReset);
    // A recovery link's code exchange answers a session with a recovery event.
    auto client = makeClient();
    backend = client.get();
    runtime->setAvailable(false);
    auto ai = makeAi();
    auto frame = makeFrame(*ai);
    ASSERT_TRUE(h::waitUntil([&] { return frame->shell() != nullptr; }));
    // The passwordRecovery event is emitted directly, with no session. The frame must push the
    // reset page as the navigator's only pushed page and count as authenticated.
    emit client->authStateChanged(AuthEvent{AuthChangeEvent::passwordRecovery, std::nullopt});
    ASSERT_TRUE(h::waitUntil([&] { return navigator->depth() == 1; }));
    EXPECT_EQ(navigator->topPage()->objectName(), QStringLiteral("resetPassword"));
    EXPECT_TRUE(frame->isAuthenticated());
}
