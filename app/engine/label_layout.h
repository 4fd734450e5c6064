#pragma once

#include "app/utils/rect.h"
#include "app/workspace/ocr_result.h"

#include <QList>
#include <QString>

// Where a form label's value stands on a page: the pieces the label
// searches (person labels, field values, role values, label values) share.
namespace mirvanto::labels {

// The line below a label must start within this many label heights of it.
inline constexpr double kMaxBelowGap = 2.5;

int digitCount(const QString& text);

// A word without the commas, semicolons, full stops and colons after it.
QString bareWord(const QString& word);

double horizontalOverlap(const Rect& r, double left, double right);

// The nearest line below line j that stands under the label's own extent
// [left, right), within a few label heights. Recognition may report the
// fields of one row as separate lines: of lines at the same height, the one
// most under the label wins.
int lineBelow(const QList<OcrElement>& lines, int j, double left, double right);

} // namespace mirvanto::labels
