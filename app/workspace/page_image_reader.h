#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

namespace mirvanto {

// One way to decode a page image, shared by import, the canvas, export and
// the review pass, so that all of them see the same pixel grid: the stored
// orientation (EXIF rotation is never applied) and an allocation limit that
// lets the largest page the renderer makes decode. The export decodes JPEG
// pages with decodeJpegAsQtDoes (page_jpeg.h), which gives these same pixels.
inline constexpr int kPageImageAllocationLimitMb = 1024;

// The decoded page, or a null image with the reader's reason in `error`.
QImage readPageImage(const QString& path, QString* error = nullptr);

// readPageImage into `image`, whose buffer is reused when it already has the
// size and format the decoder makes: a 300-dpi page is 34 MB, and a fresh
// buffer of that size costs its page faults on every page. False on failure.
bool readPageImageInto(const QString& path, QImage& image, QString* error = nullptr);

// A page decoded for display: scaled (by the decoder where it can, which is
// much cheaper than decoding in full) to fit inside `bound`, aspect kept,
// never enlarged. `fullSize` is the stored pixel size, which all box mapping
// uses. A null image on failure, with the reason in `error`.
struct FittedPageImage {
    QImage image;
    QSize fullSize;
    QString error;
};
FittedPageImage readPageImageFitted(const QString& path, QSize bound);

// Whether `bytes` decode as an image with these settings; the reason when not.
// The whole image is decoded: a truncated file passes a header check. A PNG
// with a chunk that declares more data than the file holds is refused before
// the decoder sees it (the decoder would first allocate the declared size).
// `tooLarge` gets the image's pixel size when the failure is the allocation
// limit (a 20000 x 20000 PNG, grey or colour, counts as 1.6 GB decoded), and
// stays as it is otherwise.
bool decodesAsPageImage(const QByteArray& bytes, QString* error = nullptr, QSize* tooLarge = nullptr);

} // namespace mirvanto
