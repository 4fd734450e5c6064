/*
 * Turns page images into a PDF saved in the app's documents folder, and burns black boxes into
 * single pages. generateImagePdf prepares each page through preparePage, which either burns the
 * page's boxes with burnBoxes or passes the file's bytes through unchanged. The prepared page goes
 * to an ImagePdfWriter streaming into a partial file. Only after the writer finishes and the file
 * closes without error is the partial renamed to the name from exportFileName; any exception
 * inside that work deletes it. Pages that fail to prepare or to add are logged and left out.
 */
#include "app/services/export_service.h"

#include "app/services/image_pdf_writer.h"
#include "app/utils/logging.h"

#include <QBuffer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTextBoundaryFinder>

#include <cmath>
#include <filesystem>

namespace mirvanto {

namespace {

constexpr auto kDocumentsSubfolder = "documents";
constexpr auto kStampFormat = "yyyyMMdd-HHmmss";
constexpr auto kPdfExtension = ".pdf";
constexpr auto kPartialPrefix = ".export_";
constexpr auto kPartialSuffix = ".pdf.part";
// A 300-dpi page is about 34 MB decoded, far below this; a page image of up
// to the renderer's pixel cap must still decode.
constexpr int kImageAllocationLimitMb = 1024;

// One page made ready off the UI thread: the image, or why it failed.
struct PreparedPage {
    // Empty exactly when preparation failed, in which case error holds the exception text.
    std::optional<PdfImage> image;
    QString error;
};

// The allocation limit is process-wide and only ever raised here, never lowered below a larger
// value set elsewhere. Auto-transform is off so the pixels stay in their stored orientation, the
// one the box coordinates are measured in.
QImage readImage(const QString& path)
{
    if (QImageReader::allocationLimit() < kImageAllocationLimitMb)
        QImageReader::setAllocationLimit(kImageAllocationLimitMb);
    QImageReader reader(path);
    reader.setAutoTransform(false);
    QImage image = reader.read();
    if (image.isNull())
        throw std::runtime_error(QStringLiteral("cannot read %1: %2").arg(path, reader.errorString()).toStdString());
    return image;
}

// Pages with boxes are decoded and repainted; pages without boxes keep their file bytes as they
// are, with no re-encoding. Any exception is caught and turned into an error string, so one bad
// page does not stop the export.
PreparedPage preparePage(const QString& path, const QList<Rect>& boxes, const QList<double>& angles)
{
    PreparedPage page;
    try {
        if (!boxes.isEmpty()) {
            page.image = PdfImage::fromImage(ExportService::burnBoxes(path, boxes, angles));
        } else {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                throw std::runtime_error(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()).toStdString());
            page.image = PdfImage::fromFileBytes(file.readAll());
        }
    } catch (const std::exception& e) {
        page.image.reset();
        page.error = QString::fromUtf8(e.what());
    }
    return page;
}

// Cuts user-perceived characters off the end of `base` until `fixedBytes`
// plus its UTF-8 length fits the file-name limit.
QString shortenToFit(const QString& base, qsizetype fixedBytes)
{
    // Names that already fit are returned untouched.
    if (fixedBytes + base.toUtf8().size() <= kMaxFileNameBytes)
        return base;
    // Walking back by grapheme boundaries keeps surrogate pairs and combining marks whole. If the
    // name is 3 bytes over and ends in a 4-byte emoji, one step drops the whole emoji. When no
    // earlier boundary exists the end is clamped to 0, which ends the loop with an empty base.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, base);
    finder.toEnd();
    qsizetype end = base.size();
    while (end > 0 && fixedBytes + QStringView(base).left(end).toUtf8().size() > kMaxFileNameBytes) {
        end = finder.toPreviousBoundary();
        if (end < 0)
            end = 0;
    }
    return base.left(end);
}

} // namespace

QString ExportService::baseName(const QString& title)
{
    // Only the last extension goes: "scan.final.pdf" becomes "scan.final", a title with no dot is
    // unchanged, and ".pdf" becomes empty.
    static const QRegularExpression lastExtension(QStringLiteral("\\.[^.]+$"));
    QString base = title;
    return base.remove(lastExtension);
}

QString ExportService::exportFileName(const QString& title, const QDateTime& localTime, bool asUnredactedCopy)
{
    // The head is the prefix, a 15-character local timestamp and a hyphen.
    const QString head = QString::fromLatin1(asUnredactedCopy ? kUnredactedCopyPrefix : kRedactedPrefix)
        + localTime.toString(QString::fromLatin1(kStampFormat)) + QLatin1Char('-');
    // The title is a file name; a separator or NUL in it would move the file
    // out of the documents directory or cut its name.
    QString base = baseName(title);
    base.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QChar(u'\0'), QLatin1Char('_'));
    // The limit is in bytes, so the fixed part is measured in UTF-8 like the base it is added to.
    const qsizetype fixed = head.toUtf8().size() + qsizetype(std::strlen(kPdfExtension));
    return head + shortenToFit(base, fixed) + QLatin1String(kPdfExtension);
}

