/*
 * Drives Qt widgets from Google Test: it finds them by object name, clicks and types into them,
 * waits on conditions, animations or an unchanging picture, answers dialogs, reads snack bar text
 * and saves screenshots. Name lookups go through findWidget, and every form of click and typeInto
 * ends in the widget overload. Dialogs and their buttons are found by name alone: a dialog named
 * dialog.<id> and a button named dialog.<id>.<answer>. A failure is reported with ADD_FAILURE,
 * which does not stop the test, and the helper returns false, null or an empty string so the
 * caller can stop.
 */
#include "support/ui_harness.h"

#include "app/ui/kit/snack_bar.h"

#include <QAbstractAnimation>
#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTextEdit>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>

namespace mirvanto::test::ui {

QWidget* findWidget(QWidget* root, const QString& name)
{
    // findChild searches only descendants, recursively, so the root's own name is checked first.
    if (!root) {
        return nullptr;
    }
    if (root->objectName() == name) {
        return root;
    }
    return root->findChild<QWidget*>(name);
}

QWidget* findWidget(const QString& name)
{
    // A visible match on any top-level window wins. Otherwise the first hidden match found is
    // returned, so a test can still reach a widget that is not shown yet.
    QWidget* hidden = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (QWidget* w = findWidget(top, name)) {
            if (w->isVisible()) {
                return w;
            }
            if (!hidden) {
                hidden = w;
            }
        }
    }
    return hidden;
}

bool click(QWidget* widget)
{
    if (!widget) {
        ADD_FAILURE() << "click: no widget";
        return false;
    }
    // A hidden or disabled widget is reported as a failure and is not clicked.
    if (!widget->isVisible() || !widget->isEnabled()) {
        ADD_FAILURE() << "click: " << widget->objectName().toStdString() << " is hidden or disabled";
        return false;
    }
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        // QTest's synthetic press goes through the widget's own hit test.
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
        return true;
    }
    // The press and release land at the centre of the widget's own rectangle.
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
    return true;
}

bool click(QWidget* root, const QString& name)
{
    QWidget* w = findWidget(root, name);
    if (!w) {
        ADD_FAILURE() << "click: no widget named " << name.toStdString();
        return false;
    }
    return click(w);
}

bool click(const QString& name)
{
    QWidget* w = findWidget(name);
    if (!w) {
        ADD_FAILURE() << "click: no widget named " << name.toStdString();
        return false;
    }
    return click(w);
}

bool typeInto(QWidget* widget, const QString& text)
{
    if (!widget) {
        ADD_FAILURE() << "typeInto: no widget";
        return false;
    }
    // Focus comes first so the key events go where a user's typing would. Selecting all in the
    // three text editor types makes the typed text replace what is there; any other widget
    // receives the keys on top of its content.
    widget->setFocus();
    if (auto* line = qobject_cast<QLineEdit*>(widget)) {
        line->selectAll();
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) {
        plain->selectAll();
    } else if (auto* rich = qobject_cast<QTextEdit*>(widget)) {
        rich->selectAll();
    }
    QTest::keyClicks(widget, text);
    return true;
}

bool typeInto(QWidget* root, const QString& name, const QString& text)
{
    QWidget* w = findWidget(root, name);
    if (!w) {
        ADD_FAILURE() << "typeInto: no widget named " << name.toStdString();
        return false;
    }
    return typeInto(w, text);
}

bool typeInto(const QString& name, const QString& text)
{
    QWidget* w = findWidget(name);
    if (!w) {
        ADD_FAILURE() << "typeInto: no widget named " << name.toStdString();
        return false;
    }
    return typeInto(w, text);
}

void pressKey(QWidget* widget, int key, Qt::KeyboardModifiers modifiers)
{
    // The int is cast straight to Qt::Key, so callers pass Qt::Key values or the same numbers.
    QTest::keyClick(widget, static_cast<Qt::Key>(key), modifiers);
}

bool waitUntil(const std::function<bool()>& pred, int timeoutMs)
{
    // Each round processes events for up to 20 ms, delivers objects queued with deleteLater (which
    // processEvents does not deliver), then waits 5 ms.
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        if (deadline.hasExpired()) {
            // On expiry the condition is tested once more, so a condition met during the last
            // round still counts. With a timeout of 0 it is tested twice and no events are
            // processed.
            return pred();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTest::qWait(5);
    }
    return true;
}

void spin(int ms) { QTest::qWait(ms); }

namespace {

// Whether an animation under `root` is running; endless ones (a busy
// indicator's loop) never end, so they do not count.
bool animating(QObject* root)
{
    const auto animations = root->findChildren<QAbstractAnimation*>();
    return std::any_of(animations.begin(), animations.end(), [](QAbstractAnimation* a) {
        // A loop count of -1 means the animation repeats forever.
        return a->state() == QAbstractAnimation::Running && a->loopCount() != -1;
    });
}

} // namespace

