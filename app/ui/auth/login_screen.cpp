/*
 * Builds the sign-in page and runs its ways in: e-mail with password (signing in or creating an
 * account), and Apple or Google through the system browser. The visible state lives in a few
 * fields (messages, loading, form shown, mode, provider waited for), and render() maps them onto
 * the widgets, so each handler changes fields and then calls render(). m_loading turns away a
 * second operation while one runs. The coroutines hold a QPointer to the page and stop without
 * touching it once it has gone. A browser sign-in finishes through the client's auth signals,
 * which are watched until stopWatching().
 */
#include "app/ui/auth/login_screen.h"

#include "app/accounts/supabase_client.h"
#include "app/accounts/supabase_guard.h"
#include "app/ui/kit/form_widgets.h"
#include "app/ui/kit/guarded.h"
#include "app/ui/kit/scrolled_column.h"
#include "app/ui/kit/theme.h"
#include "app/utils/logging.h"

#include <QDebug>
#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace mirvanto {

namespace {

constexpr int kColumnWidth = 400;
constexpr auto kEmailAuthError = "Email auth error: ";
constexpr auto kResetError = "Reset password error: ";
constexpr auto kResendError = "Resend error: ";
constexpr auto kGoogleError = "Google sign-in error: ";
constexpr auto kAppleError = "Apple sign-in error: ";
constexpr auto kBrowserNotOpened = "the system browser could not be opened";
constexpr auto kCancelledInBrowser = "cancelled in the browser";
constexpr auto kPleaseTryAgain = "Please try again.";

// A ServiceError gives its own message; any other exception gives what(), read as UTF-8. Both pass
// through withoutUrls before they are shown or logged.
QString messageOf(const std::exception& error)
{
    if (const auto* service = dynamic_cast<const ServiceError*>(&error)) {
        return withoutUrls(service->message());
    }
    return withoutUrls(QString::fromUtf8(error.what()));
}

// The letter "G" as Google's icon (the vendor's logo is not ours to ship).
QIcon letterIcon(QChar letter)
{
    // The letter is drawn at 30 px on a 40×40 transparent pixmap, and the Google button shows it
    // at 20×20, so it is scaled to half size.
    QPixmap pixmap(40, 40);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QFont f(QString::fromLatin1(ui::kUiFontFamily));
    f.setPixelSize(30);
    f.setBold(true);
    p.setFont(f);
    p.setPen(ui::color::text);
    p.drawText(pixmap.rect(), Qt::AlignCenter, QString(letter));
    return QIcon(pixmap);
}

// The accessible name repeats the label. Auto-default is turned off so the button never becomes a
// default button.
QPushButton* makeButton(const QString& label, const QString& name, QWidget* parent)
{
    auto* button = new QPushButton(label, parent);
    button->setObjectName(name);
    button->setAccessibleName(label);
    button->setAutoDefault(false);
    return button;
}

QLabel* makeText(const QString& text, const QColor& colour, int pointSize, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: %2pt;").arg(ui::css(colour)).arg(pointSize));
    return label;
}

// Styles the two mode buttons: the active one is filled indigo with white bold text, the other is
// transparent with dimmed text.
QString segmentStyle(bool active)
{
    return active ? QStringLiteral("QPushButton { background: %1; color: #ffffff; border: none; border-radius: 8px;"
                                   " font-weight: bold; padding: 8px; }")
                        .arg(ui::css(ui::color::indigo))
                  : QStringLiteral("QPushButton { background: transparent; color: %1; border: none; border-radius: 8px;"
                                   " padding: 8px; }")
                        .arg(ui::css(ui::color::dimmed));
}

} // namespace

