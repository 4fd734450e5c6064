#include "app/ui/canvas/canvas_mapping.h"

#include <gtest/gtest.h>

using namespace mirvanto;

TEST(CanvasMapping, FitsCentredWithTheAspectKept)
{
    const struct {
        QSizeF canvas, image;
        double scale, ox, oy;
    } cases[] = {
        {{200, 200}, {100, 50}, 2.0, 0.0, 50.0}, // wide image: bands above and below
        {{200, 200}, {50, 100}, 2.0, 50.0, 0.0}, // tall image: bands left and right
        {{850, 1100}, {2550, 3300}, 1.0 / 3, 0.0, 0.0},
        {{300, 100}, {300, 100}, 1.0, 0.0, 0.0},
    };
    for (const auto& c : cases) {
        const CanvasMapping m = CanvasMapping::fit(c.canvas, c.image);
        EXPECT_DOUBLE_EQ(m.scale, c.scale);
        EXPECT_DOUBLE_EQ(m.ox, c.ox);
        EXPECT_DOUBLE_EQ(m.oy, c.oy);
    }
    EXPECT_FALSE(CanvasMapping::fit({0, 100}, {10, 10}).isValid());
    EXPECT_FALSE(CanvasMapping::fit({100, 100}, {0, 10}).isValid());
    EXPECT_FALSE(CanvasMapping().toImagePoint({1, 1}));
}

TEST(CanvasMapping, PointsRoundTripAndClampToTheImage)
{
    const CanvasMapping m = CanvasMapping::fit({200, 200}, {100, 50}); // s 2, oy 50
    EXPECT_EQ(m.toCanvas(QPointF(10, 10)), QPointF(20, 70));
    const struct {
        QPointF canvas, image;
    } cases[] = {
        {{20, 70}, {10, 10}},   {{-40, 70}, {0, 10}}, // left of the image
        {{500, 70}, {100, 10}}, // right of it
        {{20, 10}, {10, 0}}, // in the band above
        {{20, 190}, {10, 50}}, // in the band below
    };
    for (const auto& c : cases)
        EXPECT_EQ(m.toImagePoint(c.canvas), c.image) << c.canvas.x() << "," << c.canvas.y();
}

TEST(CanvasMapping, ImageRectsBelowFourPixelsAreRejected)
{
    const CanvasMapping m = CanvasMapping::fit({1000, 1000}, {100, 100}); // s 10
    const struct {
        QRectF canvas;
        std::optional<Rect> image;
    } cases[] = {
        {QRectF(100, 100, 40, 40), Rect::fromLTRB(10, 10, 14, 14)}, // 4 x 4 is accepted
        {QRectF(100, 100, 39, 80), std::nullopt}, // 3.9 wide
        {QRectF(100, 100, 80, 39), std::nullopt}, // 3.9 high
        {QRectF(140, 140, -40, -40), Rect::fromLTRB(10, 10, 14, 14)}, // drawn up and left
        // Past the left edge: clamped first, then 2 px wide is too small.
        {QRectF(-300, 100, 320, 80), std::nullopt},
        {QRectF(-300, 100, 350, 80), Rect::fromLTRB(0, 10, 5, 18)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(m.toImageRect(c.canvas), c.image) << c.canvas.x() << "," << c.canvas.y() << " " << c.canvas.width();
}

TEST(CanvasHitTest, HalfOpenLastFirstEngineBeforeDrawn)
{
    const Rect a = Rect::fromLTRB(10, 10, 30, 30);
    const Rect b = Rect::fromLTRB(20, 20, 40, 40); // overlaps a, added later
    const Rect drawn = Rect::fromLTRB(0, 0, 50, 50);
    using K = CanvasHit::Kind;
    const struct {
        QPointF at;
        std::optional<CanvasHit> hit;
    } cases[] = {
        {{15, 15}, CanvasHit{K::engine, 0}},
        {{25, 25}, CanvasHit{K::engine, 1}}, // the later of two overlapping boxes
        {{10, 10}, CanvasHit{K::engine, 0}}, // left and top edges hit
        {{30, 15}, CanvasHit{K::drawn, 0}}, // a's right edge misses a
        {{15, 30}, CanvasHit{K::drawn, 0}}, // a's bottom edge misses a
        {{40, 40}, CanvasHit{K::drawn, 0}},
        {{50, 25}, std::nullopt}, // the drawn box's right edge
        {{60, 60}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hitTest({a, b}, {drawn}, c.at), c.hit) << c.at.x() << "," << c.at.y();
    const Rect d1 = Rect::fromLTRB(0, 0, 10, 10);
    const Rect d2 = Rect::fromLTRB(5, 5, 15, 15);
    EXPECT_EQ(hitTest({}, {d1, d2}, {7, 7}), (CanvasHit{K::drawn, 1}));
}

TEST(CanvasHitTest, BoxNames)
{
    EXPECT_EQ(boxName(QStringLiteral("SSN"), CanvasHit::Kind::engine), QStringLiteral("\"SSN\""));
    EXPECT_EQ(boxName(QString(), CanvasHit::Kind::engine), QStringLiteral("item"));
    EXPECT_EQ(boxName(QString(), CanvasHit::Kind::drawn), QStringLiteral("drawn box"));
}
