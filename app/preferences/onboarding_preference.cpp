/*
 * Reads and writes the first-run onboarding flag, opening the preference store anew for each call
 * through the given factory or the application's default. Reading goes through storedBool, and
 * writing syncs at once and raises PreferenceStoreError when the store reports an error.
 */
#include "app/preferences/onboarding_preference.h"

#include "app/preferences/preference_store.h"
#include "app/preferences/redaction_settings.h"

namespace mirvanto {

namespace {
// An empty factory falls back to openPreferenceStore.
std::unique_ptr<QSettings> open(const PreferenceStoreFactory& openStore)
{
    return openStore ? openStore() : openPreferenceStore();
}
} // namespace

QCoro::Task<bool> hasCompletedOnboarding(PreferenceStoreFactory openStore)
{
    const auto store = open(openStore);
    const QVariant stored = store->value(QLatin1String(kHasCompletedOnboardingKey));
    // "no", "off" or a typo is not a completed onboarding: the slides show.
    co_return storedBool(stored);
}

QCoro::Task<void> markOnboardingCompleted(PreferenceStoreFactory openStore)
{
    const auto store = open(openStore);
    store->setValue(QLatin1String(kHasCompletedOnboardingKey), true);
    // Syncing flushes the write, so the status below reflects whether it reached the file.
    store->sync();
    if (store->status() != QSettings::NoError) {
        throw PreferenceStoreError(
            QStringLiteral("Could not store the setting \"%1\".").arg(QLatin1String(kHasCompletedOnboardingKey)));
    }
    co_return;
}

} // namespace mirvanto
