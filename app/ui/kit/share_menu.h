#pragma once

// The share menu of a file: "Open", "Show in folder", "Save a copy…" and
// "E-mail…", popped at the centre of the anchor rectangle. It answers when
// the menu has closed and the chosen action has run, whatever was chosen.
//
//   QPointer self(this);
//   const ui::ShareChoice choice = co_await ui::shareFile(button, path);
//   if (!self) co_return;
//   library.markShared(id);                 // after the menu, as the library's rule says
//
// Object names: the menu "shareMenu", its actions "shareMenu.open",
// "shareMenu.showInFolder", "shareMenu.saveCopy", "shareMenu.email".
// Nothing goes through a shell: QDesktopServices, D-Bus and QProcess with an
// argument list.

#include <QCoroTask>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace mirvanto::ui {

enum class ShareChoice { none, open, showInFolder, saveCopy, email };

inline constexpr auto kShareOpen = "Open";
inline constexpr auto kShareShowInFolder = "Show in folder";
inline constexpr auto kShareSaveCopy = "Save a copy\u2026";
inline constexpr auto kShareEmail = "E-mail\u2026";

// What the entries do; replaceable so tests open no desktop application.
struct ShareActions {
    std::function<bool(const QString& path)> open;
    std::function<bool(const QString& path)> showInFolder;
    // Answers the chosen target, or nullopt when cancelled.
    std::function<QCoro::Task<std::optional<QString>>(QWidget* parent, const QString& suggested)> chooseCopyTarget;
    std::function<bool(const QString& path)> email;
};

// The messages shown when no desktop program could do what was chosen.
inline constexpr auto kShareNoViewerPrefix = "No application was found to open ";
inline constexpr auto kShareNoFileManager = "No file manager was found to show the file.";
inline constexpr auto kShareNoMailProgram =
    "No e-mail program was found. Save a copy and attach it to a message yourself.";

// The desktop's own programs (xdg-open, the file manager, xdg-email). A
// program that is missing or fails says so in a snack bar on `reportTo`'s
// window (the active window when null), never silently.
ShareActions defaultShareActions(QWidget* reportTo = nullptr);

// Starts `program` with `arguments` (never a shell); when it cannot start or
// ends with a failure, shows `failureText` on `reportTo`'s window (the active
// window when null) and calls `onFailure` instead when one is given.
void launchDesktopHelper(QWidget* reportTo, const QString& program, const QStringList& arguments,
                         const QString& failureText, std::function<void()> onFailure = {});
// For tests: replaces the actions of every later shareFile(); {} restores the defaults.
void setShareActionsForTesting(std::optional<ShareActions> actions);

// Copies `source` to `target` beside-and-rename; never over the source itself.
// Throws std::runtime_error with a message fit for a snack bar.
void copyFileSafely(const QString& source, const QString& target);

// Pops the menu for `path` at the centre of `anchorRect` (in `anchor`'s
// coordinates; the whole anchor when null).
QCoro::Task<ShareChoice> shareFile(QWidget* anchor, QString path, QRect anchorRect = {});

} // namespace mirvanto::ui
