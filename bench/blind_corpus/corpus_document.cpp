/*
 * Builds and renders the documents of a synthetic corpus with known sensitive values.
 * parseDocument reads a source of optional settings lines followed by block lines whose text marks
 * values as "{category#key:value}" or "[text]". A Layouter lays the blocks out in tenth-of-point
 * units, with a painter or without one. Each marked span it meets is recorded with its page and
 * page-relative rectangles, and collect then groups these by key. layOut only measures, while
 * render draws the same layout either into a PDF or into degraded page images, and placedRect maps
 * a rectangle through the same skew as those images.
 */
#include "blind_corpus/corpus_document.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <utility>

namespace mirvanto::bench::corpus {

namespace {

// A Qt resource folder. loadCorpus reads every ".txt" file in it, in name order.
constexpr auto kCorpusFolder = ":/blind_corpus/docs";
// Layout units: a tenth of a point, 720 to the inch.
constexpr double kUnitsPerInch = 720;
constexpr double kPageWidthInches = 8.5;
constexpr double kPageHeightInches = 11;
// With 720 units to the inch, a page is 6120 by 7920 units and the margin is 612.
constexpr double kPageWidth = kPageWidthInches * kUnitsPerInch;
constexpr double kPageHeight = kPageHeightInches * kUnitsPerInch;
constexpr double kMargin = 0.85 * kUnitsPerInch;
// lineHeight multiplies the size in units by this factor, so 11 points gives 110 × 1.3 = 143
// units.
constexpr double kLineSpacing = 1.3;
constexpr int kJpegQuality = 82;

QString familyFor(const QString& family)
{
    if (family == QLatin1String("sans"))
        return QStringLiteral("Liberation Sans");
    if (family == QLatin1String("mono"))
        return QStringLiteral("Liberation Mono");
    if (family == QLatin1String("dejavu"))
        return QStringLiteral("DejaVu Sans");
    return QStringLiteral("Liberation Serif");
}

QFont fontOf(const QString& family, double points, bool bold)
{
    QFont f(familyFor(family));
    // The pixel size is given in layout units, ten per point, so 11 points becomes 110. At the PDF
    // writer's 720 dpi, one pixel is one unit.
    f.setPixelSize(std::max(1, int(std::lround(points * 10))));
    f.setBold(bold);
    // Without hinting or kerning, a prefix's advance plus the rest's advance equals the whole
    // line's. drawLine relies on this when it measures prefixes to place span rectangles.
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setKerning(false);
    return f;
}

// A marked-up line taken apart: its plain text and the spans marked in it,
// as [start, end) offsets into the plain text.
struct MarkedSpan {
    QString category;
    QString key;
    qsizetype start = 0;
    qsizetype end = 0;
};

// serial starts at zero here and is set by the Layouter after each parse.
struct MarkedLine {
    QString plain;
    QList<MarkedSpan> spans;
    int serial = 0; // which parsed line, so that a wrapped span is told from the next line's
};

// With `keepColumns` the markup's own characters leave spaces after the
// span, so that a monospaced line is drawn with the columns of its source.
MarkedLine parseMarks(const QString& marked, bool keepColumns = false)
{
    // Example: "Dear {name#a:Ann Lee}," gives plain text "Dear Ann Lee," and one span with
    // category "name", key "a", start 5 and end 12. With keepColumns, the 16-character markup
    // leaves 7 value characters plus 9 spaces.
    MarkedLine out;
    qsizetype i = 0;
    while (i < marked.size()) {
        const QChar c = marked.at(i);
        if (c == u'{') {
            const qsizetype close = marked.indexOf(u'}', i);
            const qsizetype colon = marked.indexOf(u':', i);
            // The colon must lie between the brace and its closing brace. Otherwise the brace is
            // copied as plain text, which parseDocument then rejects as unpaired markup.
            if (close > 0 && colon > i && colon < close) {
                QString head = marked.mid(i + 1, colon - i - 1);
                const QString value = marked.mid(colon + 1, close - colon - 1);
                MarkedSpan span;
                const qsizetype hash = head.indexOf(u'#');
                span.category = (hash >= 0 ? head.left(hash) : head).trimmed();
                span.key = hash >= 0 ? head.mid(hash + 1).trimmed() : QString();
                span.start = out.plain.size();
                out.plain += value;
                span.end = out.plain.size();
                out.spans.append(span);
                if (keepColumns)
                    out.plain += QString(close + 1 - i - value.size(), u' ');
                i = close + 1;
                continue;
            }
        } else if (c == u'[') {
            const qsizetype close = marked.indexOf(u']', i);
            if (close > 0) {
                MarkedSpan span;
                // A bracket span has no key and always belongs to the ordinary category. With
                // keepColumns, its two bracket characters become two spaces.
                span.category = QString::fromLatin1(kOrdinaryCategory);
                span.start = out.plain.size();
                out.plain += marked.mid(i + 1, close - i - 1);
                span.end = out.plain.size();
                out.spans.append(span);
                if (keepColumns)
                    out.plain += QStringLiteral("  ");
                i = close + 1;
                continue;
            }
        }
        // Any other character, and an opening brace or bracket with no partner, is copied
        // unchanged.
        out.plain += c;
        ++i;
    }
    return out;
}

// One span as drawn: where, and which value it belongs to.
struct DrawnSpan {
    QString category;
    QString key;
    QString text;
    SpanPlace place;
};

// Lays the blocks out top to bottom; draws through the painter the page
// callback gives (none: layout only).
class Layouter {
public:
    using PageStart = std::function<QPainter*(int page)>;

