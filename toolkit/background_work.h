#pragma once

// The work that runs on other threads than the event loop's (page renders,
// recognition, export pages, library writes), and its end when the
// application quits.
//
// After main() returns, static destruction takes down what such work uses:
// thread pools, the temporary-file register, Qt's image plugins,
// Tesseract's globals. A worker still running then touches destroyed
// objects and the process aborts, or leaves a page image behind. So the end
// happens here, before main() returns: quit() marks the process as
// quitting (workers start no new page and drop the pages they can), waits
// for every registered pool in the order the pools were added, and then runs
// the quit steps, which remove what must not outlive the process
// (temporary files, partial exports, the link socket).
//
// Everything here may be called from any thread.

#include <QThreadPool>

#include <chrono>
#include <functional>

namespace toolkit {

class BackgroundWork final {
public:
    // True once the application has begun to quit. Workers check it before
    // each step that starts a page (or a part of one), and end early.
    static bool quitting();

    // A pool whose work quit() waits for. Pools are waited for in the order
    // they were added, so a pool whose tasks continue on another is added
    // before that one. A pool that may be destroyed before the process ends
    // removes itself first.
    static void addPool(QThreadPool* pool);
    static void removePool(QThreadPool* pool);

    // Runs in quit() after the pools have been waited for, in the order the
    // steps were added, also when some work did not end in time. A step must
    // not throw and must not wait for a worker.
    static void addQuitStep(std::function<void()> step);

    // Marks the process as quitting, waits at most `deadline` in all for the
    // work of the pools, then runs the quit steps. True when every pool is
    // idle, so static destruction may follow; false when work is still
    // running, and the caller then ends the process without static
    // destruction (_exit). Runs once: a later call answers what the first did.
    static bool quit(std::chrono::milliseconds deadline);
};

} // namespace toolkit
