#pragma once

// What the reply builder needs of a text recogniser, as plain data, so that
// the merge, the box conversion, the angles and the word split can be fed
// fake observations in tests.
//
// Coordinates here are normalised to the image: x and y from 0 to 1, origin
// at the LOWER-left corner, y upward.

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace mirvanto::host {

struct NormalizedRect {
    double x = 0; // left edge
    double y = 0; // bottom edge (y upward)
    double width = 0;
    double height = 0;
};

struct NormalizedPoint {
    double x = 0;
    double y = 0;
};

// The quadrilateral around a range of a candidate's text: its two top
// corners (which give the slope of the text) and its own axis-aligned box.
struct TextQuad {
    NormalizedPoint topLeft;
    NormalizedPoint topRight;
    NormalizedRect boundingBox;
};

// Asks a candidate for the quadrilateral of a range of its text, given in
// UTF-16 code units. Nothing (or an exception) when it cannot say.
using RangeQuadQuery = std::function<std::optional<TextQuad>(qsizetype utf16Start, qsizetype utf16Length)>;

struct TextCandidate {
    QString text;
    RangeQuadQuery quadForRange; // may be empty: every query yields nothing
};

// One recognised line of text.
struct TextObservation {
    NormalizedRect boundingBox;
    std::optional<TextCandidate> topCandidate;
};

} // namespace mirvanto::host