    Layouter(const Document& doc, PageStart startPage)
        : m_doc(doc)
        , m_startPage(std::move(startPage))
        , m_points(doc.fontPoints)
    {
        // The first page is started at once, so a painter exists before the first block is drawn.
        // Without a callback, the Layouter only measures.
        m_painter = m_startPage ? m_startPage(0) : nullptr;
        m_y = kMargin;
    }

    void run()
    {
        for (const Block& b : m_doc.blocks)
            place(b);
    }

    // There is always at least one page, even for a layout with no content.
    int pages() const { return m_page + 1; }
    const QList<DrawnSpan>& spans() const { return m_spans; }

private:
    double lineHeight(double points) const { return points * 10 * kLineSpacing; }

    void newPage()
    {
        ++m_page;
        m_painter = m_startPage ? m_startPage(m_page) : nullptr;
        m_y = kMargin;
    }

    void needHeight(double h)
    {
        // A block that would cross the bottom margin moves to a new page. A block taller than the
        // whole text area still starts at the top margin and runs past the bottom.
        if (m_y + h > kPageHeight - kMargin)
            newPage();
    }

    // Draws one line of marked text with its left end at x and its top at
    // the current y; records the spans. `from`/`to` cut a piece of a wrapped
    // paragraph out of the line.
    void drawLine(const MarkedLine& line, qsizetype from, qsizetype to, double x, const QFont& font)
    {
        const QFontMetricsF fm(font);
        // drawText places text by its baseline, while m_y is the line's top.
        const double baseline = m_y + fm.ascent();
        const QString piece = line.plain.mid(from, to - from);
        if (m_painter) {
            m_painter->setFont(font);
            m_painter->drawText(QPointF(x, baseline), piece);
        }
        for (const MarkedSpan& s : line.spans) {
            const qsizetype a = std::max(s.start, from);
            const qsizetype b = std::min(s.end, to);
            if (a >= b)
                continue;
            // Span edges come from the advance of the text before each edge. Example: x = 612 and
            // a 300-unit prefix give left = 912, stored as 912/6120 ≈ 0.149 of the page width.
            const double left = x + fm.horizontalAdvance(line.plain.mid(from, a - from));
            const double right = x + fm.horizontalAdvance(line.plain.mid(from, b - from));
            const QRectF r(left / kPageWidth, m_y / kPageHeight, (right - left) / kPageWidth,
                           (fm.ascent() + fm.descent()) / kPageHeight);
            // s refers into line.spans, so the pointer difference is the span's index in the line.
            record(line, int(&s - line.spans.constData()), r);
        }
    }

    void record(const MarkedLine& line, int index, const QRectF& r)
    {
        // A span wrapped over two lines is one span with two rectangles.
        const MarkedSpan& s = line.spans.at(index);
        const QString text = line.plain.mid(s.start, s.end - s.start);
        // A keyed span gets "category#key", so different spellings of one value share a key. A
        // keyless span gets "category|lowercased text", so the same text written twice in a
        // category shares one.
        const QString key = s.key.isEmpty() ? s.category + u'|' + text.toLower() : s.category + u'#' + s.key;
        const std::pair<int, int> identity(line.serial, index);
        // Two pieces merge only when they share a line serial, a span index and a page. A span
        // wrapped onto a new page becomes a second entry, which collect merges by key unless it is
        // ordinary.
        if (!m_spans.isEmpty() && m_lastIdentity == identity && m_spans.last().place.page == m_page) {
            m_spans.last().place.rects.append(r);
            return;
        }
        m_lastIdentity = identity;
        m_spans.append({s.category, key, text, {m_page, {r}}});
    }

    void singleLine(const QString& marked, const QFont& font, Qt::Alignment align, bool keepColumns = false)
    {
        MarkedLine line = parseMarks(marked, keepColumns);
        line.serial = ++m_serial;
        // pixelSize holds ten units per point, so dividing by ten gives the points back.
        const double h = lineHeight(font.pixelSize() / 10.0);
        needHeight(h);
        const QFontMetricsF fm(font);
        const double width = fm.horizontalAdvance(line.plain);
        double x = kMargin;
        if (align == Qt::AlignRight)
            x = kPageWidth - kMargin - width;
        else if (align == Qt::AlignHCenter)
            x = (kPageWidth - width) / 2;
        drawLine(line, 0, line.plain.size(), x, font);
        m_y += h;
    }

