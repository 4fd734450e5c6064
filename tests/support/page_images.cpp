/*
 * Draws test pages: TextPage gathers text items, each with a string, baseline origin, pixel size,
 * weight and angle, and renders them onto a white page as 300-dpi greyscale. words() rebuilds the
 * same font and transform for every item to report where each word was drawn, as a quadrilateral
 * in page pixels. The free functions write a JPEG with a hand-made Exif orientation, find the
 * bounds of dark pixels in a region, and test rectangle containment with a tolerance.
 */
#include "page_images.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QImageWriter>
#include <QPainter>
#include <QRegularExpression>
#include <QTransform>

namespace mirvanto::test {

namespace {

// 300 dots per inch divided by 0.0254 metres per inch gives about 11811 dots per metre.
constexpr int kDotsPerMeter300 = 11811; // 300 dpi

QFont fontFor(const PageText& t)
{
    QFont f(t.family);
    // The pixel size is rounded and kept at least 1, so 0.4 becomes 1.
    f.setPixelSize(qMax(1, qRound(t.pixelSize)));
    f.setBold(t.bold);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

// The item's origin is its baseline start, and the text turns about that point. With y pointing
// down, positive degrees turn clockwise on the page.
QTransform transformFor(const PageText& t)
{
    QTransform tr;
    tr.translate(t.origin.x(), t.origin.y());
    tr.rotate(t.angleDegrees);
    return tr;
}

} // namespace

TextPage::TextPage(QSize size)
    : m_size(size)
{
}

TextPage& TextPage::add(PageText text)
{
    m_items.append(std::move(text));
    return *this;
}

TextPage& TextPage::addLines(const QStringList& lines, QPointF origin, double pixelSize, double lineSpacing)
{
    QPointF at = origin;
    for (const QString& line : lines) {
        PageText t;
        t.text = line;
        t.origin = at;
        t.pixelSize = pixelSize;
        add(t);
        at.ry() += pixelSize * lineSpacing;
    }
    return *this;
}

TextPage TextPage::tilted(double degrees, QPointF pivot) const
{
    QTransform turn;
    // Rotating about the pivot moves every origin and adds the same angle to every item, so the
    // text turns as one rigid block. The page size stays the same.
    turn.translate(pivot.x(), pivot.y());
    turn.rotate(degrees);
    turn.translate(-pivot.x(), -pivot.y());
    TextPage out(m_size);
    for (PageText t : m_items) {
        t.origin = turn.map(t.origin);
        t.angleDegrees += degrees;
        out.add(std::move(t));
    }
    return out;
}

QImage TextPage::render() const
{
    QImage image(m_size, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::TextAntialiasing, true);
        p.setPen(Qt::black);
        for (const PageText& t : m_items) {
            p.save();
            p.setTransform(transformFor(t));
            p.setFont(fontFor(t));
            p.drawText(QPointF(0, 0), t.text);
            p.restore();
        }
    }
    QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    grey.setDotsPerMeterX(kDotsPerMeter300);
    grey.setDotsPerMeterY(kDotsPerMeter300);
    return grey;
}

QList<DrawnWord> TextPage::words() const
{
    static const QRegularExpression wordPattern(QStringLiteral("\\S+"));
    QList<DrawnWord> out;
    for (int i = 0; i < m_items.size(); ++i) {
        const PageText& t = m_items[i];
        const QFontMetricsF fm(fontFor(t));
        const QTransform tr = transformFor(t);
        auto it = wordPattern.globalMatch(t.text);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            // A word's horizontal extent is the advance of the text before it and the advance of
            // the text up to its end. Vertically the box spans from the ascent above the baseline
            // to the descent below it.
            const double x0 = fm.horizontalAdvance(t.text.left(m.capturedStart()));
            const double x1 = fm.horizontalAdvance(t.text.left(m.capturedEnd()));
            const QRectF cell(x0, -fm.ascent(), x1 - x0, fm.ascent() + fm.descent());
            // The index stored with each word is the item's index, and the box goes through the
            // same transform render uses.
            out.append(DrawnWord{m.captured(), i, tr.map(QPolygonF(cell))});
        }
    }
    return out;
}

QString TextPage::save(const QString& dir, const QString& fileName, int quality) const
{
    const QString path = QDir(dir).filePath(fileName);
    QImageWriter writer(path);
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    // Quality applies only to jpg and jpeg. QImageWriter chooses the format from the suffix, and a
    // failed write returns an empty path.
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        writer.setQuality(quality);
    if (!writer.write(render()))
        return {};
    return path;
}

bool writeJpegWithOrientation(const QImage& image, const QString& path, int orientation, int quality)
{
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(quality);
        if (!writer.write(image))
            return false;
    }
    // Anything that does not start with the SOI marker is refused.
    if (jpeg.size() < 2 || static_cast<uchar>(jpeg[0]) != 0xFF || static_cast<uchar>(jpeg[1]) != 0xD8)
        return false;
    // APP1 "Exif": a little-endian TIFF header and one IFD with the single
    // entry Orientation (tag 0x0112, SHORT, count 1).
    QByteArray tiff;
    // "II" means little-endian, followed by 42 and the offset 8 of IFD0.
    tiff.append("II*\0", 4);
    tiff.append("\x08\0\0\0", 4); // offset of IFD0
    tiff.append("\x01\0", 2); // one entry
    tiff.append("\x12\x01\x03\0\x01\0\0\0", 8); // tag, type, count
    // A SHORT sits in the low bytes of the four-byte value field, so a single byte carries
    // orientations 1 to 8.
    tiff.append(static_cast<char>(orientation));
    tiff.append("\0\0\0", 3); // value, padded to four bytes
    tiff.append("\0\0\0\0", 4); // no next IFD
    QByteArray app1("Exif\0\0", 6);
    app1.append(tiff);
    // The length counts its own two bytes: the 6-byte Exif header plus the 26 TIFF bytes plus 2
    // makes 34.
    const int length = app1.size() + 2;
    QByteArray segment;
    segment.append(static_cast<char>(0xFF));
    segment.append(static_cast<char>(0xE1));
    segment.append(static_cast<char>((length >> 8) & 0xFF));
    segment.append(static_cast<char>(length & 0xFF));
    segment.append(app1);
    // The segment goes directly after SOI, ahead of the segments Qt wrote.
    jpeg.insert(2, segment);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Succeeds only when every byte was written.
    return file.write(jpeg) == jpeg.size();
}

QRect inkBounds(const QImage& image, const QRect& region, int threshold)
{
    const QImage grey =
        image.format() == QImage::Format_Grayscale8 ? image : image.convertToFormat(QImage::Format_Grayscale8);
    // The region is clipped to the image, so parts outside it are ignored.
    const QRect r = region.intersected(grey.rect());
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const uchar* row = grey.constScanLine(y);
        for (int x = r.left(); x <= r.right(); ++x) {
            // Only pixels strictly darker than `threshold` count as ink.
            if (row[x] < threshold) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    // A region without ink returns a null rectangle.
    if (left > right)
        return {};
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

bool containsWithSlack(const QRectF& outer, const QRectF& inner, double slack)
{
    // Each edge of `inner` may lie up to `slack` outside the matching edge of `outer`.
    return inner.left() >= outer.left() - slack && inner.top() >= outer.top() - slack
        && inner.right() <= outer.right() + slack && inner.bottom() <= outer.bottom() + slack;
}

} // namespace mirvanto::test
