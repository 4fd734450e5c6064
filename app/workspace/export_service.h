#pragma once

#include "app/utils/rect.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

#include <QCoroTask>

#include <optional>

class QPainter;

namespace mirvanto {

// The folder of <application support> that exports are written to.
inline constexpr auto kDocumentsFolder = "documents";
inline constexpr auto kRedactedPrefix = "redacted_";
inline constexpr auto kUnredactedCopyPrefix = "unredacted_copy_";
// The title of every exported PDF, whatever the source was called.
inline constexpr auto kExportPdfTitle = "Redacted document";
inline constexpr auto kEncodePngFailedMessage = "Failed to encode composited image to PNG.";
// Why an export in which no page could be added writes nothing.
inline constexpr auto kNoPageExportedMessage = "no page could be added to the PDF";
// Exported pages are JPEG encoded afresh from their pixels. A page without
// boxes is encoded at the quality its own file was coded at, up to this one:
// measured on text and photographed pages, decoded and encoded again at its
// own quality a page changes by less than one level on average and keeps its
// size, where any other quality loses more; above this one a page takes
// longer to encode and grows for detail no reader sees. A page with boxes,
// and a page of another kind of file with boxes, is encoded at this one: at
// coarser steps the ink beside a box rings into it (a grey of 15 at quality
// 90, 49 at quality 50, 96 at quality 20).
inline constexpr int kExportJpegQuality = 92;
// Grown on every side of a box before it is burnt, in page-image pixels.
inline constexpr double kBurnMargin = 2.0;
// Longest file name the file systems we write to accept, in bytes.
inline constexpr int kMaxFileNameBytes = 255;

// What one export wrote: the file, and the pages (0-based indices into the
// image list given) that are not in it, because their entry was missing or
// their image could not be read or burnt.
struct ExportOutcome {
    QString path;
    QList<int> droppedPages;
};

// Burns boxes into page images and writes them as an image-only PDF of US
// Letter pages in the documents directory. The PDF's title is always
// kExportPdfTitle; the source's name is only in the file name. Holds no state.
class ExportService final {
public:
    // One output page per entry of imagePaths; a missing entry gives no page.
    // rectsPerPage and anglesPerPage are indexed like imagePaths, boxes in
    // page-image pixels, angles in radians (missing values count as 0).
    // Returns the written file and the pages left out. A page that cannot be
    // read or burnt is left out with a log line. Throws when no page could be
    // added (nothing is written then) or the file cannot be written.
    //
    // Every page is encoded afresh from the pixels the canvas showed, its
    // boxes burnt in (a JPEG of this encoder's own tables and standard
    // markers; a page of a lossless file without boxes as its pixels,
    // compressed losslessly): nothing of a page's file but those pixels
    // reaches the PDF. Pages are read, burnt and encoded on worker threads,
    // a few ahead of the one being written, and written strictly in order
    // from the calling thread, which stays free to repaint between pages.
    QCoro::Task<ExportOutcome> generateImagePdf(QList<std::optional<QString>> imagePaths, QString title,
                                                QList<QList<double>> anglesPerPage, QList<QList<Rect>> rectsPerPage,
                                                bool asUnredactedCopy) const;

    // The page image with the boxes burnt in, as PNG bytes. Throws on any failure.
    QCoro::Task<QByteArray> paintManualRedactions(QString imagePath, QList<Rect> boxes, QList<double> angles) const;

    // The pixels behind paintManualRedactions. Each box is grown by 2 px and
    // filled black as a level rectangle (its edges rounded outward to whole
    // pixels); where its angle is not 0 the rectangle turned by the angle
    // around the same centre is filled as well, so tilted text is covered
    // whichever way the angle was measured. A non-finite angle counts as 0;
    // a box with a non-finite edge fails the page rather than cover nothing.
    static QImage burnBoxes(const QString& imagePath, const QList<Rect>& boxes, const QList<double>& angles);
    // The same pixels painted with `painter` (in page coordinates) onto a page
    // of `page` pixels.
    static void paintBoxes(QPainter& painter, QSize page, const QList<Rect>& boxes, const QList<double>& angles);
    // "scan.final.pdf" -> "scan.final"; a title without an extension stays whole.
    static QString baseName(const QString& title);
    // <prefix><yyyyMMdd-HHmmss>-<base>.pdf, shortened to kMaxFileNameBytes.
    static QString exportFileName(const QString& title, const QDateTime& localTime, bool asUnredactedCopy);
    // The application's documents directory, created when missing; it and
    // every folder made for it are mode 0700.
    static QString documentsDirectory();
};

} // namespace mirvanto
