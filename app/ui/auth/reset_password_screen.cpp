/*
 * Builds a password-reset page with two views, an entry form and a success view, and switches
 * between them from three pieces of state: m_loading, m_updated and m_error. Only update() changes
 * that state, and each change is followed by render(), which is the only place widgets are shown,
 * hidden or enabled. update() is a coroutine started by the Update button or Return in the
 * confirmation field. It checks the two fields, shows the spinner, awaits the client's
 * updatePassword, and then, if the page still exists, records the result and renders again.
 */
#include "app/ui/auth/reset_password_screen.h"

#include "app/accounts/supabase_client.h"
#include "app/accounts/supabase_guard.h"
#include "app/ui/auth/login_screen.h"
#include "app/ui/kit/form_widgets.h"
#include "app/ui/kit/guarded.h"
#include "app/ui/kit/icons.h"
#include "app/ui/kit/scrolled_column.h"
#include "app/ui/kit/theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace mirvanto {

namespace {

constexpr int kColumnWidth = 420;

// A centred label that wraps; colour, size and weight come from one style sheet, and a non-bold
// label gets an empty weight part.
QLabel* makeText(const QString& text, const QColor& colour, int pointSize, bool bold, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: %2pt; %3")
                             .arg(ui::css(colour))
                             .arg(pointSize)
                             .arg(bold ? QStringLiteral("font-weight: bold;") : QString()));
    return label;
}

// The label also serves as the accessible name, so a screen reader announces the same words that
// are shown.
QPushButton* makeButton(const QString& label, const QString& name, QWidget* parent)
{
    auto* button = new QPushButton(label, parent);
    button->setObjectName(name);
    button->setAccessibleName(label);
    button->setAutoDefault(false);
    ui::stylePrimaryButton(button, ui::color::indigo);
    return button;
}

} // namespace

ResetPasswordScreen::ResetPasswordScreen(std::function<void()> onClose, Backend backend, QWidget* parent)
    : QWidget(parent)
    , m_onClose(std::move(onClose))
    , m_backend(std::move(backend))
{
    setObjectName(QStringLiteral("reset"));
    setAutoFillBackground(true);
    // A column kColumnWidth wide inside a scroll area; both views go into its layout, one above
    // the other.
    const ui::ScrolledColumn page = ui::addScrolledColumn(this, {kColumnWidth, QMargins(24, 32, 24, 24), 280});
    QWidget* columnWidget = page.column;
    QVBoxLayout* column = page.layout;
    column->setSpacing(0);

    // The form view is shown only while the password has not yet been updated.
    m_formView = new QWidget(columnWidget);
    auto* form = new QVBoxLayout(m_formView);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(14);
    form->addWidget(makeText(QStringLiteral("Enter your new password"), ui::color::text, 16, true, m_formView));
    form->addWidget(makeText(QStringLiteral("Choose a strong password with at least 6 characters."), ui::color::dimmed,
                             10, false, m_formView));
    form->addSpacing(8);
    m_errorBox = new ui::NoticeBox(ui::color::red, m_formView);
    m_errorBox->setObjectName(QStringLiteral("reset.error"));
    form->addWidget(m_errorBox);
    m_newField = new ui::PasswordField(QStringLiteral("New password"), QStringLiteral("reset.newField"),
                                       QStringLiteral("reset.newEye"), m_formView);
    m_confirmField = new ui::PasswordField(QStringLiteral("Confirm new password"), QStringLiteral("reset.confirmField"),
                                           QStringLiteral("reset.confirmEye"), m_formView);
    form->addWidget(m_newField);
    form->addWidget(m_confirmField);
    m_spinner = new ui::BusySpinner(36, m_formView);
    m_spinner->setObjectName(QStringLiteral("reset.spinner"));
    form->addWidget(m_spinner, 0, Qt::AlignHCenter);
    m_update = makeButton(QStringLiteral("Update Password"), QStringLiteral("reset.update"), m_formView);
    form->addWidget(m_update);
    column->addWidget(m_formView);

    // The success view is the alternative to the form view; render() shows it once m_updated is
    // true.
    m_successView = new QWidget(columnWidget);
    m_successView->setObjectName(QStringLiteral("reset.success"));
    auto* success = new QVBoxLayout(m_successView);
    success->setContentsMargins(0, 24, 0, 0);
    success->setSpacing(14);
    success->addWidget(ui::iconLabel(ui::Glyph::checkCircle, 80, ui::color::green, m_successView), 0, Qt::AlignHCenter);
    success->addWidget(makeText(QString::fromLatin1(kPasswordUpdated), ui::color::text, 16, true, m_successView));
    success->addWidget(
        makeText(QString::fromLatin1(kSignInWithNewPassword), ui::color::dimmed, 10, false, m_successView));
    success->addSpacing(8);
    auto* backToSignIn =
        makeButton(QStringLiteral("Back to Sign In"), QStringLiteral("reset.backToSignIn"), m_successView);
    success->addWidget(backToSignIn);
    column->addWidget(m_successView);
    column->addStretch(1);

    // Either eye hides or shows both fields.
    auto toggle = [this] {
        // The new-password field decides the state: if it is hidden, both fields become visible,
        // so both fields always end a toggle in the same state.
        const bool obscure = !m_newField->obscured();
        m_newField->setObscured(obscure);
        m_confirmField->setObscured(obscure);
    };
    connect(m_newField, &ui::PasswordField::eyeClicked, this, toggle);
    connect(m_confirmField, &ui::PasswordField::eyeClicked, this, toggle);
    // Both triggers run the same coroutine; update() itself ignores a start while a request is
    // pending or after success.
    connect(m_update, &QPushButton::clicked, this, [this] { ui::launchGuarded(update()); });
    connect(m_confirmField->edit(), &QLineEdit::returnPressed, this, [this] { ui::launchGuarded(update()); });
    connect(backToSignIn, &QPushButton::clicked, this, [this] {
        if (m_onClose) {
            m_onClose();
        }
    });
    // On a fresh page this shows the form, no error and the button, not the spinner.
    render();
}

