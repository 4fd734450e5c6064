// Fills the shell's settings page slot, pushed by the gear icon and "Sign In".

#include "app/ui/kit/screen_registry.h"
#include "app/ui/kit/shell_context.h"
#include "app/ui/settings/settings_screen.h"

#include <functional>

namespace {

const mirvanto::ScreenRegistrar registrar([](mirvanto::ScreenSlots& table) {
    table.settingsPage = [](mirvanto::ShellContext& context, std::function<void()> onAccountChanged) -> QWidget* {
        return new mirvanto::SettingsScreen(context.settings, context.backend, context.navigator,
                                            std::move(onAccountChanged));
    };
});

} // namespace
