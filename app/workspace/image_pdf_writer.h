#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QString>

#include <optional>
#include <stdexcept>

class QIODevice;

namespace mirvanto {

// Creator and producer entries of every PDF this application writes.
inline constexpr auto kPdfCreator = "Mirvanto";
inline constexpr auto kPdfProducer = "Mirvanto image PDF writer";

// US Letter, portrait, in points.
inline constexpr double kLetterWidthPt = 612.0;
inline constexpr double kLetterHeightPt = 792.0;

// A page image made ready for a PDF: either the entropy-coded data of a JPEG
// file passed through without decoding (DCTDecode), or raw pixels compressed
// with zlib (FlateDecode). Either way nothing but pixels survives: of a JPEG
// only the frame, the tables, the restart interval, the scans, a bare JFIF
// header (no thumbnail) and, where the colour transform needs it, the Adobe
// segment in its standard 12-byte form go on; comments, every other
// application segment (EXIF with its GPS position, XMP, ICC, maker notes,
// thumbnails), reserved markers and anything after the end-of-image marker
// are dropped. PNG text chunks never reach the file because PNGs are decoded.
struct PdfImage {
    enum class Filter { Dct, Flate };
    Filter filter = Filter::Flate;
    int width = 0; // pixels
    int height = 0;
    int components = 3; // 1 gray, 3 RGB, 4 CMYK
    bool invertCmyk = false; // CMYK JPEGs store inverted values, as Qt reads them
    QByteArray data;

    // Bytes of an image file: a baseline or progressive 8-bit JPEG is passed
    // through (metadata stripped); any other image is decoded (orientation
    // tags ignored, as on screen) and compressed. Throws PdfImageError when
    // the bytes are no image.
    static PdfImage fromFileBytes(const QByteArray& bytes);
    // Pixels; transparency is flattened onto white.
    static PdfImage fromImage(const QImage& image);
    // The JPEG pass-through alone; none when the JPEG needs decoding.
    static std::optional<PdfImage> fromJpeg(const QByteArray& bytes);
};

class PdfImageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The output device refused bytes; the document cannot be completed.
class PdfWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes an image-only PDF straight to a device, one page at a time, so that
// memory holds one page whatever the page count. Each page is US Letter with
// margin 0 and holds one image, scaled to fit with its aspect ratio kept and
// centred. The file has no text, no fonts and no metadata beyond the
// document information (title when given, creation date, creator, producer).
class ImagePdfWriter final {
    Q_DISABLE_COPY_MOVE(ImagePdfWriter)
public:
    // Writes the header at once. An empty title writes no title entry.
    ImagePdfWriter(QIODevice* device, QString title, QDateTime creationDate);

    void addPage(const PdfImage& image);
    // Writes the page tree, the document information and the cross-reference
    // table. The device stays open.
    void finish();

    int pageCount() const { return static_cast<int>(m_pageObjects.size()); }

private:
    int reserveObject();
    void beginObject(int number);
    void write(const QByteArray& bytes);

    QIODevice* m_device;
    QString m_title;
    QDateTime m_creationDate;
    qint64 m_offset = 0;
    QList<qint64> m_objectOffsets; // index = object number - 1
    QList<int> m_pageObjects;
    bool m_finished = false;
};

} // namespace mirvanto
