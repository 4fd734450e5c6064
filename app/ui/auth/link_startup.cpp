/*
 * Decides at start whether this process becomes the running instance, either by forwarding the
 * start's link to an intake that already listens or by listening itself, and later wires that
 * intake to the window and the backend client. startLinkIntake runs before the window and
 * connectLinkIntake after the backend step; both go through intake(), so they share one LinkIntake
 * for the whole process.
 */
#include "app/ui/auth/link_startup.h"

#include "app/accounts/link_intake.h"
#include "app/accounts/sign_in_links.h"
#include "app/ui/kit/guarded.h"
#include "app/ui/kit/shell_context.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMainWindow>
#include <QPointer>
#include <QStandardPaths>

namespace mirvanto {

namespace {

constexpr auto kHandedOver = "Mirvanto is already running: handed over to it.";

LinkIntake& intake()
{
    // Test runs never talk to a real instance of the user's.
    if (QStandardPaths::isTestModeEnabled()) {
        // Named with this process's id so that parallel test runs get separate sockets; it is
        // created once, on first use, and parented to the application object.
        static auto* own = new LinkIntake(LinkIntake::defaultServerName() + QStringLiteral("-test-")
                                              + QString::number(QCoreApplication::applicationPid()),
                                          QCoreApplication::instance());
        return *own;
    }
    return processLinkIntake();
}

} // namespace

bool startLinkIntake(const QStringList& arguments) { return startLinkIntake(arguments, intake()); }

bool startLinkIntake(const QStringList& arguments, LinkIntake& links)
{
    const auto link = linkArgument(arguments);
    // Forwarding is tried first. Without a link an empty text is sent, and a running instance
    // still brings its window forward. Answering false tells the caller to end this process.
    if (LinkIntake::forward(links.serverName(), link.value_or(QString()))) {
        qInfo().noquote() << QString::fromLatin1(kHandedOver);
        return false;
    }
    // The process listens before its own link is submitted; submitted links wait until
    // connectLinkIntake sets the handler.
    links.listen();
    if (link) {
        links.submit(*link);
    }
    return true;
}

void connectLinkIntake(ShellContext& context)
{
    auto& links = intake();
    QPointer<QMainWindow> window = context.window;
    QObject::connect(&links, &LinkIntake::activationRequested, context.window, [window] {
        if (window) {
            if (window->isMinimized()) {
                window->showNormal();
            }
            window->raise();
            window->activateWindow();
        }
    });
    const auto backend = context.backend;
    // The backend is asked again for each link, so a client that appears later is still used;
    // without a client, nullptr is passed on.
    links.setHandler(
        [backend](const QUrl& link) { ui::launchGuarded(processSignInLink(link, backend ? backend() : nullptr)); });
}

} // namespace mirvanto
