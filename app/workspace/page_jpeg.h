#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>

#include <optional>

namespace mirvanto {

// Page images of an imported PDF are JPEG files written by this encoder:
// baseline, one interleaved scan, the standard Huffman tables, and a restart
// marker every few MCUs, so that a large page can be coded in bands of rows
// on several threads and joined at the markers.

// `image` as such a JPEG at `quality` (1–100). An image with alpha (straight
// or premultiplied) is flattened onto white row by row while it is encoded;
// grey images stay grey.
// The file records the image's resolution as Qt's writer does. Empty on failure.
// A large page is encoded in bands of rows on up to `maxBands` threads (0:
// as many as the machine has, up to four); the bytes are the same whatever
// the number of bands.
QByteArray encodePageJpeg(const QImage& image, int quality, int maxBands = 0);

// A page exported afresh from its pixels: baseline, libjpeg's standard
// tables at `quality` (1–100), no restart markers, a JFIF header giving only
// square pixels, and nothing else (SOI, APP0, DQT, SOF0, DHT, SOS, EOI), so
// every reader decodes it alike and nothing of any other file is in it.
// `image` is Format_Grayscale8 (coded grey) or Format_RGB32 (coded YCbCr,
// 4:4:4 with `fullChroma`, else 4:2:0). Empty on failure, with the reason in
// `error`.
QByteArray encodeFreshJpeg(const QImage& image, int quality, bool fullChroma, QString* error = nullptr);
// The same with `gray`: Format_RGB32 coded as grey, each pixel's luma (a
// pixel whose channels are all v comes out v exactly). A page whose pixels
// are all grey is coded so in a third less time, and shows the same.
enum class FreshColours { subsampled, fullChroma, gray };
QByteArray encodeFreshJpeg(const QImage& image, int quality, FreshColours colours, QString* error = nullptr);

// The quality on libjpeg's scale (1–100) that a JPEG's first component's
// quantisation table comes nearest to, and whether its components are all
// sampled alike (no chroma subsampling). std::nullopt when `bytes` hold no
// frame header or no such table before the first scan.
struct JpegQuality {
    int quality = 0;
    bool fullChroma = false;
};
std::optional<JpegQuality> estimateJpegQuality(const QByteArray& bytes);

// `bytes` decoded into `image` with exactly the pixels Qt's JPEG reader (and
// so the canvas) gives, where that is a grey (Format_Grayscale8) or colour
// (Format_RGB32) image, in less time: the buffer of `image` is reused when it
// has the size and format. False, `image` left for the caller to decode with
// Qt's reader, for any other file (CMYK, YCCK, no JPEG, a decoder error, more
// than `maxImageBytes` decoded). `gray` tells whether every pixel came out
// grey.
bool decodeJpegAsQtDoes(const QByteArray& bytes, qint64 maxImageBytes, QImage& image, bool* gray = nullptr);

// Whether every pixel of a 32-bit row has equal red, green and blue.
bool rowIsGray(const quint32* px, int width);

// How much of a JPEG file's image data is there. A file cut off (a transfer
// that stopped, a full disk) still decodes: the missing part comes out as a
// flat grey, and so does the part of a frame that declares more rows than its
// data holds, and every interval after the first of a file whose restart
// segment is lost. `headerOnly` when not one row of image data is there; `notJpeg`
// also for a header a decoder refuses.
enum class JpegCompleteness { complete, cutShort, headerOnly, notJpeg };
JpegCompleteness jpegCompleteness(const QByteArray& bytes);

} // namespace mirvanto