void ResetPasswordScreen::render()
{
    // Exactly one of the two views is visible at any time.
    m_formView->setVisible(!m_updated);
    m_successView->setVisible(m_updated);
    m_errorBox->setMessage(m_error.value_or(QString()));
    m_spinner->setVisible(m_loading);
    // The spinner replaces the button and the fields are disabled, so nothing can be changed or
    // resubmitted mid-request.
    m_update->setVisible(!m_loading);
    m_newField->setEnabled(!m_loading);
    m_confirmField->setEnabled(!m_loading);
}

QCoro::Task<void> ResetPasswordScreen::update()
{
    if (m_loading || m_updated) {
        co_return;
    }
    // A new attempt: its failure is told to a screen reader again, also when
    // it is the one already shown.
    m_errorBox->setMessage(QString());
    // Both fields are trimmed before checking and sending, so "  abc12 " becomes "abc12" (5
    // characters) and fails the length check.
    const QString password = m_newField->edit()->text().trimmed();
    const QString confirmation = m_confirmField->edit()->text().trimmed();
    // Checked in this order: empty, length, match.
    std::optional<QString> invalid;
    if (password.isEmpty()) {
        invalid = QString::fromLatin1(kEnterNewPassword);
    } else if (password.size() < kMinPasswordLength) {
        invalid = QString::fromLatin1(kPasswordTooShort);
    } else if (password != confirmation) {
        invalid = QString::fromLatin1(kPasswordsDoNotMatch);
    }
    if (invalid) {
        m_error = invalid;
        render();
        co_return;
    }
    // The spinner is rendered before the await so it is visible during the request.
    m_loading = true;
    m_error.reset();
    render();
    // The page may be deleted while the request is awaited; this guard is checked before any
    // member is touched afterwards.
    QPointer<ResetPasswordScreen> self(this);
    // Nothing is logged here: the failure may quote the password rules.
    std::optional<QString> failure;
    try {
        // Without a backend function the guard's client is used; a backend that answers null leads
        // to a StateError instead of a call.
        SupabaseClient* client = m_backend ? m_backend() : &SupabaseGuard::requireClient();
        if (!client) {
            throw StateError(QString::fromUtf8(kSupabaseUnavailableMessage));
        }
        auto updating = client->updatePassword(password);
        co_await updating;
    } catch (const AuthException& error) {
        failure = error.message();
    } catch (const std::exception&) {
        failure = QString::fromLatin1(kUpdateFailed);
    }
    if (!self) {
        co_return;
    }
    // On success m_error is empty and the success view appears; on failure the form returns with
    // the message and can be submitted again.
    m_loading = false;
    m_updated = !failure;
    m_error = failure;
    render();
}

} // namespace mirvanto
