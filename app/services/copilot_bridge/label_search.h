#pragma once

#include "app/models/rect.h"
#include "app/services/ocr_result.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace mirvanto {

// Targets with their own label expressions; any other target is free label
// text searched as a lower-case substring of each line.
inline constexpr char16_t kLabelTargetLicense[] = u"license";
inline constexpr char16_t kLabelTargetAccount[] = u"account";
inline constexpr char16_t kLabelTargetAddress[] = u"address";

// The value boxes found beside form labels on one page, with the recognised
// text each box covers (parallel lists, in discovery order).
struct LabelValueBoxes {
    QList<Rect> rects;
    QStringList labels;
    // Per box, the index of its label line among the page's lines: the boxes
    // of one label make up one value (an address block, an account number).
    QList<int> labelLines;
};

// Finds the label lines of `target` (lower case) among a page's recognised
// lines and collects the words that carry their values: for an address the
// lines below the label, for every other target the numbers on the label's
// row. Boxes are in page-image pixels. `page` (0-based) only names the page in
// log lines. A target that is empty after trimming finds nothing.
LabelValueBoxes findLabelValues(const QString& target, int page, const QList<OcrElement>& lines,
                                const QList<OcrElement>& words);

} // namespace mirvanto
