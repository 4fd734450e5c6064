#include "app/startup/startup.h"

#include "app/accounts/supabase_guard.h"
#include "app/library/library_service.h"
#include "app/model/ai_service.h"
#include "app/preferences/redaction_settings.h"
#include "app/ui/kit/accessibility.h"
#include "app/ui/kit/guarded.h"
#include "app/ui/kit/navigator.h"
#include "app/ui/kit/screen_registry.h"
#include "app/ui/kit/snack_bar.h"
#include "app/ui/kit/theme.h"
#include "app/ui/shell/mirvanto_app.h"
#include "app/ui/splash/splash_screen.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocale>
#include <QLoggingCategory>
#include <QMainWindow>
#include <QMessageBox>
#include <QShortcut>
#include <QTimer>

#include <QCoroSignal>
#include <QCoroTimer>

namespace mirvanto {

namespace {

constexpr qint64 kFirstFrameWaitMs = 2000;

void showStartupFailure(QMainWindow* window, std::function<void(int)> exit)
{
    auto* box = new QMessageBox(QMessageBox::Critical, QString::fromLatin1(kWindowTitle),
                                QString::fromLatin1(kStartupFailedMessage), QMessageBox::Ok, window);
    box->setObjectName(QStringLiteral("dialog.startupFailed"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QMessageBox::finished, box, [exit = std::move(exit)](int) {
        if (exit) {
            exit(1);
        } else {
            QCoreApplication::exit(1);
        }
    });
    box->open();
}

// The services, in order, after the first splash frame is on screen.
QCoro::Task<void> startServices(QPointer<QMainWindow> window, QPointer<StartupState> state, StartupOptions options,
                                QPointer<MirvantoSplashScreen> splash, std::shared_ptr<bool> splashDone)
{
    // Nothing slow runs before the splash's first frame is on screen (or,
    // without a window system that paints, after a short wait).
    QElapsedTimer waited;
    waited.start();
    while (splash && !splash->hasPainted() && waited.elapsed() < kFirstFrameWaitMs) {
        auto pause = QCoro::sleepFor(std::chrono::milliseconds(5));
        co_await pause;
    }
    std::exception_ptr failure;
    try {
        AiService& ai = options.aiService ? options.aiService() : globalAiService();
        auto settings = RedactionSettings::instance().init();
        co_await settings;
        const bool backendReady =
            options.initializeBackend ? options.initializeBackend() : SupabaseGuard::initializeFromBuildSettings();
        (void)backendReady;
        auto library = LibraryService::instance().init();
        co_await library;
        auto onboarding = hasCompletedOnboarding(options.onboardingStore);
        const bool completed = co_await onboarding;
        if (!window || !state) {
            co_return;
        }
        auto* navigator = qobject_cast<ui::Navigator*>(window->centralWidget());
        ShellContext ctx{window.data(),
                         navigator,
                         ui::SnackBarHost::of(window.data()),
                         ai,
                         LibraryService::instance(),
                         RedactionSettings::instance(),
                         [] { return SupabaseGuard::client(); },
                         dialogFilePicker(window.data())};
        MirvantoAppOptions appOptions;
        appOptions.sessionRestoreWait = options.sessionRestoreWait;
        appOptions.onboardingStore = options.onboardingStore;
        appOptions.runningSplash = splash;
        appOptions.splashAlreadyDone = *splashDone;
        auto* app = new MirvantoApp(ctx, !completed, appOptions, state);
        state->app = app;
        ScreenRegistry::afterBackend(app->context());
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        co_return;
    }
    ui::reportFatalError(failure);
    if (state) {
        state->failed = true;
    }
    showStartupFailure(window, options.exit);
}

} // namespace

StartupState* startApplication(QMainWindow& window, StartupOptions options)
{
    // Dates, numbers and texts read the same whatever the desktop's locale.
    // The window existed before this: it and its children take the locale
    // from it, the rest from the default.
    const QLocale enUs(QLocale::English, QLocale::UnitedStates);
    QLocale::setDefault(enUs);
    window.setLocale(enUs);
    ui::applyTheme();
    // The window was made before the theme installed our accessibility:
    // its interface leaves out what lies behind an open sheet or dialog.
    ui::ensureWindowInterface(&window);
    sweepStaleFiles(options.sweep ? *options.sweep : defaultSweepEnvironment());
    ui::installErrorHooks();

    window.setWindowTitle(QString::fromLatin1(kWindowTitle));
    auto* navigator = new ui::Navigator(&window);
    window.setCentralWidget(navigator);
    auto* snackBars = new ui::SnackBarHost(&window);
    (void)snackBars;
    // The desktop's quit key closes the window like its close button.
    auto* quit = new QShortcut(QKeySequence::Quit, &window);
    quit->setContext(Qt::ApplicationShortcut);
    QObject::connect(quit, &QShortcut::activated, &window, &QMainWindow::close);
    auto* state = new StartupState;
    state->setParent(&window);

    // The splash runs while the services start; the frame adopts it. Its
    // completion before the frame exists is remembered.
    auto splashDone = std::make_shared<bool>(false);
    QPointer<StartupState> stateGuard(state);
    auto* splash = new MirvantoSplashScreen([splashDone, stateGuard] {
        *splashDone = true;
        if (stateGuard && stateGuard->app) {
            stateGuard->app->onSplashComplete();
        }
    });
    navigator->setHome(splash);
    ui::launchGuarded(startServices(&window, state, std::move(options), splash, splashDone));
    return state;
}

} // namespace mirvanto
