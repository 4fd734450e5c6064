#pragma once

// Cutting one page into regions that separate engines recognise side by side.
// The cuts follow the page's own layout (the paragraphs and blocks that
// Tesseract's layout analysis found), never a text line, and each region is
// a rectangle that holds its own layout units and no part of any other.
//
// Coordinates are image pixels, origin top-left, y downward.

#include <QList>
#include <QRect>
#include <QSize>

namespace mirvanto::host {

// One piece of the page's layout that must stay whole: a paragraph of a
// text block, or a whole block that holds no text (a picture, a rule).
struct LayoutUnit {
    QRect box;
    // Estimated recognition work: the sum over its lines of their length in
    // line heights (the recogniser scales every line to one height, so its
    // work grows with that ratio). 0 for a unit without text.
    double weight = 0;
    // Text set vertically (a block Tesseract turns before reading it).
    bool vertical = false;
};

// Tesseract decides from the share of vertical text in what it is given
// which way to turn a vertical block: alone, or beside a little horizontal
// text, a label read bottom to top comes out upside down. A region (and a
// page that is to be cut at all) holds at least this much horizontal work
// for each unit of vertical work, so that it is turned as on the page read
// whole.
inline constexpr double kHorizontalPerVerticalWork = 2.0;

// A region is not worth its own engine when the largest one would still
// hold more than this share of the page's work: recognising the page whole
// on the engine that analysed it then finishes sooner.
inline constexpr double kMaxRegionShare = 0.75;

// Ink closer than this to a cut would be split by it.
inline constexpr int kMinCutGap = 4;

// White margin kept around a region's units, at most, where its neighbours
// leave room (the cut then runs halfway between them).
inline constexpr int kRegionMargin = 48;

// A page of more layout units than this is read whole: planning grows with
// the cube of their number.
inline constexpr int kMaxUnitsToPlan = 400;

// Cuts the page into at most `maxRegions` rectangles, each made of
// consecutive units (`units` in reading order), so that the regions come in
// reading order and the largest holds as little work as the layout allows. A region's rectangle holds all of its
// units, touches no unit of another region and no other region's rectangle,
// lies inside the page and holds enough horizontal text for its vertical
// text (kHorizontalPerVerticalWork). Returns an empty list when the page is better
// recognised whole: fewer than two regions are possible, or the work does
// not split well enough.
QList<QRect> planRegions(const QList<LayoutUnit>& units, QSize page, int maxRegions);

} // namespace mirvanto::host