QString ExportService::documentsDirectory()
{
    // mkpath also succeeds when the folder already exists; only a failure to create it throws.
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QLatin1Char('/') + QLatin1String(kDocumentsSubfolder);
    if (!QDir().mkpath(dir))
        throw std::runtime_error(QStringLiteral("cannot create %1").arg(dir).toStdString());
    return dir;
}

QImage ExportService::burnBoxes(const QString& imagePath, const QList<Rect>& boxes, const QList<double>& angles)
{
    // Transparent images are flattened onto white; opaque ones are converted straight to RGB32.
    // Clearing decoded afterwards leaves a single full-size copy in memory while painting.
    QImage decoded = readImage(imagePath);
    QImage canvas;
    if (decoded.hasAlphaChannel()) {
        canvas = QImage(decoded.size(), QImage::Format_RGB32);
        canvas.fill(Qt::white);
        QPainter p(&canvas);
        p.drawImage(0, 0, decoded);
    } else {
        canvas = decoded.convertToFormat(QImage::Format_RGB32);
    }
    decoded = QImage();
    if (canvas.isNull())
        throw std::runtime_error("cannot composite the page image");

    QPainter painter(&canvas);
    for (qsizetype i = 0; i < boxes.size(); ++i) {
        const Rect& box = boxes[i];
        // One non-finite edge fails the whole page rather than drawing a box of undefined extent.
        if (!std::isfinite(box.left) || !std::isfinite(box.top) || !std::isfinite(box.right) || !std::isfinite(box.bottom))
            throw std::runtime_error("a box has a non-finite edge");
        // A missing or non-finite angle means an unrotated box.
        double angle = i < angles.size() ? angles[i] : 0.0;
        if (!std::isfinite(angle))
            angle = 0.0;
        // Edges given in either order are normalised, then grown by kBurnMargin on every side.
        const double l = std::min(box.left, box.right) - kBurnMargin;
        const double t = std::min(box.top, box.bottom) - kBurnMargin;
        const double r = std::max(box.left, box.right) + kBurnMargin;
        const double b = std::max(box.top, box.bottom) + kBurnMargin;

        // Every pixel the grown box touches goes black; pixels are unit squares
        // with their top-left corner at integer coordinates.
        painter.setRenderHint(QPainter::Antialiasing, false);
        // Rounding outward covers partly touched pixels: left 10.3 and right 20.2 fill columns 10
        // through 20. Clamping to one pixel beyond the canvas keeps huge coordinates bounded while
        // still covering every pixel on it.
        const double x0 = std::floor(l), y0 = std::floor(t), x1 = std::ceil(r), y1 = std::ceil(b);
        const double cx = std::clamp(x0, -1.0, double(canvas.width()) + 1), cy = std::clamp(y0, -1.0, double(canvas.height()) + 1);
        const double cx1 = std::clamp(x1, -1.0, double(canvas.width()) + 1), cy1 = std::clamp(y1, -1.0, double(canvas.height()) + 1);
        painter.fillRect(QRectF(cx, cy, cx1 - cx, cy1 - cy), Qt::black);

        // The rotated cover is painted in addition to the axis-aligned one, antialiased, about the
        // grown box's centre, with the radians converted to the degrees rotate expects.
        if (angle != 0.0) {
            // Positive angles turn clockwise in the image's y-down coordinates.
            painter.save();
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.translate((l + r) / 2, (t + b) / 2);
            painter.rotate(angle * 180.0 / M_PI);
            painter.fillRect(QRectF(-(r - l) / 2, -(b - t) / 2, r - l, b - t), Qt::black);
            painter.restore();
        }
    }
    // Ending the painter before returning lets the canvas be handed out without an active painter
    // on it.
    painter.end();
    return canvas;
}

