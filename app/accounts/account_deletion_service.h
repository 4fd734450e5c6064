#pragma once

#include <QCoroTask>
#include <QString>

namespace mirvanto {

inline constexpr auto kDeleteAccountFunction = "delete-account";

struct DeletionResult {
    QString message; // shown to the user on failure; empty on success
    bool success = false;
};

// Asks the backend to delete the signed-in user's account. Does not sign out.
class AccountDeletionService final {
public:
    static AccountDeletionService& instance();

    // Never throws.
    QCoro::Task<DeletionResult> deleteAccount();
};

} // namespace mirvanto