LoginScreen::LoginScreen(std::function<void()> onSignedIn, Backend backend, QWidget* parent)
    : QWidget(parent)
    , m_onSignedIn(std::move(onSignedIn))
    , m_backend(std::move(backend))
{
    setObjectName(QStringLiteral("login"));
    setAutoFillBackground(true);

    const ui::ScrolledColumn page = ui::addScrolledColumn(this, {kColumnWidth, QMargins(24, 32, 24, 24), 280});
    page.scroll->setObjectName(QStringLiteral("login.scroll"));
    QWidget* columnWidget = page.column;
    QVBoxLayout* column = page.layout;
    column->setSpacing(14);

    auto* title = new QLabel(QStringLiteral("Mirvanto"), columnWidget);
    title->setObjectName(QStringLiteral("login.title"));
    title->setAccessibleName(title->text());
    title->setAlignment(Qt::AlignHCenter);
    title->setFont(ui::monoFont(34, true));
    title->setStyleSheet(QStringLiteral("color: %1;").arg(ui::css(ui::color::text)));
    column->addWidget(title);
    column->addWidget(makeText(QString::fromLatin1(kLoginSubtitle), ui::color::dimmed, 11, columnWidget));
    column->addSpacing(12);

    // The info (green) and error (red) boxes sit above both the choices and the form, so either
    // view shows them. render() fills them from m_info and m_error.
    m_infoBox = new ui::NoticeBox(ui::color::green, columnWidget);
    m_infoBox->setObjectName(QStringLiteral("login.info"));
    column->addWidget(m_infoBox);
    m_resend = makeButton(QStringLiteral("Resend confirmation email"), QStringLiteral("login.resend"), columnWidget);
    ui::styleLinkButton(m_resend, ui::color::indigo.lighter(130));
    column->addWidget(m_resend, 0, Qt::AlignHCenter);
    m_errorBox = new ui::NoticeBox(ui::color::red, columnWidget);
    m_errorBox->setObjectName(QStringLiteral("login.error"));
    column->addWidget(m_errorBox);

    // The spinner and its Cancel link show only while an operation runs; render() decides.
    m_spinner = new ui::BusySpinner(40, columnWidget);
    m_spinner->setObjectName(QStringLiteral("login.spinner"));
    column->addWidget(m_spinner, 0, Qt::AlignHCenter);
    m_cancelBrowser = makeButton(QStringLiteral("Cancel"), QStringLiteral("login.cancelBrowser"), columnWidget);
    ui::styleLinkButton(m_cancelBrowser, ui::color::dimmed);
    column->addWidget(m_cancelBrowser, 0, Qt::AlignHCenter);

    // The three choices.
    m_choices = new QWidget(columnWidget);
    m_choices->setObjectName(QStringLiteral("login.choices"));
    auto* choices = new QVBoxLayout(m_choices);
    choices->setContentsMargins(0, 0, 0, 0);
    choices->setSpacing(12);
    auto* apple = makeButton(QStringLiteral("Continue with Apple"), QStringLiteral("login.apple"), m_choices);
    ui::styleOutlinedButton(apple);
    auto* google = makeButton(QStringLiteral("Continue with Google"), QStringLiteral("login.google"), m_choices);
    ui::styleOutlinedButton(google);
    google->setIcon(letterIcon(QLatin1Char('G')));
    google->setIconSize(QSize(20, 20));
    choices->addWidget(apple);
    choices->addWidget(google);
    auto* divider = new QHBoxLayout;
    auto line = [this] {
        auto* l = new QFrame(m_choices);
        l->setFrameShape(QFrame::HLine);
        l->setStyleSheet(QStringLiteral("color: %1;").arg(ui::css(ui::color::outline)));
        return l;
    };
    divider->addWidget(line(), 1);
    auto* orLabel = new QLabel(QStringLiteral("or"), m_choices);
    orLabel->setStyleSheet(QStringLiteral("color: %1;").arg(ui::css(ui::color::dimmed)));
    divider->addWidget(orLabel);
    divider->addWidget(line(), 1);
    choices->addLayout(divider);
    auto* email = makeButton(QStringLiteral("Continue with Email"), QStringLiteral("login.email"), m_choices);
    ui::stylePrimaryButton(email, ui::color::indigo);
    choices->addWidget(email);
    column->addWidget(m_choices);

    // The e-mail form.
    m_form = new QWidget(columnWidget);
    m_form->setObjectName(QStringLiteral("login.form"));
    auto* form = new QVBoxLayout(m_form);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(12);
    auto* segment = new QWidget(m_form);
    segment->setObjectName(QStringLiteral("login.mode"));
    segment->setAttribute(Qt::WA_StyledBackground);
    segment->setStyleSheet(
        QStringLiteral("QWidget#login\\.mode { background: %1; border: 1px solid %2; border-radius: 10px; }")
            .arg(ui::css(ui::color::surface), ui::css(ui::color::outline)));
    auto* segmentRow = new QHBoxLayout(segment);
    segmentRow->setContentsMargins(4, 4, 4, 4);
    segmentRow->setSpacing(4);
    m_modeSignIn = makeButton(QStringLiteral("Sign In"), QStringLiteral("login.mode.signIn"), segment);
    m_modeCreate = makeButton(QStringLiteral("Create Account"), QStringLiteral("login.mode.create"), segment);
    segmentRow->addWidget(m_modeSignIn, 1);
    segmentRow->addWidget(m_modeCreate, 1);
    form->addWidget(segment);
    m_email = new QLineEdit;
    m_email->setObjectName(QStringLiteral("login.emailField"));
    m_email->setPlaceholderText(QStringLiteral("Email address"));
    m_email->setAccessibleName(QStringLiteral("Email address"));
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    form->addWidget(ui::framedLineEdit(m_email, m_form));
    m_password = new ui::PasswordField(QStringLiteral("Password"), QStringLiteral("login.passwordField"),
                                       QStringLiteral("login.eye"), m_form);
    form->addWidget(m_password);
    m_submit = makeButton(QStringLiteral("Sign In"), QStringLiteral("login.submit"), m_form);
    ui::stylePrimaryButton(m_submit, ui::color::indigo);
    form->addWidget(m_submit);
    m_forgot = makeButton(QStringLiteral("Forgot password?"), QStringLiteral("login.forgot"), m_form);
    ui::styleLinkButton(m_forgot, ui::color::indigo.lighter(130));
    form->addWidget(m_forgot, 0, Qt::AlignHCenter);
    auto* back = makeButton(QStringLiteral("Back to sign-in options"), QStringLiteral("login.back"), m_form);
    ui::styleLinkButton(back, ui::color::dimmed);
    form->addWidget(back, 0, Qt::AlignHCenter);
    column->addWidget(m_form);

    column->addSpacing(16);
    auto* footer = makeText(QString::fromLatin1(kLoginFooter), ui::color::dimmed, 9, columnWidget);
    footer->setObjectName(QStringLiteral("login.footer"));
    column->addWidget(footer);
    column->addStretch(1);

    connect(apple, &QPushButton::clicked, this, [this] { startProvider(Provider::apple); });
    connect(google, &QPushButton::clicked, this, [this] { startProvider(Provider::google); });
    // The red line stays with the form: only "Back to sign-in options" and
    // the mode switch clear it.
    connect(email, &QPushButton::clicked, this, [this] {
        m_showEmailForm = true;
        render();
        m_email->setFocus();
    });
    connect(m_cancelBrowser, &QPushButton::clicked, this, [this] { cancelProvider(); });
    connect(m_modeSignIn, &QPushButton::clicked, this, [this] { setMode(false); });
    connect(m_modeCreate, &QPushButton::clicked, this, [this] { setMode(true); });
    connect(m_password, &ui::PasswordField::eyeClicked, this,
            [this] { m_password->setObscured(!m_password->obscured()); });
    // The button and Return in the password field start the same operation; emailOperation ignores
    // the second while m_loading is set.
    connect(m_submit, &QPushButton::clicked, this, [this] { ui::launchGuarded(emailOperation()); });
    connect(m_password->edit(), &QLineEdit::returnPressed, this, [this] { ui::launchGuarded(emailOperation()); });
    connect(m_forgot, &QPushButton::clicked, this, [this] { ui::launchGuarded(resetOperation()); });
    connect(m_resend, &QPushButton::clicked, this, [this] { ui::launchGuarded(resendOperation()); });
    connect(back, &QPushButton::clicked, this, [this, email] {
        m_showEmailForm = false;
        m_error.reset(); // the info message stays
        render();
        // Back where the form was opened from.
        email->setFocus();
    });
    // The first render shows the three choices with no messages and hides the form, spinner,
    // Cancel and Resend.
    render();
}

