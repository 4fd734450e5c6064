#pragma once

// The worker threads that run both recognition passes of a page. Each pass
// has threads of its own, each keeping its Tesseract engine loaded for the
// next page; where the machine has cores to spare, a pass cuts the page into
// regions along its own layout and its threads read them side by side.

#include "host/ocr/text_observation.h"

#include <QImage>
#include <QSize>
#include <QThreadPool>

#include <atomic>
#include <functional>

namespace mirvanto::host {

// More engines buy little once the planning of a page (which every pass
// runs first) outweighs a region's recognition, and each one is another
// engine in memory.
inline constexpr int kMaxEnginesPerPass = 4;

// A pass cuts the page into up to this many regions for each of its
// engines and starts the longest first, so that an engine that drew a
// short region (or a core that was busy with something else) takes the
// next one instead of the pass waiting on the slowest region.
inline constexpr int kRegionsPerEngine = 4;

// Both passes of one page, or why they failed.
struct PageRecognition {
    QSize size; // the page in pixels
    QList<TextObservation> corrected;
    QList<TextObservation> literal;
    // How many regions each pass was read in (1: the page whole).
    int correctedRegions = 1;
    int literalRegions = 1;
    // Set when either pass failed; the lists are then not to be used.
    QString error;
};

// The cores this process may run on (its CPU affinity mask), at least 1.
int usableCores();

// Engines per pass on `cores` cores: the two passes together never run more
// engines at once than there are cores, and 2 or 3 cores read each page
// whole, one engine per pass.
int enginesPerPassFor(int cores);

class RecognitionPool final {
    Q_DISABLE_COPY_MOVE(RecognitionPool)
public:
    // `enginesPerPass` threads (and engines) for each pass; 1 reads every
    // page whole.
    explicit RecognitionPool(int enginesPerPass);
    // Waits for the pages in hand.
    ~RecognitionPool();

    // The process's pool, sized with enginesPerPassFor(usableCores()) when
    // first asked for. It lives until the process ends.
    static RecognitionPool& instance();

    int enginesPerPass() const { return m_enginesPerPass; }

    using Done = std::function<void(PageRecognition)>;

    // Recognises `image` (any format; transparent pixels count as paper)
    // with both passes at once and calls `done` exactly once, from a worker
    // thread, when both have ended. Pages sent while others are in hand
    // are read side by side, each whole on an engine of each pass; a page
    // is cut into regions only where engines would otherwise stay idle.
    // Pages start in the order they are sent. Once the application quits
    // (toolkit::BackgroundWork) `done` gets an error at once, and a page in
    // hand stops between words with one.
    void recognize(QImage image, Done done);

private:
    int m_enginesPerPass = 1;
    std::atomic<int> m_pagesWaiting{0};
    QThreadPool m_corrected;
    QThreadPool m_literal;
};

} // namespace mirvanto::host
