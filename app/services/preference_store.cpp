/*
 * Decides where preferences are stored: an override set through setPreferenceStorePath wins,
 * otherwise preferences.ini in the platform's application-config directory. openPreferenceStore
 * opens that path as an INI QSettings.
 */
#include "app/services/preference_store.h"

#include <QStandardPaths>

namespace mirvanto {

namespace {
// Function-local static; an empty string means no override.
QString& overriddenPath()
{
    static QString path;
    return path;
}
} // namespace

QString preferenceStorePath()
{
    if (!overriddenPath().isEmpty()) {
        return overriddenPath();
    }
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QStringLiteral("/preferences.ini");
}

void setPreferenceStorePath(const QString& path)
{
    // An empty path restores the default location; stores opened earlier keep their path.
    overriddenPath() = path;
}

std::unique_ptr<QSettings> openPreferenceStore()
{
    return std::make_unique<QSettings>(preferenceStorePath(), QSettings::IniFormat);
}

} // namespace mirvanto
