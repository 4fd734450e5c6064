/*
 * Finds and opens the application's INI preference store, with a path override shared by the whole
 * process, and reads stored booleans strictly.
 */
#include "app/preferences/preference_store.h"

#include <QStandardPaths>

namespace mirvanto {

namespace {
// This is a function-local static, so there is one override per process; an empty path means no
// override.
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

void setPreferenceStorePath(const QString& path) { overriddenPath() = path; }

// For example, the bool true and the text "TRUE" count as true, while "yes", the integer 1 and an
// absent key all count as false.
bool storedBool(const QVariant& stored)
{
    if (stored.typeId() == QMetaType::Bool) {
        return stored.toBool();
    }
    return stored.typeId() == QMetaType::QString
        && stored.toString().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

std::unique_ptr<QSettings> openPreferenceStore()
{
    return std::make_unique<QSettings>(preferenceStorePath(), QSettings::IniFormat);
}

} // namespace mirvanto
