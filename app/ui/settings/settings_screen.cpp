/*
 * Builds the settings page as one scrolled column of rounded cards (account, privacy switch, legal
 * and support links, about rows) out of small row helpers, and runs its longer actions as guarded
 * coroutines. The Account card's layout is kept so buildAccountSection can empty and refill it
 * each time the backend client reports an auth change. Sign-out and account deletion each ask
 * through a dialog, check that the screen still exists after every await, then sign out and call
 * the account-changed callback they copied beforehand. Legal and support rows hand their addresses
 * to xdg-open in an unparented QProcess, and a quick failure shows a red snack bar.
 */
#include "app/ui/settings/settings_screen.h"

#include "app/accounts/account_deletion_service.h"
#include "app/accounts/supabase_client.h"
#include "app/accounts/supabase_guard.h"
#include "app/preferences/redaction_settings.h"
#include "app/ui/auth/login_screen.h"
#include "app/ui/kit/accessibility.h"
#include "app/ui/kit/dialogs.h"
#include "app/ui/kit/form_widgets.h"
#include "app/ui/kit/guarded.h"
#include "app/ui/kit/icons.h"
#include "app/ui/kit/navigator.h"
#include "app/ui/kit/scrolled_column.h"
#include "app/ui/kit/snack_bar.h"
#include "app/ui/kit/theme.h"
#include "app/ui/settings/deployment_settings.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace mirvanto {

namespace {

// Passed to addScrolledColumn as the column width.
constexpr int kColumnWidth = 640;

QLabel* sectionHeader(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // The 18px top padding is what separates a card from the next header, since the column's own
    // spacing is set to zero.
    label->setStyleSheet(QStringLiteral("color: %1; font-size: 9pt; font-weight: bold; padding: 18px 4px 6px 4px;")
                             .arg(ui::css(ui::color::dimmed)));
    return label;
}

// A rounded card; rows go into the answered layout.
QVBoxLayout* card(QVBoxLayout* column, QWidget* parent, QWidget** cardOut = nullptr)
{
    // The object name scopes the selector to this frame, so the border and radius do not cascade
    // to the labels and separators inside, which are QFrames too.
    auto* box = new QFrame(parent);
    box->setObjectName(QStringLiteral("settingsCard"));
    box->setStyleSheet(
        QStringLiteral("QFrame#settingsCard { background: %1; border: 1px solid %2; border-radius: 12px; }")
            .arg(ui::css(ui::color::surface), ui::css(ui::color::outline)));
    auto* rows = new QVBoxLayout(box);
    // Zero spacing keeps rows flush, so a separator sits directly between two rows.
    rows->setContentsMargins(0, 4, 0, 4);
    rows->setSpacing(0);
    column->addWidget(box);
    if (cardOut) {
        *cardOut = box;
    }
    return rows;
}

// Gives `row` a horizontal layout whose first item is a stretching column of title and optional
// subtitle; callers append trailing widgets by casting row->layout() back to QHBoxLayout, which
// holds only because the layout is set here. Child names derive from the row's name, e.g.
// settings.version.titleText, so the row must be named before this call.
QWidget* rowContents(QWidget* row, const QString& title, const QColor& titleColour, const QString& subtitle)
{
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 10, 16, 10);
    layout->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* titleLabel = new QLabel(title, row);
    titleLabel->setObjectName(row->objectName() + QStringLiteral(".titleText"));
    titleLabel->setWordWrap(true);
    titleLabel->setStyleSheet(
        QStringLiteral("color: %1; font-size: 11pt; background: transparent; border: none;").arg(ui::css(titleColour)));
    // The labels pass mouse events through, so a click anywhere on an action row reaches the
    // button beneath them.
    titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(titleLabel);
    // An empty subtitle adds no second label, leaving the title alone in the row.
    if (!subtitle.isEmpty()) {
        auto* sub = new QLabel(subtitle, row);
        sub->setObjectName(row->objectName() + QStringLiteral(".subtitle"));
        sub->setWordWrap(true);
        sub->setTextInteractionFlags(Qt::NoTextInteraction);
        sub->setStyleSheet(QStringLiteral("color: %1; font-size: 9pt; background: transparent; border: none;")
                               .arg(ui::css(ui::color::dimmed)));
        sub->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(sub);
    }
    layout->addLayout(texts, 1);
    return row;
}

