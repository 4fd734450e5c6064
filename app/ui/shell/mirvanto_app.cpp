/*
 * Chooses and installs the navigator's home widget (splash, onboarding, model-boot screen or
 * shell) from a handful of flags, and prepares the model in the background. Every flag change ends
 * in rebuild(), which asks chooseHome() for the next home and replaces the widget only when that
 * home differs. The constructor checks the sign-in state, subscribes to the client's auth events
 * and starts the boot coroutine, which may wait for a session before calling initEngine. Boot
 * progress, success and failure all flow back through rebuild(). A sign-in that arrives while a
 * boot is running is remembered and triggers one more boot after a failure.
 */
#include "app/ui/shell/mirvanto_app.h"

#include "app/accounts/supabase_client.h"
#include "app/model/ai_service.h"
#include "app/ui/kit/focus.h"
#include "app/ui/kit/guarded.h"
#include "app/ui/kit/navigator.h"
#include "app/ui/kit/screen_registry.h"
#include "app/ui/onboarding/onboarding_screen.h"
#include "app/ui/shell/app_shell.h"
#include "app/ui/shell/model_boot_screen.h"
#include "app/ui/splash/splash_screen.h"
#include "app/utils/logging.h"

#include <QDebug>
#include <QTimer>

#include <cmath>
#include <utility>

