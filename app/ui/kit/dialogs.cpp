/*
 * Builds a modal dialog from a DialogSpec and lets the caller co_await the button pressed. ask()
 * lays out a header, the text, optional content and a row of buttons, and each button stores its
 * answer on the AskDialog before accepting it. An AskWaiter owned by the coroutine frame takes the
 * result from the dialog's finished signal or from its destruction, whichever comes first, and
 * wakes the coroutine with done. While the dialog exists, a DialogBackdrop dims the parent's
 * window.
 */
#include "app/ui/kit/dialogs.h"

#include "app/ui/kit/modal_layer.h"
#include "app/ui/kit/theme.h"

#include <QCloseEvent>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <QCoroSignal>

#include <memory>

namespace mirvanto::ui {

namespace {

// Alpha of the black backdrop fill, so 40% of the window still shows through.
constexpr double kBackdropOpacity = 0.6;

// Dims the window behind an open dialog: a dark dialog over a near-black
// page would otherwise hardly stand out.
class DialogBackdrop final : public QWidget {
public:
    explicit DialogBackdrop(QWidget* window)
        : QWidget(window)
    {
        setObjectName(QStringLiteral("dialog.backdrop"));
        // Clicks pass through it; the dialog, opened modal, already blocks input to the window.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        // Follows the window's resizes through eventFilter, so it keeps covering the whole window.
        window->installEventFilter(this);
        setGeometry(window->rect());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Resize) {
            setGeometry(parentWidget()->rect());
        }
        return QWidget::eventFilter(watched, event);
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), withOpacity(color::black, kBackdropOpacity));
    }
};

class AskDialog final : public QDialog {
public:
    AskDialog(QWidget* parent, bool dismissible)
        : QDialog(parent)
        , m_dismissible(dismissible)
    {
    }

    // Set by a button's click before accept(); it stays empty when the dialog ends any other way.
    std::optional<QString> answer;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // Accepted and dropped, so Escape neither rejects the dialog nor travels on to the parent.
        if (event->key() == Qt::Key_Escape && !m_dismissible) {
            event->accept();
            return;
        }
        QDialog::keyPressEvent(event);
    }
    void closeEvent(QCloseEvent* event) override
    {
        // A close with no answer is refused; once a button has set answer, the close goes through.
        if (!m_dismissible && !answer) {
            event->ignore();
            return;
        }
        QDialog::closeEvent(event);
    }

private:
    bool m_dismissible;
};

// Outlives the dialog, so the awaiting coroutine resumes also when the
// dialog is destroyed with its parent.
class AskWaiter final : public QObject {
    Q_OBJECT
public:
    void finish(std::optional<QString> answer)
    {
        // The first of finished and destroyed wins: with WA_DeleteOnClose both fire for one
        // dialog, and the later one must not overwrite the answer.
        if (m_done) {
            return;
        }
        m_done = true;
        result = std::move(answer);
        emit done();
    }
    bool isDone() const { return m_done; }
    std::optional<QString> result;

signals:
    void done();

private:
    bool m_done = false;
};

QString buttonStyle(DialogButton::Role role)
{
    switch (role) {
    case DialogButton::Role::primary:
        return QStringLiteral("QPushButton { background: %1; color: #ffffff; border: none; border-radius: 8px;"
                              " padding: 8px 16px; font-weight: bold; }")
            .arg(css(color::indigo));
    case DialogButton::Role::destructive:
        return QStringLiteral("QPushButton { background: %1; color: #ffffff; border: none; border-radius: 8px;"
                              " padding: 8px 16px; font-weight: bold; }")
            .arg(css(color::red));
    case DialogButton::Role::normal:
        break;
    }
    return QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %2;"
                          " border-radius: 8px; padding: 8px 16px; }")
        .arg(css(color::text), css(color::outline));
}

} // namespace

