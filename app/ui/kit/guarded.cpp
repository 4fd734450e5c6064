/*
 * Funnels errors from std::terminate, unawaited coroutines and failing view factories into
 * reportFatalError. That function logs the message and a stack through qCritical and swallows
 * anything thrown while doing so. launchGuarded wraps a task in runGuarded to catch its exception,
 * and safeBuild turns a factory that throws or returns null into a FriendlyErrorView.
 */
#include "app/ui/kit/guarded.h"

#include "app/model/ai_service.h"
#include "app/ui/kit/theme.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <execinfo.h>

namespace mirvanto::ui {

namespace {

QString currentStack() noexcept
{
    try {
        void* frames[64];
        // At most 64 frames are kept; deeper stacks are cut.
        const int n = backtrace(frames, 64);
        char** symbols = backtrace_symbols(frames, n);
        if (!symbols) {
            return {};
        }
        QStringList lines;
        // Starts at 1 to leave out the frame of currentStack itself.
        for (int i = 1; i < n; ++i) {
            lines << QString::fromLocal8Bit(symbols[i]);
        }
        std::free(symbols);
        return lines.join(QLatin1Char('\n'));
    } catch (...) {
        return {};
    }
}

[[noreturn]] void onTerminate()
{
    std::exception_ptr error = std::current_exception();
    // Null when terminate was reached without an active exception; a runtime_error naming
    // std::terminate is reported in its place.
    if (error) {
        reportFatalError(error);
    } else {
        reportFatalError(std::make_exception_ptr(std::runtime_error("std::terminate called")));
    }
    // A terminate handler must not return, hence the abort after reporting.
    std::abort();
}

QCoro::Task<> runGuarded(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        reportFatalError(std::current_exception());
    }
}

} // namespace

void reportFatalError(std::exception_ptr error, const QString& stack) noexcept
{
    try {
        const QString text = error ? errorText(error) : QStringLiteral("unknown error");
        const QString trace = stack.isEmpty() ? currentStack() : stack;
        qCritical().noquote() << QString::fromLatin1(kFatalErrorPrefix) + text + QStringLiteral("\n\n") + trace;
    } catch (...) {
        // Plain C output, used when building or logging the Qt message threw.
        std::fputs("FATAL ERROR:\n(unprintable)\n", stderr);
    }
}

void installErrorHooks()
{
    // A function-local static initialises once, so later calls do not set the handler again.
    static const bool installed = [] {
        std::set_terminate(&onTerminate);
        return true;
    }();
    (void)installed;
}

void launchGuarded(QCoro::Task<> task)
{
    // The wrapper's own task is dropped here; QCoro lets it run to its end.
    runGuarded(std::move(task));
}

FriendlyErrorView::FriendlyErrorView(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("friendlyError"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, color::background);
    setPalette(pal);
    auto* column = new QVBoxLayout(this);
    auto* label = new QLabel(QString::fromUtf8(kFriendlyErrorText), this);
    label->setObjectName(QStringLiteral("friendlyError.text"));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setLayoutDirection(Qt::LeftToRight);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(css(withOpacity(color::text, 0.6))));
    QFont f = label->font();
    f.setPointSizeF(f.pointSizeF() * 0.9);
    label->setFont(f);
    column->addStretch(1);
    column->addWidget(label);
    column->addStretch(1);
}

QWidget* safeBuild(const std::function<QWidget*()>& build, QWidget* parent)
{
    try {
        // The widget is reparented only when a parent is given.
        if (QWidget* w = build()) {
            if (parent) {
                w->setParent(parent);
            }
            return w;
        }
        // A null result is reported like an exception, and both cases end in the fallback view
        // below.
        reportFatalError(std::make_exception_ptr(std::runtime_error("view factory answered no widget")));
    } catch (...) {
        reportFatalError(std::current_exception());
    }
    return new FriendlyErrorView(parent);
}

} // namespace mirvanto::ui
