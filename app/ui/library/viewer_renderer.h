#pragma once

#include <QFuture>
#include <QImage>
#include <QList>
#include <QSize>
#include <QSizeF>
#include <QString>

namespace mirvanto {

// What opening a PDF for the viewer found.
struct ViewerPdfInfo {
    bool ok = false;
    bool missing = false; // the stored file does not exist
    QString error; // the renderer's reason when not ok
    QList<QSizeF> pointSizes; // one per page, in points
};

struct ViewerRender {
    QImage image; // opaque, on white; null when the render failed
    QString error;
};

// The viewer's PDF work on a worker thread of its own, so the window repaints
// while a page renders. One thread: QtPdf serialises every call anyway, and it
// keeps the open-then-render order of one load. The worker holds the document
// last opened; a render of another file opens that file first.
//
// Files are a library's stored files (`relativePath` under `libraryRoot`),
// read as the library service reads them: through no symbolic link.
class ViewerRenderer final {
public:
    static QFuture<ViewerPdfInfo> open(const QString& libraryRoot, const QString& relativePath);
    // Page `index` (0-based) of the file at `size` pixels, onto white.
    static QFuture<ViewerRender> render(const QString& libraryRoot, const QString& relativePath, int index, QSize size);
};

} // namespace mirvanto
