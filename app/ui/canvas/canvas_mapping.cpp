/*
 * Converts between image pixel coordinates and canvas coordinates, where the image is scaled
 * uniformly to fit and centred. fit() derives the scale and offsets, toCanvas applies them, and
 * toImagePoint/toImageRect invert them with clamping. Separate helpers find the box under a point
 * and name a box for a reader.
 */
#include "app/ui/canvas/canvas_mapping.h"

#include <algorithm>

namespace mirvanto {

// Zero or negative sizes return the default mapping. Example: canvas 800×600, image 400×400 gives
// scale min(2, 1.5) = 1.5, drawn size 600×600, ox = 100, oy = 0.
CanvasMapping CanvasMapping::fit(QSizeF canvas, QSizeF image)
{
    CanvasMapping m;
    if (!(canvas.width() > 0 && canvas.height() > 0 && image.width() > 0 && image.height() > 0))
        return m;
    m.image = image;
    m.scale = std::min(canvas.width() / image.width(), canvas.height() / image.height());
    m.ox = (canvas.width() - image.width() * m.scale) / 2;
    m.oy = (canvas.height() - image.height() * m.scale) / 2;
    return m;
}

QPointF CanvasMapping::toCanvas(QPointF p) const { return {p.x() * scale + ox, p.y() * scale + oy}; }

QRectF CanvasMapping::toCanvas(const Rect& r) const
{
    return QRectF(toCanvas(QPointF(r.left, r.top)), toCanvas(QPointF(r.right, r.bottom)));
}

// With the mapping above, canvas point (50, 300) gives x = -33.3, clamped to 0, and y = 200.
std::optional<QPointF> CanvasMapping::toImagePoint(QPointF p) const
{
    if (!isValid())
        return std::nullopt;
    return QPointF(std::clamp((p.x() - ox) / scale, 0.0, image.width()),
                   std::clamp((p.y() - oy) / scale, 0.0, image.height()));
}

// Normalising lets a drag go in any direction; a rectangle smaller than kMinDrawnBoxPx in image
// pixels, after clamping, is rejected.
std::optional<Rect> CanvasMapping::toImageRect(const QRectF& canvasRect) const
{
    const QRectF n = canvasRect.normalized();
    const std::optional<QPointF> tl = toImagePoint(n.topLeft());
    const std::optional<QPointF> br = toImagePoint(n.bottomRight());
    if (!tl || !br)
        return std::nullopt;
    const Rect r = Rect::fromLTRB(tl->x(), tl->y(), br->x(), br->y());
    if (r.width() < kMinDrawnBoxPx || r.height() < kMinDrawnBoxPx)
        return std::nullopt;
    return r;
}

// Right and bottom edges are excluded, so a point on a shared edge belongs to only one of two
// adjacent boxes.
bool containsHalfOpen(const Rect& box, QPointF p)
{
    return box.left <= p.x() && p.x() < box.right && box.top <= p.y() && p.y() < box.bottom;
}

// Engine boxes take precedence over drawn ones; within each list the last box wins.
std::optional<CanvasHit> hitTest(const QList<Rect>& engineBoxes, const QList<Rect>& drawnBoxes, QPointF p)
{
    for (qsizetype i = engineBoxes.size() - 1; i >= 0; --i)
        if (containsHalfOpen(engineBoxes[i], p))
            return CanvasHit{CanvasHit::Kind::engine, int(i)};
    for (qsizetype i = drawnBoxes.size() - 1; i >= 0; --i)
        if (containsHalfOpen(drawnBoxes[i], p))
            return CanvasHit{CanvasHit::Kind::drawn, int(i)};
    return std::nullopt;
}

QString boxName(const QString& label, CanvasHit::Kind kind)
{
    if (!label.isEmpty())
        return QLatin1Char('"') + label + QLatin1Char('"');
    return kind == CanvasHit::Kind::drawn ? QStringLiteral("drawn box") : QStringLiteral("item");
}

} // namespace mirvanto
