#pragma once

#include "app/utils/rect.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

namespace mirvanto {

// The smallest drawn box, in image pixels per side (4 x 4 is accepted).
inline constexpr double kMinDrawnBoxPx = 4.0;

// How a page image of w x h pixels sits in a canvas of W x H: scaled by s to
// fit with its aspect kept and centred (offsets ox, oy). Image coordinates
// are page-image pixels, canvas coordinates the widget's logical pixels;
// both have their origin top-left, y downward.
struct CanvasMapping {
    double scale = 0;
    double ox = 0;
    double oy = 0;
    QSizeF image; // w x h

    // A mapping exists only for a laid-out canvas and a decoded image.
    bool isValid() const { return scale > 0 && image.width() > 0 && image.height() > 0; }
    static CanvasMapping fit(QSizeF canvas, QSizeF image);

    QPointF toCanvas(QPointF imagePoint) const;
    QRectF toCanvas(const Rect& imageRect) const;
    // Clamped to [0, w] x [0, h]; none without a valid mapping.
    std::optional<QPointF> toImagePoint(QPointF canvasPoint) const;
    // Each edge mapped and clamped like a point; none without a valid
    // mapping or when the result is narrower or lower than kMinDrawnBoxPx.
    std::optional<Rect> toImageRect(const QRectF& canvasRect) const;
};

// Half-open containment: left <= x < right, top <= y < bottom, so a point
// exactly on the right or bottom edge misses. The box's angle is ignored.
bool containsHalfOpen(const Rect& box, QPointF point);

// The box a click at an image point picks: engine boxes from the last to the
// first, then drawn boxes from the last to the first; removed and inactive
// boxes count.
struct CanvasHit {
    enum class Kind { engine, drawn };
    Kind kind = Kind::engine;
    int index = 0;
    friend bool operator==(const CanvasHit&, const CanvasHit&) = default;
};
std::optional<CanvasHit> hitTest(const QList<Rect>& engineBoxes, const QList<Rect>& drawnBoxes, QPointF imagePoint);

// How the menu and its snack bar name a box: a non-empty label in double
// quotes, else "drawn box" or "item".
QString boxName(const QString& label, CanvasHit::Kind kind);

} // namespace mirvanto
