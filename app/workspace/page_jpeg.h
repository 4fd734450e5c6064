#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRect>

#include <functional>
#include <optional>

namespace mirvanto {

// Page images are JPEG files that export later burns boxes into. A full
// decode and re-encode of a 300-dpi page costs far more than the boxes on it,
// so the import writes its pages in a layout that lets the export touch only
// the pixels near a box:
//   - baseline, one interleaved scan, the standard Huffman tables;
//   - a restart marker every few MCUs, placed so that every restart interval
//     is a rectangle of the page (a run of MCUs inside one MCU row, or whole
//     rows when the row cannot be divided evenly).
// Restart intervals are coded independently, so an interval can be decoded,
// painted and re-encoded on its own and put back in place, while the rest of
// the file is copied byte for byte.

// `image` as such a JPEG at `quality` (1–100). An image with alpha (straight
// or premultiplied) is flattened onto white row by row while it is encoded;
// grey images stay grey.
// The file records the image's resolution as Qt's writer does. Empty on failure.
// A large page is encoded in bands of rows on up to `maxBands` threads (0:
// as many as the machine has, up to four); the bytes are the same whatever
// the number of bands.
QByteArray encodePageJpeg(const QImage& image, int quality, int maxBands = 0);

// Paints onto part of a page; the painter's coordinates are the whole page's.
using PagePainter = std::function<void(QPainter&)>;

// How much of a JPEG file's image data is there. A file cut off (a transfer
// that stopped, a full disk) still decodes: the missing part comes out as a
// flat grey, and so does the part of a frame that declares more rows than its
// data holds, and every interval after the first of a file whose restart
// segment is lost. `headerOnly` when not one row of image data is there; `notJpeg`
// also for a header a decoder refuses.
enum class JpegCompleteness { complete, cutShort, headerOnly, notJpeg };
JpegCompleteness jpegCompleteness(const QByteArray& bytes);

// Whether a JPEG file's data ends where its frame ends: every row the frame
// declares is there, there is no data past its last row or anywhere a
// decoder steps over, and what its last blocks code past the frame's edges
// is only padding (a frame header set to fewer rows than the data holds, or
// a lossless crop, hides the rest from every reader until the header is set
// back). Only such a file shows the same pixels in every decoder and may be
// passed on as its own bytes. False for anything that is no JPEG.
bool jpegDataMatchesFrame(const QByteArray& bytes);

// The page `jpeg` with `paint` applied, where `dirty` bounds every pixel
// `paint` may change (in page pixels). Only the restart intervals that meet
// `dirty` are decoded, painted and re-encoded, with the file's own tables; all
// other intervals keep their bytes. std::nullopt whenever that cannot be done:
// the file is not laid out as encodePageJpeg lays it out (another encoder,
// progressive, no restart markers, tables other than the standard ones), it is
// quantised more coarsely than a page the import writes (a box re-encoded at
// coarse steps does not stay black), or a strip it touches does not decode
// cleanly on its own (damaged entropy data, odd scan parameters). The caller
// then burns the decoded page in full.
std::optional<QByteArray> burnJpegIntervals(const QByteArray& jpeg, const QList<QRect>& dirty,
                                            const PagePainter& paint);

} // namespace mirvanto
