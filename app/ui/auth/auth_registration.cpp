// Fills the shell's slots for the password-reset page and the sign-in link
// intake (before the window: hand a link to a running instance; after the
// backend: take the queued links).

#include "app/ui/auth/link_startup.h"
#include "app/ui/auth/reset_password_screen.h"
#include "app/ui/kit/navigator.h"
#include "app/ui/kit/screen_registry.h"
#include "app/ui/kit/shell_context.h"

#include <QPointer>

#include <memory>

namespace mirvanto {

namespace {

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

const ScreenRegistrar registrar([](ScreenSlots& table) {
    table.resetPasswordPage = makeResetPasswordPage;
    table.beforeWindow = [](const QStringList& arguments) { return startLinkIntake(arguments); };
    table.afterBackend = [](ShellContext& context) { connectLinkIntake(context); };
});

} // namespace

} // namespace mirvanto
