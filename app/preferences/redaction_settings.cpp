/*
 * Keeps the redaction style and the delete-original choice in memory and persists them in the
 * preference store. init loads both once. Each setter updates its field first, then writes through
 * store, which opens a fresh QSettings from the factory, syncs, and throws PreferenceStoreError on
 * a write error. After such a throw the field and the file disagree until the next successful
 * write.
 */
#include "app/preferences/redaction_settings.h"

#include "app/preferences/preference_store.h"

namespace mirvanto {

namespace {
// Both texts are written, but init recognises only "fullLine"; precision needs no match because it
// is already the field's default.
constexpr auto kFullLineText = "fullLine";
constexpr auto kPrecisionText = "precision";
} // namespace

QString toString(RedactionStyle style)
{
    return style == RedactionStyle::fullLine ? QStringLiteral("RedactionStyle.fullLine")
                                             : QStringLiteral("RedactionStyle.precision");
}

// Built on first call and shared for the rest of the process.
RedactionSettings& RedactionSettings::instance()
{
    static RedactionSettings settings([] { return openPreferenceStore(); });
    return settings;
}

RedactionSettings::RedactionSettings(StoreFactory openStore)
    : m_openStore(std::move(openStore))
{
}

QCoro::Task<void> RedactionSettings::init()
{
    auto prefs = m_openStore();
    // Exactly "fullLine", case included; anything else leaves the style as it is.
    const auto stored = prefs->value(QLatin1String(kRedactionStyleKey));
    if (stored.typeId() == QMetaType::QString && stored.toString() == QLatin1String(kFullLineText)) {
        style = RedactionStyle::fullLine;
    }
    // The delete-original flag is read in the same pass, through the same store.
    loadDeleteOriginal(*prefs);
    co_return;
}

// Goes through storedBool, so only a stored true or the text "true" in any case turns deletion on.
void RedactionSettings::loadDeleteOriginal(QSettings& prefs)
{
    const auto stored = prefs.value(QLatin1String(kDeleteOriginalAfterExportKey));
    // A wrong true deletes the user's original after the next export.
    deleteOriginalAfterExport = storedBool(stored);
}

// Every write opens its own store and syncs before checking status, so a failed flush is reported
// for this key only.
void RedactionSettings::store(const char* key, const QVariant& value)
{
    auto prefs = m_openStore();
    prefs->setValue(QLatin1String(key), value);
    prefs->sync();
    if (prefs->status() != QSettings::NoError) {
        throw PreferenceStoreError(QStringLiteral("Could not store the setting \"%1\".").arg(QLatin1String(key)));
    }
}

QCoro::Task<void> RedactionSettings::setStyle(RedactionStyle newStyle)
{
    style = newStyle;
    store(kRedactionStyleKey,
          QString::fromLatin1(newStyle == RedactionStyle::fullLine ? kFullLineText : kPrecisionText));
    co_return;
}

QCoro::Task<void> RedactionSettings::setDeleteOriginalAfterExport(bool value)
{
    deleteOriginalAfterExport = value;
    store(kDeleteOriginalAfterExportKey, value);
    co_return;
}

} // namespace mirvanto
