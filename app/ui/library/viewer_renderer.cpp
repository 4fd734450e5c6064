#include "app/ui/library/viewer_renderer.h"

#include "app/services/pdf_service.h"

#include <QPdfDocument>
#include <QThreadPool>
#include <QtConcurrent>

#include <memory>

namespace mirvanto {

namespace {

constexpr int kIdleThreadMs = 10000;

QThreadPool& viewerPool()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1);
        p->setExpiryTimeout(kIdleThreadMs);
        return p;
    }();
    return *pool;
}

// The worker's open document; it lives and dies with the worker thread.
struct OpenPdf {
    QString path;
    std::unique_ptr<QPdfDocument> document;
};
thread_local OpenPdf t_open;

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

// Opens `path` afresh; answers the renderer's complaint, or empty.
QString load(const QString& path)
{
    t_open = OpenPdf{};
    auto document = std::make_unique<QPdfDocument>();
    const auto error = document->load(path);
    if (error != QPdfDocument::Error::None || document->status() != QPdfDocument::Status::Ready) {
        return describe(error);
    }
    t_open.path = path;
    t_open.document = std::move(document);
    return {};
}

ViewerPdfInfo openJob(QString path)
{
    ViewerPdfInfo info;
    info.error = load(path);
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

ViewerRender renderJob(QString path, int index, QSize size)
{
    ViewerRender out;
    if (t_open.path != path || !t_open.document) {
        out.error = load(path);
        if (!out.error.isEmpty()) {
            return out;
        }
    }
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

QFuture<ViewerPdfInfo> ViewerRenderer::open(const QString& path)
{
    return QtConcurrent::run(&viewerPool(), openJob, path);
}

QFuture<ViewerRender> ViewerRenderer::render(const QString& path, int index, QSize size)
{
    return QtConcurrent::run(&viewerPool(), renderJob, path, index, size);
}

} // namespace mirvanto
