#pragma once

// The seams between the screens' issues. The shell calls these slots; each
// screen's own .cpp fills its slots with a static registrar, so no shared file
// is edited by two owners. Every .cpp of app/ is linked into the library, so
// the registrar runs when the library loads:
//
//   // app/ui/library/library_registration.cpp
//   #include "app/ui/kit/screen_registry.h"
//   namespace {
//   const mirvanto::ScreenRegistrar registrar([](mirvanto::ScreenSlots& table) {
//       table.libraryTab = [](mirvanto::ShellContext& ctx) -> QWidget* { return new LibraryTab(ctx); };
//   });
//   } // namespace
//
// A screen slot that is still empty answers a placeholder page reading
// "Not available in this build." (objectName "placeholder"); the hooks
// (beforeWindow, afterBackend) do nothing then. Tests can swap the slots with
// ScopedScreenSlots.

#include "app/ui/kit/shell_context.h"

#include <QCoroTask>
#include <QStringList>

#include <functional>
#include <memory>

class QWidget;

namespace mirvanto {

class CopilotBridge;
class DocumentSession;

inline constexpr auto kNotAvailableText = "Not available in this build.";

// The export chip's two flows. The scanner keeps the object while the
// document is open and runs each call with launchGuarded().
class ExportActions {
public:
    virtual ~ExportActions() = default;
    virtual QCoro::Task<void> exportRedacted() = 0;
    virtual QCoro::Task<void> exportRaw() = 0;
};

struct ScreenSlots {
    // AppShell tab 0, created once.
    std::function<QWidget*(ShellContext&)> scannerTab;
    // AppShell tab 1, created anew on every selection.
    std::function<QWidget*(ShellContext&)> libraryTab;
    // Pushed by the gear icon and "Sign In"; onAccountChanged after a sign-in
    // or sign-out.
    std::function<QWidget*(ShellContext&, std::function<void()> onAccountChanged)> settingsPage;
    // Pushed on the passwordRecovery event.
    std::function<QWidget*(ShellContext&)> resetPasswordPage;
    // Opens the chat sheet over `host`.
    std::function<void(QWidget* host, AiService&, CopilotBridge&)> openChatSheet;
    std::function<std::unique_ptr<ExportActions>(DocumentSession&, QWidget* anchor)> makeExportFlow;
    // Before the window is shown: false means the arguments were handed to
    // the running instance and this process exits with status 0.
    std::function<bool(const QStringList& args)> beforeWindow;
    // After the backend step of start-up: link intake, queued links.
    std::function<void(ShellContext&)> afterBackend;
};

class ScreenRegistry final {
public:
    // The filled slots, for registrars and tests.
    static ScreenSlots& table();

    // What the shell calls. Screen slots answer the placeholder when empty.
    static QWidget* scannerTab(ShellContext& ctx);
    static QWidget* libraryTab(ShellContext& ctx);
    static QWidget* settingsPage(ShellContext& ctx, std::function<void()> onAccountChanged);
    static QWidget* resetPasswordPage(ShellContext& ctx);
    static void openChatSheet(QWidget* host, AiService& ai, CopilotBridge& bridge);
    static std::unique_ptr<ExportActions> makeExportFlow(DocumentSession& session, QWidget* anchor);
    static bool beforeWindow(const QStringList& args);
    static void afterBackend(ShellContext& ctx);

    // The page shown for an empty slot.
    static QWidget* placeholder();
};

// Runs `fill` on the slots when constructed (a static object in the filling .cpp).
struct ScreenRegistrar {
    explicit ScreenRegistrar(const std::function<void(ScreenSlots&)>& fill) { fill(ScreenRegistry::table()); }
};

// Tests: replaces the slots while it lives, restoring the previous ones after.
class ScopedScreenSlots final {
public:
    explicit ScopedScreenSlots(ScreenSlots replacement = {})
        : m_saved(ScreenRegistry::table())
    {
        ScreenRegistry::table() = std::move(replacement);
    }
    ~ScopedScreenSlots() { ScreenRegistry::table() = std::move(m_saved); }
    ScopedScreenSlots(const ScopedScreenSlots&) = delete;
    ScopedScreenSlots& operator=(const ScopedScreenSlots&) = delete;

private:
    ScreenSlots m_saved;
};

} // namespace mirvanto
