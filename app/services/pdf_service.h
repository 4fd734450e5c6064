#pragma once

#include <QImage>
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
    // QtPdf renders onto transparency; this flattens the page onto white
    // (opaque RGB32), as JPEG has no alpha. Null when the renderer gives none.
    static QImage renderOnWhite(QPdfDocument& document, int pageIndex, QSize size);
    static QByteArray encodeJpeg(const QImage& image, int quality);
};

} // namespace mirvanto