// A row that runs an action when clicked.
QPushButton* actionRow(const QString& name, const QString& title, const QColor& colour, const QString& subtitle,
                       QWidget* parent)
{
    // The button is the row itself, so it takes focus, Space and clicks like any button; its own
    // text stays empty and the labels inside draw the title.
    auto* row = new QPushButton(parent);
    row->setObjectName(name);
    row->setAccessibleName(title);
    row->setCursor(Qt::PointingHandCursor);
    // Keeps the row from acting as a default button that Enter would press when it sits in a
    // dialog.
    row->setAutoDefault(false);
    row->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; text-align: left; }"
                                      "QPushButton:hover { background: %1; border-radius: 12px; }"
                                      "QPushButton:focus { background: %1; border-radius: 12px; }")
                           .arg(ui::css(ui::withOpacity(ui::color::text, 0.05))));
    rowContents(row, title, colour, subtitle);
    auto* chevron = ui::iconLabel(ui::Glyph::chevronRight, 20, ui::color::dimmed, row);
    chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The cast holds because rowContents has just set a QHBoxLayout; the chevron lands right of
    // the stretching text column.
    static_cast<QHBoxLayout*>(row->layout())->addWidget(chevron);
    // A wrapped label inside a button needs the button to follow its height.
    row->setMinimumHeight(row->layout()->sizeHint().height());
    return row;
}

// Same layout as an action row but a plain, unclickable widget, with the value in the subtitle's
// place and no chevron.
QWidget* infoRow(const QString& name, const QString& title, const QString& value, QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(name);
    row->setAccessibleName(title);
    return rowContents(row, title, ui::color::text, value);
}

QFrame* separator(QWidget* parent)
{
    // Indented 16px, matching the row margins, so the line starts under the text rather than at
    // the card edge.
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(
        QStringLiteral("background: %1; border: none; margin-left: 16px;").arg(ui::css(ui::color::outline)));
    return line;
}

// Opens `url` in the desktop's browser or mail program. xdg-open, which
// QDesktopServices runs too, says by its exit status when the desktop has no
// program for the address; QDesktopServices only knows that it started, so
// a machine without a browser left the row looking dead. The user is told,
// and given the address to use elsewhere. An address that does not parse is
// ignored.
constexpr qint64 kOpenerVerdictMs = 15000;

void openExternal(QWidget* screen, const QUrl& url)
{
    // An address without a scheme is dropped too, so only absolute addresses reach xdg-open.
    if (!url.isValid() || url.scheme().isEmpty())
        return;
    // A mailto address is reported by url.path(), the bare address; any other scheme by its
    // display form.
    const bool mail = url.scheme() == QLatin1String("mailto");
    const QString failure = mail ? QStringLiteral("No e-mail program could be opened. Write to %1.").arg(url.path())
                                 : QStringLiteral("No web browser could be opened. The address is %1")
                                       .arg(url.toDisplayString());
    // The message may come seconds later, after the page is gone; the QPointer makes tell do
    // nothing then.
    QPointer<QWidget> self(screen);
    const auto tell = [self, failure] {
        if (!self)
            return;
        ui::SnackBarOptions options;
        options.text = failure;
        options.color = ui::color::red;
        ui::SnackBarHost::of(self)->show(options);
    };
    // No parent: a browser that xdg-open runs in the foreground lives on
    // after the page closes, and a QProcess that is deleted kills its program.
    auto* opener = new QProcess;
    // ForwardedChannels sends the output of xdg-open and its program to this application's own
    // stdout and stderr rather than buffering it in the process object.
    opener->setProcessChannelMode(QProcess::ForwardedChannels);
    // A program that xdg-open runs in the foreground may end much later, with
    // a status of its own: only a quick failure is xdg-open finding none.
    const qint64 started = QDateTime::currentMSecsSinceEpoch();
    // With the process as context, the handler is disconnected once it is deleted. Example:
    // xdg-open exiting with code 3 after 200 ms is quick and shows the message; a foreground
    // browser exiting with 1 after 40 s shows nothing.
    QObject::connect(opener, &QProcess::finished, opener,
                     [opener, tell, started](int code, QProcess::ExitStatus status) {
                         const bool quick = QDateTime::currentMSecsSinceEpoch() - started < kOpenerVerdictMs;
                         if (quick && (status != QProcess::NormalExit || code != 0))
                             tell();
                         // The process deletes itself on every finish, quick or not.
                         opener->deleteLater();
                     });
    // Only FailedToStart, such as xdg-open not being installed, is handled here; Qt emits no
    // finished in that case, so this branch must do the deletion itself. Other errors are left to
    // the finished handler.
    QObject::connect(opener, &QProcess::errorOccurred, opener, [opener, tell](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        tell();
        opener->deleteLater();
    });
    // The fully encoded URL goes as one argument, so spaces or shell characters in it cannot split
    // into several.
    opener->start(QStringLiteral("xdg-open"), {url.toString(QUrl::FullyEncoded)});
}

