#pragma once

#include <QString>
#include <QUrl>

namespace mirvanto {

// The deployment's addresses, fixed when the application is built
// (-DMIRVANTO_PRIVACY_URL, -DMIRVANTO_EULA_URL, -DMIRVANTO_SUPPORT_EMAIL).
QUrl privacyPolicyUrl();
QUrl eulaUrl();
QString supportEmail();
// "mailto:" and the support address.
QUrl supportMailUrl();

} // namespace mirvanto
