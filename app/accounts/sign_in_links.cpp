/*
 * Runs one sign-in link through SupabaseClient::handleAuthRedirect and reduces what happened to a
 * single log line. While the redirect is handled, two connections collect the client's error
 * signal and any signed-in or recovery event into a shared Outcome. A failure, whether signalled
 * or thrown, outranks everything; then a link the client did not take; then recovery; otherwise
 * the user is signed in.
 */
#include "app/accounts/sign_in_links.h"

#include "app/accounts/supabase_client.h"
#include "app/utils/logging.h"

#include <QDebug>

#include <memory>
#include <optional>

namespace mirvanto {

namespace {

// Held by shared_ptr so each connected lambda keeps its own reference while the coroutine is
// suspended.
struct Outcome {
    std::optional<QString> failure;
    std::optional<AuthChangeEvent> event;
};

} // namespace

QCoro::Task<void> processSignInLink(QUrl link, SupabaseClient* client)
{
    if (!client) {
        qInfo().noquote() << QString::fromLatin1(kLinkNoBackend);
        co_return;
    }
    auto outcome = std::make_shared<Outcome>();
    // Owns both connections. Its destruction when the coroutine ends disconnects them, so later
    // client signals no longer touch outcome.
    auto context = std::make_unique<QObject>();
    QObject::connect(client, &SupabaseClient::authStateError, context.get(),
                     [outcome](const QString& message) { outcome->failure = message; });
    // Only signedIn and passwordRecovery are recorded; other events, such as a token refresh
    // during the await, leave the outcome unchanged.
    QObject::connect(client, &SupabaseClient::authStateChanged, context.get(), [outcome](const AuthEvent& event) {
        if (event.kind == AuthChangeEvent::signedIn || event.kind == AuthChangeEvent::passwordRecovery) {
            outcome->event = event.kind;
        }
    });
    bool taken = false;
    try {
        auto handling = client->handleAuthRedirect(link);
        taken = co_await handling;
    } catch (const ServiceError& error) {
        outcome->failure = error.message();
    } catch (const std::exception& error) {
        outcome->failure = QString::fromUtf8(error.what());
    }
    if (outcome->failure) {
        // The failure can be the link's own error_description: escaped, so a
        // link cannot write lines of its own into the log.
        qInfo().noquote() << QString::fromLatin1(kLinkFailedPrefix) + escapedForLog(withoutUrls(*outcome->failure));
    } else if (!taken) {
        qInfo().noquote() << QString::fromLatin1(kLinkNotTaken);
    } else if (outcome->event == AuthChangeEvent::passwordRecovery) {
        qInfo().noquote() << QString::fromLatin1(kLinkRecovery);
    } else {
        qInfo().noquote() << QString::fromLatin1(kLinkSignedIn);
    }
}

} // namespace mirvanto
