#include "app/workspace/export_service.h"

#include "app/utils/durable_file.h"
#include "app/utils/folder_fd.h"
#include "app/utils/logging.h"
#include "app/workspace/image_pdf_writer.h"
#include "app/workspace/page_image_reader.h"
#include "app/workspace/page_jpeg.h"
#include "toolkit/background_work.h"

#include <QBuffer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QMutex>
#include <QPainter>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTextBoundaryFinder>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace mirvanto {

namespace {

constexpr auto kStampFormat = "yyyyMMdd-HHmmss";
constexpr mode_t kPrivateFolderMode = 0700;
constexpr auto kPdfExtension = ".pdf";
constexpr auto kPartialPrefix = ".export_";
constexpr auto kPartialSuffix = ".pdf.part";
// A 300-dpi page is about 34 MB decoded, far below this; a page image of up
// to the renderer's pixel cap must still decode.
constexpr int kImageAllocationLimitMb = 1024;

// Workers that read, burn and encode pages at once; each holds one decoded
// page (about 34 MB at 300 dpi) while it works.
constexpr int kMaxExportWorkers = 8;
// Pages handed to the workers ahead of the one being written: enough that
// no worker waits while the calling thread writes a finished page.
constexpr int kPagesInFlightPerWorker = 2;

constexpr auto kQuittingMessage = "the application is quitting";

// The partial files of the exports under way. An export that the
// application's quit cuts short never reaches its own clean-up (its steps
// run on the event loop, which has ended): its partial file is removed at
// quit instead, so the next start finds nothing of it.
class PartialExports final {
public:
    static void add(const QString& path)
    {
        PartialExports& s = self();
        QMutexLocker lock(&s.m_mutex);
        s.m_paths.insert(path);
    }
    static void remove(const QString& path)
    {
        PartialExports& s = self();
        QMutexLocker lock(&s.m_mutex);
        s.m_paths.remove(path);
    }

private:
    PartialExports()
    {
        toolkit::BackgroundWork::addQuitStep([] {
            PartialExports& s = self();
            QMutexLocker lock(&s.m_mutex);
            for (const QString& path : std::as_const(s.m_paths))
                ::unlink(QFile::encodeName(path).constData());
            s.m_paths.clear();
        });
    }
    static PartialExports& self()
    {
        // Never destroyed: the quit step may run at any time before exit.
        static PartialExports* s = new PartialExports;
        return *s;
    }

    QMutex m_mutex;
    QSet<QString> m_paths;
};

// One page made ready on a worker: the image, or why it failed.
struct PreparedPage {
    std::optional<PdfImage> image;
    QString error;
};

// The allocation limit is process-wide; raise it once from the calling thread
// before any worker reads an image.
void ensureAllocationLimit()
{
    if (QImageReader::allocationLimit() < kImageAllocationLimitMb)
        QImageReader::setAllocationLimit(kImageAllocationLimitMb);
}

// Workers of the export alone, so that a long export neither waits behind nor
// starves other work on the global pool.
QThreadPool& exportPool()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 1, kMaxExportWorkers));
        p->setExpiryTimeout(5000);
        toolkit::BackgroundWork::addPool(p);
        return p;
    }();
    return *pool;
}

// The pixel grid the canvas showed and recognition read.
QImage readImage(const QString& path)
{
    QString error;
    QImage image = readPageImage(path, &error);
    if (image.isNull())
        throw std::runtime_error(QStringLiteral("cannot read %1: %2").arg(path, error).toStdString());
    return image;
}

// `decoded` as the canvas shows it, in one of the two formats the page
// encoder takes: grey stays grey, transparency goes onto white, anything else
// becomes opaque RGB (CMYK and YCCK pages as the reader turned them into RGB).
// The two formats come back as they are, so the buffer is painted in place.
QImage shownPixels(QImage&& decoded)
{
    switch (decoded.format()) {
    case QImage::Format_Grayscale8:
    case QImage::Format_RGB32:
        return std::move(decoded);
    case QImage::Format_Grayscale16:
        return decoded.convertToFormat(QImage::Format_Grayscale8);
    default:
        break;
    }
    if (!decoded.hasAlphaChannel())
        return decoded.convertToFormat(QImage::Format_RGB32);
    QImage flat(decoded.size(), QImage::Format_RGB32);
    if (flat.isNull())
        return flat;
    flat.fill(Qt::white);
    QPainter p(&flat);
    p.drawImage(0, 0, decoded);
    return flat;
}