// The progress dialog of the deletion: no buttons, closed only by the code.
class BusyDialog final : public QDialog {
public:
    explicit BusyDialog(QWidget* parent)
        : QDialog(parent)
    {
        setObjectName(QStringLiteral("dialog.deletingAccount"));
        // Modal, and shown with open() by the caller, so the window behind takes no input while
        // the deletion runs, without a nested event loop.
        setModal(true);
        setWindowTitle(QStringLiteral("Delete Account"));
        setStyleSheet(QStringLiteral("QDialog { background: %1; }").arg(ui::css(ui::color::surface)));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(40, 32, 40, 32);
        layout->addWidget(new ui::BusySpinner(40, this), 0, Qt::AlignCenter);
    }
    // m_done is set before done() so closeEvent no longer refuses the close.
    void finish()
    {
        m_done = true;
        done(QDialog::Accepted);
    }

protected:
    // QDialog would reject and close on Escape; here the key is accepted and dropped.
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape) {
            event->accept();
            return;
        }
        QDialog::keyPressEvent(event);
    }
    // Every close before finish, including the window's own close button, is ignored.
    void closeEvent(QCloseEvent* event) override
    {
        if (!m_done) {
            event->ignore();
            return;
        }
        QDialog::closeEvent(event);
    }

private:
    bool m_done = false;
};

} // namespace

ToggleSwitch::ToggleSwitch(QWidget* parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Fixed at sizeHint, 46 by 26, which the geometry in paintEvent assumes.
    setFixedSize(sizeHint());
    // A screen reader's Toggle flips it as a click does, and its handlers see it.
    ui::setAccessibleRole(this, QAccessible::CheckBox);
}

void ToggleSwitch::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // At 46 by 26 the track is 44 by 20 at (1, 3), and a radius of half its height, 10, makes the
    // ends round.
    const QRectF track = QRectF(rect()).adjusted(1, 3, -1, -3);
    // Keyboard focus shows only as a 1px outline around the track.
    p.setPen(hasFocus() ? QPen(ui::color::text, 1) : Qt::NoPen);
    p.setBrush(isChecked() ? ui::color::indigo : ui::color::outline);
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    const double knob = height() - 6;
    // The knob is 26 - 6 = 20 across, at x 3 when off and 46 - 20 - 3 = 23 when on, so it sits 3px
    // inside either end.
    const double x = isChecked() ? width() - knob - 3 : 3;
    p.setPen(Qt::NoPen);
    p.setBrush(ui::color::text);
    p.drawEllipse(QRectF(x, 3, knob, knob));
}

