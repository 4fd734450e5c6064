#pragma once

// JPEG files crafted for import and export tests: pages as Qt's writer and
// as libjpeg itself write them (arithmetic coding and CMYK, which Qt does not
// write), segments and frame headers set by hand, and the page image an
// exported PDF holds.

#include <QByteArray>
#include <QImage>
#include <QSize>

namespace mirvanto::test {

// `image` as Qt's JPEG writer codes it (Huffman, no restart markers).
QByteArray qtJpeg(const QImage& image, int quality, bool progressive = false);

// `image` coded with arithmetic coding by libjpeg itself, with a restart
// marker every `restartRows` MCU rows (0: none).
QByteArray arithmeticJpeg(const QImage& image, int restartRows);

// `image` as a four-component JPEG written by libjpeg itself, each pixel
// stored as (R, G, B, 255): inks of 255 - R, 255 - G, 255 - B and none,
// stored inverted, as Adobe's writers store CMYK and as Qt's reader reads
// every CMYK JPEG, with or without an Adobe segment.
QByteArray cmykJpeg(const QImage& image, bool adobe);

// `image` coded by libjpeg itself with luminance sampled `lumaH` x `lumaV`
// times the chroma (2 x 2 is 4:2:0, 2 x 1 is 4:2:2, 1 x 1 is 4:4:4).
QByteArray sampledJpeg(const QImage& image, int lumaH, int lumaV, int quality);

// `image` as a YCCK JPEG written by libjpeg itself (Adobe transform 2), its
// inks as cmykJpeg stores them.
QByteArray ycckJpeg(const QImage& image);

// A marker segment: the marker, its length and `payload`.
QByteArray jpegSegment(unsigned char marker, const QByteArray& payload);

// `jpeg` with its frame header declaring `rows` rows (or `size`), its data
// left as it is. A file without a frame header is a failure of the test.
QByteArray withFrameRows(QByteArray jpeg, int rows);
QByteArray withFrameSize(QByteArray jpeg, QSize size);

// The first image stream of a PDF this application wrote, as stored; empty
// when there is none.
QByteArray firstPageImage(const QByteArray& pdf);

} // namespace mirvanto::test
