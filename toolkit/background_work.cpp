#include "toolkit/background_work.h"

#include <QDeadlineTimer>
#include <QList>
#include <QMutex>

#include <atomic>
#include <optional>

namespace toolkit {

namespace {

struct State {
    std::atomic<bool> quitting{false};
    QMutex mutex;
    QList<QThreadPool*> pools;
    QList<std::function<void()>> steps;
    std::optional<bool> outcome;
};

State& state()
{
    // Never destroyed: a worker may still ask quitting() during static
    // destruction of a process that never called quit() (a test program).
    static State* s = new State;
    return *s;
}

// One pass over the pools in order, waiting for each that is busy until
// `deadline`. True when every pool was idle already, so no task of a later
// pool can have started work on an earlier one meanwhile.
bool waitOnce(const QList<QThreadPool*>& pools, const QDeadlineTimer& deadline)
{
    bool settled = true;
    for (QThreadPool* pool : pools) {
        if (pool->waitForDone(0))
            continue;
        settled = false;
        const qint64 left = deadline.remainingTime();
        if (left <= 0 || !pool->waitForDone(int(left)))
            return false;
    }
    return settled;
}

} // namespace

bool BackgroundWork::quitting() { return state().quitting.load(std::memory_order_acquire); }

void BackgroundWork::addPool(QThreadPool* pool)
{
    State& s = state();
    QMutexLocker lock(&s.mutex);
    if (pool && !s.pools.contains(pool))
        s.pools.append(pool);
}

void BackgroundWork::removePool(QThreadPool* pool)
{
    State& s = state();
    QMutexLocker lock(&s.mutex);
    s.pools.removeAll(pool);
}

void BackgroundWork::addQuitStep(std::function<void()> step)
{
    State& s = state();
    QMutexLocker lock(&s.mutex);
    if (step)
        s.steps.append(std::move(step));
}

bool BackgroundWork::quit(std::chrono::milliseconds deadline)
{
    State& s = state();
    QMutexLocker lock(&s.mutex);
    if (s.outcome)
        return *s.outcome;
    s.quitting.store(true, std::memory_order_release);
    QList<QThreadPool*> pools = s.pools;
    // Last: work of any pool may have handed a step to Qt's own.
    pools.append(QThreadPool::globalInstance());
    const QList<std::function<void()>> steps = s.steps;
    // Workers may ask quitting() or add nothing while they end; the lists
    // are copies.
    lock.unlock();

    const QDeadlineTimer timer(deadline);
    bool idle = false;
    while (!idle) {
        idle = waitOnce(pools, timer);
        if (!idle && timer.hasExpired())
            break;
    }
    for (const std::function<void()>& step : steps)
        step();

    lock.relock();
    s.outcome = idle;
    return idle;
}

} // namespace toolkit