QCoro::Task<QByteArray> ExportService::paintManualRedactions(QString imagePath, QList<Rect> boxes, QList<double> angles) const
{
    // The lambda captures its own copies of the arguments and is called inline; it turns every
    // failure, including an empty PNG, into an error string.
    auto work = [imagePath, boxes, angles]() -> std::pair<QByteArray, QString> {
        try {
            QImage burnt = burnBoxes(imagePath, boxes, angles);
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            QImageWriter writer(&buffer, "png");
            writer.write(burnt);
            if (png.isEmpty())
                return {{}, QString::fromLatin1(kEncodePngFailedMessage)};
            return {png, {}};
        } catch (const std::exception& e) {
            return {{}, QString::fromUtf8(e.what())};
        }
    };
    const std::pair<QByteArray, QString> outcome = work();
    // An empty result means failure, reported to the awaiting caller as a runtime_error.
    if (outcome.first.isEmpty())
        throw std::runtime_error(outcome.second.toStdString());
    co_return outcome.first;
}

QCoro::Task<QString> ExportService::generateImagePdf(QList<std::optional<QString>> imagePaths, QString title, QList<QList<double>> anglesPerPage,
                                                     QList<QList<Rect>> rectsPerPage, bool asUnredactedCopy) const
{
    // The document is streamed into a partial file beside its target and
    // renamed over it at the end: one page in memory at a time, and an
    // earlier export of the same name survives a failed one.
    const QString dir = documentsDirectory();
    // NewOnly refuses an existing file, so a clash on the millisecond stamp retries with an
    // attempt suffix; after more than a thousand failed tries the export throws.
    QFile partial(dir + QLatin1Char('/') + QLatin1String(kPartialPrefix) + QString::number(QDateTime::currentMSecsSinceEpoch())
                  + QLatin1String(kPartialSuffix));
    for (int attempt = 0; !partial.open(QIODevice::WriteOnly | QIODevice::NewOnly); ++attempt) {
        if (attempt > 1000)
            throw std::runtime_error(QString::fromLatin1("cannot create the PDF file: %1").arg(partial.errorString()).toStdString());
        partial.setFileName(dir + QLatin1Char('/') + QLatin1String(kPartialPrefix) + QString::number(QDateTime::currentMSecsSinceEpoch())
                            + QLatin1Char('_') + QString::number(attempt) + QLatin1String(kPartialSuffix));
    }
    // Only the owner may read or write the partial file.
    partial.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QString partialPath = partial.fileName();
    try {
        ImagePdfWriter writer(&partial, title, QDateTime::currentDateTime());
        for (qsizetype i = 0; i < imagePaths.size(); ++i) {
            // Pages without a path are skipped, so the numbers in the log are 1-based input
            // positions, not output page numbers.
            if (!imagePaths[i].has_value() || imagePaths[i]->isEmpty())
                continue;
            // A page with no boxes listed is copied as it is.
            const QList<Rect> boxes = i < rectsPerPage.size() ? rectsPerPage[i] : QList<Rect>{};
            const QList<double> angles = i < anglesPerPage.size() ? anglesPerPage[i] : QList<double>{};
            const QString path = *imagePaths[i];
            PreparedPage page = preparePage(path, boxes, angles);
            if (!page.image) {
                qDebug().noquote() << QString::fromLatin1("Failed to add page %1: %2").arg(i + 1).arg(page.error);
                continue;
            }
            try {
                // Only PdfImageError skips the page; any other exception aborts the whole export.
                writer.addPage(*page.image);
            } catch (const PdfImageError& e) {
                qDebug().noquote() << QString::fromLatin1("Failed to add page %1: %2").arg(i + 1).arg(QString::fromUtf8(e.what()));
            }
        }
        // Finishing, flushing and closing are each checked before the rename, so a truncated file
        // never takes the final name.
        writer.finish();
        if (!partial.flush())
            throw std::runtime_error(QString::fromLatin1("cannot write the PDF: %1").arg(partial.errorString()).toStdString());
        partial.close();
        if (partial.error() != QFileDevice::NoError)
            throw std::runtime_error(QString::fromLatin1("cannot write the PDF: %1").arg(partial.errorString()).toStdString());

        // The file name takes the time the export finished, not the time it began.
        const QString target = dir + QLatin1Char('/') + exportFileName(title, QDateTime::currentDateTime(), asUnredactedCopy);
        // A failed rename throws, which the catch below turns into deleting the partial file.
        std::filesystem::rename(QFile::encodeName(partialPath).toStdString(), QFile::encodeName(target).toStdString());
        // The path carries the source's name, which is document content.
        const qint64 bytes = QFileInfo(target).size();
        qDebug().noquote() << QString::fromUtf8("Redacted PDF saved (%1 bytes)").arg(bytes);
        // The full path is logged only under the content category.
        qCDebug(lcContent).noquote() << QString::fromUtf8("Redacted PDF saved → %1 (%2 bytes)").arg(target).arg(bytes);
        co_return target;
    } catch (...) {
        partial.close();
        QFile::remove(partialPath);
        throw;
    }
}

} // namespace mirvanto