namespace mirvanto {

namespace {
// Spells a flag out for the auth log lines.
QString truth(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }
} // namespace

MirvantoApp::MirvantoApp(ShellContext ctx, bool showOnboarding, MirvantoAppOptions options, QObject* parent)
    : QObject(parent)
    , m_ctx(std::move(ctx))
    , m_options(std::move(options))
    , m_showOnboarding(showOnboarding)
    , m_splashDone(m_options.splashAlreadyDone)
{
    // checkAuth runs first, so m_isAuthenticated and m_replayPending are set before the boot
    // begins.
    checkAuth();
    startModelBootOnce();
    // Adopts the splash already on screen only while it is still the navigator's home and not yet
    // done; rebuild() then sees the same home with a live widget and keeps it instead of making a
    // second splash.
    if (m_options.runningSplash && !m_splashDone && m_ctx.navigator
        && m_ctx.navigator->home() == m_options.runningSplash.data()) {
        m_home = Home::splash;
        m_homeWidget = m_options.runningSplash.data();
    }
    rebuild();
}

MirvantoApp::~MirvantoApp() = default;

QWidget* MirvantoApp::homeWidget() const { return m_homeWidget; }

AppShell* MirvantoApp::shell() const
{
    // Null whenever the home is not the shell, and also once the widget has been destroyed,
    // because m_homeWidget is a QPointer.
    return m_home == Home::shell ? qobject_cast<AppShell*>(m_homeWidget.data()) : nullptr;
}

ModelBootScreen* MirvantoApp::bootScreen() const
{
    return m_home == Home::boot ? qobject_cast<ModelBootScreen*>(m_homeWidget.data()) : nullptr;
}

void MirvantoApp::onSplashComplete()
{
    m_splashDone = true;
    rebuild();
}

void MirvantoApp::onOnboardingComplete()
{
    m_showOnboarding = false;
    rebuild();
}

MirvantoApp::Home MirvantoApp::chooseHome() const
{
    // The shell wins over everything once shown, so a later sign-in or retry never takes the user
    // back to the boot screen.
    if (m_shellShown) {
        return Home::shell;
    }
    if (!m_splashDone) {
        return Home::splash;
    }
    if (m_showOnboarding) {
        return Home::onboarding;
    }
    // A failed boot still leads to the shell; for example, splash done, no onboarding, model
    // neither ready nor failed gives boot.
    if (m_modelReady || m_modelBootFailed) {
        return Home::shell;
    }
    return Home::boot;
}

void MirvantoApp::rebuild()
{
    // Counted on every call, including calls that keep the current widget.
    ++m_rebuilds;
    const Home next = chooseHome();
    // Same home with a live widget: only the boot screen's progress is refreshed, so progress
    // ticks do not recreate it.
    if (next == m_home && m_homeWidget) {
        if (auto* boot = bootScreen()) {
            boot->setProgress(m_modelProgress);
        }
        return;
    }
    // The callbacks hold a QPointer, so a completion firing after this object is gone does
    // nothing.
    QPointer<MirvantoApp> self(this);
    QWidget* widget = nullptr;
    switch (next) {
    // chooseHome never returns none; it shares the splash branch only to keep the switch complete.
    case Home::none:
    case Home::splash:
        widget = new MirvantoSplashScreen([self] {
            if (self) {
                self->onSplashComplete();
            }
        });
        break;
    case Home::onboarding:
        widget = ui::safeBuild([&] {
            return new OnboardingScreen(
                [self] {
                    if (self) {
                        self->onOnboardingComplete();
                    }
                },
                m_options.onboardingStore);
        });
        break;
    case Home::boot: {
        auto* boot = new ModelBootScreen;
        boot->setProgress(m_modelProgress);
        widget = boot;
        break;
    }
    case Home::shell:
        widget = ui::safeBuild([&] { return new AppShell(m_ctx); });
        // From here on chooseHome returns shell, so later rebuilds keep this one shell widget.
        m_shellShown = true;
        break;
    }
    m_home = next;
    m_homeWidget = widget;
    if (m_ctx.navigator) {
        m_ctx.navigator->setHome(widget);
        // Focus moves only when no page is pushed over the home, leaving a pushed page's focus
        // alone.
        if (m_ctx.navigator->depth() == 0) {
            ui::focusFirstControl(widget);
        }
    }
    emit homeChanged(next);
}

void MirvantoApp::checkAuth()
{
    // backend is an optional factory; an empty factory or a null client both count as signed out.
    SupabaseClient* client = m_ctx.backend ? m_ctx.backend() : nullptr;
    if (!client) {
        m_isAuthenticated = false;
        qInfo().noquote() << QStringLiteral("Auth check skipped \u2014 Supabase not available.");
        return;
    }
    try {
        const bool hasSession = client->currentSession().has_value();
        m_isAuthenticated = hasSession;
        qInfo().noquote() << QStringLiteral("Auth check: session=%1, authenticated=%2")
                                 .arg(truth(hasSession), truth(m_isAuthenticated));
        // Set when the client already has an event; the first event delivered to the new listener
        // is then treated as a replay, not a fresh sign-in.
        m_replayPending = client->lastEvent().has_value();
        client->listen(
            this, [this](const AuthEvent& event) { onAuthEvent(event); },
            [](const QString& message) {
                qInfo().noquote() << QStringLiteral("Auth state stream error (ignored): ") + escapedForLog(message);
            });
    } catch (...) {
        // Any exception from the client leaves the app signed out; the error is only logged.
        m_isAuthenticated = false;
        qInfo().noquote() << QStringLiteral("Auth check failed: ") + errorText(std::current_exception());
    }
}

void MirvantoApp::onAuthEvent(const AuthEvent& event)
{
    qInfo().noquote() << QStringLiteral("Auth event: ") + toString(event.kind);
    // Reads and clears the flag in one step, so only the first event after listen() counts as
    // replayed.
    const bool replayed = std::exchange(m_replayPending, false);
    switch (event.kind) {
    case AuthChangeEvent::signedIn:
    case AuthChangeEvent::tokenRefreshed:
        if (!m_isAuthenticated) {
            m_isAuthenticated = true;
            rebuild();
        }
        // A retry follows a sign-in only: a token refresh happens about
        // hourly and says nothing new about the model's source.
        if (event.kind == AuthChangeEvent::signedIn && !replayed && !m_modelReady) {
            // A boot is in flight: the retry is deferred until bootModel sees it after a failure.
            if (m_bootRunning) {
                m_retryWanted = true;
            } else {
                m_ctx.ai.resetForRetry();
                // Clearing the started flag lets startModelBootOnce pass its guard; clearing the
                // failed flag sends chooseHome back to the boot screen unless the shell is already
                // shown.
                m_modelBootStarted = false;
                m_modelBootFailed = false;
                startModelBootOnce();
                rebuild();
            }
        }
        break;
    case AuthChangeEvent::signedOut:
        m_isAuthenticated = false;
        rebuild();
        break;
    case AuthChangeEvent::passwordRecovery: {
        m_isAuthenticated = true;
        rebuild();
        QPointer<MirvantoApp> self(this);
        // The reset page is pushed on a later turn of the event loop, after the rebuilt home is in
        // place, so it stacks on top of it.
        QTimer::singleShot(0, this, [self] {
            if (!self || !self->m_ctx.navigator) {
                return;
            }
            QWidget* page = ScreenRegistry::resetPasswordPage(self->m_ctx);
            // A default object name is set only when the page has none.
            if (page->objectName().isEmpty()) {
                page->setObjectName(QStringLiteral("resetPassword"));
            }
            self->m_ctx.navigator->push(page, QString::fromLatin1(kResetPasswordTitle));
        });
        break;
    }
    case AuthChangeEvent::initialSession:
    case AuthChangeEvent::userUpdated:
        break;
    }
}

void MirvantoApp::startModelBootOnce()
{
    if (m_modelBootStarted) {
        return;
    }
    m_modelBootStarted = true;
    ui::launchGuarded(bootModel());
}

QCoro::Task<void> MirvantoApp::bootModel()
{
    // Each resumption checks self, because this object can be destroyed while the coroutine is
    // suspended.
    QPointer<MirvantoApp> self(this);
    m_bootRunning = true;
    m_modelProgress = 0;
    SupabaseClient* client = m_ctx.backend ? m_ctx.backend() : nullptr;
    // Waits only when a client exists without a session. Either a timeout (nullopt) or an
    // exception counts as not restored, and the boot continues either way.
    if (client && !client->currentSession()) {
        qInfo().noquote() << QStringLiteral("Model boot: waiting for Supabase session restore...");
        bool restored = false;
        try {
            const QSet<AuthChangeEvent> kinds{AuthChangeEvent::initialSession, AuthChangeEvent::signedIn,
                                              AuthChangeEvent::tokenRefreshed};
            auto waiting = client->waitForEvent(kinds, m_options.sessionRestoreWait);
            const std::optional<AuthEvent> event = co_await waiting;
            restored = event.has_value();
        } catch (...) {
            restored = false;
        }
        if (!self) {
            co_return;
        }
        qInfo().noquote() << (restored ? QStringLiteral("Model boot: session restored.")
                                       : QStringLiteral(
                                           "Model boot: session restore timed out \u2014 will retry after sign-in."));
    }

    // Holds the first failure, from initEngine or from the status check below.
    std::exception_ptr failure;
    AiService& ai = m_ctx.ai;
    try {
        const ProgressCallback progress = [self](double p) {
            if (self) {
                self->onProgress(p);
            }
        };
        auto init = ai.initEngine(progress);
        co_await init;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    // initEngine also returns normally when the service was already in its
    // error state: only a ready status counts as a booted model.
    if (!failure && ai.status() != EngineStatus::ready) {
        failure = std::make_exception_ptr(
            StateError(QStringLiteral("The model service is not ready (%1).").arg(toString(ai.status()))));
    }
    // Cleared before rebuild and the signal, so observers see the boot as finished.
    m_bootRunning = false;
    if (!failure) {
        qInfo().noquote() << QStringLiteral("Model boot: NER engine active.");
        m_modelReady = true;
        rebuild();
        emit bootFinished(true);
        co_return;
    }
    qInfo().noquote() << QStringLiteral("Model boot failed \u2014 Copilot in regex-only mode: ") + errorText(failure);
    m_modelBootFailed = true;
    rebuild();
    emit bootFinished(false);
    // Only a failed boot retries; after a successful one a deferred sign-in needs nothing more.
    if (m_retryWanted && !m_modelReady) {
        // A sign-in arrived while this boot ran: boot once more now.
        m_retryWanted = false;
        ai.resetForRetry();
        m_modelBootStarted = false;
        m_modelBootFailed = false;
        startModelBootOnce();
        rebuild();
    }
}

void MirvantoApp::onProgress(double p)
{
    // Skips changes within one whole percent; for example, 0.421 then 0.428 both floor to 42 and
    // cause no rebuild, while 0.43 does. m_modelProgress is updated only when the percent changes.
    if (std::floor(p * 100) == std::floor(m_modelProgress * 100)) {
        return;
    }
    m_modelProgress = p;
    rebuild();
}

} // namespace mirvanto
