#include "app/workspace/pdf_service.h"

#include "app/workspace/page_jpeg.h"
#include "app/workspace/temp_files.h"
#include "toolkit/background_work.h"

#include <QBuffer>
#include <QDebug>
#include <QImageWriter>
#include <QPdfDocument>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <cmath>
#include <malloc.h>
#include <mutex>

namespace mirvanto {

namespace {

// Why a load failed, as the exception the callers tell apart.
void throwOpenFailure(QPdfDocument::Error error)
{
    if (error == QPdfDocument::Error::IncorrectPassword)
        throw PdfPasswordException(QString::fromLatin1("PDF is password-protected"));
    throw PdfRenderException(QString::fromLatin1("PDF could not be opened (error %1)").arg(int(error)));
}

QString nullImageMessage(int pageNumber) { return QString::fromLatin1("Page %1 returned null image.").arg(pageNumber); }

// Writes an encoded page to a new private temporary file; throws
// PdfRenderException when the file cannot be written.
QString writePageImage(int pageNumber, const QByteArray& jpeg, QSize size)
{
    QString path;
    try {
        path = TempFiles::createExclusive(QString::fromLatin1(kPageImagePrefix) + QString::number(pageNumber)
                                              + QLatin1Char('_'),
                                          QString::fromLatin1(kPageImageSuffix), jpeg);
    } catch (const TempFileError& e) {
        throw PdfRenderException(QString::fromUtf8(e.what()));
    }
    qDebug().noquote() << QString::fromUtf8("Page %1 rendered → %2 (%3x%4)")
                              .arg(pageNumber)
                              .arg(path)
                              .arg(size.width())
                              .arg(size.height());
    return path;
}

constexpr auto kQuittingMessage = "the application is quitting";

// One worker each for the two halves of the import pipeline. Their threads
// never expire, so the render worker is always the thread the document was
// opened on.
class SingleWorker final : public QThreadPool {
public:
    SingleWorker()
    {
        setMaxThreadCount(1);
        setExpiryTimeout(-1);
    }
};

// Both workers in one object, so that each lives as long as the work that
// reaches it: a render's page continues on the encode worker, and the encode
// worker writes into the temporary-file register. At quit they are waited
// for in that order (toolkit::BackgroundWork); at process exit this object
// waits the same way before the workers go, the encode worker last, and the
// register, made first, outlives them both.
class ImportWorkers final {
public:
    ImportWorkers()
    {
        TempFiles::makeRegister();
        toolkit::BackgroundWork::addPool(&render);
        toolkit::BackgroundWork::addPool(&encode);
    }
    ~ImportWorkers()
    {
        render.waitForDone();
        encode.waitForDone();
        toolkit::BackgroundWork::removePool(&render);
        toolkit::BackgroundWork::removePool(&encode);
    }
    Q_DISABLE_COPY_MOVE(ImportWorkers)

