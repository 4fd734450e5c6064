#pragma once

#include <QSettings>
#include <QString>

#include <memory>

namespace mirvanto {

// The platform's key-value preference store: an INI file in the user's
// configuration folder. Holds plain settings only, never a secret.
std::unique_ptr<QSettings> openPreferenceStore();

// The file openPreferenceStore uses; replaceable (tests, portable runs).
QString preferenceStorePath();
void setPreferenceStorePath(const QString& path);

} // namespace mirvanto