QCoro::Task<std::optional<QString>> ask(QWidget* parent, DialogSpec spec)
{
    // Parented to `parent` and deleted on close through WA_DeleteOnClose, so ask() never frees it.
    auto* dialog = new AskDialog(parent, spec.dismissible);
    dialog->setObjectName(QStringLiteral("dialog.") + spec.id);
    dialog->setWindowTitle(spec.title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(true);
    dialog->setAccessibleName(spec.title);
    // An outline of its own, also where no window manager frames it.
    dialog->setStyleSheet(QStringLiteral("QDialog { background: %1; border: 1px solid %2; }")
                              .arg(css(color::surface), css(color::dimmed.darker(150))));
    dialog->setMinimumWidth(360);
    dialog->setMaximumWidth(560);

    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 24, 24, 20);
    column->setSpacing(12);
    auto* header = new QHBoxLayout;
    if (spec.icon) {
        header->addWidget(iconLabel(*spec.icon, 24, spec.iconColor.isValid() ? spec.iconColor : color::indigo, dialog));
    }
    auto* title = new QLabel(spec.title, dialog);
    title->setObjectName(dialog->objectName() + QStringLiteral(".title"));
    title->setWordWrap(true);
    QFont tf = title->font();
    tf.setPointSize(13);
    tf.setBold(true);
    title->setFont(tf);
    header->addWidget(title, 1);
    column->addLayout(header);
    if (!spec.text.isEmpty()) {
        auto* text = new QLabel(spec.text, dialog);
        text->setObjectName(dialog->objectName() + QStringLiteral(".text"));
        text->setWordWrap(true);
        text->setStyleSheet(QStringLiteral("color: %1;").arg(css(color::dimmed)));
        column->addWidget(text);
    }
    if (spec.content) {
        // Ownership passes to the dialog; content already destroyed leaves the QPointer null and
        // is skipped.
        spec.content->setParent(dialog);
        column->addWidget(spec.content);
    }
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    QPushButton* focusButton = nullptr;
    for (const DialogButton& b : spec.buttons) {
        auto* button = new QPushButton(b.label, dialog);
        button->setObjectName(dialog->objectName() + QLatin1Char('.') + b.answer);
        button->setAccessibleName(b.label);
        button->setStyleSheet(buttonStyle(b.role));
        // Off for every button, so only the one matching focusAnswer is made default; with no
        // match, this code makes none default and focuses none.
        button->setAutoDefault(false);
        const QString answer = b.answer;
        // Captures the copied id rather than `b`; with the dialog as context, the connection ends
        // with the dialog.
        QObject::connect(button, &QPushButton::clicked, dialog, [dialog, answer] {
            dialog->answer = answer;
            dialog->accept();
        });
        if (b.answer == spec.focusAnswer) {
            focusButton = button;
            button->setDefault(true);
        }
        row->addWidget(button);
    }
    column->addLayout(row);

    // Owned by this coroutine frame, so it outlives the dialog; both connections use it as
    // context.
    auto waiter = std::make_unique<AskWaiter>();
    AskWaiter* w = waiter.get();
    QObject::connect(dialog, &QDialog::finished, w, [w, dialog] { w->finish(dialog->answer); });
    // Covers the dialog being deleted with its parent before any answer; the result is then
    // nullopt.
    QObject::connect(dialog, &QObject::destroyed, w, [w] { w->finish(std::nullopt); });

    // Without a parent there is no window to dim, so no backdrop is made.
    if (QWidget* window = parent ? parent->window() : nullptr) {
        auto* backdrop = new DialogBackdrop(window);
        backdrop->show();
        backdrop->raise();
        QObject::connect(dialog, &QObject::destroyed, backdrop, &QObject::deleteLater);
    }
    ModalLayer::watchModalDialogs();
    // open() shows the dialog window-modal and returns at once, so this coroutine runs on to the
    // co_await below.
    dialog->open();
    if (focusButton) {
        focusButton->setFocus();
    }
    // Skips the wait when the waiter has already finished, since a done signal that has already
    // fired would never wake the co_await.
    if (!w->isDone()) {
        auto answered = qCoro(w, &AskWaiter::done);
        co_await answered;
    }
    co_return w->result;
}

} // namespace mirvanto::ui

#include "dialogs.moc"