// Ends any pending watch on the client's auth signals from a browser sign-in.
LoginScreen::~LoginScreen() { stopWatching(); }

// Without a backend function the global guard gives the client. With one, a null answer becomes a
// StateError carrying the unavailable message, which each caller's catch turns into its own
// failure text.
SupabaseClient& LoginScreen::requireClient() const
{
    if (!m_backend) {
        return SupabaseGuard::requireClient();
    }
    if (auto* client = m_backend()) {
        return *client;
    }
    throw StateError(QString::fromUtf8(kSupabaseUnavailableMessage));
}

// Makes the same choice as requireClient, but answers instead of throwing.
bool LoginScreen::hasBackend() const { return m_backend ? m_backend() != nullptr : SupabaseGuard::client() != nullptr; }

// Without an account service every attempt would fail the same way; saying
// "Authentication failed" would blame the user's details. The choices stay.
bool LoginScreen::refuseWithoutBackend()
{
    if (hasBackend()) {
        return false;
    }
    m_errorBox->setMessage(QString()); // told again on every attempt
    m_error = QString::fromLatin1(kSignInUnavailable);
    render();
    return true;
}

// Switching between Sign In and Create Account clears both messages, including a notice left by an
// earlier sign-up.
void LoginScreen::setMode(bool signUp)
{
    m_isSignUp = signUp;
    m_error.reset();
    m_info.reset();
    render();
}

