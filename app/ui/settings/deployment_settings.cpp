/*
 * Turns the build-time macros into the deployment's links and support address, read anew on each
 * call.
 */
#include "app/ui/settings/deployment_settings.h"

#ifndef MIRVANTO_PRIVACY_URL
#define MIRVANTO_PRIVACY_URL ""
#endif
#ifndef MIRVANTO_EULA_URL
#define MIRVANTO_EULA_URL ""
#endif
#ifndef MIRVANTO_SUPPORT_EMAIL
#define MIRVANTO_SUPPORT_EMAIL ""
#endif

namespace mirvanto {

// StrictMode leaves a malformed address invalid rather than repairing it.
QUrl privacyPolicyUrl() { return QUrl(QString::fromUtf8(MIRVANTO_PRIVACY_URL), QUrl::StrictMode); }

QUrl eulaUrl() { return QUrl(QString::fromUtf8(MIRVANTO_EULA_URL), QUrl::StrictMode); }

QString supportEmail() { return QString::fromUtf8(MIRVANTO_SUPPORT_EMAIL); }

QUrl supportMailUrl()
{
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(supportEmail());
    return url;
}

} // namespace mirvanto
