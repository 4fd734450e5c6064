#include "app/engine/label_layout.h"

#include <cmath>

namespace mirvanto::labels {

int digitCount(const QString& text)
{
    int n = 0;
    for (const QChar c : text) {
        if (c >= u'0' && c <= u'9')
            ++n;
    }
    return n;
}

QString bareWord(const QString& word)
{
    QString w = word;
    while (!w.isEmpty() && (w.back() == u',' || w.back() == u';' || w.back() == u'.' || w.back() == u':'))
        w.chop(1);
    return w;
}

double horizontalOverlap(const Rect& r, double left, double right)
{
    return std::min(r.right, right) - std::max(r.left, left);
}

// The nearest line below line j that stands under the label's own extent
// [left, right), within a few label heights. Recognition may report the
// fields of one row as separate lines: of lines at the same height, the one
// most under the label wins.
int lineBelow(const QList<OcrElement>& lines, int j, double left, double right)
{
    const Rect& label = lines.at(j).boundingBox;
    const double height = label.height();
    int best = -1;
    for (int k = 0; k < lines.size(); ++k) {
        if (k == j)
            continue;
        const Rect& r = lines.at(k).boundingBox;
        if (!(r.top >= label.top + height / 2) || !(r.top - label.bottom <= kMaxBelowGap * height))
            continue;
        if (!(horizontalOverlap(r, left, right) > 0))
            continue;
        if (best >= 0) {
            const Rect& b = lines.at(best).boundingBox;
            const bool sameRow = std::abs(r.top - b.top) < height / 2;
            if (sameRow ? horizontalOverlap(r, left, right) <= horizontalOverlap(b, left, right) : r.top >= b.top)
                continue;
        }
        best = k;
    }
    return best;
}

} // namespace mirvanto::labels
