#pragma once

// The logic half of text recognition: it merges the corrected and the literal
// pass and builds the channel's success reply from plain observations.
//
// Reply boxes are in image pixels, origin top-left, y downward. Word offsets
// (charStart, charEnd) count user-perceived characters (grapheme clusters) of
// the line text, not UTF-16 units.

#include "host/ocr/text_observation.h"

#include <QRectF>
#include <QVariantMap>

namespace mirvanto::host {

inline constexpr auto kFullTextKey = "fullText";
inline constexpr auto kLinesKey = "lines";
inline constexpr auto kWordsKey = "words";

// A literal-pass observation is dropped when more than this share of its
// own area lies inside one corrected-pass observation.
inline constexpr double kCoveredShare = 0.5;

// All of `corrected` in its order, then each member of `literal` (in its
// order) that no member of `corrected` covers.
QList<TextObservation> mergePasses(const QList<TextObservation>& corrected, const QList<TextObservation>& literal);

// A normalised box as a pixel box of an image of `width` x `height` pixels.
QRectF toPixelRect(const NormalizedRect& box, double width, double height);

// The slope of a text's top edge in radians on the pixel grid, from its two
// top corners. Positive when the edge runs downward to the right. Folded into
// (-pi/4, pi/4]: a recogniser's box is the upright box of the text, so a
// quarter turn (text set vertically) must not turn that box across the text.
// A result that is not finite is 0.
double topEdgeAngle(const NormalizedPoint& topLeft, const NormalizedPoint& topRight, double width, double height);

// Folds an angle in radians into (-pi/4, pi/4] by whole quarter turns; a
// value that is not finite becomes 0.
double foldQuarterTurns(double radians);

// The success reply {"fullText", "lines", "words"} for the merged
// observations of an image of `width` x `height` pixels.
QVariantMap buildRecognitionReply(const QList<TextObservation>& merged, double width, double height);

} // namespace mirvanto::host
