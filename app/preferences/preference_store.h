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

// A stored boolean. The INI file keeps one as the text "true" or "false", and
// QVariant::toBool would read every other text ("no", "off", a typo) as true:
// only true itself (the value, or that text in any case) counts as true.
bool storedBool(const QVariant& stored);
void setPreferenceStorePath(const QString& path);

} // namespace mirvanto
