#pragma once

#include "app/preferences/onboarding_preference.h"
#include "app/startup/stale_file_sweep.h"

#include <QCoroTask>
#include <QPointer>

#include <functional>
#include <optional>

class QMainWindow;

namespace mirvanto {

class AiService;
class MirvantoApp;

inline constexpr auto kStartupFailedMessage = "Mirvanto could not start. See the console output for details.";

// What the start-up uses; the defaults are the process's real services.
struct StartupOptions {
    std::optional<SweepEnvironment> sweep; // default: defaultSweepEnvironment()
    std::function<AiService&()> aiService; // default: globalAiService()
    std::function<bool()> initializeBackend; // default: SupabaseGuard::initializeFromBuildSettings
    PreferenceStoreFactory onboardingStore; // default: the preference store
    std::chrono::milliseconds sessionRestoreWait{std::chrono::seconds(5)};
    // Called instead of exiting the process when start-up fails (tests).
    std::function<void(int status)> exit;
};

// The running start-up: the frame once the services are up.
struct StartupState : QObject {
    QPointer<MirvantoApp> app;
    bool failed = false;
};

// Prepares the process and the window: theme, stale-file sweep, error hooks,
// the navigator with the splash (shown at once, before any slow service),
// then the services and the frame in the background. A failure of a service
// step shows "Mirvanto could not start. …" and exits with status 1. Answers
// the state object, owned by the window.
StartupState* startApplication(QMainWindow& window, StartupOptions options = {});

} // namespace mirvanto