// Whether every pixel of an RGB32 image is grey.
bool allGray(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        if (!rowIsGray(reinterpret_cast<const quint32*>(image.constScanLine(y)), image.width()))
            return false;
    return true;
}

// Each worker's decoded page, kept for its next page (see readPageImageInto).
thread_local QImage t_pageBuffer;

// Runs on a worker thread; touches nothing but its arguments and its own
// page buffer. Every page is made afresh from the pixels the canvas showed,
// with its boxes burnt in: nothing of the page's file but those pixels goes
// on, whatever the file holds beside them (rows or columns its header hides,
// tables or segments no decoder reads, colours another reader would take
// otherwise).
PreparedPage preparePage(const QString& path, const QList<Rect>& boxes, const QList<double>& angles)
{
    PreparedPage page;
    // Pages not yet begun when the application quits are not begun at all.
    if (toolkit::BackgroundWork::quitting()) {
        page.error = QString::fromLatin1(kQuittingMessage);
        return page;
    }
    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()).toStdString());
        const QByteArray bytes = file.readAll();
        file.close();
        QString error;
        // JPEG pages of one or three components are decoded straight into
        // 32-bit rows, as Qt's reader decodes them, and told grey on the way.
        bool grayPixels = false;
        const bool direct = decodeJpegAsQtDoes(bytes, qint64(kPageImageAllocationLimitMb) * 1024 * 1024,
                                               t_pageBuffer, &grayPixels);
        if (!direct && !readPageImageInto(path, t_pageBuffer, &error))
            throw std::runtime_error(QStringLiteral("cannot read %1: %2").arg(path, error).toStdString());
        QImage pixels = shownPixels(std::move(t_pageBuffer));
        t_pageBuffer = QImage();
        if (pixels.isNull())
            throw std::runtime_error("cannot composite the page image");
        if (!boxes.isEmpty()) {
            QPainter painter(&pixels);
            ExportService::paintBoxes(painter, pixels.size(), boxes, angles);
        }
        const std::optional<JpegQuality> source = estimateJpegQuality(bytes);
        if (!source && boxes.isEmpty()) {
            // A page of a lossless file without boxes stays lossless.
            page.image = PdfImage::fromImage(pixels);
        } else {
            const int quality =
                source && boxes.isEmpty() ? std::min(source->quality, kExportJpegQuality) : kExportJpegQuality;
            // A page of grey pixels in a colour file (most text pages the
            // import renders) is coded grey: the same pixels, a third less
            // to encode.
            const bool gray = pixels.format() == QImage::Format_Grayscale8 || (direct ? grayPixels : allGray(pixels));
            const FreshColours colours = gray ? FreshColours::gray
                : source && source->fullChroma  ? FreshColours::fullChroma
                                                : FreshColours::subsampled;
            PdfImage image;
            image.filter = PdfImage::Filter::Dct;
            image.width = pixels.width();
            image.height = pixels.height();
            image.components = gray ? 1 : 3;
            image.data = encodeFreshJpeg(pixels, quality, colours, &error);
            if (image.data.isEmpty())
                throw std::runtime_error(QStringLiteral("cannot encode the page: %1").arg(error).toStdString());
            page.image = std::move(image);
        }
        // The next page of this worker decodes into the same buffer.
        if (pixels.format() == QImage::Format_RGB32 || pixels.format() == QImage::Format_Grayscale8)
            t_pageBuffer = std::move(pixels);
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
    if (fixedBytes + base.toUtf8().size() <= kMaxFileNameBytes)
        return base;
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
    static const QRegularExpression lastExtension(QStringLiteral("\\.[^.]+$"));
    QString base = title;
    return base.remove(lastExtension);
}

QString ExportService::exportFileName(const QString& title, const QDateTime& localTime, bool asUnredactedCopy)
{
    const QString head = QString::fromLatin1(asUnredactedCopy ? kUnredactedCopyPrefix : kRedactedPrefix)
        + localTime.toString(QString::fromLatin1(kStampFormat)) + QLatin1Char('-');
    // The title is a file name; a separator or NUL in it would move the file
    // out of the documents directory or cut its name.
    QString base = baseName(title);
    base.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QChar(u'\0'), QLatin1Char('_'));
    const qsizetype fixed = head.toUtf8().size() + qsizetype(std::strlen(kPdfExtension));
    return head + shortenToFit(base, fixed) + QLatin1String(kPdfExtension);
}