// Loading hides both the choices and the form. For example, while Google is awaited (m_loading
// true, m_waiting google) only the spinner and Cancel show, but an e-mail attempt shows the
// spinner alone because m_waiting stays none. Resend shows whenever there is an info message;
// Forgot password shows only in sign-in mode.
void LoginScreen::render()
{
    m_infoBox->setMessage(m_info.value_or(QString()));
    m_resend->setVisible(m_info.has_value());
    m_errorBox->setMessage(m_error.value_or(QString()));
    m_spinner->setVisible(m_loading);
    m_cancelBrowser->setVisible(m_loading && m_waiting != Provider::none);
    m_choices->setVisible(!m_loading && !m_showEmailForm);
    m_form->setVisible(!m_loading && m_showEmailForm);
    m_modeSignIn->setStyleSheet(segmentStyle(!m_isSignUp));
    m_modeCreate->setStyleSheet(segmentStyle(m_isSignUp));
    const auto submit = m_isSignUp ? QStringLiteral("Create Account") : QStringLiteral("Sign In");
    m_submit->setText(submit);
    m_submit->setAccessibleName(submit);
    m_forgot->setVisible(!m_isSignUp);
}

QCoro::Task<void> LoginScreen::emailOperation()
{
    if (m_loading) {
        co_return;
    }
    // A new attempt: its failure is told to a screen reader again, also when
    // it is the one already shown.
    m_errorBox->setMessage(QString());
    // Both fields are trimmed, so a password of spaces counts as empty, and the length check
    // applies to the trimmed text.
    const QString email = m_email->text().trimmed();
    const QString password = m_password->edit()->text().trimmed();
    if (email.isEmpty() || password.isEmpty()) {
        m_error = QString::fromLatin1(kEnterEmailAndPassword);
        render();
        co_return;
    }
    // The minimum length is enforced for signing in as well as for creating an account.
    if (password.size() < kMinPasswordLength) {
        m_error = QString::fromLatin1(kPasswordTooShort);
        render();
        co_return;
    }
    // The backend is checked only after the local checks pass, so an incomplete form gets its own
    // message first.
    if (refuseWithoutBackend()) {
        co_return;
    }
    m_loading = true;
    m_error.reset();
    render();

    QPointer<LoginScreen> self(this);
    // The mode is copied before the request so that a switch during the await does not change how
    // the answer is read.
    const bool signUp = m_isSignUp;
    QString failure;
    bool authFailure = false;
    bool badAnswer = false;
    try {
        SupabaseClient& client = requireClient();
        if (signUp) {
            auto signingUp = client.signUp(email, password, QString::fromLatin1(kLoginRedirect));
            const AuthResponse response = co_await signingUp;
            if (!self) {
                co_return;
            }
            if (!response.user || !response.session) {
                // The backend waits for the e-mail confirmation.
                m_error.reset();
                m_info = QString::fromLatin1(kCheckEmailToConfirm);
                m_loading = false;
                // After the confirmation notice the page returns to Sign In mode for the next
                // attempt.
                m_isSignUp = false;
                render();
                co_return;
            }
        } else {
            auto signingIn = client.signInWithPassword(email, password);
            co_await signingIn;
            if (!self) {
                co_return;
            }
        }
        // m_loading is left set on success, as it is for the browser sign-ins.
        m_onSignedIn();
        co_return;
    } catch (const AuthException& error) {
        failure = withoutUrls(error.message());
        authFailure = true;
    } catch (const BadAnswerError& error) {
        // Our own fixed sentence about the answer: says why, and is no page of the server's.
        failure = error.message();
        badAnswer = true;
    } catch (const std::exception& error) {
        failure = messageOf(error);
    }
    // The failure is logged before the self check, so it is recorded even when the page has gone.
    qInfo().noquote() << QString::fromLatin1(kEmailAuthError) + escapedForLog(failure);
    if (!self) {
        co_return;
    }
    // There are three outcomes. An AuthException shows the server's message with links removed. A
    // BadAnswerError shows its sentence plus "Please try again.". Any other error shows the
    // general authentication-failed text, and its details go only to the log.
    m_error = authFailure ? failure
        : badAnswer       ? failure + QLatin1Char(' ') + QString::fromLatin1(kPleaseTryAgain)
                          : QString::fromLatin1(kAuthenticationFailed);
    m_loading = false;
    render();
}