    // Members are destroyed in reverse order: the render worker first.
    SingleWorker encode;
    SingleWorker render;
};
Q_GLOBAL_STATIC(ImportWorkers, importWorkers)
QThreadPool* renderWorker() { return &importWorkers()->render; }
QThreadPool* encodeWorker() { return &importWorkers()->encode; }

// A page as the renderer gave it, before flattening.
struct RawPage {
    int pageNumber = 0;
    QImage image;
    QSize size;
    QString error;
};

} // namespace

QCoro::Task<std::shared_ptr<QPdfDocument>> PdfService::openDocument(QString path) const
{
    auto document = std::make_shared<QPdfDocument>();
    const QPdfDocument::Error error = document->load(path);
    if (error != QPdfDocument::Error::None || document->status() != QPdfDocument::Status::Ready)
        throwOpenFailure(error);
    qDebug().noquote() << QString::fromUtf8("PDF opened — %1 page(s).").arg(document->pageCount());
    co_return document;
}

QSize PdfService::renderSize(QSizeF points)
{
    double w = points.width() * kPageRenderDpi / 72.0;
    double h = points.height() * kPageRenderDpi / 72.0;
    if (!(w >= 1) || !(h >= 1))
        return {};
    if (std::floor(w) * std::floor(h) > double(kMaxPagePixels)) {
        const double scale = std::sqrt(double(kMaxPagePixels) / (w * h));
        const QSize capped(int(w * scale), int(h * scale));
        qDebug().noquote() << QString::fromLatin1(
                                  "PDF page of %1x%2 px at 300 dpi passes the pixel cap; rendering at %3x%4")
                                  .arg(qint64(w))
                                  .arg(qint64(h))
                                  .arg(capped.width())
                                  .arg(capped.height());
        return capped;
    }
    return QSize(int(w), int(h));
}

void PdfService::recordRenderResolution(QImage& image, QSizeF points)
{
    if (image.isNull() || !(points.width() > 0) || !(points.height() > 0))
        return;
    constexpr double kInchesPerMeter = 1.0 / 0.0254;
    image.setDotsPerMeterX(qRound(image.width() * 72.0 / points.width() * kInchesPerMeter));
    image.setDotsPerMeterY(qRound(image.height() * 72.0 / points.height() * kInchesPerMeter));
}

QImage PdfService::renderOnWhite(QPdfDocument& document, int pageIndex, QSize size)
{
    if (size.isEmpty())
        return {};
    QImage image = document.render(pageIndex, size);
    if (image.isNull())
        return {};
    flattenOntoWhite(image);
    return image;
}

void PdfService::flattenOntoWhite(QImage& image)
{
    if (image.isNull())
        return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Over white, a premultiplied channel c with alpha a becomes c + (255 - a).
    // As c <= a no channel carries into the next, so one add per pixel does
    // all three (and the compiler vectorises the row). Done in place so the
    // page is held once.
    const int w = image.width();
    for (int y = 0; y < image.height(); ++y) {
        auto* px = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const quint32 p = px[x];
            const quint32 inv = 255u - (p >> 24);
            px[x] = (p + inv * 0x010101u) | 0xFF000000u;
        }
    }
    image.reinterpretAsFormat(QImage::Format_RGB32);
}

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

QByteArray PdfService::encodePageImage(const QImage& rendered)
{
    // Flattened onto white as it is encoded, in the layout that lets export
    // re-encode only what a box touches.
    return encodePageJpeg(rendered, kPageJpegQuality);
}

QCoro::Task<QString> PdfService::renderPageToImage(std::shared_ptr<QPdfDocument> document, int pageNumber) const
{
    const int index = pageNumber - 1;
    if (!document || index < 0 || index >= document->pageCount())
        throw PdfRenderException(QString::fromLatin1("Page %1 returned null image.").arg(pageNumber));
    const QSize size = renderSize(document->pagePointSize(index));
    QImage image = size.isEmpty() ? QImage() : document->render(index, size);
    if (image.isNull())
        throw PdfRenderException(nullImageMessage(pageNumber));
    recordRenderResolution(image, document->pagePointSize(index));
    const QByteArray jpeg = encodePageImage(image);
    image = QImage();
    if (jpeg.isEmpty())
        throw PdfRenderException(QString::fromLatin1("Page %1 could not be encoded.").arg(pageNumber));
    co_return writePageImage(pageNumber, jpeg, size);
}

void PdfPageImporter::tuneAllocator()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // No mmap for large blocks (glibc still maps one a heap cannot hold),
        // and up to 256 MB of freed memory kept for the next pages.
        //
        // And a top pad larger than a page buffer (a Legal page at 300 dpi
        // is 43 MB). A worker thread's arena grows in heaps of at most 64 MB,
        // so the render worker's two page buffers sit in two heaps. When the
        // renderer's small allocations have taken the start of a freed page
        // buffer (the render of page n+1 still runs as page n is freed, more
        // often on a busy machine), the next page needs a new heap; with the
        // default pad glibc unmaps that heap again at once, because the older
        // one still has a little room, and serves the page from the main
        // arena, which keeps it. Each time the process held one page buffer
        // more: the import's peak grew with the page count and the load (60
        // pages 1.7 times 5 pages). With this pad a new heap is kept while
        // the heap before it has less room than the pad. A pad of a whole
        // heap (64 MB) would keep every empty heap of every worker too, and
        // the recognition's peak rose by that.
        const bool ok = mallopt(M_MMAP_MAX, 0) == 1 && mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024) == 1
            && mallopt(M_TOP_PAD, 48 * 1024 * 1024) == 1;
        if (!ok)
            qDebug().noquote() << QStringLiteral("Allocator tuning for page buffers was refused");
    });
}

struct PdfPageImporter::Shared {
    // Touched on the render worker only, from opening to closing.
    std::unique_ptr<QPdfDocument> document;
};

PdfPageImporter::PdfPageImporter(std::shared_ptr<Shared> shared, int pageCount)
    : m_shared(std::move(shared))
    , m_pageCount(pageCount)
{
}

