// The engine's thread count: chosen from the cores this process may run on, how busy other work
// keeps them and the user's override; the busy cores read from two readings of /proc/stat.

#include "app/model/llm_runtime/engine_threads.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>

#include <vector>

namespace mirvanto {
namespace {

TEST(EngineThreads, ChoiceFollowsTheFreeCoresAndTheOverride)
{
    struct Case {
        const char* label;
        EngineThreadInputs inputs;
        int expected;
    };
    const Case cases[] = {
        {"idle 8 cores: a thread each", {8, 0.0, 0}, 8},
        {"idle 16 cores: the most the choice gives", {16, 0.0, 0}, kMostChosenEngineThreads},
        {"8 cores, this process's own 0.4 busy: still a thread each", {8, 0.4, 0}, 8},
        {"8 cores, 5 busy: the 3 free ones", {8, 5.0, 0}, 3},
        {"8 cores, 5.6 busy rounds to 6: 2 free", {8, 5.6, 0}, 2},
        {"8 cores all busy: one thread, never none", {8, 8.0, 0}, 1},
        {"busier than the cores (a stale reading)", {8, 11.0, 0}, 1},
        {"idle 2 cores: a thread each", {2, 0.0, 0}, 2},
        {"2 cores, one busy", {2, 1.0, 0}, 1},
        {"2 cores both busy", {2, 2.0, 0}, 1},
        {"one core", {1, 0.0, 0}, 1},
        {"no reading of the cores (0) is taken as one", {0, 0.0, 0}, 1},
        {"a negative busy figure counts as idle", {4, -3.0, 0}, 4},
        {"the override wins on a busy machine", {8, 8.0, 6}, 6},
        {"the override wins on an idle one", {8, 0.0, 1}, 1},
        {"the override is taken as given, above the cores", {2, 0.0, 12}, 12},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chooseEngineThreads(c.inputs), c.expected) << c.label;
}

// One /proc/stat reading: the aggregate line, then a "cpuN" line for each entry of `ticks`
// (user, nice, system, idle, iowait, irq, softirq, steal, guest, guest_nice).
QByteArray procStat(const std::vector<std::vector<quint64>>& ticks)
{
    QByteArray text = "cpu  999 0 999 999 0 0 0 0 0 0\n";
    for (size_t cpu = 0; cpu < ticks.size(); ++cpu) {
        text += "cpu" + QByteArray::number(qulonglong(cpu));
        for (quint64 t : ticks[cpu])
            text += ' ' + QByteArray::number(t);
        text += '\n';
    }
    return text + "intr 12345 0 0\nctxt 6789\nbtime 1700000000\nprocs_running 3\n";
}

TEST(EngineThreads, BusyCoresAreTheNonIdleShareOfTheAllowedCpus)
{
    const std::vector<quint64> zero{0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const QByteArray before = procStat({zero, zero, zero});
    // cpu0 ran user work the whole window, cpu1 sat idle, cpu2 was half system time, half
    // waiting for the disk (which is idle time: the core could have run the engine).
    const QByteArray after = procStat({
        {100, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {0, 0, 0, 100, 0, 0, 0, 0, 0, 0},
        {0, 0, 50, 0, 50, 0, 0, 0, 0, 0},
    });
    struct Case {
        const char* label;
        QByteArray before;
        QByteArray after;
        QList<int> cpus;
        double expected;
    };
    const Case cases[] = {
        {"every cpu", before, after, {0, 1, 2}, 1.5},
        {"only the busy one", before, after, {0}, 1.0},
        {"only the idle one", before, after, {1}, 0.0},
        {"a cpu the reading does not list counts as idle", before, after, {1, 7}, 0.0},
        {"guest time is inside user time, not added to it", before,
         procStat({{80, 0, 0, 20, 0, 0, 0, 0, 80, 0}}), {0}, 0.8},
        {"nice, irq, softirq and steal are busy", before, procStat({{0, 10, 0, 60, 0, 10, 10, 10, 0, 0}}), {0},
         0.4},
        {"counters that went backwards (a cpu brought back) are skipped",
         procStat({{500, 0, 0, 500, 0, 0, 0, 0, 0, 0}}), procStat({{10, 0, 0, 10, 0, 0, 0, 0, 0, 0}}), {0}, 0.0},
        {"no ticks between the readings", after, after, {0, 1, 2}, 0.0},
        {"an unreadable file", QByteArray(), QByteArray(), {0}, 0.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(busyCoresBetween(c.before, c.after, c.cpus), c.expected) << c.label;
}

TEST(EngineThreads, ChoiceOnAMachineWhoseOtherWorkHoldsSomeCores)
{
    // Eight cores, cpu0 to cpu5 kept busy by other work, cpu6 and cpu7 idle.
    std::vector<std::vector<quint64>> before(8, std::vector<quint64>(10, 0));
    std::vector<std::vector<quint64>> after(8, std::vector<quint64>(10, 0));
    for (int cpu = 0; cpu < 8; ++cpu)
        after[size_t(cpu)][cpu < 6 ? 0 : 3] = 250;
    const QByteArray first = procStat(before);
    const QByteArray second = procStat(after);
    struct Case {
        const char* label;
        QList<int> affinity;
        int requested;
        int expected;
    };
    const Case cases[] = {
        {"the whole machine: its two free cores", {0, 1, 2, 3, 4, 5, 6, 7}, 0, 2},
        {"bound to the two idle cores", {6, 7}, 0, 2},
        {"bound to two busy cores", {0, 1}, 0, 1},
        {"bound to one busy and one idle core", {5, 6}, 0, 1},
        {"the override ignores the load", {0, 1}, 3, 3},
    };
    for (const Case& c : cases) {
        const EngineThreadInputs inputs{int(c.affinity.size()), busyCoresBetween(first, second, c.affinity),
                                        c.requested};
        EXPECT_EQ(chooseEngineThreads(inputs), c.expected) << c.label;
    }
}

TEST(EngineThreads, ThisMachinesReadingsSeeThisThreadsOwnWork)
{
    const QList<int> cpus = allowedCpus();
    ASSERT_FALSE(cpus.isEmpty());
    const QByteArray stat = readProcStat();
    ASSERT_TRUE(stat.startsWith("cpu")) << stat.left(80).toStdString();
    // While this thread spins, the core it runs on is busy, with its work or with whatever the
    // kernel runs in its place: at least one allowed core reads as busy for most of the window.
    QElapsedTimer clock;
    clock.start();
    volatile unsigned long spin = 0;
    while (clock.elapsed() < 300)
        spin = spin + 1;
    const double busy = busyCoresBetween(stat, readProcStat(), cpus);
    EXPECT_GT(busy, 0.5);
    EXPECT_LE(busy, double(cpus.size()) + 1e-9);
}

} // namespace
} // namespace mirvanto
