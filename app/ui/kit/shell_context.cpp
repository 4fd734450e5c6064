/*
 * Turns a non-blocking QFileDialog into an awaitable picker. pickWithDialog opens the dialog and
 * waits on a helper object's done signal until the dialog either finishes or is destroyed, then
 * returns the chosen paths, or an empty list. dialogFilePicker wraps it in a FilePicker closure
 * that holds the parent through a QPointer, so a parent deleted before the call leaves the dialog
 * without a parent instead of pointing at freed memory.
 */
#include "app/ui/kit/shell_context.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>

#include <QCoroSignal>

#include <memory>

namespace mirvanto {

namespace {

// A native (GTK) dialog matches the patterns case-sensitively.
constexpr auto kOpenFilter = "Documents (*.pdf *.PDF *.png *.PNG *.jpg *.JPG *.jpeg *.JPEG)";

// Records the dialog's outcome once. The first finish() wins, so a finished signal followed by the
// dialog's destruction on close gives one result and one done().
class PickWaiter final : public QObject {
    Q_OBJECT
public:
    QStringList files;
    bool closed = false;
    void finish(QStringList f)
    {
        if (!closed) {
            closed = true;
            files = std::move(f);
            emit done();
        }
    }
signals:
    void done();
};

QCoro::Task<QStringList> pickWithDialog(QPointer<QWidget> parent)
{
    // Without a start folder the dialog opens in the working directory, which
    // means nothing to someone who started the application from a menu.
    QString start = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (start.isEmpty() || !QFileInfo(start).isDir())
        start = QDir::homePath();
    // WA_DeleteOnClose makes the dialog free itself when it closes, which also fires its destroyed
    // signal.
    auto* dialog = new QFileDialog(parent, QStringLiteral("Open"), start);
    dialog->setObjectName(QStringLiteral("filePicker"));
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setNameFilter(QString::fromLatin1(kOpenFilter));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The waiter lives in the coroutine frame across the await. Both connections use it as their
    // context, so they end when it is destroyed.
    auto waiter = std::make_unique<PickWaiter>();
    PickWaiter* w = waiter.get();
    QObject::connect(dialog, &QFileDialog::finished, w, [w, dialog](int result) {
        w->finish(result == QDialog::Accepted ? dialog->selectedFiles() : QStringList());
    });
    // A dialog destroyed without finishing (for example, with its parent) still ends the wait,
    // with an empty list.
    QObject::connect(dialog, &QObject::destroyed, w, [w] { w->finish({}); });
    dialog->open();
    // If finish() already ran, waiting for done would never resume, so the wait is skipped.
    if (!w->closed) {
        auto answered = qCoro(w, &PickWaiter::done);
        co_await answered;
    }
    co_return w->files;
}

} // namespace

FilePicker dialogFilePicker(QWidget* parent)
{
    QPointer<QWidget> guard(parent);
    return [guard]() { return pickWithDialog(guard); };
}

} // namespace mirvanto

#include "shell_context.moc"
