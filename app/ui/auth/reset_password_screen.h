#pragma once

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;

namespace mirvanto {

class SupabaseClient;

namespace ui {
class BusySpinner;
class NoticeBox;
class PasswordField;
} // namespace ui

inline constexpr auto kResetTitle = "Reset Password";
inline constexpr auto kEnterNewPassword = "Please enter a new password.";
inline constexpr auto kPasswordsDoNotMatch = "Passwords do not match.";
inline constexpr auto kUpdateFailed = "Failed to update password. Please try again.";
inline constexpr auto kPasswordUpdated = "Password updated successfully!";
inline constexpr auto kSignInWithNewPassword = "You can now sign in with your new password.";

// The page pushed for a password-recovery session: the user sets a new
// password for the recovering account. `onClose` leaves the page (the back
// arrow or "Back to Sign In").
class ResetPasswordScreen final : public QWidget {
    Q_OBJECT
public:
    using Backend = std::function<SupabaseClient*()>;

    ResetPasswordScreen(std::function<void()> onClose, Backend backend, QWidget* parent = nullptr);

    bool isLoading() const { return m_loading; }
    bool isUpdated() const { return m_updated; }
    const std::optional<QString>& errorMessage() const { return m_error; }

private:
    QCoro::Task<void> update();
    void render();

    std::function<void()> m_onClose;
    Backend m_backend;
    bool m_loading = false;
    bool m_updated = false;
    std::optional<QString> m_error;

    QWidget* m_formView = nullptr;
    QWidget* m_successView = nullptr;
    ui::NoticeBox* m_errorBox = nullptr;
    ui::PasswordField* m_newField = nullptr;
    ui::PasswordField* m_confirmField = nullptr;
    ui::BusySpinner* m_spinner = nullptr;
    QPushButton* m_update = nullptr;
};

} // namespace mirvanto
