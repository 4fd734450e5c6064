#pragma once

#include "app/utils/rect.h"

#include <QList>
#include <QString>

#include <optional>

namespace mirvanto {

// One recognised word or line. Boxes are in pixels of the page image that was
// recognised (origin top-left, y downward). For words, charStart and charEnd
// count user-perceived characters (grapheme clusters) of the line's text, not
// UTF-16 units.
struct OcrElement {
    QString text;
    Rect boundingBox;
    std::optional<int> lineIndex;
    std::optional<int> charStart;
    std::optional<int> charEnd;
    double angle = 0; // radians; positive when the top edge runs downward to the right
};

// The recognition result of one page image.
struct OcrResult {
    QString fullText; // line texts joined by "\n"
    QList<OcrElement> words;
    QList<OcrElement> lines;
};

} // namespace mirvanto
