/*
 * Runs the viewer's PDF opening and page rendering as jobs on a one-thread pool and hands back
 * futures. Each job works on the thread-local `t_open`, which holds the last file loaded and its
 * document. `openJob` always loads the file afresh and lists its page sizes. `renderJob` reuses
 * the open document when root and relative path match its key, and loads the file otherwise.
 * Failures come back as text in the result's `error`, never as an exception.
 */
#include "app/ui/library/viewer_renderer.h"

#include "app/library/library_service.h"
#include "app/workspace/pdf_service.h"
#include "toolkit/background_work.h"

#include <QFile>
#include <QPdfDocument>
#include <QThreadPool>
#include <QtConcurrent>

#include <memory>

namespace mirvanto {

namespace {

// After this many milliseconds idle the pool's thread ends, and its thread-local document goes
// with it, so the next job on a new thread finds nothing open and loads the file again.
constexpr int kIdleThreadMs = 10000;

QThreadPool& viewerPool()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        // One thread, so every job sees the same `t_open`, and an open queued before a render runs
        // before it.
        p->setMaxThreadCount(1);
        p->setExpiryTimeout(kIdleThreadMs);
        // Never destroyed; at quit the page it renders is waited for.
        toolkit::BackgroundWork::addPool(p);
        return p;
    }();
    return *pool;
}

// The worker's open document; it lives and dies with the worker thread.
struct OpenPdf {
    QString key;
    std::unique_ptr<QFile> file; // read by the document for as long as it is open
    std::unique_ptr<QPdfDocument> document;
};
// An empty key and a null document mean nothing is open; `load` leaves it that way whenever it
// fails.
thread_local OpenPdf t_open;

// Error codes not named here fall through to "error" followed by the enum's integer value.
QString describe(QPdfDocument::Error error)
{
    switch (error) {
    case QPdfDocument::Error::FileNotFound:
        return QStringLiteral("file not found");
    case QPdfDocument::Error::InvalidFileFormat:
        return QStringLiteral("not a PDF file");
    case QPdfDocument::Error::IncorrectPassword:
        return QStringLiteral("the file is password-protected");
    case QPdfDocument::Error::UnsupportedSecurityScheme:
        return QStringLiteral("unsupported security scheme");
    case QPdfDocument::Error::DataNotYetAvailable:
    case QPdfDocument::Error::Unknown:
    case QPdfDocument::Error::None:
        break;
    }
    return QStringLiteral("error %1").arg(static_cast<int>(error));
}

// The newline separates the two parts inside the key.
QString keyOf(const QString& root, const QString& relative) { return root + QLatin1Char('\n') + relative; }

// Opens the stored file afresh; answers the renderer's complaint, or empty.
// `missing` tells a file that is not there from one that does not open.
QString load(const QString& root, const QString& relative, bool* missing = nullptr)
{
    // The document first: it reads its file until it is closed.
    t_open.document.reset();
    t_open.file.reset();
    t_open.key.clear();
    // The old document and file are already reset here, so an early return below leaves nothing
    // open and the next render loads again.
    std::unique_ptr<QFile> file;
    // A path the library service refuses makes it throw, and the exception's message becomes the
    // error text.
    try {
        file = LibraryService::openStoredFile(root, relative);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    // A null file without an exception counts as missing, which `openJob` reports through
    // `info.missing`.
    if (!file) {
        if (missing) {
            *missing = true;
        }
        return QStringLiteral("file not found");
    }
    auto document = std::make_unique<QPdfDocument>();
    // The document reads from this QFile while it stays open, so the file is kept in `t_open` next
    // to it instead of being closed here.
    document->load(file.get());
    if (document->status() != QPdfDocument::Status::Ready) {
        return describe(document->error());
    }
    // The key is recorded only after a successful load, so a failed load never matches a later
    // render.
    t_open.key = keyOf(root, relative);
    t_open.file = std::move(file);
    t_open.document = std::move(document);
    return {};
}

// Loads even when the same file is already open, so the page list reflects the file as it is now.
// One point size is gathered per page, in page order.
ViewerPdfInfo openJob(QString root, QString relative)
{
    ViewerPdfInfo info;
    info.error = load(root, relative, &info.missing);
    if (!info.error.isEmpty()) {
        return info;
    }
    const int pages = t_open.document->pageCount();
    for (int i = 0; i < pages; ++i) {
        info.pointSizes.append(t_open.document->pagePointSize(i));
    }
    info.ok = true;
    return info;
}

// A different file, or no document at all (after a failed load or an expired thread), triggers a
// reload before the page is drawn; on success `out.error` stays empty.
ViewerRender renderJob(QString root, QString relative, int index, QSize size)
{
    ViewerRender out;
    if (t_open.key != keyOf(root, relative) || !t_open.document) {
        out.error = load(root, relative);
        if (!out.error.isEmpty()) {
            return out;
        }
    }
    // For a 3-page file, only indices 0 to 2 are accepted; -1 or 3 gives "no such page".
    if (index < 0 || index >= t_open.document->pageCount()) {
        out.error = QStringLiteral("no such page");
        return out;
    }
    out.image = PdfService::renderOnWhite(*t_open.document, index, size);
    if (out.image.isNull()) {
        out.error = QStringLiteral("the renderer gave no image");
    }
    return out;
}

} // namespace

QFuture<ViewerPdfInfo> ViewerRenderer::open(const QString& libraryRoot, const QString& relativePath)
{
    // The pool is passed explicitly, so the job runs on the viewer's single thread and not on the
    // global pool.
    return QtConcurrent::run(&viewerPool(), openJob, libraryRoot, relativePath);
}

QFuture<ViewerRender> ViewerRenderer::render(const QString& libraryRoot, const QString& relativePath, int index,
                                             QSize size)
{
    return QtConcurrent::run(&viewerPool(), renderJob, libraryRoot, relativePath, index, size);
}

} // namespace mirvanto
