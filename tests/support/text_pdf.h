#pragma once

// PDFs of known text written with QPdfWriter, the way a word processor prints
// a form: each page is a list of lines drawn at given baselines, so a test
// knows what QtPdf will render and Tesseract will read, and where.

#include <QFont>
#include <QList>
#include <QMarginsF>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <optional>

namespace mirvanto::test {

// One line of text; `baseline` is its left end in the writer's units (dots at
// `TextPdfLayout::dpi`, origin top-left of the page).
struct PdfLine {
    QPointF baseline;
    QString text;
};
using PdfPage = QList<PdfLine>;

struct TextPdfLayout {
    QPageSize pageSize{QPageSize::Letter};
    std::optional<int> dpi = 300; // empty: QPdfWriter's own (1200)
    std::optional<QMarginsF> margins; // empty: QPdfWriter's own
    int pixelSize = 58; // DejaVu Sans at this size; 0: the painter's default font
    QString title;
};

// `texts` one below the other, `step` apart, the first at `first`.
inline PdfPage linesFrom(QPointF first, double step, const QStringList& texts)
{
    PdfPage page;
    for (const QString& text : texts) {
        page.append({first, text});
        first.ry() += step;
    }
    return page;
}

// Writes the pages to `path`; false when the file cannot be written.
inline bool writeTextPdf(const QString& path, const QList<PdfPage>& pages, const TextPdfLayout& layout = {})
{
    QPdfWriter writer(path);
    writer.setPageSize(layout.pageSize);
    if (layout.margins)
        writer.setPageMargins(*layout.margins);
    if (layout.dpi)
        writer.setResolution(*layout.dpi);
    if (!layout.title.isEmpty())
        writer.setTitle(layout.title);
    QPainter painter(&writer);
    if (!painter.isActive())
        return false;
    if (layout.pixelSize > 0) {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(layout.pixelSize);
        painter.setFont(font);
    }
    for (qsizetype i = 0; i < pages.size(); ++i) {
        if (i > 0)
            writer.newPage();
        for (const PdfLine& line : pages.at(i))
            painter.drawText(line.baseline, line.text);
    }
    return painter.end();
}

} // namespace mirvanto::test