    void paragraph(const QString& marked, const QFont& font)
    {
        MarkedLine line = parseMarks(marked);
        line.serial = ++m_serial;
        const QFontMetricsF fm(font);
        const double maxWidth = kPageWidth - 2 * kMargin;
        const double h = lineHeight(font.pixelSize() / 10.0);
        qsizetype start = 0;
        while (start < line.plain.size()) {
            // Greedy: the longest run of whole words that fits.
            qsizetype end = line.plain.size();
            // When the rest of the paragraph fits, it becomes the last line and the word search is
            // skipped.
            if (fm.horizontalAdvance(line.plain.mid(start)) > maxWidth) {
                qsizetype lastFit = -1;
                // Each space ends a candidate line. The search stops at the first space whose
                // prefix is too wide, and lastFit keeps the last one that fit.
                for (qsizetype k = start + 1; k < line.plain.size(); ++k) {
                    if (line.plain.at(k) != u' ')
                        continue;
                    if (fm.horizontalAdvance(line.plain.mid(start, k - start)) > maxWidth)
                        break;
                    lastFit = k;
                }
                // When not even the first word fits, the line is cut at the next space, so the
                // long word sits alone and overflows. With no space left, the rest of the text is
                // taken.
                end = lastFit > start ? lastFit : line.plain.indexOf(u' ', start + 1);
                if (end < 0)
                    end = line.plain.size();
            }
            needHeight(h);
            drawLine(line, start, end, kMargin, font);
            m_y += h;
            start = end;
            // Spaces at a break are skipped so that the next line starts with a word, and none of
            // them is drawn.
            while (start < line.plain.size() && line.plain.at(start) == u' ')
                ++start;
        }
        // A paragraph is followed by a third of a line's extra space.
        m_y += h * 0.35;
    }

    void row(const QString& cells, bool header)
    {
        // Cells are matched to the current column stops, which are in inches from the left margin.
        // Cells beyond the last stop are dropped, and a row before any cols or grid block draws no
        // text but still takes its height.
        const QStringList parts = cells.split(u'|');
        const QFont font = fontOf(m_doc.fontFamily, m_points, header);
        // A grid row is a quarter line taller and its text starts 0.15 of a line lower, so the
        // text sits inside its box.
        const double h = lineHeight(m_points) + (m_grid ? 0.25 * m_points * 10 : 0);
        needHeight(h);
        const double pad = m_grid ? 0.06 * kUnitsPerInch : 0;
        const double top = m_y;
        m_y = top + (m_grid ? 0.15 * m_points * 10 : 0);
        for (int c = 0; c < parts.size() && c < m_stops.size(); ++c) {
            MarkedLine line = parseMarks(parts.at(c).trimmed());
            line.serial = ++m_serial;
            drawLine(line, 0, line.plain.size(), kMargin + m_stops.at(c) * kUnitsPerInch + pad, font);
        }
        // m_y goes back to the row top so the boxes and the underline are drawn from there. The
        // row height is added afterwards.
        m_y = top;
        if (m_painter) {
            m_painter->setPen(QPen(Qt::black, 6));
            if (m_grid) {
                const double right = kMargin + m_stops.last() * kUnitsPerInch;
                // Each box spans two neighbouring stops, which is why a grid needs at least two
                // stops.
                for (int c = 0; c + 1 < m_stops.size(); ++c)
                    m_painter->drawRect(QRectF(kMargin + m_stops.at(c) * kUnitsPerInch, top,
                                               (m_stops.at(c + 1) - m_stops.at(c)) * kUnitsPerInch, h));
                Q_UNUSED(right);
            } else if (header) {
                const double under = top + h - 0.15 * m_points * 10;
                m_painter->drawLine(QPointF(kMargin, under), QPointF(kPageWidth - kMargin, under));
            }
        }
        m_y = top + h;
    }