QCoro::Task<void> LoginScreen::resetOperation()
{
    auto sending = mailOperation(MailKind::passwordReset);
    co_await sending;
}

QCoro::Task<void> LoginScreen::resendOperation()
{
    auto sending = mailOperation(MailKind::confirmation);
    co_await sending;
}

// "Forgot password?" and "Resend confirmation email" differ only in what they
// ask the backend for and in their texts.
QCoro::Task<void> LoginScreen::mailOperation(MailKind kind)
{
    if (m_loading) {
        co_return;
    }
    // One routine serves both mails. Only the backend call, the prefix of the success notice and
    // the failure texts depend on the kind.
    const bool reset = kind == MailKind::passwordReset;
    m_errorBox->setMessage(QString()); // a new attempt, as in emailOperation
    const QString email = m_email->text().trimmed();
    if (email.isEmpty()) {
        m_error = QString::fromLatin1(kEnterEmailFirst);
        render();
        co_return;
    }
    if (refuseWithoutBackend()) {
        co_return;
    }
    m_loading = true;
    m_error.reset();
    // A reset clears an earlier info message. A resend keeps it, and with it the Resend link,
    // until its own result replaces it.
    if (reset) {
        m_info.reset();
    }
    render();
    QPointer<LoginScreen> self(this);
    QString failure;
    try {
        SupabaseClient& client = requireClient();
        if (reset) {
            auto sending = client.resetPasswordForEmail(email, QString::fromLatin1(kResetRedirect));
            co_await sending;
        } else {
            auto sending = client.resendSignUpConfirmation(email, QString::fromLatin1(kLoginRedirect));
            co_await sending;
        }
        if (!self) {
            co_return;
        }
        // On success the notice is the kind's fixed prefix followed by the trimmed address that
        // was used.
        m_info = QString::fromLatin1(reset ? kResetSentPrefix : kResentPrefix) + email;
        m_loading = false;
        render();
        co_return;
    } catch (const std::exception& error) {
        failure = messageOf(error);
    }
    qInfo().noquote() << QString::fromLatin1(reset ? kResetError : kResendError) + failure;
    if (!self) {
        co_return;
    }
    // Only a fixed text is shown; the backend's message goes to the log.
    m_error = QString::fromLatin1(reset ? kResetFailed : kResendFailed);
    m_loading = false;
    render();
}

