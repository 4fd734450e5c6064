#pragma once

#include <QAbstractButton>
#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace mirvanto {

class RedactionSettings;
class SupabaseClient;

namespace ui {
class Navigator;
}

inline constexpr auto kSettingsTitle = "Settings";
inline constexpr auto kAppVersionText = "1.0.6 (34)";
inline constexpr auto kProcessingText = "Processed on-device. Nothing is uploaded.";
inline constexpr auto kRedactionDisclaimerText =
    "This document was redacted using automatic detection. Mirvanto cannot guarantee complete or error-free "
    "redaction. You are responsible for reviewing the final output before use or distribution.";
inline constexpr auto kSignOutQuestion = "Are you sure you want to sign out?";
// Kept as worded, although this build has neither fax credits nor purchases.
inline constexpr auto kDeleteAccountText =
    "This permanently deletes your account and all data: scan history, fax credits, and purchase records. This "
    "cannot be undone.";
inline constexpr auto kDeleteConfirmWord = "DELETE";

// An on/off switch painted as a pill with a knob.
class ToggleSwitch final : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {46, 26}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The settings page: account (sign in, sign out, delete), the privacy
// switch, legal and support links, and the version. The Account section is
// rebuilt whenever the backend reports a change of session.
class SettingsScreen final : public QWidget {
    Q_OBJECT
public:
    using Backend = std::function<SupabaseClient*()>;

    // `navigator` pushes the sign-in page and closes this one (null in tests
    // that only look at the page).
    SettingsScreen(RedactionSettings& settings, Backend backend, ui::Navigator* navigator,
                   std::function<void()> onAccountChanged, QWidget* parent = nullptr);

private:
    void buildAccountSection();
    void signIn();
    QCoro::Task<void> signOut();
    QCoro::Task<void> deleteAccount();
    QCoro::Task<void> storeDeleteOriginal(bool value);
    void closeSelf();
    SupabaseClient* client() const;

    RedactionSettings& m_settings;
    Backend m_backend;
    QPointer<ui::Navigator> m_navigator;
    std::function<void()> m_onAccountChanged;
    QVBoxLayout* m_accountCard = nullptr;
    ToggleSwitch* m_deleteOriginal = nullptr;
    QPointer<SupabaseClient> m_watched;
};

} // namespace mirvanto