    // "2.5:First name=Ignacy | 1:M.I.=K." as one row of ruled boxes.
    void boxes(const QString& cells)
    {
        // The label is drawn at 72% of the current size, but at least 6.5 points. At 10 points,
        // the height is 72 × 1.25 = 90 for the label, 130 for the value and 2 × 36 for padding,
        // 292 units in all.
        const double labelPoints = std::max(6.5, m_points * 0.72);
        const QFont labelFont = fontOf(m_doc.fontFamily, labelPoints, false);
        const QFont valueFont = fontOf(m_doc.fontFamily, m_points, false);
        const double pad = 0.05 * kUnitsPerInch;
        const double h = labelPoints * 10 * 1.25 + lineHeight(m_points) + pad * 2;
        needHeight(h);
        const double top = m_y;
        double x = kMargin;
        for (const QString& cell : cells.split(u'|')) {
            const QString c = cell.trimmed();
            const qsizetype colon = c.indexOf(u':');
            const qsizetype eq = c.indexOf(u'=', colon);
            // The number before the colon is the cell width in inches, so "2.5" gives 1800 units.
            // Cells sit side by side from the left margin.
            const double w = c.left(colon).toDouble() * kUnitsPerInch;
            const QString label = c.mid(colon + 1, eq < 0 ? -1 : eq - colon - 1);
            const QString value = eq < 0 ? QString() : c.mid(eq + 1);
            if (m_painter) {
                m_painter->setPen(QPen(Qt::black, 6));
                m_painter->drawRect(QRectF(x, top, w, h));
            }
            m_y = top + pad;
            MarkedLine l = parseMarks(label);
            l.serial = ++m_serial;
            drawLine(l, 0, l.plain.size(), x + pad, labelFont);
            m_y = top + pad + labelPoints * 10 * 1.25;
            MarkedLine v = parseMarks(value);
            v.serial = ++m_serial;
            drawLine(v, 0, v.plain.size(), x + pad * 1.5, valueFont);
            x += w;
        }
        m_y = top + h + 0.04 * kUnitsPerInch;
    }

    void rule()
    {
        needHeight(lineHeight(m_points) * 0.5);
        if (m_painter) {
            m_painter->setPen(QPen(Qt::black, 8));
            // The rule is drawn 20 units (two points) below the current top, inside the half line
            // it reserves.
            m_painter->drawLine(QPointF(kMargin, m_y + 20), QPointF(kPageWidth - kMargin, m_y + 20));
        }
        m_y += lineHeight(m_points) * 0.5;
    }

    // Kinds not listed here do nothing; parseDocument admits no other kinds. "cols" and "grid"
    // draw nothing and only set the stops and style for the rows that follow. "size" changes the
    // size of every later block.
    void place(const Block& b)
    {
        const QString& k = b.kind;
        if (k == QLatin1String("title"))
            singleLine(b.text, fontOf(m_doc.fontFamily, m_points + 6, true), Qt::AlignHCenter);
        else if (k == QLatin1String("center"))
            singleLine(b.text, fontOf(m_doc.fontFamily, m_points, false), Qt::AlignHCenter);
        else if (k == QLatin1String("="))
            singleLine(b.text, fontOf(m_doc.fontFamily, m_points + 3, true), Qt::AlignLeft);
        else if (k == QLatin1String("=="))
            singleLine(b.text, fontOf(m_doc.fontFamily, m_points + 1, true), Qt::AlignLeft);
        else if (k == QLatin1String("p"))
            paragraph(b.text, fontOf(m_doc.fontFamily, m_points, false));
        else if (k == QLatin1String("l"))
            singleLine(b.text, fontOf(m_doc.fontFamily, m_points, false), Qt::AlignLeft);
        else if (k == QLatin1String("right"))
            singleLine(b.text, fontOf(m_doc.fontFamily, m_points, false), Qt::AlignRight);
        else if (k == QLatin1String("m"))
            singleLine(b.text, fontOf(QStringLiteral("mono"), m_points, false), Qt::AlignLeft, true);
        else if (k == QLatin1String("cols") || k == QLatin1String("grid")) {
            m_stops = b.stops;
            m_grid = k == QLatin1String("grid");
        } else if (k == QLatin1String("th") || k == QLatin1String("td"))
            row(b.text, k == QLatin1String("th"));
        else if (k == QLatin1String("box"))
            boxes(b.text);
        else if (k == QLatin1String("hr"))
            rule();
        else if (k == QLatin1String("gap"))
            m_y += b.number * 10;
        else if (k == QLatin1String("blank"))
            m_y += lineHeight(m_points) * 0.5;
        else if (k == QLatin1String("size"))
            m_points = b.number;
        else if (k == QLatin1String("page"))
            newPage();
    }

