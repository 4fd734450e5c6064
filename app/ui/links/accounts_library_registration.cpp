// Fills the shell's slots for the account pages, the Library tab and the
// sign-in link intake.

#include "app/ui/auth/reset_password_screen.h"
#include "app/ui/kit/navigator.h"
#include "app/ui/kit/screen_registry.h"
#include "app/ui/kit/shell_context.h"
#include "app/ui/library/library_list_screen.h"
#include "app/ui/links/link_startup.h"
#include "app/ui/settings/settings_screen.h"

#include <QPointer>

#include <memory>

namespace mirvanto {

namespace {

// The page's done callback pops the navigator only while this page is still on top, so a late call
// never pops another page. The navigator is held through a QPointer. `pageRef` is shared because
// the page's address exists only after the constructor that takes the callback has returned.
QWidget* makeResetPasswordPage(ShellContext& context)
{
    QPointer<ui::Navigator> navigator = context.navigator;
    auto pageRef = std::make_shared<QPointer<QWidget>>();
    auto* page = new ResetPasswordScreen(
        [navigator, pageRef] {
            if (navigator && *pageRef && navigator->topPage() == *pageRef) {
                navigator->pop();
            }
        },
        context.backend);
    *pageRef = page;
    return page;
}

// Fills the shell's slot table. The library tab and the settings page get the shell's library,
// settings, backend and navigator.
const ScreenRegistrar registrar([](ScreenSlots& table) {
    table.libraryTab = [](ShellContext& context) -> QWidget* {
        return new LibraryListScreen(context.library, context.navigator);
    };
    table.settingsPage = [](ShellContext& context, std::function<void()> onAccountChanged) -> QWidget* {
        return new SettingsScreen(context.settings, context.backend, context.navigator, std::move(onAccountChanged));
    };
    table.resetPasswordPage = makeResetPasswordPage;
    // Passes on `startLinkIntake`'s answer; false means the link went to a running instance and
    // this process should exit.
    table.beforeWindow = [](const QStringList& arguments) { return startLinkIntake(arguments); };
    table.afterBackend = [](ShellContext& context) { connectLinkIntake(context); };
});

} // namespace

} // namespace mirvanto