QCoro::Task<std::unique_ptr<PdfPageImporter>> PdfPageImporter::open(QString path)
{
    struct Opened {
        std::shared_ptr<Shared> shared;
        int pageCount = 0;
        QPdfDocument::Error error = QPdfDocument::Error::None;
    };
    QFuture<Opened> opening = QtConcurrent::run(renderWorker(), [path] {
        Opened opened;
        auto document = std::make_unique<QPdfDocument>();
        opened.error = document->load(path);
        if (opened.error == QPdfDocument::Error::None && document->status() != QPdfDocument::Status::Ready)
            opened.error = QPdfDocument::Error::Unknown;
        if (opened.error != QPdfDocument::Error::None)
            return opened; // the document dies here, on its own thread
        opened.pageCount = document->pageCount();
        opened.shared = std::make_shared<Shared>();
        opened.shared->document = std::move(document);
        return opened;
    });
    Opened opened = co_await opening;
    if (opened.error != QPdfDocument::Error::None)
        throwOpenFailure(opened.error);
    qDebug().noquote() << QString::fromUtf8("PDF opened — %1 page(s).").arg(opened.pageCount);
    co_return std::unique_ptr<PdfPageImporter>(new PdfPageImporter(std::move(opened.shared), opened.pageCount));
}

PdfPageImporter::~PdfPageImporter()
{
    for (QFuture<Page>& pending : m_inFlight) {
        pending.then(encodeWorker(), [](Page page) {
            if (!page.path.isEmpty())
                TempFiles::remove(page.path);
        });
    }
    // Queued behind every render in flight: the document closes on its own thread.
    renderWorker()->start([shared = std::move(m_shared)]() mutable {
        if (shared)
            shared->document.reset();
    });
}

void PdfPageImporter::start(int pageNumber)
{
    const std::shared_ptr<Shared> shared = m_shared;
    QFuture<RawPage> rendering = QtConcurrent::run(renderWorker(), [shared, pageNumber] {
        RawPage raw;
        raw.pageNumber = pageNumber;
        // No new page once the application quits.
        if (toolkit::BackgroundWork::quitting()) {
            raw.error = QString::fromLatin1(kQuittingMessage);
            return raw;
        }
        QPdfDocument& document = *shared->document;
        const int index = pageNumber - 1;
        if (index < 0 || index >= document.pageCount()) {
            raw.error = nullImageMessage(pageNumber);
            return raw;
        }
        const QSizeF points = document.pagePointSize(index);
        raw.size = PdfService::renderSize(points);
        if (!raw.size.isEmpty())
            raw.image = document.render(index, raw.size);
        if (raw.image.isNull())
            raw.error = nullImageMessage(pageNumber);
        else
            PdfService::recordRenderResolution(raw.image, points);
        return raw;
    });
    QFuture<Page> page = rendering.then(encodeWorker(), [](QFuture<RawPage> rendered) {
        // Taken, not copied: a copy shared with the future would make the
        // flattening below detach, and copy the whole page once more.
        RawPage raw = rendered.takeResult();
        Page out;
        if (!raw.error.isEmpty()) {
            out.error = raw.error;
            return out;
        }
        // A page rendered as the application quits is dropped, not written.
        if (toolkit::BackgroundWork::quitting()) {
            out.error = QString::fromLatin1(kQuittingMessage);
            return out;
        }
        const QByteArray jpeg = PdfService::encodePageImage(raw.image);
        raw.image = QImage();
        if (jpeg.isEmpty()) {
            out.error = QString::fromLatin1("Page %1 could not be encoded.").arg(raw.pageNumber);
            return out;
        }
        try {
            out.path = writePageImage(raw.pageNumber, jpeg, raw.size);
        } catch (const PdfRenderException& e) {
            out.error = e.message();
        }
        return out;
    });
    m_inFlight.insert(pageNumber, page);
}

QCoro::Task<PdfPageImporter::Page> PdfPageImporter::renderPage(int pageNumber)
{
    if (!m_inFlight.contains(pageNumber))
        start(pageNumber);
    if (pageNumber + 1 <= m_pageCount && !m_inFlight.contains(pageNumber + 1))
        start(pageNumber + 1);
    QFuture<Page> pending = m_inFlight.take(pageNumber);
    Page page = co_await pending;
    co_return page;
}

} // namespace mirvanto
