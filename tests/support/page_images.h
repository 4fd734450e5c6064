#pragma once

// Page images drawn for tests: a US-Letter page at 300 dpi (2550 x 3300
// pixels), white, with black text at given positions and angles. Tests that
// need real recognition draw a page, save it into a temporary folder and send
// the file's path, so what Tesseract reads is known exactly.

#include <QImage>
#include <QList>
#include <QPointF>
#include <QPolygonF>
#include <QRect>
#include <QSize>
#include <QString>

namespace mirvanto::test {

inline constexpr int kPageDpi = 300;
inline const QSize kLetterPage300{2550, 3300};

// Pixel size of a font of `points` printed at 300 dpi (12 pt is 50 px).
constexpr double pointsAt300Dpi(double points) { return points * kPageDpi / 72.0; }

// One run of text on a page. `origin` is the left end of the baseline in
// image pixels (origin top-left, y downward). `angleDegrees` turns the run
// about its origin; positive turns it clockwise on the image, so its top edge
// falls to the right.
struct PageText {
    QString text;
    QPointF origin;
    double angleDegrees = 0;
    double pixelSize = pointsAt300Dpi(12);
    bool bold = false;
    QString family = QStringLiteral("DejaVu Sans");
};

// Where a word (a run of non-space characters of a PageText) was laid out:
// its glyph-cell box turned with the run, in image pixels.
struct DrawnWord {
    QString text;
    int item = 0; // index of its PageText
    QPolygonF outline; // four corners, turned with the run
    QRectF bounds() const { return outline.boundingRect(); }
};

class TextPage {
public:
    explicit TextPage(QSize size = kLetterPage300);

    TextPage& add(PageText text);
    // Adds lines of text starting at `origin`, one below the other.
    TextPage& addLines(const QStringList& lines, QPointF origin, double pixelSize = pointsAt300Dpi(12),
                       double lineSpacing = 1.6);

    // The same page as if the sheet had been fed turned by `degrees`
    // (clockwise positive) about `pivot`: every origin turns about it and
    // every run turns with it.
    TextPage tilted(double degrees, QPointF pivot) const;

    QSize size() const { return m_size; }
    const QList<PageText>& items() const { return m_items; }

    // The page as an 8-bit grey image with 300-dpi resolution recorded.
    QImage render() const;
    // The layout of every word of every item, in item order.
    QList<DrawnWord> words() const;

    // Renders and writes the page to `dir`/`fileName`; the format follows the
    // suffix (".png", ".jpg"). Returns the path, or an empty string on failure.
    QString save(const QString& dir, const QString& fileName, int quality = 95) const;

private:
    QSize m_size;
    QList<PageText> m_items;
};

// Writes `image` as a JPEG whose EXIF orientation tag holds `orientation`
// (1 to 8; 6 asks a viewer to turn the image 90 degrees clockwise). The
// pixels are stored unturned. Returns false when the file cannot be written.
bool writeJpegWithOrientation(const QImage& image, const QString& path, int orientation, int quality = 95);

// The tight box of the pixels darker than `threshold` inside `region`; an
// empty rectangle when there are none.
QRect inkBounds(const QImage& image, const QRect& region, int threshold = 128);

// Whether `inner` lies inside `outer`, allowing `slack` pixels on every side.
bool containsWithSlack(const QRectF& outer, const QRectF& inner, double slack);

} // namespace mirvanto::test
