/*
 * Measures how loaded the cores this process may run on are, and picks an engine thread count from
 * that. Two readings of /proc/stat are parsed into per-core tick totals, and busyCoresBetween sums
 * each allowed core's non-idle share between them. chooseEngineThreads turns that busy count, or a
 * requested count, into a thread count.
 */
#include "app/model/llm_runtime/engine_threads.h"

#include <QFile>
#include <QHash>

#include <sched.h>

#include <algorithm>
#include <cmath>

namespace mirvanto {

namespace {

struct CpuTicks {
    quint64 idle = 0;
    quint64 total = 0;
};

// The "cpuN user nice system idle iowait irq softirq steal …" lines by N.
QHash<int, CpuTicks> perCpuTicks(const QByteArray& stat)
{
    QHash<int, CpuTicks> ticks;
    for (const QByteArray& line : stat.split('\n')) {
        // Only per-core lines qualify: a digit must follow "cpu", so the aggregate "cpu " line is
        // skipped.
        if (!line.startsWith("cpu") || line.size() < 4 || line.at(3) < '0' || line.at(3) > '9')
            continue;
        const QList<QByteArray> fields = line.simplified().split(' ');
        bool ok = false;
        const int cpu = fields.at(0).mid(3).toInt(&ok);
        // Fewer than five fields means no idle column, so the line is ignored.
        if (!ok || fields.size() < 5)
            continue;
        CpuTicks t;
        // Guest time is already inside user and nice: only the first eight fields add up.
        for (qsizetype i = 1; i < std::min<qsizetype>(fields.size(), 9); ++i) {
            const quint64 value = fields.at(i).toULongLong();
            t.total += value;
            if (i == 4 || i == 5) // idle, iowait
                t.idle += value;
        }
        ticks.insert(cpu, t);
    }
    return ticks;
}

} // namespace

int chooseEngineThreads(const EngineThreadInputs& inputs)
{
    if (inputs.requested > 0)
        return inputs.requested;
    const int cores = std::max(1, inputs.cores);
    const double busy = std::clamp(inputs.busy, 0.0, double(cores));
    // Example: 8 cores with 2.6 busy gives lround(5.4) = 5 threads; 7.8 busy gives 0, which the
    // clamp raises to 1.
    const int free = int(std::lround(double(cores) - busy));
    return std::clamp(free, 1, std::min(cores, kMostChosenEngineThreads));
}

QList<int> allowedCpus()
{
    QList<int> cpus;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &set))
                cpus.push_back(cpu);
    }
    // Falls back to core 0 when affinity cannot be read, so callers always get at least one core.
    if (cpus.isEmpty())
        cpus.push_back(0);
    return cpus;
}

double busyCoresBetween(const QByteArray& statBefore, const QByteArray& statAfter, const QList<int>& cpus)
{
    const auto before = perCpuTicks(statBefore);
    const auto after = perCpuTicks(statAfter);
    double busy = 0;
    for (int cpu : cpus) {
        const auto b = before.constFind(cpu);
        const auto a = after.constFind(cpu);
        // Skips a core whose ticks did not advance or whose idle count went backwards, which also
        // avoids dividing by zero.
        if (b == before.cend() || a == after.cend() || a->total <= b->total || a->idle < b->idle)
            continue;
        const double total = double(a->total - b->total);
        // Idle is capped at the total so each core adds a share between 0 and 1.
        const double idle = std::min(total, double(a->idle - b->idle));
        busy += (total - idle) / total;
    }
    return busy;
}

QByteArray readProcStat()
{
    QFile file(QStringLiteral("/proc/stat"));
    // A file of the proc filesystem reports no size: read until it ends.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace mirvanto
