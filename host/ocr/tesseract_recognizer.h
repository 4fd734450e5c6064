#pragma once

// The platform half of text recognition on Tesseract 5 (LSTM engine). Each
// pass keeps one engine per worker thread, created on first use and reused
// for every later image or region on that thread.

#include "host/ocr/text_observation.h"

#include <QImage>
#include <QRect>

#include <stdexcept>

namespace mirvanto::host {

enum class RecognitionPass {
    Corrected, // LSTM with its dictionary (language correction on)
    Literal, // LSTM without the dictionary: lstm_use_matrix=0
};

// Tesseract keeps pixel coordinates in 16-bit integers.
inline constexpr int kMaxRecognizableSide = 32767;

class RecognitionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Sends Tesseract's and Leptonica's console output nowhere. Tesseract's debug
// file is one global of the process: call this before any worker starts
// (it runs once; later calls do nothing).
void silenceRecognizer();

// Runs one pass over an 8-bit grey image (as stored: no orientation is
// applied) with automatic page segmentation. Every recognised text line
// becomes one observation, in Tesseract's reading order, with the line's box
// and the boxes of its words for range queries. Throws RecognitionError when
// the engine cannot start or the run fails.
QList<TextObservation> recognizeText(const QImage& grey, RecognitionPass pass);

// What the layout analysis of one pass made of a page.
struct PagePlan {
    // Areas of the page for separate engines, in reading order; empty when
    // the page is recognised whole.
    QList<QRect> regions;
    // The estimated recognition work of each region (as LayoutUnit::weight),
    // so that the longest can be started first.
    QList<double> work;
    // The resolution (pixels per inch) every region is read at: the page's
    // recorded one; 0 or Tesseract's placeholder when it records none, and
    // each region's engine then estimates it from the text as the page read
    // whole does.
    int resolution = 0;
    // 1 when the plan comes from the page itself, kPlanningReduction when
    // from the reduced copy.
    int reduction = 1;
    // When `regions` is empty: the page's lines, recognised on the engine
    // that analysed it, as recognizeText gives them.
    QList<TextObservation> whole;
};

// A page at least this large on both sides is planned from a copy at this
// fraction of its resolution first.
inline constexpr int kPlanningReduction = 2;
inline constexpr int kMinSideToPlanReduced = 1600;

// Plans the page's regions on this thread's engine for `pass` from a copy
// of the page at 1/kPlanningReduction of its resolution (about half the
// analysis): at most `maxRegions` of them, cut where its paragraphs and
// blocks allow. The plan is kept only when every bit of ink on the page
// itself lies well inside one of its regions; otherwise, and for a page
// smaller than kMinSideToPlanReduced on either side, `regions` is empty.
// Throws RecognitionError as recognizeText does.
PagePlan planPageReduced(const QImage& grey, RecognitionPass pass, int maxRegions);

// Runs Tesseract's layout analysis of the page itself on this thread's
// engine for `pass` and cuts the page into at most `maxRegions` regions
// where its paragraphs and blocks allow. When it does not cut, the same
// engine goes on to recognise the page whole from that analysis. Throws
// RecognitionError as recognizeText does.
PagePlan planPage(const QImage& grey, RecognitionPass pass, int maxRegions);

// Recognises one region of the page (as planPage gave it) on this thread's
// engine for `pass`. Boxes are normalised to the whole page, as those of
// recognizeText are.
QList<TextObservation> recognizeRegion(const QImage& grey, const QRect& region, int resolution, RecognitionPass pass);

} // namespace mirvanto::host
