/*
 * Runs the backend's account-deletion function through the shared client and turns every outcome
 * into a DeletionResult, so callers never see an exception. A missing client, an unexpected
 * answer, and a thrown service or standard error each end in a failed result with its own message.
 * Only status 200 counts as success.
 */
#include "app/accounts/account_deletion_service.h"

#include "app/accounts/supabase_client.h"
#include "app/accounts/supabase_guard.h"

#include <QDebug>
#include <QJsonObject>

namespace mirvanto {

namespace {
constexpr auto kNotConnected = "Not connected to server.";
constexpr auto kDeletionFailed = "Deletion failed.";
constexpr auto kTryAgain = "An error occurred. Please try again.";
// Only this exact status means deleted. A non-2xx answer never reaches the check, because
// invokeFunction throws FunctionException for it and the catch below handles it.
constexpr int kDeleted = 200;
} // namespace

AccountDeletionService& AccountDeletionService::instance()
{
    static AccountDeletionService service;
    return service;
}

QCoro::Task<DeletionResult> AccountDeletionService::deleteAccount()
{
    auto* client = SupabaseGuard::client();
    if (!client) {
        co_return DeletionResult{QString::fromLatin1(kNotConnected), false};
    }
    QString failure;
    try {
        auto deletion = client->invokeFunction(QString::fromLatin1(kDeleteAccountFunction));
        const auto answer = co_await deletion;
        if (answer.status == kDeleted) {
            co_return DeletionResult{QString(), true};
        }
        // Reached only for a 2xx status other than 200. An object body such as {"error": "quota"}
        // yields that text, reduced by shortServerText.
        const auto reason = answer.data.isObject() ? answer.data.toObject().value(QString::fromLatin1("error"))
                                                   : QJsonValue(QJsonValue::Undefined);
        // Shown on the settings screen: a short text, never a page of markup.
        const QString shown = reason.isUndefined() || reason.isNull() ? QString() : shortServerText(jsonText(reason));
        if (!shown.isEmpty()) {
            co_return DeletionResult{shown, false};
        }
        co_return DeletionResult{QString::fromLatin1(kDeletionFailed), false};
    } catch (const ServiceError& error) {
        failure = error.message();
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    // The exception text is logged with its addresses removed; the user gets only the generic
    // retry text.
    qInfo().noquote() << QString::fromLatin1("AccountDeletionService: ") + withoutUrls(failure);
    co_return DeletionResult{QString::fromLatin1(kTryAgain), false};
}

} // namespace mirvanto
