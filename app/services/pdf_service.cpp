/*
 * Turns PDF pages into JPEG page images on disk. openDocument loads a file with QtPdf.
 * renderPageToImage then sizes a page with renderSize, flattens its render onto white with
 * renderOnWhite, encodes it with encodeJpeg and stores the bytes in a new temporary file whose
 * path it returns. The static helpers are also called directly, for example for library
 * thumbnails.
 */
#include "app/services/pdf_service.h"

#include "app/services/temp_files.h"

#include <QBuffer>
#include <QDebug>
#include <QImageWriter>
#include <QPdfDocument>

#include <cmath>

namespace mirvanto {

// A load error and a status other than Ready both count as failure. The document is shared so that
// many pages can be rendered from one load.
QCoro::Task<std::shared_ptr<QPdfDocument>> PdfService::openDocument(QString path) const
{
    auto document = std::make_shared<QPdfDocument>();
    const QPdfDocument::Error error = document->load(path);
    if (error != QPdfDocument::Error::None || document->status() != QPdfDocument::Status::Ready)
        throw PdfRenderException(QString::fromLatin1("PDF could not be opened (error %1)").arg(int(error)));
    qDebug().noquote() << QString::fromUtf8("PDF opened — %1 page(s).").arg(document->pageCount());
    co_return document;
}

QSize PdfService::renderSize(QSizeF points)
{
    // Points are 1/72 inch, so a 612x792-point page becomes 2550x3300 pixels at 300 dpi.
    double w = points.width() * kPageRenderDpi / 72.0;
    double h = points.height() * kPageRenderDpi / 72.0;
    // The negated tests also catch NaN. A page under one pixel gives an empty size, which
    // renderOnWhite turns into a null image.
    if (!(w >= 1) || !(h >= 1))
        return {};
    // Scaling both sides by the square root of cap over area keeps the aspect ratio and brings the
    // area to about the cap; e.g. 20000x20000 pixels (4e8) scales by 0.5 to 10000x10000.
    if (std::floor(w) * std::floor(h) > double(kMaxPagePixels)) {
        const double scale = std::sqrt(double(kMaxPagePixels) / (w * h));
        const QSize capped(int(w * scale), int(h * scale));
        qDebug().noquote() << QString::fromLatin1("PDF page of %1x%2 px at 300 dpi passes the pixel cap; rendering at %3x%4")
                                  .arg(qint64(w))
                                  .arg(qint64(h))
                                  .arg(capped.width())
                                  .arg(capped.height());
        return capped;
    }
    // Truncates rather than rounds: 2550.9 becomes 2550.
    return QSize(int(w), int(h));
}

QImage PdfService::renderOnWhite(QPdfDocument& document, int pageIndex, QSize size)
{
    if (size.isEmpty())
        return {};
    QImage image = document.render(pageIndex, size);
    if (image.isNull())
        return {};
    // The loop below needs premultiplied ARGB32 so that each pixel can be read as one QRgb.
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Over white, a premultiplied channel c with alpha a becomes c + (255 - a);
    // done in place so the page is held once.
    for (int y = 0; y < image.height(); ++y) {
        // Because a premultiplied channel never exceeds its alpha, c + (255 - a) stays within 255.
        // For example, half-transparent black (alpha 128, channels 0) becomes grey 127.
        auto* px = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = px[x];
            const uint inv = 255 - qAlpha(p);
            px[x] = qRgb(int(qRed(p) + inv), int(qGreen(p) + inv), int(qBlue(p) + inv));
        }
    }
    // qRgb already wrote alpha 0xff, so the buffer is relabelled as RGB32 without copying.
    image.reinterpretAsFormat(QImage::Format_RGB32);
    return image;
}

// An empty array means the encoder failed; callers test isEmpty.
QByteArray PdfService::encodeJpeg(const QImage& image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    if (!writer.write(image))
        return {};
    return bytes;
}

QCoro::Task<QString> PdfService::renderPageToImage(std::shared_ptr<QPdfDocument> document, int pageNumber) const
{
    // Callers number pages from 1; index 0 is the first page.
    const int index = pageNumber - 1;
    if (!document || index < 0 || index >= document->pageCount())
        throw PdfRenderException(QString::fromLatin1("Page %1 returned null image.").arg(pageNumber));
    const QSize size = renderSize(document->pagePointSize(index));
    QImage image = renderOnWhite(*document, index, size);
    if (image.isNull())
        throw PdfRenderException(QString::fromLatin1("Page %1 returned null image.").arg(pageNumber));
    const QByteArray jpeg = encodeJpeg(image, kPageJpegQuality);
    // The decoded page is released before the file is written, so the raw image and the JPEG are
    // not held together longer than needed.
    image = QImage();
    if (jpeg.isEmpty())
        throw PdfRenderException(QString::fromLatin1("Page %1 could not be encoded.").arg(pageNumber));
    QString path;
    try {
        // The file name combines the prefix, the page number and an underscore; createExclusive's
        // error is rethrown as PdfRenderException so callers catch a single type.
        path = TempFiles::createExclusive(QString::fromLatin1(kPageImagePrefix) + QString::number(pageNumber) + QLatin1Char('_'),
                                          QString::fromLatin1(kPageImageSuffix), jpeg);
    } catch (const TempFileError& e) {
        throw PdfRenderException(QString::fromUtf8(e.what()));
    }
    qDebug().noquote() << QString::fromUtf8("Page %1 rendered → %2 (%3x%4)").arg(pageNumber).arg(path).arg(size.width()).arg(size.height());
    co_return path;
}

} // namespace mirvanto
