#pragma once

#include <QCoroSignal>
#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace mirvanto {

// An awaited step did not finish within its time limit. The step itself is not
// stopped; only the waiting ends.
class TimeoutError : public std::runtime_error {
public:
    explicit TimeoutError(std::chrono::milliseconds limit)
        : std::runtime_error(describe(limit).toStdString())
        , m_limit(limit)
    {
    }
    std::chrono::milliseconds limit() const { return m_limit; }

private:
    static QString describe(std::chrono::milliseconds limit)
    {
        return QStringLiteral("Timed out after %1 ms").arg(limit.count());
    }
    std::chrono::milliseconds m_limit;
};

namespace detail {

class RaceNotifier final : public QObject {
    Q_OBJECT
signals:
    void finished();
};

template<typename T>
struct RaceState {
    using Value = std::conditional_t<std::is_void_v<T>, bool, T>;
    RaceNotifier notifier;
    bool done = false;
    std::optional<Value> value;
    std::exception_ptr error;
};

// Runs detached: its frame keeps the operation (and whatever the operation's
// lambda captured) alive until the operation ends, even after the waiter gave up.
template<typename T>
QCoro::Task<> runInto(std::shared_ptr<RaceState<T>> state, std::function<QCoro::Task<T>()> operation)
{
    try {
        auto task = operation();
        if constexpr (std::is_void_v<T>) {
            co_await task;
            state->value = true;
        } else {
            state->value.emplace(co_await task);
        }
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
    emit state->notifier.finished();
}

} // namespace detail

// Awaits `operation` for at most `limit`. Its result or exception passes through;
// when the limit passes first, TimeoutError is thrown and the operation keeps
// running unobserved (its late result is dropped).
template<typename T>
QCoro::Task<T> withTimeout(std::function<QCoro::Task<T>()> operation, std::chrono::milliseconds limit)
{
    auto state = std::make_shared<detail::RaceState<T>>();
    detail::runInto<T>(state, std::move(operation));
    if (!state->done) {
        auto signalled = qCoro(&state->notifier, &detail::RaceNotifier::finished, limit);
        co_await signalled;
    }
    if (!state->done) {
        throw TimeoutError(limit);
    }
    if (state->error) {
        std::rethrow_exception(state->error);
    }
    if constexpr (!std::is_void_v<T>) {
        co_return std::move(*state->value);
    }
}

} // namespace mirvanto
