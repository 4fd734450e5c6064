/*
 * Decodes page images with QImageReader: a whole image, an image scaled down to a bound while it
 * decodes, or only a check that bytes decode. Each reader goes through prepare first, so all three
 * share the same allocation limit and orientation handling.
 */
#include "app/utils/page_image_reader.h"

#include <QBuffer>
#include <QImageReader>

namespace mirvanto {

namespace {

void prepare(QImageReader& reader)
{
    // The limit is global to QImageReader, so it is only raised here and never lowered.
    if (QImageReader::allocationLimit() < kPageImageAllocationLimitMb)
        QImageReader::setAllocationLimit(kPageImageAllocationLimitMb);
    // Automatic transformation is turned off, so EXIF orientation is not applied and pixel
    // coordinates refer to the image as it is stored.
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
        // Only a larger image is scaled down. For example, 4000x3000 within 1000x1000 gives
        // 1000x750. expandedTo keeps a very thin image from reaching zero: 10000x1 would scale to
        // 1000x0, and this makes it 1000x1.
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

bool decodesAsPageImage(const QByteArray& bytes, QString* error)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    prepare(reader);
    const QImage image = reader.read();
    if (image.isNull() && error)
        *error = reader.errorString();
    return !image.isNull();
}

} // namespace mirvanto
