#pragma once

#include <QFuture>
#include <QImage>
#include <QMap>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <stdexcept>

class QPdfDocument;

namespace mirvanto {

class PdfRenderException : public std::runtime_error {
public:
    explicit PdfRenderException(const QString& message)
        : std::runtime_error(message.toStdString())
        , m_message(message)
    {
    }
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// The file is a PDF that needs a password to open.
class PdfPasswordException final : public PdfRenderException {
public:
    using PdfRenderException::PdfRenderException;
};

inline constexpr double kPageRenderDpi = 300.0;
inline constexpr int kPageJpegQuality = 100;
// A page whose 300-dpi render would be larger than this is rendered at the
// resolution that fits (a poster-sized page would otherwise need gigabytes).
inline constexpr qint64 kMaxPagePixels = 100'000'000;
inline constexpr auto kPageImagePrefix = "mirvanto_page_";
inline constexpr auto kPageImageSuffix = ".jpg";

// Renders PDF pages to page images with QtPdf.
class PdfService final {
public:
    // Throws PdfRenderException when the file cannot be opened as a PDF.
    QCoro::Task<std::shared_ptr<QPdfDocument>> openDocument(QString path) const;

    // Renders page `pageNumber` (1-based) at 300 dpi onto white, writes it as
    // a JPEG of quality 100 to a new private temporary file and returns its
    // path. Throws PdfRenderException when the page gives no image.
    QCoro::Task<QString> renderPageToImage(std::shared_ptr<QPdfDocument> document, int pageNumber) const;

    // Pixel size of a page of `points` at 300 dpi, truncated to whole pixels,
    // scaled down to fit kMaxPagePixels.
    static QSize renderSize(QSizeF points);
    // Records on `image` the resolution a page of `points` was rendered at
    // to its pixel size (300 dpi, or less for a page past the pixel cap), so
    // that the page image's file carries it and recognition reads the page
    // at its true scale.
    static void recordRenderResolution(QImage& image, QSizeF points);
    // QtPdf renders onto transparency; this flattens the page onto white
    // (opaque RGB32), as JPEG has no alpha. Null when the renderer gives none.
    static QImage renderOnWhite(QPdfDocument& document, int pageIndex, QSize size);
    // In place: a premultiplied ARGB render becomes opaque RGB32 over white.
    static void flattenOntoWhite(QImage& image);
    static QByteArray encodeJpeg(const QImage& image, int quality);
    // A rendered page (with or without alpha) as the page image file's bytes:
    // on white, JPEG at kPageJpegQuality. Empty on failure.
    static QByteArray encodePageImage(const QImage& rendered);
};

// The import's renderer of one PDF file's pages, off the UI thread. QtPdf
// serialises every PDFium call behind one process-wide lock, so rendering
// several pages at once gains nothing; instead page n+1 is rendered on one
// worker while page n is flattened onto white, encoded and written on another. At most
// two pages are in flight, so memory stays flat in the page count. The
// document is opened, used and closed on the render worker only.
class PdfPageImporter final {
public:
    // The page image, or why the page could not be made.
    struct Page {
        QString path;
        QString error;
    };

    // Throws PdfPasswordException for a password-protected file and
    // PdfRenderException for any other file that does not open as a PDF.
    static QCoro::Task<std::unique_ptr<PdfPageImporter>> open(QString path);

    // Page images made ahead and never asked for are deleted; the document
    // is closed on its worker once the work in flight is done. Never blocks.
    ~PdfPageImporter();
    Q_DISABLE_COPY_MOVE(PdfPageImporter)

    int pageCount() const { return m_pageCount; }

    // A 300-dpi page buffer (about 34 MB) is above glibc's largest mmap
    // threshold, so every page would be a fresh mapping faulted in page by
    // page. Once per process this keeps large blocks in the heap and freed
    // ones there for reuse (the import benchmark shows the difference).
    static void tuneAllocator();

    // Page `pageNumber` (1-based) as a new private temporary JPEG of quality
    // 100 at 300 dpi (as PdfService::renderPageToImage), starting the next
    // page ahead. Never throws.
    QCoro::Task<Page> renderPage(int pageNumber);

private:
    struct Shared;
    PdfPageImporter(std::shared_ptr<Shared> shared, int pageCount);
    void start(int pageNumber);

    std::shared_ptr<Shared> m_shared;
    int m_pageCount = 0;
    QMap<int, QFuture<Page>> m_inFlight;
};

} // namespace mirvanto
