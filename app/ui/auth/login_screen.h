#pragma once

#include <QCoroTask>
#include <QMetaObject>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace mirvanto {

class SupabaseClient;

namespace ui {
class BusySpinner;
class NoticeBox;
class PasswordField;
} // namespace ui

inline constexpr auto kLoginSubtitle = "Document Privacy, On-Device.";
inline constexpr auto kLoginFooter = "By continuing, you agree to our Terms of Service\nand Privacy Policy.";
inline constexpr auto kEnterEmailAndPassword = "Please enter your email and password.";
inline constexpr auto kPasswordTooShort = "Password must be at least 6 characters.";
inline constexpr auto kCheckEmailToConfirm = "Check your email to confirm your account.";
inline constexpr auto kAuthenticationFailed = "Authentication failed. Please try again.";
// A build without the account service's address: no sign-in is tried.
inline constexpr auto kSignInUnavailable = "Sign-in is not available in this build.";
inline constexpr auto kEnterEmailFirst = "Enter your email address first.";
inline constexpr auto kResetSentPrefix = "Password reset email sent to ";
inline constexpr auto kResetFailed = "Failed to send reset email. Please try again.";
inline constexpr auto kResentPrefix = "Confirmation email resent to ";
inline constexpr auto kResendFailed = "Failed to resend. Please try again.";
inline constexpr auto kGoogleFailed = "Google sign-in failed. Please try again.";
inline constexpr auto kAppleFailed = "Apple sign-in failed. Please try again.";
inline constexpr int kMinPasswordLength = 6;

// The sign-in page: Apple and Google through the backend's hosted flow in the
// system browser (the link comes back through the application's scheme to
// the link intake), or e-mail and password. `onSignedIn` runs after a
// sign-in that produced a session; it closes the page.
class LoginScreen final : public QWidget {
    Q_OBJECT
public:
    using Backend = std::function<SupabaseClient*()>;

    // `backend` answers the client or null when there is no backend.
    LoginScreen(std::function<void()> onSignedIn, Backend backend, QWidget* parent = nullptr);
    ~LoginScreen() override;

    bool isLoading() const { return m_loading; }
    const std::optional<QString>& errorMessage() const { return m_error; }
    const std::optional<QString>& infoMessage() const { return m_info; }
    bool showsEmailForm() const { return m_showEmailForm; }
    bool isSignUp() const { return m_isSignUp; }

private:
    enum class Provider { none, google, apple };

    SupabaseClient& requireClient() const;
    // Whether there is an account service to sign in with at all.
    bool hasBackend() const;
    // Shows kSignInUnavailable and answers true when there is none.
    bool refuseWithoutBackend();
    QCoro::Task<void> emailOperation();
    QCoro::Task<void> resetOperation();
    QCoro::Task<void> resendOperation();
    enum class MailKind { passwordReset, confirmation };
    QCoro::Task<void> mailOperation(MailKind kind);
    void startProvider(Provider provider);
    void providerFailed(Provider provider, const QString& error);
    void cancelProvider();
    void stopWatching();
    void setMode(bool signUp);
    void render();

    std::function<void()> m_onSignedIn;
    Backend m_backend;

    bool m_loading = false;
    std::optional<QString> m_error;
    std::optional<QString> m_info;
    bool m_showEmailForm = false;
    bool m_isSignUp = false;
    Provider m_waiting = Provider::none;
    QMetaObject::Connection m_eventWatch;
    QMetaObject::Connection m_errorWatch;

    ui::NoticeBox* m_infoBox = nullptr;
    QPushButton* m_resend = nullptr;
    ui::NoticeBox* m_errorBox = nullptr;
    ui::BusySpinner* m_spinner = nullptr;
    QPushButton* m_cancelBrowser = nullptr;
    QWidget* m_choices = nullptr;
    QWidget* m_form = nullptr;
    QPushButton* m_modeSignIn = nullptr;
    QPushButton* m_modeCreate = nullptr;
    QLineEdit* m_email = nullptr;
    ui::PasswordField* m_password = nullptr;
    QPushButton* m_submit = nullptr;
    QPushButton* m_forgot = nullptr;
};

} // namespace mirvanto