void LoginScreen::startProvider(Provider provider)
{
    // A browser sign-in starts only when nothing else runs and a backend exists.
    if (m_loading || refuseWithoutBackend()) {
        return;
    }
    m_loading = true;
    m_error.reset();
    render();
    const QString name = provider == Provider::google ? QStringLiteral("google") : QStringLiteral("apple");
    try {
        SupabaseClient& client = requireClient();
        // Storing the PKCE verifier happens here; the browser brings the code
        // back through the link intake, which hands it to the client.
        const QUrl authorize = client.oauthSignInUrl(name, QString::fromLatin1(kLoginRedirect));
        // m_waiting is set before the connections because both handlers read it. A signedIn event
        // that arrives after stopWatching has reset it to none is ignored.
        m_waiting = provider;
        m_eventWatch = connect(&client, &SupabaseClient::authStateChanged, this, [this](const AuthEvent& event) {
            if (m_waiting == Provider::none || event.kind != AuthChangeEvent::signedIn) {
                return;
            }
            stopWatching();
            m_onSignedIn(); // isLoading stays set: the page closes
        });
        // Errors are credited to whichever provider is awaited at the time they arrive. After
        // stopWatching, that is none, and providerFailed drops them.
        m_errorWatch = connect(&client, &SupabaseClient::authStateError, this,
                               [this](const QString& message) { providerFailed(m_waiting, message); });
        // Rendering after m_waiting is set makes Cancel appear while the browser opens.
        render();
        // A browser that cannot be opened is thrown as a StateError and handled below like any
        // other failure of this start.
        if (!QDesktopServices::openUrl(authorize)) {
            throw StateError(QString::fromLatin1(kBrowserNotOpened));
        }
    } catch (const std::exception& error) {
        // The argument is used rather than m_waiting, which is still none when the failure came
        // before it was set.
        providerFailed(provider, messageOf(error));
    }
}

// Provider none means nothing is awaited, so a late error after a cancel or a success changes
// nothing.
void LoginScreen::providerFailed(Provider provider, const QString& error)
{
    if (provider == Provider::none) {
        return;
    }
    stopWatching();
    const bool google = provider == Provider::google;
    qInfo().noquote() << QString::fromLatin1(google ? kGoogleError : kAppleError) + escapedForLog(withoutUrls(error));
    m_error = QString::fromLatin1(google ? kGoogleFailed : kAppleFailed);
    m_loading = false;
    render();
}

void LoginScreen::cancelProvider()
{
    // A cancelled Google sign-in just returns to the choices with no message, while Apple is
    // reported as a failure.
    if (m_waiting == Provider::apple) {
        // A cancelled Apple sign-in counts as a failure.
        providerFailed(Provider::apple, QString::fromLatin1(kCancelledInBrowser));
        return;
    }
    stopWatching();
    m_loading = false;
    render();
}

void LoginScreen::stopWatching()
{
    // m_waiting is reset before disconnecting, so a signal still being delivered finds nothing
    // awaited. When no watch was ever made, the disconnects do nothing.
    m_waiting = Provider::none;
    disconnect(m_eventWatch);
    disconnect(m_errorWatch);
}

} // namespace mirvanto