QString ExportService::documentsDirectory()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QLatin1Char('/')
        + QLatin1String(kDocumentsFolder);
    // Export names carry the source's name: every folder made on the way is
    // this user's alone, like the library's.
    if (const int err = makePrivatePath(dir))
        throw std::runtime_error(QStringLiteral("cannot create %1: %2").arg(dir, errnoText(err)).toStdString());
    // Earlier versions made it 0755. A link in its place is the user's own
    // choice of folder and is left as it is.
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 07777) != kPrivateFolderMode)
            ::fchmod(fd, kPrivateFolderMode);
        ::close(fd);
    } else if (errno != ELOOP && errno != ENOTDIR) {
        throw std::runtime_error(QStringLiteral("cannot open %1: %2").arg(dir, errnoText(errno)).toStdString());
    }
    if (!QFileInfo(dir).isDir())
        throw std::runtime_error(QStringLiteral("cannot create %1").arg(dir).toStdString());
    return dir;
}

namespace {

// A box's edges as burnt: grown by the margin, in page pixels.
struct BurnEdges {
    double l, t, r, b, angle;
};

BurnEdges burnEdges(const Rect& box, double angle)
{
    if (!std::isfinite(box.left) || !std::isfinite(box.top) || !std::isfinite(box.right) || !std::isfinite(box.bottom))
        throw std::runtime_error("a box has a non-finite edge");
    if (!std::isfinite(angle))
        angle = 0.0;
    return {std::min(box.left, box.right) - kBurnMargin, std::min(box.top, box.bottom) - kBurnMargin,
            std::max(box.left, box.right) + kBurnMargin, std::max(box.top, box.bottom) + kBurnMargin, angle};
}

double angleAt(const QList<double>& angles, qsizetype i) { return i < angles.size() ? angles[i] : 0.0; }

} // namespace

