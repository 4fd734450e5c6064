#pragma once

#include "app/preferences/onboarding_preference.h"
#include "app/ui/kit/shell_context.h"

#include <QObject>
#include <QPointer>

#include <QCoroTask>

#include <chrono>

namespace mirvanto {

class AppShell;
class ModelBootScreen;
class MirvantoSplashScreen;
struct AuthEvent;

inline constexpr auto kWindowTitle = "Mirvanto AI";
inline constexpr auto kResetPasswordTitle = "Reset Password";

struct MirvantoAppOptions {
    // How long the model boot waits for a stored session to be restored.
    std::chrono::milliseconds sessionRestoreWait{std::chrono::seconds(5)};
    PreferenceStoreFactory onboardingStore;
    // A splash already on screen (start-up shows it before the services are
    // ready); the frame adopts it instead of making its own.
    QPointer<MirvantoSplashScreen> runningSplash;
    bool splashAlreadyDone = false;
};

// The root of the interface: decides the navigator's home (splash, then the
// first-run slides, then the model-boot screen while the model is prepared,
// then the shell), boots the model once, follows the backend's sign-in events.
// Once the shell has been shown it stays: a later boot runs behind it.
class MirvantoApp final : public QObject {
    Q_OBJECT
public:
    enum class Home { none, splash, onboarding, boot, shell };

    MirvantoApp(ShellContext ctx, bool showOnboarding, MirvantoAppOptions options = {}, QObject* parent = nullptr);
    ~MirvantoApp() override;

    ShellContext& context() { return m_ctx; }
    Home home() const { return m_home; }
    QWidget* homeWidget() const;
    AppShell* shell() const;
    ModelBootScreen* bootScreen() const;

    bool splashDone() const { return m_splashDone; }
    bool showOnboarding() const { return m_showOnboarding; }
    bool modelReady() const { return m_modelReady; }
    bool modelBootFailed() const { return m_modelBootFailed; }
    bool modelBootRunning() const { return m_bootRunning; }
    double modelProgress() const { return m_modelProgress; }
    bool isAuthenticated() const { return m_isAuthenticated; }
    // How often the home was rebuilt (tests of the progress throttle).
    int rebuildCount() const { return m_rebuilds; }

    void onSplashComplete();
    void onOnboardingComplete();
    // The progress callback given to the model boot: rebuilds at most once
    // per whole percent.
    void onProgress(double p);

signals:
    void homeChanged(mirvanto::MirvantoApp::Home home);
    void bootFinished(bool ready);

private:
    void checkAuth();
    void onAuthEvent(const AuthEvent& event);
    void startModelBootOnce();
    QCoro::Task<void> bootModel();
    void rebuild();
    Home chooseHome() const;

    ShellContext m_ctx;
    MirvantoAppOptions m_options;
    bool m_showOnboarding = false;
    bool m_splashDone = false;
    bool m_modelReady = false;
    bool m_modelBootStarted = false;
    bool m_modelBootFailed = false;
    bool m_bootRunning = false;
    bool m_retryWanted = false;
    // The client hands a new listener its last event first; that one is not
    // a new sign-in.
    bool m_replayPending = false;
    double m_modelProgress = 0;
    bool m_isAuthenticated = false;
    bool m_shellShown = false;
    int m_rebuilds = 0;
    Home m_home = Home::none;
    QPointer<QWidget> m_homeWidget;
};

} // namespace mirvanto
