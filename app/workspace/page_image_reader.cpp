#include "app/workspace/page_image_reader.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>
#include <cstring>

namespace mirvanto {

namespace {

// Qt's readers count at least this many bits a pixel against the allocation
// limit.
constexpr int kMinCountedBitsPerPixel = 32;
// The PNG signature, and the largest chunk length the format allows.
constexpr uchar kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr qint64 kMaxPngChunkLength = 0x7fffffff;
constexpr auto kChunkOverrunsFileError = "a PNG chunk declares more data than the file holds";

void prepare(QImageReader& reader)
{
    if (QImageReader::allocationLimit() < kPageImageAllocationLimitMb)
        QImageReader::setAllocationLimit(kPageImageAllocationLimitMb);
    reader.setAutoTransform(false);
}

} // namespace

QImage readPageImage(const QString& path, QString* error)
{
    QImageReader reader(path);
    prepare(reader);
    QImage image = reader.read();
    if (image.isNull() && error)
        *error = reader.errorString();
    return image;
}

bool readPageImageInto(const QString& path, QImage& image, QString* error)
{
    QImageReader reader(path);
    prepare(reader);
    if (reader.read(&image))
        return true;
    image = QImage();
    if (error)
        *error = reader.errorString();
    return false;
}

FittedPageImage readPageImageFitted(const QString& path, QSize bound)
{
    FittedPageImage out;
    QImageReader reader(path);
    prepare(reader);
    out.fullSize = reader.size();
    if (out.fullSize.isValid() && !out.fullSize.isEmpty() && bound.isValid() && !bound.isEmpty()
        && (out.fullSize.width() > bound.width() || out.fullSize.height() > bound.height())) {
        reader.setScaledSize(out.fullSize.scaled(bound, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    }
    out.image = reader.read();
    if (out.image.isNull()) {
        out.error = reader.errorString();
        return out;
    }
    // A format whose header gives no size is only known after decoding.
    if (!out.fullSize.isValid() || out.fullSize.isEmpty())
        out.fullSize = out.image.size();
    return out;
}

namespace {

// Whether decoding an image of this header needs more than the allocation
// limit: the check Qt's readers make before they allocate, made here too so
// the refusal can be named. Qt counts at least 32 bits a pixel, whatever the
// format it decodes into: a 20000 x 20000 grey page (400 MB as grey) is
// refused as 1.6 GB.
bool exceedsAllocationLimit(QSize size, QImage::Format format)
{
    if (!size.isValid() || size.isEmpty())
        return false;
    const int bits = format == QImage::Format_Invalid
        ? kMinCountedBitsPerPixel
        : std::max(int(QImage::toPixelFormat(format).bitsPerPixel()), kMinCountedBitsPerPixel);
    const double bytes = double(size.width()) * double(size.height()) * bits / 8.0;
    return bytes > double(QImageReader::allocationLimit()) * 1024.0 * 1024.0;
}

quint32 be32(const uchar* p) { return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3]; }

// Whether a chunk of the PNG `bytes` declares more data than the file holds.
// libpng allocates a text or profile chunk at its declared size before it
// reads it (Qt lifts libpng's own limits), so one that declares 2 GB in a
// 50 kB file costs 2 GB and tens of seconds before the read fails; such a
// file cannot decode anyway. A file cut within its last chunk's checksum,
// which Qt still decodes, passes. Not a PNG: false.
bool pngChunkOverrunsFile(const QByteArray& bytes)
{
    const auto* d = reinterpret_cast<const uchar*>(bytes.constData());
    const qsizetype size = bytes.size();
    if (size < qsizetype(sizeof kPngSignature) || std::memcmp(d, kPngSignature, sizeof kPngSignature) != 0)
        return false;
    // Each chunk: length (4 bytes), type (4), data, checksum (4).
    for (qsizetype pos = sizeof kPngSignature; pos + 8 <= size;) {
        const qint64 length = be32(d + pos);
        if (length > kMaxPngChunkLength || pos + 8 + length > size)
            return true;
        if (std::memcmp(d + pos + 4, "IEND", 4) == 0)
            break;
        pos += 12 + length;
    }
    return false;
}

} // namespace

bool decodesAsPageImage(const QByteArray& bytes, QString* error, QSize* tooLarge)
{
    if (pngChunkOverrunsFile(bytes)) {
        if (error)
            *error = QString::fromLatin1(kChunkOverrunsFileError);
        return false;
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    prepare(reader);
    // The header is read once; the decode goes on from it.
    const QSize size = reader.size();
    const QImage::Format format = reader.imageFormat();
    const QImage image = reader.read();
    if (image.isNull() && error)
        *error = reader.errorString();
    if (image.isNull() && tooLarge && exceedsAllocationLimit(size, format))
        *tooLarge = size;
    return !image.isNull();
}

} // namespace mirvanto