void ExportService::paintBoxes(QPainter& painter, QSize page, const QList<Rect>& boxes, const QList<double>& angles)
{
    for (qsizetype i = 0; i < boxes.size(); ++i) {
        const auto [l, t, r, b, angle] = burnEdges(boxes[i], angleAt(angles, i));

        // Every pixel the grown box touches goes black; pixels are unit squares
        // with their top-left corner at integer coordinates.
        painter.setRenderHint(QPainter::Antialiasing, false);
        const double x0 = std::floor(l), y0 = std::floor(t), x1 = std::ceil(r), y1 = std::ceil(b);
        const double cx = std::clamp(x0, -1.0, double(page.width()) + 1),
                     cy = std::clamp(y0, -1.0, double(page.height()) + 1);
        const double cx1 = std::clamp(x1, -1.0, double(page.width()) + 1),
                     cy1 = std::clamp(y1, -1.0, double(page.height()) + 1);
        painter.fillRect(QRectF(cx, cy, cx1 - cx, cy1 - cy), Qt::black);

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
}

QImage ExportService::burnBoxes(const QString& imagePath, const QList<Rect>& boxes, const QList<double>& angles)
{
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
    paintBoxes(painter, canvas.size(), boxes, angles);
    painter.end();
    return canvas;
}

QCoro::Task<QByteArray> ExportService::paintManualRedactions(QString imagePath, QList<Rect> boxes,
                                                             QList<double> angles) const
{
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
    ensureAllocationLimit();
    QFuture<std::pair<QByteArray, QString>> running = QtConcurrent::run(&exportPool(), work);
    const std::pair<QByteArray, QString> outcome = co_await running;
    if (outcome.first.isEmpty())
        throw std::runtime_error(outcome.second.toStdString());
    co_return outcome.first;
}

QCoro::Task<ExportOutcome> ExportService::generateImagePdf(QList<std::optional<QString>> imagePaths, QString title,
                                                           QList<QList<double>> anglesPerPage,
                                                           QList<QList<Rect>> rectsPerPage, bool asUnredactedCopy) const
{
    ensureAllocationLimit();
    // The document is streamed into a partial file beside its target and
    // renamed over it at the end: a few pages in memory at a time, and an
    // earlier export of the same name survives a failed one.
    const QString dir = documentsDirectory();
    QFile partial(dir + QLatin1Char('/') + QLatin1String(kPartialPrefix)
                  + QString::number(QDateTime::currentMSecsSinceEpoch()) + QLatin1String(kPartialSuffix));
    for (int attempt = 0; !partial.open(QIODevice::WriteOnly | QIODevice::NewOnly); ++attempt) {
        if (attempt > 1000)
            throw std::runtime_error(
                QString::fromLatin1("cannot create the PDF file: %1").arg(partial.errorString()).toStdString());
        partial.setFileName(dir + QLatin1Char('/') + QLatin1String(kPartialPrefix)
                            + QString::number(QDateTime::currentMSecsSinceEpoch()) + QLatin1Char('_')
                            + QString::number(attempt) + QLatin1String(kPartialSuffix));
    }
    partial.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QString partialPath = partial.fileName();
    PartialExports::add(partialPath);
    ExportOutcome outcome;
    try {
        // The source's name stays out of the file's metadata: a person
        // sharing the export never sees that field.
        ImagePdfWriter writer(&partial, QString::fromLatin1(kExportPdfTitle), QDateTime::currentDateTime());
        std::deque<std::pair<int, QFuture<PreparedPage>>> inFlight;
        qsizetype next = 0;
        for (;;) {
            while (qsizetype(inFlight.size()) < exportPool().maxThreadCount() * kPagesInFlightPerWorker
                   && next < imagePaths.size()) {
                const int i = int(next++);
                if (!imagePaths[i].has_value() || imagePaths[i]->isEmpty()) {
                    outcome.droppedPages.append(i);
                    continue;
                }
                const QList<Rect> boxes = i < rectsPerPage.size() ? rectsPerPage[i] : QList<Rect>{};
                const QList<double> angles = i < anglesPerPage.size() ? anglesPerPage[i] : QList<double>{};
                inFlight.emplace_back(i, QtConcurrent::run(&exportPool(), preparePage, *imagePaths[i], boxes, angles));
            }
            if (inFlight.empty())
                break;
            const int index = inFlight.front().first;
            QFuture<PreparedPage> pending = inFlight.front().second;
            inFlight.pop_front();
            PreparedPage page = co_await pending;
            if (!page.image) {
                qDebug().noquote() << QString::fromLatin1("Failed to add page %1: %2").arg(index + 1).arg(page.error);
                outcome.droppedPages.append(index);
                continue;
            }
            try {
                writer.addPage(*page.image);
            } catch (const PdfImageError& e) {
                qDebug().noquote()
                    << QString::fromLatin1("Failed to add page %1: %2").arg(index + 1).arg(QString::fromUtf8(e.what()));
                outcome.droppedPages.append(index);
            }
        }
        std::sort(outcome.droppedPages.begin(), outcome.droppedPages.end());
        // A PDF without pages is refused by viewers; it is not an export.
        if (writer.pageCount() == 0)
            throw std::runtime_error(kNoPageExportedMessage);
        writer.finish();
        if (!partial.flush())
            throw std::runtime_error(
                QString::fromLatin1("cannot write the PDF: %1").arg(partial.errorString()).toStdString());
        // Tens of megabytes reach the disk here: off the calling thread. The
        // commit below syncs again, by then with nothing left to write.
        const int fd = partial.handle();
        QFuture<int> syncing = QtConcurrent::run(&exportPool(), [fd] { return ::fsync(fd); });
        const int synced = co_await syncing;
        if (synced != 0)
            throw std::runtime_error("cannot write the PDF: the file could not be synced to disk");
        const QString target =
            dir + QLatin1Char('/') + exportFileName(title, QDateTime::currentDateTime(), asUnredactedCopy);
        durable::commitPartialFile(partial, target);
        PartialExports::remove(partialPath);
        // The path carries the source's name, which is document content.
        const qint64 bytes = QFileInfo(target).size();
        qDebug().noquote() << QString::fromUtf8("Redacted PDF saved (%1 bytes)").arg(bytes);
        qCDebug(lcContent).noquote() << QString::fromUtf8("Redacted PDF saved → %1 (%2 bytes)").arg(target).arg(bytes);
        outcome.path = target;
    } catch (...) {
        partial.close();
        QFile::remove(partialPath);
        PartialExports::remove(partialPath);
        throw;
    }
    co_return outcome;
}

} // namespace mirvanto
