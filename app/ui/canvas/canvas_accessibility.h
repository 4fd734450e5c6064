#pragma once

// The page canvas as a screen reader meets it: the canvas ("Page 1", role
// canvas) describes its boxes by count ("12 black boxes, 2 switched off"),
// and each box is a child of its own, named by its recognised text and its
// category ("\"123-45-6789\", SSN"), checked while it is black. A box's
// press opens its Remove/Restore menu, as a tap on it does. A person who
// cannot see the page can so check what is covered before exporting.

#include <QList>
#include <QString>

namespace mirvanto {

class PageCanvasWidget;

// What a reader is told of one box.
struct CanvasBoxReading {
    QString name;
    bool black = false;
    friend bool operator==(const CanvasBoxReading&, const CanvasBoxReading&) = default;
};

namespace canvas_accessibility {

// Installs the canvas's interfaces; the first canvas calls it.
void install();

// Sends what changed between two readings of a canvas's boxes (only while a
// screen reader listens).
void boxesChanged(PageCanvasWidget* canvas, const QList<CanvasBoxReading>& before,
                  const QList<CanvasBoxReading>& after);

// Tells a listening reader that the keyboard is on box `box` of `canvas`.
void boxFocused(PageCanvasWidget* canvas, int box);

} // namespace canvas_accessibility

} // namespace mirvanto
