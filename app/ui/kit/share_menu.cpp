/*
 * Pops a four-entry menu for a file, waits in a coroutine until it closes, and then runs the
 * chosen entry. The entries run through a ShareActions set: the test override when one is set,
 * otherwise the desktop helpers. Each helper starts an external program with QProcess and reports
 * a program that is missing or fails in a snack bar, or in the log when no snack bar host is
 * found. The waiter objects turn the several closing signals of the menu and of the save dialog
 * into a single done(), which the coroutine awaits only if it has not fired yet.
 */
#include "app/ui/kit/share_menu.h"

#include "app/ui/kit/snack_bar.h"

#include <QApplication>
#include <QDebug>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <QUrl>

#include <QCoroSignal>

#include <filesystem>
#include <memory>
#include <stdexcept>

namespace mirvanto::ui {

namespace {

std::optional<ShareActions>& testActions()
{
    // Empty until setShareActionsForTesting fills it; shareFile reads it once per call.
    static std::optional<ShareActions> actions;
    return actions;
}

void report(const QPointer<QWidget>& reportTo, const QString& text)
{
    // A reportTo that has been deleted reads as null here, so the message falls back to whatever
    // window is active.
    QWidget* window = reportTo ? reportTo.data() : QApplication::activeWindow();
    if (SnackBarHost* host = SnackBarHost::of(window))
        host->show(text);
    else
        qWarning().noquote() << text;
}

bool showInFileManager(const QString& path, QPointer<QWidget> reportTo)
{
    // The file manager's D-Bus call selects the file in its folder; without a
    // file manager service on the bus the folder itself is opened.
    const QString folder = QFileInfo(path).absolutePath();
    // Always answers true at once; the outcome arrives later through the process. If the D-Bus
    // call fails, the folder is opened with xdg-open instead. If that fails too,
    // kShareNoFileManager is reported.
    launchDesktopHelper(
        reportTo, QStringLiteral("dbus-send"),
        {QStringLiteral("--session"), QStringLiteral("--print-reply"),
         QStringLiteral("--dest=org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
         QStringLiteral("org.freedesktop.FileManager1.ShowItems"),
         QStringLiteral("array:string:") + QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded),
         QStringLiteral("string:")},
        QString::fromUtf8(kShareNoFileManager), [folder, reportTo] {
            launchDesktopHelper(reportTo, QStringLiteral("xdg-open"), {folder}, QString::fromUtf8(kShareNoFileManager));
        });
    return true;
}

class MenuWaiter final : public QObject {
    Q_OBJECT
public:
    ShareChoice choice = ShareChoice::none;
    bool closed = false;
    // The closed flag makes done() fire once, however many close signals reach finish().
    void finish()
    {
        if (!closed) {
            closed = true;
            emit done();
        }
    }
signals:
    void done();
};

class FileDialogWaiter final : public QObject {
    Q_OBJECT
public:
    std::optional<QString> result;
    bool closed = false;
    // Only the first answer is kept. With WA_DeleteOnClose, finished() arrives before destroyed(),
    // so the later nullopt from destroyed() is ignored.
    void finish(std::optional<QString> r)
    {
        if (!closed) {
            closed = true;
            result = std::move(r);
            emit done();
        }
    }
signals:
    void done();
};

QCoro::Task<std::optional<QString>> chooseWithDialog(QWidget* parent, const QString& suggested)
{
    auto* dialog = new QFileDialog(parent, QStringLiteral("Save a copy"), suggested);
    dialog->setObjectName(QStringLiteral("shareMenu.saveDialog"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto waiter = std::make_unique<FileDialogWaiter>();
    FileDialogWaiter* w = waiter.get();
    // A dialog accepted with no selected file counts as cancelled.
    QObject::connect(dialog, &QFileDialog::finished, w, [w, dialog](int result) {
        const QStringList files = dialog->selectedFiles();
        if (result == QDialog::Accepted && !files.isEmpty()) {
            w->finish(files.first());
        } else {
            w->finish(std::nullopt);
        }
    });
    QObject::connect(dialog, &QObject::destroyed, w, [w] { w->finish(std::nullopt); });
    dialog->open();
    // open() may already have closed the dialog, and done() would then never fire again; the test
    // avoids waiting forever.
    if (!w->closed) {
        auto answered = qCoro(w, &FileDialogWaiter::done);
        co_await answered;
    }
    // The waiter is owned by the coroutine frame. Deleting it on return breaks both connections,
    // since it is their context object.
    co_return w->result;
}

} // namespace

void launchDesktopHelper(QWidget* reportTo, const QString& program, const QStringList& arguments,
                         const QString& failureText, std::function<void()> onFailure)
{
    // Watched, not detached: xdg-open and xdg-email report through their exit
    // status that no program could take the file, and say nothing else.
    auto* process = new QProcess;
    // The process has no parent; each path below ends in deleteLater, so it frees itself.
    process->setProgram(program);
    process->setArguments(arguments);
    // No pipes: the helper (or the viewer it starts) may outlive this process.
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    QPointer<QWidget> target(reportTo);
    // A given onFailure replaces the snack bar report rather than adding to it.
    auto failed = [target, failureText, onFailure] {
        if (onFailure)
            onFailure();
        else
            report(target, failureText);
    };
    QObject::connect(process, &QProcess::finished, process, [process, failed](int code, QProcess::ExitStatus status) {
        // A crash or any nonzero exit status counts as failure; xdg-open reports "no program could
        // take the file" this way.
        if (status != QProcess::NormalExit || code != 0)
            failed();
        process->deleteLater();
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, failed](QProcess::ProcessError error) {
        // Only FailedToStart is handled here. A process that never started emits no finished(),
        // while other errors are followed by finished() and handled there.
        if (error == QProcess::FailedToStart) {
            failed();
            process->deleteLater();
        }
    });
    process->start();
}

ShareActions defaultShareActions(QWidget* reportTo)
{
    QPointer<QWidget> target(reportTo);
    ShareActions a;
    // The failure text quotes the file name, e.g. /tmp/a.pdf gives: No application was found to
    // open "a.pdf".
    a.open = [target](const QString& path) {
        launchDesktopHelper(target, QStringLiteral("xdg-open"), {path},
                            QString::fromUtf8(kShareNoViewerPrefix) + QLatin1Char('"') + QFileInfo(path).fileName()
                                + QStringLiteral("\"."));
        // Answers true before the helper has run; failure is reported asynchronously.
        return true;
    };
    a.showInFolder = [target](const QString& path) { return showInFileManager(path, target); };
    a.chooseCopyTarget = &chooseWithDialog;
    a.email = [target](const QString& path) {
        launchDesktopHelper(target, QStringLiteral("xdg-email"), {QStringLiteral("--attach"), path},
                            QString::fromUtf8(kShareNoMailProgram));
        return true;
    };
    return a;
}

void setShareActionsForTesting(std::optional<ShareActions> actions) { testActions() = std::move(actions); }

void copyFileSafely(const QString& source, const QString& target)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path src = fs::path(source.toStdString());
    const fs::path dst = fs::path(target.toStdString());
    // equivalent() is asked only when the target exists, so a new target goes straight to the
    // copy.
    if (fs::exists(dst, ec) && fs::equivalent(src, dst, ec)) {
        throw std::runtime_error("A copy cannot replace the file itself.");
    }
    // Written beside the target and then renamed over it, so the target is never left
    // half-written. For doc.pdf the temporary file is doc.pdf.partial.
    const fs::path partial = dst.string() + ".partial";
    fs::copy_file(src, partial, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        // The partial file is removed on either failure, and the message stays general.
        fs::remove(partial, ec);
        throw std::runtime_error("The copy could not be saved.");
    }
    fs::rename(partial, dst, ec);
    if (ec) {
        fs::remove(partial, ec);
        throw std::runtime_error("The copy could not be saved.");
    }
}

QCoro::Task<ShareChoice> shareFile(QWidget* anchor, QString path, QRect anchorRect)
{
    // Copied once, so changing the test actions while the menu is open does not affect this call.
    const ShareActions actions = testActions().value_or(defaultShareActions(anchor));
    // Tracks the anchor across the suspensions; the copy dialog's parent and the error snack bar
    // both rely on it.
    QPointer<QWidget> guard(anchor);
    auto* menu = new QMenu(anchor);
    menu->setObjectName(QStringLiteral("shareMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    auto waiter = std::make_unique<MenuWaiter>();
    MenuWaiter* w = waiter.get();
    const struct {
        const char* label;
        const char* name;
        ShareChoice choice;
    } entries[] = {
        {kShareOpen, "shareMenu.open", ShareChoice::open},
        {kShareShowInFolder, "shareMenu.showInFolder", ShareChoice::showInFolder},
        {kShareSaveCopy, "shareMenu.saveCopy", ShareChoice::saveCopy},
        {kShareEmail, "shareMenu.email", ShareChoice::email},
    };
    for (const auto& e : entries) {
        QAction* action = menu->addAction(QString::fromUtf8(e.label));
        action->setObjectName(QString::fromLatin1(e.name));
        const ShareChoice choice = e.choice;
        QObject::connect(action, &QAction::triggered, w, [w, choice] {
            w->choice = choice;
            w->finish();
        });
    }
    // A click on an entry hides the menu before it triggers the entry: wait
    // one turn of the loop before taking "closed without a choice".
    QObject::connect(menu, &QMenu::aboutToHide, w, [w] { QTimer::singleShot(0, w, [w] { w->finish(); }); });
    // If the menu is destroyed without hiding (e.g. with its anchor), the coroutine still resumes,
    // with none.
    QObject::connect(menu, &QObject::destroyed, w, [w] { QTimer::singleShot(0, w, [w] { w->finish(); }); });
    // A null anchorRect means the whole anchor. The popup goes to its centre in global
    // coordinates; with no anchor it goes to the screen origin.
    const QRect rect = anchorRect.isNull() && anchor ? anchor->rect() : anchorRect;
    menu->popup(anchor ? anchor->mapToGlobal(rect.center()) : QPoint());
    if (!w->closed) {
        auto answered = qCoro(w, &MenuWaiter::done);
        co_await answered;
    }
    // The choice is set by an entry before finish() runs, so a close without an entry leaves it
    // none.
    const ShareChoice choice = w->choice;
    switch (choice) {
    case ShareChoice::none:
        break;
    case ShareChoice::open:
        actions.open(path);
        break;
    case ShareChoice::showInFolder:
        actions.showInFolder(path);
        break;
    case ShareChoice::email:
        actions.email(path);
        break;
    case ShareChoice::saveCopy: {
        // The anchor becomes the dialog's parent, or null once it has gone; the source path is the
        // suggested name.
        auto choose = actions.chooseCopyTarget(guard, path);
        const std::optional<QString> target = co_await choose;
        if (target) {
            try {
                copyFileSafely(path, *target);
            } catch (const std::exception& e) {
                // A copy error is shown only while the anchor lives, and is otherwise dropped.
                if (guard) {
                    SnackBarHost::of(guard)->show(QString::fromUtf8(e.what()));
                }
            }
        }
        break;
    }
    }
    // The choice is answered even when the action failed or the copy was cancelled.
    co_return choice;
}

} // namespace mirvanto::ui

#include "share_menu.moc"
