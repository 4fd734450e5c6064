#pragma once

#include <QByteArray>
#include <QList>

#include <chrono>

namespace mirvanto {

// What the engine's thread count is chosen from.
struct EngineThreadInputs {
    // Cores this process may run on (its affinity mask).
    int cores = 1;
    // How many of those cores other work kept busy just before the inference, 0 to `cores`.
    double busy = 0;
    // The count MIRVANTO_LLM_THREADS asks for; 0 when it is unset or not a positive number.
    int requested = 0;
};

// The engine's thread count for one inference: the requested count when there is one,
// otherwise a thread for each free core, at least one and at most kMostChosenEngineThreads.
// Measured with a model of the real one's size on a dense page: on idle cores every thread
// more is faster (one 52 s, two 29 s, four 16 s, eight 10 s on eight cores), while a thread
// on a core that other work holds makes every step wait for it (four threads beside other
// work took longer than a minute for the router's line, which one thread answers in 17 s).
int chooseEngineThreads(const EngineThreadInputs& inputs);
// The most measured; a model of this size gains little from more, and each is one more to wait for.
inline constexpr int kMostChosenEngineThreads = 8;

// The cores this process may run on (sched_getaffinity), at least one.
QList<int> allowedCpus();

// How many of `cpus` were busy between two readings of /proc/stat: the share of each one's time
// that was not idle, summed. A core missing from either reading counts as idle.
double busyCoresBetween(const QByteArray& statBefore, const QByteArray& statAfter, const QList<int>& cpus);

// /proc/stat now, empty when it cannot be read.
QByteArray readProcStat();

// How long the runtime watches the cores before an inference: long enough for the kernel's
// tick counts to tell a busy core from an idle one, short beside any inference.
inline constexpr std::chrono::milliseconds kBusySampleWindow{100};

} // namespace mirvanto
