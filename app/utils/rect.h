/*
 * Holds a box in page-image pixels as four edges compared exactly, with constructors, size and
 * centre queries, overlap and containment tests, union and inflation, and conversion to and from
 * QRectF.
 */
#pragma once

#include <QRectF>

namespace mirvanto {

// A box in page-image pixels (origin top-left, y downward), stored as its four
// edges. Unlike QRectF it compares exactly, which the engine's box keys need.
struct Rect {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;

    static Rect fromLTRB(double l, double t, double r, double b) { return Rect{l, t, r, b}; }
    static Rect fromLTWH(double l, double t, double w, double h) { return Rect{l, t, l + w, t + h}; }
    // QRectF::right() is left + width, so converting to Rect and back with toQRectF keeps the same
    // box.
    static Rect fromQRectF(const QRectF& r) { return Rect{r.left(), r.top(), r.right(), r.bottom()}; }

    double width() const { return right - left; }
    double height() const { return bottom - top; }
    double centerX() const { return (left + right) / 2; }
    double centerY() const { return (top + bottom) / 2; }
    // A box of zero or negative width or height counts as empty.
    bool isEmpty() const { return right <= left || bottom <= top; }
    QRectF toQRectF() const { return QRectF(left, top, right - left, bottom - top); }

    // overlaps uses strict comparisons, so boxes spanning [0,10] and [10,20] do not overlap.
    // contains includes its edges, so x = 10 lies in both.
    bool overlaps(const Rect& o) const { return left < o.right && o.left < right && top < o.bottom && o.top < bottom; }
    bool contains(double x, double y) const { return x >= left && x <= right && y >= top && y <= bottom; }
    Rect united(const Rect& o) const
    {
        // The union does not skip empty boxes: uniting with a default Rect also takes in the point
        // (0,0).
        return Rect{std::min(left, o.left), std::min(top, o.top), std::max(right, o.right), std::max(bottom, o.bottom)};
    }
    // A negative d shrinks the box on all four sides.
    Rect inflated(double d) const { return Rect{left - d, top - d, right + d, bottom + d}; }

    friend bool operator==(const Rect&, const Rect&) = default;
};

} // namespace mirvanto
