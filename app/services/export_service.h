#pragma once

#include "app/models/rect.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace mirvanto {

inline constexpr auto kRedactedPrefix = "redacted_";
inline constexpr auto kUnredactedCopyPrefix = "unredacted_copy_";
inline constexpr auto kEncodePngFailedMessage = "Failed to encode composited image to PNG.";
// Grown on every side of a box before it is burnt, in page-image pixels.
inline constexpr double kBurnMargin = 2.0;
// Longest file name the file systems we write to accept, in bytes.
inline constexpr int kMaxFileNameBytes = 255;

// Burns boxes into page images and writes them as an image-only PDF of US
// Letter pages in the documents directory. Holds no state.
class ExportService final {
public:
    // One output page per entry of imagePaths; a missing entry gives no page.
    // rectsPerPage and anglesPerPage are indexed like imagePaths, boxes in
    // page-image pixels, angles in radians (missing values count as 0).
    // Returns the path of the written file. A page that cannot be read or
    // burnt is left out with a log line; only a failure to write the file
    // throws.
    QCoro::Task<QString> generateImagePdf(QList<std::optional<QString>> imagePaths, QString title, QList<QList<double>> anglesPerPage,
                                          QList<QList<Rect>> rectsPerPage, bool asUnredactedCopy) const;

    // The page image with the boxes burnt in, as PNG bytes. Throws on any failure.
    QCoro::Task<QByteArray> paintManualRedactions(QString imagePath, QList<Rect> boxes, QList<double> angles) const;

    // The pixels behind paintManualRedactions. Each box is grown by 2 px and
    // filled black as a level rectangle (its edges rounded outward to whole
    // pixels); where its angle is not 0 the rectangle turned by the angle
    // around the same centre is filled as well, so tilted text is covered
    // whichever way the angle was measured. A non-finite angle counts as 0;
    // a box with a non-finite edge fails the page rather than cover nothing.
    static QImage burnBoxes(const QString& imagePath, const QList<Rect>& boxes, const QList<double>& angles);

    // "scan.final.pdf" -> "scan.final"; a title without an extension stays whole.
    static QString baseName(const QString& title);
    // <prefix><yyyyMMdd-HHmmss>-<base>.pdf, shortened to kMaxFileNameBytes.
    static QString exportFileName(const QString& title, const QDateTime& localTime, bool asUnredactedCopy);
    // The application's documents directory, created when missing.
    static QString documentsDirectory();
};

} // namespace mirvanto