    const Document& m_doc;
    PageStart m_startPage;
    QPainter* m_painter = nullptr;
    double m_points;
    double m_y = 0;
    int m_page = 0;
    QList<double> m_stops;
    bool m_grid = false;
    QList<DrawnSpan> m_spans;
    // No real span has serial -1, so the first span never merges.
    std::pair<int, int> m_lastIdentity{-1, -1};
    int m_serial = 0;
};

// "blank" is missing on purpose: it is made only from empty body lines, never written as a kind.
const QStringList kBlockKinds = {
    QStringLiteral("title"), QStringLiteral("center"), QStringLiteral("="),    QStringLiteral("=="),
    QStringLiteral("p"),     QStringLiteral("l"),      QStringLiteral("right"), QStringLiteral("m"),
    QStringLiteral("cols"),  QStringLiteral("grid"),   QStringLiteral("th"),    QStringLiteral("td"),
    QStringLiteral("box"),   QStringLiteral("hr"),     QStringLiteral("gap"),   QStringLiteral("size"),
    QStringLiteral("page"),
};

// Each ordinary span becomes its own item. Planted spans are grouped by key, keeping every place,
// each distinct spelling and the longest text. Example: key "name#a" drawn as "Ann Lee" and then
// as "Ann" gives one item with text "Ann Lee" and forms [Ann Lee, Ann].
Layout collect(const QList<DrawnSpan>& spans, int pages)
{
    Layout out;
    out.pages = pages;
    QHash<QString, qsizetype> byKey;
    for (const DrawnSpan& s : spans) {
        if (s.category == QLatin1String(kOrdinaryCategory)) {
            out.ordinary.append({s.category, s.key, s.text, {s.text}, {s.place}});
            continue;
        }
        const auto it = byKey.constFind(s.key);
        if (it == byKey.cend()) {
            byKey.insert(s.key, out.planted.size());
            out.planted.append({s.category, s.key, s.text, {s.text}, {s.place}});
            continue;
        }
        MarkedItem& item = out.planted[*it];
        item.places.append(s.place);
        if (!item.forms.contains(s.text))
            item.forms.append(s.text);
        if (s.text.size() > item.text.size())
            item.text = s.text;
    }
    return out;
}

// Separable box blur of a grey image, radius r.
void boxBlur(QImage& img, int r)
{
    // The image must be one byte per pixel (Grayscale8), since both passes index scan lines byte
    // by byte.
    if (r <= 0)
        return;
    const int w = img.width();
    const int h = img.height();
    QImage tmp(img.size(), QImage::Format_Grayscale8);
    const int n = 2 * r + 1;
    for (int y = 0; y < h; ++y) {
        const uchar* src = img.constScanLine(y);
        uchar* dst = tmp.scanLine(y);
        // A running window sum: each step adds the pixel entering on the right and drops the one
        // leaving on the left. Indices past an edge clamp to the border pixel. With r = 1, each
        // output is the mean of three pixels.
        int sum = 0;
        for (int k = -r; k <= r; ++k)
            sum += src[std::clamp(k, 0, w - 1)];
        for (int x = 0; x < w; ++x) {
            dst[x] = uchar(sum / n);
            sum += src[std::min(x + r + 1, w - 1)] - src[std::max(x - r, 0)];
        }
    }
    // The vertical pass reads the horizontal result and writes back into img, so the blur is
    // separable.
    for (int x = 0; x < w; ++x) {
        int sum = 0;
        for (int k = -r; k <= r; ++k)
            sum += tmp.constScanLine(std::clamp(k, 0, h - 1))[x];
        for (int y = 0; y < h; ++y) {
            img.scanLine(y)[x] = uchar(sum / n);
            sum += tmp.constScanLine(std::min(y + r + 1, h - 1))[x] - tmp.constScanLine(std::max(y - r, 0))[x];
        }
    }
}

// Paper grain and a few specks, the same for every run of one page.
void addNoise(QImage& img, double sigma, quint32 seed)
{
    // The seed alone fixes the grain and specks, so a page renders identically each time.
    std::mt19937 random(seed);
    std::normal_distribution<double> grain(0, sigma);
    std::uniform_real_distribution<double> speck(0, 1);
    for (int y = 0; y < img.height(); ++y) {
        uchar* line = img.scanLine(y);
        for (int x = 0; x < img.width(); ++x) {
            // Every pixel is darkened by 4 before the grain is added. A speck chance of 0.00005
            // gives about 420 specks on a 2550 × 3300 page.
            double v = line[x] - 4 + (sigma > 0 ? grain(random) : 0);
            if (speck(random) < 0.00005)
                v = 60;
            line[x] = uchar(std::clamp(v, 0.0, 255.0));
        }
    }
}

// The JFIF header without a resolution (aspect ratio only, 1:1), or a PNG
// without its pHYs chunk: a scan that does not say how it was scanned.
QByteArray withoutDensity(QByteArray bytes, bool jpeg)
{
    if (jpeg) {
        // The JFIF density fields sit at offsets 13 to 17. They are rewritten only when the header
        // is found at offset 6, and any other JPEG is returned unchanged.
        if (bytes.size() > 18 && bytes.mid(6, 5) == QByteArray("JFIF\0", 5)) {
            bytes[13] = 0;
            bytes[14] = 0;
            bytes[15] = 1;
            bytes[16] = 0;
            bytes[17] = 1;
        }
        return bytes;
    }
    // PNG chunks start after the 8-byte signature. Each chunk is a 4-byte big-endian length, a
    // 4-byte type, its data and a 4-byte CRC, hence 12 + length.
    qsizetype at = 8;
    while (at + 12 <= bytes.size()) {
        const quint32 len = (quint32(uchar(bytes[at])) << 24) | (quint32(uchar(bytes[at + 1])) << 16)
            | (quint32(uchar(bytes[at + 2])) << 8) | quint32(uchar(bytes[at + 3]));
        const qsizetype whole = 12 + qsizetype(len);
        if (bytes.mid(at + 4, 4) == "pHYs") {
            bytes.remove(at, whole);
            // After a removal the next chunk has moved to the same offset, so at stays put.
            continue;
        }
        at += whole;
    }
    return bytes;
}

// A rotation about the page centre in inches. render scales it to pixels, and placedRect applies
// it to normalised rectangles scaled to inches.
QTransform skewOf(const Document& doc)
{
    QTransform t;
    t.translate(kPageWidthInches / 2, kPageHeightInches / 2);
    t.rotate(doc.look.skewDegrees);
    t.translate(-kPageWidthInches / 2, -kPageHeightInches / 2);
    return t;
}

// Planted cards must pass the check digit and SSNs keep their shape, or a
// miss would say nothing about detection.
QString invalidValue(const QString& category, const QString& value)
{
    // This is the Luhn check: from the right, every second digit is doubled and 9 is subtracted
    // when the result exceeds 9 (7 becomes 14 and then 5). The total must be a multiple of ten.
    if (category == QLatin1String("card")) {
        QString digits;
        for (const QChar c : value)
            if (c.isDigit())
                digits += c;
            else if (c != u' ' && c != u'-')
                return QStringLiteral("a card holds digits, spaces and hyphens only: ") + value;
        if (digits.size() < 13 || digits.size() > 19)
            return QStringLiteral("a card has 13 to 19 digits: ") + value;
        int sum = 0;
        for (qsizetype i = 0; i < digits.size(); ++i) {
            int d = digits.at(digits.size() - 1 - i).digitValue();
            if (i % 2 == 1) {
                d *= 2;
                if (d > 9)
                    d -= 9;
            }
            sum += d;
        }
        if (sum % 10 != 0)
            return QStringLiteral("the card fails its check digit: ") + value;
    } else if (category == QLatin1String("ssn")) {
        static const QRegularExpression shape(QStringLiteral("^\\d{3}-\\d{2}-\\d{4}$"));
        if (!shape.match(value).hasMatch())
            return QStringLiteral("an SSN is written NNN-NN-NNNN: ") + value;
    }
    // An empty string means valid. Categories other than card and SSN are not checked.
    return {};
}

} // namespace

const QStringList& plantedCategories()
{
    static const QStringList categories = {
        QStringLiteral("name"),     QStringLiteral("email"),   QStringLiteral("phone"),     QStringLiteral("ssn"),
        QStringLiteral("card"),     QStringLiteral("dob"),     QStringLiteral("address"),   QStringLiteral("account"),
        QStringLiteral("routing"),  QStringLiteral("insurance"), QStringLiteral("licence"), QStringLiteral("passport"),
        QStringLiteral("mrn"),      QStringLiteral("ein"),
    };
    return categories;
}

// Plain text is parsed without keepColumns, so it matches what paragraphs and ordinary lines draw.
QString plainText(const QString& marked) { return parseMarks(marked).plain; }

std::optional<Document> parseDocument(const QString& id, const QString& source, QString* error)
{
    Document doc;
    doc.id = id;
    // Lines starting with "#" are skipped everywhere. Settings are read only before the first
    // other non-empty line, and in the body a settings line is rejected as an unknown block.
    const QStringList lines = source.split(u'\n');
    bool inBody = false;
    auto fail = [&](int lineNo, const QString& why) {
        if (error)
            *error = QStringLiteral("%1:%2: %3").arg(id).arg(lineNo + 1).arg(why);
        return std::nullopt;
    };
    static const QRegularExpression setting(QStringLiteral("^(kind|scan|font):\\s*(.*)$"));
    for (int n = 0; n < lines.size(); ++n) {
        QString line = lines.at(n);
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.startsWith(u'#'))
            continue;
        if (!inBody) {
            const QRegularExpressionMatch m = setting.match(line);
            if (m.hasMatch()) {
                const QString value = m.captured(2).trimmed();
                if (m.captured(1) == QLatin1String("kind")) {
                    if (value != QLatin1String("typed") && value != QLatin1String("scan"))
                        return fail(n, QStringLiteral("kind is typed or scan"));
                    doc.scanned = value == QLatin1String("scan");
                } else if (m.captured(1) == QLatin1String("font")) {
                    const QStringList f = value.split(u' ', Qt::SkipEmptyParts);
                    // A font line needs exactly a family and a positive size in points.
                    if (f.size() != 2 || f.at(1).toDouble() <= 0)
                        return fail(n, QStringLiteral("font: <family> <points>"));
                    doc.fontFamily = f.at(0);
                    doc.fontPoints = f.at(1).toDouble();
                } else {
                    for (const QString& kv : value.split(u' ', Qt::SkipEmptyParts)) {
                        const QString k = kv.section(u'=', 0, 0);
                        const QString v = kv.section(u'=', 1);
                        if (k == QLatin1String("dpi"))
                            doc.look.dpi = v.toInt();
                        else if (k == QLatin1String("format"))
                            doc.look.jpeg = v != QLatin1String("png");
                        else if (k == QLatin1String("skew"))
                            doc.look.skewDegrees = v.toDouble();
                        else if (k == QLatin1String("noise"))
                            doc.look.noise = v.toDouble();
                        else if (k == QLatin1String("blur"))
                            doc.look.blur = v.toDouble();
                        else if (k == QLatin1String("tag"))
                            doc.look.densityTag = v == QLatin1String("yes");
                        else
                            return fail(n, QStringLiteral("unknown scan setting ") + k);
                    }
                    // The dpi is checked only when a scan line is present, after all of its
                    // settings are read.
                    if (doc.look.dpi < 100 || doc.look.dpi > 600)
                        return fail(n, QStringLiteral("dpi out of range"));
                }
                continue;
            }
            if (line.trimmed().isEmpty())
                continue;
            inBody = true;
        }
        if (line.trimmed().isEmpty()) {
            // Empty body lines become "blank" blocks, half a line high each.
            doc.blocks.append({QStringLiteral("blank"), {}, {}, 0});
            continue;
        }
        const qsizetype space = line.indexOf(u' ');
        const QString kind = space < 0 ? line : line.left(space);
        const QString rest = space < 0 ? QString() : line.mid(space + 1);
        if (!kBlockKinds.contains(kind))
            return fail(n, QStringLiteral("unknown block \"%1\"").arg(kind));
        Block b{kind, rest, {}, 0};
        if (kind == QLatin1String("cols") || kind == QLatin1String("grid")) {
            for (const QString& s : rest.split(u' ', Qt::SkipEmptyParts))
                b.stops.append(s.toDouble());
            // A grid needs two stops to draw one box; cols needs one.
            if (b.stops.size() < (kind == QLatin1String("grid") ? 2 : 1))
                return fail(n, QStringLiteral("column stops missing"));
        } else if (kind == QLatin1String("gap") || kind == QLatin1String("size")) {
            b.number = rest.toDouble();
            if (b.number <= 0)
                return fail(n, QStringLiteral("a positive number is needed"));
        }
        // Braces and brackets must pair up, or a value would be drawn with its markup.
        const QString plain = parseMarks(rest).plain;
        if (plain.contains(u'{') || plain.contains(u'}') || plain.contains(u'[') || plain.contains(u']'))
            return fail(n, QStringLiteral("unpaired markup"));
        const MarkedLine marks = parseMarks(rest);
        for (const MarkedSpan& s : marks.spans) {
            if (s.category != QLatin1String(kOrdinaryCategory) && !plantedCategories().contains(s.category))
                return fail(n, QStringLiteral("unknown category \"%1\"").arg(s.category));
            const QString value = marks.plain.mid(s.start, s.end - s.start);
            if (const QString why = invalidValue(s.category, value); !why.isEmpty())
                return fail(n, why);
        }
        doc.blocks.append(b);
    }
    if (doc.blocks.isEmpty())
        return fail(0, QStringLiteral("no blocks"));
    return doc;
}

