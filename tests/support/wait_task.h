#pragma once

#include <QCoroTask>

#include <exception>
#include <optional>

// QCoro::waitFor never returns when the awaited task throws (the exception
// is dropped inside its helper coroutine and the nested loop never quits).
// waitTask waits the same way and rethrows the task's exception instead.
namespace mirvanto::test {

template<typename T>
T waitTask(QCoro::Task<T>&& task)
{
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        auto wrapper = [](QCoro::Task<T> t, std::exception_ptr& err) -> QCoro::Task<void> {
            try {
                co_await t;
            } catch (...) {
                err = std::current_exception();
            }
        };
        QCoro::waitFor(wrapper(std::move(task), error));
        if (error)
            std::rethrow_exception(error);
    } else {
        auto wrapper = [](QCoro::Task<T> t, std::exception_ptr& err) -> QCoro::Task<std::optional<T>> {
            try {
                co_return co_await t;
            } catch (...) {
                err = std::current_exception();
            }
            co_return std::nullopt;
        };
        std::optional<T> result = QCoro::waitFor(wrapper(std::move(task), error));
        if (error)
            std::rethrow_exception(error);
        return std::move(*result);
    }
}

} // namespace mirvanto::test
