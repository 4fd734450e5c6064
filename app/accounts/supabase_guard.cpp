/*
 * Gates access to the backend client behind a process-wide ready flag. initializeFromBuildSettings
 * builds the client and sets the flag only when that succeeds. client() answers null while the
 * flag is false, and clears the flag when instance() throws, so later calls stop at the first
 * check instead of retrying. requireClient turns that null into a StateError.
 */
#include "app/accounts/supabase_guard.h"

#include "app/accounts/supabase_client.h"
#include "app/utils/service_errors.h"

#include <QDebug>

namespace mirvanto {

namespace {
bool g_ready = false;
}

void SupabaseGuard::markReady() { g_ready = true; }

bool SupabaseGuard::isReady() { return g_ready; }

SupabaseClient* SupabaseGuard::client()
{
    if (!g_ready) {
        qInfo().noquote() << QStringLiteral("SupabaseGuard: Supabase not initialized — call blocked.");
        return nullptr;
    }
    try {
        return &SupabaseClient::instance();
    } catch (const std::exception& error) {
        qInfo().noquote() << QStringLiteral("SupabaseGuard: Supabase.instance threw — ")
                + QString::fromUtf8(error.what());
        // Clearing the flag makes every later call return null at once, without asking instance()
        // again.
        g_ready = false;
        return nullptr;
    }
}

SupabaseClient& SupabaseGuard::requireClient()
{
    if (auto* c = client()) {
        return *c;
    }
    throw StateError(QString::fromUtf8(kSupabaseUnavailableMessage));
}

bool SupabaseGuard::initializeFromBuildSettings()
{
    try {
        SupabaseClient::initialize(SupabaseConfig::fromBuildSettings(),
                                   std::make_shared<FileAuthSessionStore>(FileAuthSessionStore::defaultPath()));
        markReady();
        qInfo().noquote() << QStringLiteral("Supabase initialized.");
        return true;
    } catch (const ServiceError& error) {
        // ServiceError is caught first so its own message() is logged; either text goes through
        // withoutUrls, so an address from the settings never reaches the log.
        qInfo().noquote() << QStringLiteral("Supabase init failed: ") + withoutUrls(error.message());
    } catch (const std::exception& error) {
        qInfo().noquote() << QStringLiteral("Supabase init failed: ") + withoutUrls(QString::fromUtf8(error.what()));
    }
    return false;
}

void SupabaseGuard::resetForTests() { g_ready = false; }

} // namespace mirvanto