QList<Document> loadCorpus(QString* error)
{
    QList<Document> out;
    QDir dir(QString::fromLatin1(kCorpusFolder));
    const QStringList files = dir.entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name);
    // Loading stops at the first unreadable or invalid file and returns nothing, with
    // parseDocument's message in error. The document id is the file name without its extension.
    for (const QString& name : files) {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::ReadOnly)) {
            if (error)
                *error = QStringLiteral("cannot read ") + name;
            return {};
        }
        std::optional<Document> doc =
            parseDocument(QFileInfo(name).completeBaseName(), QString::fromUtf8(f.readAll()), error);
        if (!doc)
            return {};
        out.append(*doc);
    }
    if (out.isEmpty() && error)
        *error = QStringLiteral("no documents under ") + QString::fromLatin1(kCorpusFolder);
    return out;
}

Layout layOut(const Document& doc)
{
    // With no page callback, the Layouter only measures. It gives the same positions as render
    // because both run the same Layouter.
    Layouter layouter(doc, {});
    layouter.run();
    return collect(layouter.spans(), layouter.pages());
}

QStringList render(const Document& doc, const QString& folder, QString* error)
{
    QStringList files;
    if (!doc.scanned) {
        const QString path = QDir(folder).filePath(doc.id + QStringLiteral(".pdf"));
        QPdfWriter writer(path);
        writer.setPageSize(QPageSize(QPageSize::Letter));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        // At 720 dpi, a device pixel is one layout unit, so the layout draws with no scaling.
        writer.setResolution(int(kUnitsPerInch));
        writer.setCreator(QStringLiteral("blind corpus"));
        QPainter painter;
        bool ok = true;
        // Page 0 begins the painter, and later pages call newPage on the writer. ok records
        // whether begin and end both succeeded.
        Layouter layouter(doc, [&](int page) -> QPainter* {
            if (page == 0)
                ok = painter.begin(&writer);
            else
                writer.newPage();
            painter.setRenderHint(QPainter::TextAntialiasing);
            painter.setPen(Qt::black);
            return &painter;
        });
        layouter.run();
        ok = painter.end() && ok;
        if (!ok) {
            if (error)
                *error = QStringLiteral("cannot write ") + path;
            return {};
        }
        return {path};
    }

    // Layout units become pixels at dpi/720. At 300 dpi, scale is about 0.4167 and a page is 2550
    // × 3300 pixels.
    const double scale = doc.look.dpi / kUnitsPerInch;
    const QSize pixels(int(kPageWidthInches * doc.look.dpi), int(kPageHeightInches * doc.look.dpi));
    QList<QImage> pages;
    QPainter painter;
    // Each new page ends the painter on the previous image before starting a fresh white one.
    Layouter layouter(doc, [&](int) -> QPainter* {
        if (painter.isActive())
            painter.end();
        pages.append(QImage(pixels, QImage::Format_RGB32));
        pages.last().fill(Qt::white);
        painter.begin(&pages.last());
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.scale(scale, scale);
        painter.setPen(Qt::black);
        return &painter;
    });
    layouter.run();
    painter.end();

    const QTransform skew = skewOf(doc);
    for (int i = 0; i < pages.size(); ++i) {
        QImage turned(pixels, QImage::Format_RGB32);
        turned.fill(Qt::white);
        {
            QPainter p(&turned);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            // The skew is given in inches, so the painter is scaled up to inches around it and
            // back down to pixels for the image.
            p.scale(doc.look.dpi, doc.look.dpi);
            p.setTransform(skew, true);
            p.scale(1.0 / doc.look.dpi, 1.0 / doc.look.dpi);
            p.drawImage(0, 0, pages.at(i));
        }
        QImage grey = turned.convertToFormat(QImage::Format_Grayscale8);
        boxBlur(grey, int(std::lround(doc.look.blur)));
        // Each page gets its own seed from the document id and page index, so pages differ but
        // repeat across runs.
        addNoise(grey, doc.look.noise, quint32(qHash(doc.id) + quint32(i) * 7919u));
        // 0.0254 metres to the inch: 300 dpi becomes 11811 dots per metre.
        const int dpm = int(std::lround(doc.look.dpi / 0.0254));
        grey.setDotsPerMeterX(dpm);
        grey.setDotsPerMeterY(dpm);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!grey.save(&buffer, doc.look.jpeg ? "JPEG" : "PNG", doc.look.jpeg ? kJpegQuality : -1)) {
            if (error)
                *error = QStringLiteral("cannot encode a page of ") + doc.id;
            return {};
        }
        if (!doc.look.densityTag)
            bytes = withoutDensity(bytes, doc.look.jpeg);
        // Pages are written as "<id>-p<N>.jpg" or ".png", numbered from 1.
        const QString path = QDir(folder).filePath(QStringLiteral("%1-p%2.%3")
                                                       .arg(doc.id)
                                                       .arg(i + 1)
                                                       .arg(doc.look.jpeg ? QStringLiteral("jpg") : QStringLiteral("png")));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
            if (error)
                *error = QStringLiteral("cannot write ") + path;
            return {};
        }
        files.append(path);
    }
    return files;
}

QRectF placedRect(const Document& doc, const QRectF& rect)
{
    // Typed documents and unskewed scans are drawn where they were laid out, so their rectangles
    // are returned unchanged.
    if (!doc.scanned || doc.look.skewDegrees == 0)
        return rect;
    const QRectF inches(rect.x() * kPageWidthInches, rect.y() * kPageHeightInches, rect.width() * kPageWidthInches,
                        rect.height() * kPageHeightInches);
    // mapRect returns the bounding box of the rotated rectangle, so a skewed span gets a slightly
    // larger upright box.
    const QRectF turned = skewOf(doc).mapRect(inches);
    return {turned.x() / kPageWidthInches, turned.y() / kPageHeightInches, turned.width() / kPageWidthInches,
            turned.height() / kPageHeightInches};
}

} // namespace mirvanto::bench::corpus