bool waitForAnimations(QWidget* root, int timeoutMs)
{
    if (!root) {
        ADD_FAILURE() << "waitForAnimations: no widget";
        return false;
    }
    // The guard turns null if the widget is deleted while waiting, and the predicate then stays
    // false until the timeout. Animations anywhere in the widget's window count, not only those
    // under the widget.
    QPointer<QWidget> guard(root);
    return waitUntil([&] { return guard && !animating(guard->window()); }, timeoutMs);
}

bool waitUntilStill(QWidget* widget, int timeoutMs)
{
    if (!widget) {
        ADD_FAILURE() << "waitUntilStill: no widget";
        return false;
    }
    QPointer<QWidget> guard(widget);
    QDeadlineTimer deadline(timeoutMs);
    // Succeeds when two grabs taken 40 ms apart are equal with no counted animation running, so it
    // takes at least 80 ms. A running animation clears the last grab and starts the comparison
    // over. Deletion of the widget or the deadline gives false.
    QImage last;
    while (!deadline.hasExpired()) {
        // Longer than an animation frame, so a moving picture differs.
        QTest::qWait(40);
        if (!guard) {
            return false;
        }
        if (animating(guard->window())) {
            last = QImage();
            continue;
        }
        QImage now = guard->grab().toImage();
        if (!last.isNull() && now == last) {
            return true;
        }
        last = std::move(now);
    }
    return false;
}

QDialog* visibleDialog(const QString& id)
{
    // Only top-level dialogs are searched; for id "delete" the name is dialog.delete.
    const QString name = QStringLiteral("dialog.") + id;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(top);
        if (dialog && dialog->isVisible() && dialog->objectName() == name) {
            return dialog;
        }
    }
    return nullptr;
}

bool answerDialog(const QString& id, const QString& answer, int timeoutMs)
{
    if (!waitUntil([&] { return visibleDialog(id) != nullptr; }, timeoutMs)) {
        ADD_FAILURE() << "answerDialog: no visible dialog " << id.toStdString();
        return false;
    }
    // Looked up again after the wait. The button's name extends the dialog's, for example
    // dialog.delete.yes for the answer yes.
    QDialog* dialog = visibleDialog(id);
    auto* button = dialog->findChild<QAbstractButton*>(QStringLiteral("dialog.") + id + QLatin1Char('.') + answer);
    if (!button) {
        ADD_FAILURE() << "answerDialog: dialog " << id.toStdString() << " has no answer " << answer.toStdString();
        return false;
    }
    // Clicked through QAbstractButton::click, without a synthetic mouse event.
    button->click();
    return true;
}

QString snackText(QWidget* anyWidgetOfWindow)
{
    // Given a widget, only the snack bar host of its window is read, even when its text is empty.
    if (anyWidgetOfWindow) {
        auto* host = anyWidgetOfWindow->window()->findChild<mirvanto::ui::SnackBarHost*>();
        return host ? host->currentText() : QString();
    }
    // Otherwise the active window's host comes first, then the first top-level window whose host
    // shows any text.
    if (QWidget* active = QApplication::activeWindow()) {
        if (auto* host = active->findChild<mirvanto::ui::SnackBarHost*>()) {
            if (!host->currentText().isEmpty()) {
                return host->currentText();
            }
        }
    }
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* host = top->findChild<mirvanto::ui::SnackBarHost*>()) {
            if (!host->currentText().isEmpty()) {
                return host->currentText();
            }
        }
    }
    return {};
}

QString screenshotDir()
{
    const QByteArray env = qgetenv("MIRVANTO_SCREENSHOT_DIR");
    // The environment variable, when set and non-empty, overrides the folder fixed at build time.
    if (!env.isEmpty()) {
        return QString::fromLocal8Bit(env);
    }
    return QStringLiteral(MIRVANTO_TEST_SCREENSHOT_DIR);
}

QString shot(QWidget* widget, const QString& name)
{
    if (!widget) {
        ADD_FAILURE() << "shot: no widget";
        return {};
    }
    const QString dir = screenshotDir();
    QDir().mkpath(dir);
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    // Pending events run first so queued paints reach the widget before it is captured.
    QCoreApplication::processEvents();
    QPixmap pixmap;
    // Under X11 the picture is taken from the screen area the widget covers, so it shows what the
    // display shows. Elsewhere, or if that grab yields nothing, the widget renders itself.
    if (QGuiApplication::platformName() == QLatin1String("xcb") && widget->windowHandle()) {
        if (QScreen* screen = widget->windowHandle()->screen()) {
            const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
            pixmap = screen->grabWindow(0, origin.x(), origin.y(), widget->width(), widget->height());
        }
    }
    if (pixmap.isNull()) {
        pixmap = widget->window() == widget ? widget->grab() : widget->grab();
    }
    // The file is <name>.png in the screenshot folder; a null picture or a failed save gives an
    // empty path.
    if (pixmap.isNull() || !pixmap.save(path)) {
        ADD_FAILURE() << "shot: could not write " << path.toStdString();
        return {};
    }
    return path;
}

} // namespace mirvanto::test::ui
