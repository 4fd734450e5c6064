#pragma once

// Errors that would otherwise vanish: unawaited coroutines, exceptions in
// slots, widgets that fail to build.
//
//   ui::launchGuarded(bootModel());               // fire-and-forget coroutine
//   connect(b, &QPushButton::clicked, this, ui::guardedSlot([this] { save(); }));
//   layout->addWidget(ui::safeBuild([&] { return new LibraryView(ctx); }));
//
// QCoro drops the exception of a task nobody awaits, and Qt lets no exception
// through its event loop, so every such path ends in reportFatalError(),
// which writes "FATAL ERROR:\n<text>\n\n<stack>" to the console and never
// throws. installErrorHooks() (appMain, once) makes std::terminate do the same.

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

namespace mirvanto::ui {

inline constexpr auto kFatalErrorPrefix = "FATAL ERROR:\n";
inline constexpr auto kFriendlyErrorText = "This part of the screen couldn't be displayed. Go back and try again.";

// Writes the fatal line. An empty `stack` means the caller's own stack
// (glibc backtrace()). Never throws.
void reportFatalError(std::exception_ptr error, const QString& stack = {}) noexcept;

// Sets std::terminate to report before aborting. Idempotent.
void installErrorHooks();

// Runs `task` to its end without an owner; its exception is reported.
void launchGuarded(QCoro::Task<> task);

// Wraps a slot or lambda so that an exception is reported, not thrown into Qt.
template<typename Fn>
auto guardedSlot(Fn fn)
{
    return [fn = std::move(fn)](auto&&... args) mutable noexcept {
        try {
            if constexpr (std::is_invocable_v<Fn&, decltype(args)...>) {
                fn(std::forward<decltype(args)>(args)...);
            } else {
                fn();
            }
        } catch (...) {
            reportFatalError(std::current_exception());
        }
    };
}

// The plain view shown where a part of a screen failed to build.
class FriendlyErrorView final : public QWidget {
    Q_OBJECT
public:
    explicit FriendlyErrorView(QWidget* parent = nullptr);
};

// The widget `build` answers, or a FriendlyErrorView when it throws (the
// error is reported) or answers null.
QWidget* safeBuild(const std::function<QWidget*()>& build, QWidget* parent = nullptr);

} // namespace mirvanto::ui
