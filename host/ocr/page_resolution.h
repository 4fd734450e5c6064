#pragma once

#include <QImage>
#include <QSize>

namespace mirvanto::host {

// The resolution (pixels per inch) a page image is recognised at.
//
// Tesseract's layout analysis needs the page's real scale: without one it
// works as if the page were 70 dpi, and then drops or garbles the lines of
// ruled boxes and tables. A page carries its scale in its density tag, but
// many files record none or a placeholder (72 and 96 dpi are what writers
// put there by default); such a page is measured against the paper sizes
// people print and scan on.

// The density the file records, when it can be believed: 0 for none, for
// 72 or 96 dpi (writers' defaults, not measurements) and for values no
// scanner or renderer gives.
int recordedPageDpi(const QImage& image);

// The resolution at which an image of `pixels` is a whole sheet of US
// Letter, US Legal, A4 or A5 paper in either orientation, snapped to the
// usual scan resolution when it is within a few per cent of one; 0 when
// the image has no paper's proportions or the resolution would be
// implausible.
int paperSizeDpi(QSize pixels);

// The recorded density when it can be believed, otherwise the one the
// image's paper size gives, otherwise 0 (Tesseract then estimates it from
// the text).
int recognitionDpi(const QImage& image);

} // namespace mirvanto::host
