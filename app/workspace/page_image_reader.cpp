#include "app/workspace/page_image_reader.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>

namespace mirvanto {

namespace {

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

// Whether decoding an image of this header needs more than the allocation
// limit: the check Qt's readers make before they allocate, made here too so
// the refusal can be named.
bool exceedsAllocationLimit(const QImageReader& reader)
{
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return false;
    const QImage::Format format = reader.imageFormat();
    // Qt decodes into at least 32 bits per pixel when the header does not say.
    const int bits =
        format == QImage::Format_Invalid ? 32 : std::max(int(QImage::toPixelFormat(format).bitsPerPixel()), 1);
    const double bytes = double(size.width()) * double(size.height()) * bits / 8.0;
    return bytes > double(QImageReader::allocationLimit()) * 1024.0 * 1024.0;
}

bool decodesAsPageImage(const QByteArray& bytes, QString* error, QSize* tooLarge)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    prepare(reader);
    const QImage image = reader.read();
    if (image.isNull() && error)
        *error = reader.errorString();
    if (image.isNull() && tooLarge) {
        QBuffer again;
        again.setData(bytes);
        again.open(QIODevice::ReadOnly);
        QImageReader header(&again);
        prepare(header);
        if (exceedsAllocationLimit(header))
            *tooLarge = header.size();
    }
    return !image.isNull();
}

} // namespace mirvanto
