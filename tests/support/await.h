#pragma once

#include <QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace mirvanto::test {

// Blocks on `task` in a nested event loop and answers its result or rethrows
// its exception. Use this, not QCoro::waitFor, for any task that may throw:
// QCoro 0.8's waitFor never leaves its event loop when the task throws, so a
// failing test hangs until the ctest time-out instead of failing.
template<typename T>
T await(QCoro::Task<T> task)
{
    using Value = std::conditional_t<std::is_void_v<T>, bool, T>;
    std::optional<Value> value;
    std::exception_ptr error;
    auto capture = [](QCoro::Task<T> inner, std::optional<Value>& out, std::exception_ptr& failure) -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(inner);
                out = true;
            } else {
                out.emplace(co_await std::move(inner));
            }
        } catch (...) {
            failure = std::current_exception();
        }
    };
    QCoro::waitFor(capture(std::move(task), value, error));
    if (error) {
        std::rethrow_exception(error);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*value);
    }
}

} // namespace mirvanto::test
