#include "app/workspace/image_pdf_writer.h"

#include "app/workspace/jpeg_markers.h"

#include <QBuffer>
#include <QIODevice>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cstring>

namespace mirvanto {

namespace {

// zlib level for page pixels: a rendered text page compresses well already
// at a fast level, and burning boxes must not make the export crawl.
constexpr int kFlateLevel = 3;

using namespace jpeg;

bool isRestartOrStandalone(unsigned char m) { return isRestart(m) || m == 0x01; }
// Baseline, extended sequential and progressive Huffman frames are what PDF
// readers decode; lossless and arithmetic-coded frames go through decoding.
bool isPassThroughSof(unsigned char m) { return m == 0xC0 || m == 0xC1 || m == 0xC2; }

// "JFIF\0", version (2), density units (1), X and Y density (2 + 2), and the
// thumbnail's width and height (1 + 1), before any thumbnail pixels.
constexpr int kJfifHeaderBytes = 14;

// The APP0 segment of a JFIF header with the thumbnail size set to 0 x 0.
QByteArray bareJfifSegment(const unsigned char* payload)
{
    QByteArray segment("\xFF\xE0", 2);
    segment += char(0);
    segment += char(kJfifHeaderBytes + 2);
    segment.append(reinterpret_cast<const char*>(payload), kJfifHeaderBytes - 2);
    segment += char(0);
    segment += char(0);
    return segment;
}

// "Adobe", version (2), two flag words (2 + 2) and the colour transform (1):
// the standard form of the APP14 segment, all a decoder reads of it.
constexpr int kAdobeHeaderBytes = 12;

// The APP14 segment in its standard form, with nothing of the file's own
// but the transform.
QByteArray standardAdobeSegment(int transform)
{
    QByteArray segment("\xFF\xEE", 2);
    segment += char(0);
    segment += char(kAdobeHeaderBytes + 2);
    segment += QByteArray("Adobe\x00\x64\x00\x00\x00\x00", 11);
    segment += char(transform);
    return segment;
}

bool startsWith(const unsigned char* p, int len, const char* tag)
{
    const int n = static_cast<int>(std::strlen(tag)) + 1; // with the terminating NUL
    return len >= n && std::memcmp(p, tag, static_cast<size_t>(n)) == 0;
}

QByteArray flate(const QByteArray& raw)
{
    // qCompress prefixes the zlib stream with four bytes of length.
    QByteArray z = qCompress(raw, kFlateLevel);
    if (z.size() < 4)
        throw PdfImageError("compression failed");
    return z.mid(4);
}

QByteArray pdfNumber(double v) { return QByteArray::number(v, 'f', 4); }

QByteArray pdfDate(const QDateTime& t)
{
    const QDateTime local = t.toLocalTime();
    QByteArray s = "D:" + local.toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1();
    const int offset = local.offsetFromUtc();
    const int abs = std::abs(offset);
    s += offset < 0 ? '-' : '+';
    s += QByteArray::number(abs / 3600).rightJustified(2, '0') + '\''
        + QByteArray::number(abs % 3600 / 60).rightJustified(2, '0') + '\'';
    return s;
}

// A text string of the document information, in UTF-16BE with its mark.
QByteArray pdfTextString(const QString& text)
{
    QByteArray hex = "<FEFF";
    for (const QChar c : text)
        hex += QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper();
    return hex + '>';
}

QByteArray offsetEntry(qint64 offset) { return QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n"; }

} // namespace

std::optional<PdfImage> PdfImage::fromJpeg(const QByteArray& bytes)
{
    const auto* d = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype size = bytes.size();
    if (size < 4 || d[0] != kMarker || d[1] != kSoi)
        return std::nullopt;

    PdfImage image;
    image.filter = Filter::Dct;
    QByteArray out;
    out.reserve(size);
    out.append(bytes.constData(), 2);
    bool sawFrame = false;
    bool jfifWritten = false; // the bare JFIF header went on
    // What decides the colours libjpeg (and so Qt's reader and the page
    // canvas) decodes: a JFIF header anywhere before the first scan, and the
    // last Adobe segment there.
    bool jfifSeen = false;
    int adobeTransform = kNoAdobeSegment;
    const unsigned char* frame = nullptr; // the frame header's payload
    int frameLen = 0;
    bool sawScan = false;
    // PDF readers let an Adobe segment win over the defaults (YCbCr for three
    // components, none otherwise), and some over a JFIF header too; some take
    // three components named R, G, B without JFIF as RGB, as libjpeg does.
    // So the segment goes on, with the transform the canvas decoded with,
    // exactly where a reader would otherwise apply another or could read it
    // either way; it must come before the first scan.
    auto writeAdobeIfNeeded = [&] {
        const bool namedRgb = componentsNamedRgb(frame, frameLen);
        const int decoded = decodedTransform(image.components, jfifSeen, adobeTransform, namedRgb);
        const int assumed = image.components == 3 ? kTransformYCbCr : kTransformNone;
        const bool eitherWay = image.components == 3 && !jfifWritten && namedRgb;
        if (image.components != 1 && (decoded != assumed || eitherWay))
            out.append(standardAdobeSegment(decoded));
    };
    qsizetype pos = 2;
    for (;;) {
        if (pos >= size || d[pos] != kMarker)
            return std::nullopt;
        while (pos < size && d[pos] == kMarker)
            ++pos; // fill bytes
        if (pos >= size)
            return std::nullopt;
        const unsigned char m = d[pos++];
        if (m == kEoi) {
            out.append("\xFF\xD9", 2);
            break; // anything after the image (appended videos, trailers) is dropped
        }
        if (isRestartOrStandalone(m))
            return std::nullopt;
        if (pos + 2 > size)
            return std::nullopt;
        const int len = be16(d + pos);
        if (len < 2 || pos + len > size)
            return std::nullopt;
        const unsigned char* payload = d + pos + 2;
        const int payloadLen = len - 2;
        const qsizetype segEnd = pos + len;
        // What a decoder needs goes on: the frame, the tables, the restart
        // interval and the scans. Everything else (comments, every other
        // application segment, reserved and extension markers) is dropped.
        bool keep = false;
        if (m == kApp0) {
            const bool isJfif = startsWith(payload, payloadLen, "JFIF") && payloadLen >= kJfifHeaderBytes;
            if (isJfif && !sawScan)
                jfifSeen = true;
            if (isJfif && !jfifWritten && !sawFrame) {
                // JFIF carries the pixel aspect, which readers use; its
                // embedded thumbnail can show an earlier state of the page,
                // so only the bare header goes on, with no thumbnail.
                out.append(bareJfifSegment(payload));
                jfifWritten = true;
            }
        } else if (m == kApp14) {
            // Adobe tells how the colour components are stored; written
            // again, in its standard form, only where it is needed.
            if (!sawScan && payloadLen >= kAdobeHeaderBytes && std::memcmp(payload, "Adobe", 5) == 0)
                adobeTransform = payload[kAdobeHeaderBytes - 1];
        } else if (isSof(m)) {
            if (!isPassThroughSof(m) || sawFrame || payloadLen < 6)
                return std::nullopt;
            if (payload[0] != 8)
                return std::nullopt;
            image.height = be16(payload + 1);
            image.width = be16(payload + 3);
            image.components = payload[5];
            if (image.width <= 0 || image.height <= 0)
                return std::nullopt; // height given later by a DNL marker
            if (image.components != 1 && image.components != 3 && image.components != 4)
                return std::nullopt;
            if (payloadLen < 6 + 3 * image.components)
                return std::nullopt;
            sawFrame = true;
            frame = payload;
            frameLen = payloadLen;
            keep = true;
        } else if (m == kDqt || m == kDht || m == kDri || m == kSos) {
            if (m == kSos && !sawFrame)
                return std::nullopt;
            if (m == kSos && !sawScan)
                writeAdobeIfNeeded();
            keep = true;
        }
        if (keep)
            out.append(bytes.constData() + pos - 2, len + 2);
        pos = segEnd;
        if (m == kSos) {
            // Entropy-coded data runs to the next marker that is neither a
            // stuffed zero nor a restart marker.
            qsizetype i = pos;
            for (;;) {
                const void* hit = std::memchr(d + i, kMarker, static_cast<size_t>(size - i));
                if (!hit)
                    return std::nullopt; // no end-of-image marker
                i = static_cast<const unsigned char*>(hit) - d;
                if (i + 1 >= size)
                    return std::nullopt;
                const unsigned char next = d[i + 1];
                if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
                    i += 2;
                    continue;
                }
                if (next == kMarker) {
                    ++i;
                    continue;
                }
                break;
            }
            out.append(bytes.constData() + pos, i - pos);
            pos = i;
            sawScan = true;
        }
    }
    if (!sawFrame)
        return std::nullopt;
    // Qt's reader takes every four-component JPEG as inverted CMYK, as
    // Adobe's writers store it, with or without their segment.
    image.invertCmyk = image.components == 4;
    image.data = std::move(out);
    return image;
}

PdfImage PdfImage::fromImage(const QImage& source)
{
    if (source.isNull())
        throw PdfImageError("empty image");
    QImage img;
    if (source.hasAlphaChannel()) {
        img = QImage(source.size(), QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        p.drawImage(0, 0, source);
    } else {
        img = source;
    }
    const bool gray = img.allGray();
    img = img.convertToFormat(gray ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    if (img.isNull())
        throw PdfImageError("image conversion failed");
    PdfImage out;
    out.filter = Filter::Flate;
    out.width = img.width();
    out.height = img.height();
    out.components = gray ? 1 : 3;
    const qsizetype rowBytes = qsizetype(out.width) * out.components;
    QByteArray raw;
    raw.resize(rowBytes * out.height);
    for (int y = 0; y < out.height; ++y)
        std::memcpy(raw.data() + rowBytes * y, img.constScanLine(y), static_cast<size_t>(rowBytes));
    img = QImage(); // the packed copy is all that is needed now
    out.data = flate(raw);
    return out;
}

PdfImage PdfImage::fromFileBytes(const QByteArray& bytes)
{
    if (std::optional<PdfImage> jpeg = fromJpeg(bytes))
        return std::move(*jpeg);
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The page canvas and recognition see the stored pixels, unrotated; the
    // export must show the same grid the boxes were placed on.
    reader.setAutoTransform(false);
    const QImage image = reader.read();
    if (image.isNull())
        throw PdfImageError(("cannot decode image: " + reader.errorString()).toStdString());
    return fromImage(image);
}

ImagePdfWriter::ImagePdfWriter(QIODevice* device, QString title, QDateTime creationDate)
    : m_device(device)
    , m_title(std::move(title))
    , m_creationDate(std::move(creationDate))
{
    // Objects 1 to 3 are the catalog, the page tree and the document
    // information, written last once the pages are known.
    for (int i = 0; i < 3; ++i)
        reserveObject();
    write("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
}

int ImagePdfWriter::reserveObject()
{
    m_objectOffsets.append(-1);
    return static_cast<int>(m_objectOffsets.size());
}

void ImagePdfWriter::beginObject(int number)
{
    m_objectOffsets[number - 1] = m_offset;
    write(QByteArray::number(number) + " 0 obj\n");
}

void ImagePdfWriter::write(const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const qint64 n = m_device->write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0)
            throw PdfWriteError(("cannot write the PDF: " + m_device->errorString()).toStdString());
        done += n;
    }
    m_offset += bytes.size();
}

void ImagePdfWriter::addPage(const PdfImage& image)
{
    if (m_finished)
        throw PdfWriteError("the PDF is finished already");
    if (image.width <= 0 || image.height <= 0 || image.data.isEmpty())
        throw PdfImageError("empty page image");
    const int imageObj = reserveObject();
    const int contentObj = reserveObject();
    const int pageObj = reserveObject();

    QByteArray colourSpace = image.components == 1 ? "/DeviceGray"
        : image.components == 4                    ? "/DeviceCMYK"
                                                   : "/DeviceRGB";
    QByteArray dict = "<< /Type /XObject /Subtype /Image /Width " + QByteArray::number(image.width) + " /Height "
        + QByteArray::number(image.height) + " /ColorSpace " + colourSpace + " /BitsPerComponent 8 /Filter "
        + (image.filter == PdfImage::Filter::Dct ? "/DCTDecode" : "/FlateDecode");
    if (image.invertCmyk)
        dict += " /Decode [1 0 1 0 1 0 1 0]";
    dict += " /Length " + QByteArray::number(image.data.size()) + " >>\nstream\n";
    beginObject(imageObj);
    write(dict);
    write(image.data);
    write("\nendstream\nendobj\n");

    const double scale = std::min(kLetterWidthPt / image.width, kLetterHeightPt / image.height);
    const double w = image.width * scale;
    const double h = image.height * scale;
    const QByteArray content = "q " + pdfNumber(w) + " 0 0 " + pdfNumber(h) + ' ' + pdfNumber((kLetterWidthPt - w) / 2)
        + ' ' + pdfNumber((kLetterHeightPt - h) / 2) + " cm /Im0 Do Q";
    beginObject(contentObj);
    write("<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream\nendobj\n");

    beginObject(pageObj);
    write("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im0 "
          + QByteArray::number(imageObj) + " 0 R >> >> /Contents " + QByteArray::number(contentObj)
          + " 0 R >>\nendobj\n");
    m_pageObjects.append(pageObj);
}

void ImagePdfWriter::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    QByteArray kids;
    for (int obj : std::as_const(m_pageObjects))
        kids += QByteArray::number(obj) + " 0 R ";
    beginObject(1);
    write("<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
    beginObject(2);
    write("<< /Type /Pages /Kids [" + kids.trimmed() + "] /Count " + QByteArray::number(m_pageObjects.size())
          + " >>\nendobj\n");
    QByteArray info = "<< ";
    if (!m_title.isEmpty())
        info += "/Title " + pdfTextString(m_title) + ' ';
    info += "/Creator " + pdfTextString(QString::fromLatin1(kPdfCreator)) + " /Producer "
        + pdfTextString(QString::fromLatin1(kPdfProducer));
    if (m_creationDate.isValid())
        info += " /CreationDate (" + pdfDate(m_creationDate) + ')';
    beginObject(3);
    write(info + " >>\nendobj\n");

    const qint64 xref = m_offset;
    QByteArray table = "xref\n0 " + QByteArray::number(m_objectOffsets.size() + 1) + "\n0000000000 65535 f \n";
    for (qint64 offset : std::as_const(m_objectOffsets))
        table += offsetEntry(offset);
    table += "trailer\n<< /Size " + QByteArray::number(m_objectOffsets.size() + 1)
        + " /Root 1 0 R /Info 3 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    write(table);
}

} // namespace mirvanto