SettingsScreen::SettingsScreen(RedactionSettings& settings, Backend backend, ui::Navigator* navigator,
                               std::function<void()> onAccountChanged, QWidget* parent)
    : QWidget(parent)
    , m_settings(settings)
    , m_backend(std::move(backend))
    , m_navigator(navigator)
    , m_onAccountChanged(std::move(onAccountChanged))
{
    setObjectName(QStringLiteral("settings"));
    setAutoFillBackground(true);
    const ui::ScrolledColumn page = ui::addScrolledColumn(this, {kColumnWidth, QMargins(20, 8, 20, 24), 0, 8});
    page.scroll->setObjectName(QStringLiteral("settings.scroll"));
    QWidget* columnWidget = page.column;
    QVBoxLayout* column = page.layout;
    column->setSpacing(0);

    column->addWidget(sectionHeader(QStringLiteral("Account"), columnWidget));
    // The layout is kept because this card alone is rebuilt: buildAccountSection fills it now and
    // clears and refills it on each auth change.
    m_accountCard = card(column, columnWidget);
    buildAccountSection();

    column->addWidget(sectionHeader(QStringLiteral("Privacy"), columnWidget));
    auto* privacy = card(column, columnWidget);
    auto* switchRow = new QWidget(columnWidget);
    switchRow->setObjectName(QStringLiteral("settings.deleteOriginalRow"));
    rowContents(switchRow, QStringLiteral("Delete original after export"), ui::color::text,
                QStringLiteral("Remove the unredacted original once a redacted export succeeds"));
    // The switch starts from the stored setting; setChecked runs before the connection below
    // exists, so building the page stores nothing.
    m_deleteOriginal = new ToggleSwitch(switchRow);
    m_deleteOriginal->setObjectName(QStringLiteral("settings.deleteOriginal"));
    m_deleteOriginal->setAccessibleName(QStringLiteral("Delete original after export"));
    m_deleteOriginal->setChecked(m_settings.deleteOriginalAfterExport);
    static_cast<QHBoxLayout*>(switchRow->layout())->addWidget(m_deleteOriginal);
    privacy->addWidget(switchRow);
    // Each flip starts its own guarded coroutine that stores the new value.
    connect(m_deleteOriginal, &ToggleSwitch::toggled, this,
            [this](bool value) { ui::launchGuarded(storeDeleteOriginal(value)); });

    column->addWidget(sectionHeader(QStringLiteral("Legal & Support"), columnWidget));
    auto* legal = card(column, columnWidget);
    auto* privacyPolicy = actionRow(QStringLiteral("settings.privacyPolicy"), QStringLiteral("Privacy Policy"),
                                    ui::color::text, {}, columnWidget);
    auto* eula = actionRow(QStringLiteral("settings.eula"), QStringLiteral("Terms of Use (EULA)"), ui::color::text, {},
                           columnWidget);
    auto* support = actionRow(QStringLiteral("settings.support"), QStringLiteral("Contact Support"), ui::color::text,
                              supportEmail(), columnWidget);
    legal->addWidget(privacyPolicy);
    legal->addWidget(separator(columnWidget));
    legal->addWidget(eula);
    legal->addWidget(separator(columnWidget));
    legal->addWidget(support);
    // Each click reads the build-time address anew and hands it to openExternal with this screen
    // as the snack bar's anchor.
    connect(privacyPolicy, &QPushButton::clicked, this, [this] { openExternal(this, privacyPolicyUrl()); });
    connect(eula, &QPushButton::clicked, this, [this] { openExternal(this, eulaUrl()); });
    connect(support, &QPushButton::clicked, this, [this] { openExternal(this, supportMailUrl()); });

    column->addWidget(sectionHeader(QStringLiteral("About"), columnWidget));
    auto* about = card(column, columnWidget);
    about->addWidget(infoRow(QStringLiteral("settings.version"), QStringLiteral("Version"),
                             QString::fromLatin1(kAppVersionText), columnWidget));
    about->addWidget(separator(columnWidget));
    about->addWidget(infoRow(QStringLiteral("settings.processing"), QStringLiteral("Processing"),
                             QString::fromLatin1(kProcessingText), columnWidget));
    about->addWidget(separator(columnWidget));
    about->addWidget(infoRow(QStringLiteral("settings.disclaimer"), QStringLiteral("Redaction Disclaimer"),
                             QString::fromLatin1(kRedactionDisclaimerText), columnWidget));
    // Keeps the cards at the top when the scrolled area is taller than its content.
    column->addStretch(1);
}

// An injected Backend wins; without one the guard's client is used. Either may answer null, and
// each caller checks.
SupabaseClient* SettingsScreen::client() const { return m_backend ? m_backend() : SupabaseGuard::client(); }

void SettingsScreen::buildAccountSection()
{
    // Empties the card first: hide takes the old rows off screen at once, and deleteLater defers
    // their deletion because this can run from a signal handler.
    while (auto* item = m_accountCard->takeAt(0)) {
        if (auto* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    QWidget* parent = m_accountCard->parentWidget();
    auto* backend = client();
    // Rebuilt whenever the session changes (a sign-in on the page above, a
    // sign-out elsewhere), so the section never shows a stale account.
    if (backend && backend != m_watched) {
        m_watched = backend;
        connect(backend, &SupabaseClient::authStateChanged, this, [this] { buildAccountSection(); });
    }
    const auto user = backend ? backend->currentUser() : std::nullopt;
    // Signed out covers three cases, no client, no session or no user, and each gets only the Sign
    // In row.
    if (!backend || !backend->currentSession() || !user) {
        auto* signInRow = actionRow(QStringLiteral("settings.signIn"), QStringLiteral("Sign In"),
                                    ui::color::indigo.lighter(130), {}, parent);
        connect(signInRow, &QPushButton::clicked, this, [this] { signIn(); });
        m_accountCard->addWidget(signInRow);
        return;
    }
    // The identity falls back step by step: the user's email, else an "email" entry in the user
    // metadata, else the words Signed in.
    QString identity = user->email;
    if (identity.isEmpty()) {
        identity = user->userMetadata.value(QStringLiteral("email")).toString();
    }
    if (identity.isEmpty()) {
        identity = QStringLiteral("Signed in");
    }
    m_accountCard->addWidget(
        infoRow(QStringLiteral("settings.identity"), identity, QStringLiteral("Signed in"), parent));
    m_accountCard->addWidget(separator(parent));
    auto* signOutRow =
        actionRow(QStringLiteral("settings.signOut"), QStringLiteral("Sign Out"), ui::color::red, {}, parent);
    // Sign out and delete run as guarded coroutines so their dialogs can be awaited without
    // blocking the click handler.
    connect(signOutRow, &QPushButton::clicked, this, [this] { ui::launchGuarded(signOut()); });
    m_accountCard->addWidget(signOutRow);
    m_accountCard->addWidget(separator(parent));
    auto* deleteRow = actionRow(QStringLiteral("settings.deleteAccount"), QStringLiteral("Delete Account"),
                                ui::color::darkRed.lighter(125), QStringLiteral("Permanently remove all data"), parent);
    connect(deleteRow, &QPushButton::clicked, this, [this] { ui::launchGuarded(deleteAccount()); });
    m_accountCard->addWidget(deleteRow);
}

void SettingsScreen::signIn()
{
    // With no navigator there is nothing to push onto, so Sign In does nothing.
    if (!m_navigator) {
        return;
    }
    // A QPointer copy, so the login callback does nothing if the navigator is gone by then.
    QPointer<ui::Navigator> navigator = m_navigator;
    // The callback needs the page it closes, which exists only after it.
    auto pageRef = std::make_shared<QPointer<QWidget>>();
    auto* page = new LoginScreen(
        [navigator, pageRef] {
            // Pops only while the login page is still on top, so a late callback never pops some
            // other page.
            if (navigator && *pageRef && navigator->topPage() == *pageRef) {
                navigator->pop();
            }
        },
        m_backend);
    *pageRef = page;
    navigator->push(page, QStringLiteral("Sign In"));
}

void SettingsScreen::closeSelf()
{
    // Leaves the navigator alone when another page has been pushed over this one.
    if (m_navigator && m_navigator->topPage() == this) {
        m_navigator->pop();
    }
}

QCoro::Task<void> SettingsScreen::signOut()
{
    ui::DialogSpec spec;
    spec.id = QStringLiteral("signOut");
    spec.title = QStringLiteral("Sign Out");
    spec.text = QString::fromLatin1(kSignOutQuestion);
    spec.buttons.append(ui::DialogButton{QStringLiteral("cancel"), QStringLiteral("Cancel")});
    spec.buttons.append(
        ui::DialogButton{QStringLiteral("signOut"), QStringLiteral("Sign Out"), ui::DialogButton::Role::destructive});
    // Every use of this after an await goes through self, since the screen may be deleted while
    // the dialog is open.
    QPointer<SettingsScreen> self(this);
    auto asking = ui::ask(this, spec);
    const std::optional<QString> answer = co_await asking;
    // Any answer other than the signOut id, including none, cancels.
    if (!self || answer != QStringLiteral("signOut")) {
        co_return;
    }
    // The page goes first; what follows must not touch it.
    const auto onAccountChanged = m_onAccountChanged;
    // A QPointer, so the null check also covers a client deleted after it was looked up.
    QPointer<SupabaseClient> backend = client();
    closeSelf();
    if (backend) {
        auto signingOut = backend->signOut();
        co_await signingOut;
    }
    // The callback runs after the sign-out completes, and also when there was no client to sign
    // out.
    if (onAccountChanged) {
        onAccountChanged();
    }
}

QCoro::Task<void> SettingsScreen::deleteAccount()
{
    // content has no parent here; it reaches the dialog through spec.content.
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 4, 0, 4);
    auto* prompt = new QLabel(QStringLiteral("Type DELETE to confirm:"), content);
    prompt->setStyleSheet(QStringLiteral("color: %1;").arg(ui::css(ui::color::text)));
    layout->addWidget(prompt);
    auto* field = new QLineEdit;
    field->setObjectName(QStringLiteral("dialog.deleteAccount.field"));
    // The placeholder shows the very word the field must match.
    field->setPlaceholderText(QString::fromLatin1(kDeleteConfirmWord));
    field->setAccessibleName(QStringLiteral("Type DELETE to confirm:"));
    layout->addWidget(ui::framedLineEdit(field, content));

    ui::DialogSpec spec;
    spec.id = QStringLiteral("deleteAccount");
    spec.title = QStringLiteral("Delete Account");
    spec.text = QString::fromLatin1(kDeleteAccountText);
    spec.content = content;
    spec.icon = ui::Glyph::warningAmber;
    spec.iconColor = ui::color::red;
    spec.dismissible = false;
    spec.buttons.append(ui::DialogButton{QStringLiteral("cancel"), QStringLiteral("Cancel")});
    spec.buttons.append(ui::DialogButton{QStringLiteral("delete"), QStringLiteral("Delete Forever"),
                                         ui::DialogButton::Role::destructive});
    QPointer<SettingsScreen> self(this);
    // ask is called but not yet awaited, so the dialog and its buttons exist for the lookup below
    // before this coroutine suspends.
    auto asking = ui::ask(this, spec);
    // The dialog is open now: the confirm button follows the field exactly
    // (case-sensitive, no trimming).
    if (auto* confirm = findChild<QPushButton*>(QStringLiteral("dialog.deleteAccount.delete"))) {
        // Disabled until the field holds the exact word.
        confirm->setEnabled(false);
        // E.g. DELETE enables it; delete, or DELETE with a trailing space, leaves it off.
        connect(field, &QLineEdit::textChanged, confirm,
                [confirm](const QString& text) { confirm->setEnabled(text == QLatin1String(kDeleteConfirmWord)); });
    }
    // Focus starts in the field so the word can be typed at once.
    field->setFocus();
    const std::optional<QString> answer = co_await asking;
    if (!self || answer != QStringLiteral("delete")) {
        co_return;
    }

    // A child of this screen that deletes itself when closed; open() shows it modally and returns
    // at once, so the deletion can be awaited below.
    auto* busy = new BusyDialog(this);
    busy->setAttribute(Qt::WA_DeleteOnClose);
    busy->open();
    // Notices if the dialog is deleted during the wait, e.g. together with the screen.
    QPointer<BusyDialog> busyGuard(busy);
    auto deleting = AccountDeletionService::instance().deleteAccount();
    const DeletionResult result = co_await deleting;
    // If the screen is gone, its child dialog went with it and nothing is left to update.
    if (!self) {
        co_return;
    }
    if (busyGuard) {
        busyGuard->finish();
    }
    // On failure the busy dialog is already closed, the service's message shows in red, and the
    // session is left as it was.
    if (!result.success) {
        ui::SnackBarOptions options;
        options.text = result.message;
        options.color = ui::color::red;
        ui::SnackBarHost::of(this)->show(options);
        co_return;
    }
    // Copied before the await, as in signOut, because the screen may be gone by the time the
    // sign-out returns; unlike signOut, this path does not close the page.
    const auto onAccountChanged = m_onAccountChanged;
    QPointer<SupabaseClient> backend = client();
    if (backend) {
        auto signingOut = backend->signOut();
        co_await signingOut;
    }
    if (onAccountChanged) {
        onAccountChanged();
    }
}

QCoro::Task<void> SettingsScreen::storeDeleteOriginal(bool value)
{
    QPointer<SettingsScreen> self(this);
    try {
        // A store that throws is reported below, and the switch is still re-synced afterwards.
        auto storing = m_settings.setDeleteOriginalAfterExport(value);
        co_await storing;
    } catch (...) {
        // The setting keeps its new value for this run; the failure to store
        // it is reported, not swallowed.
        ui::reportFatalError(std::current_exception());
    }
    // The screen may have been deleted while the store ran.
    if (!self) {
        co_return;
    }
    // With signals blocked, re-checking the switch to match the setting emits no toggled and so
    // starts no second store.
    const QSignalBlocker blocker(m_deleteOriginal);
    m_deleteOriginal->setChecked(m_settings.deleteOriginalAfterExport);
}

} // namespace mirvanto
