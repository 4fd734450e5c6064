/*
 * Paints named glyphs either from an icon font loaded at run time from a fixed path or, when that
 * font cannot be loaded, as short bold text. iconFontAvailable loads the font at most once and
 * stores its family name in a function-local static that iconFont reads, and paintGlyph chooses
 * between the two paths on every draw. icon wraps a glyph and a colour, with its opacity folded
 * into the alpha, in an engine that renders through paintGlyph at whatever size Qt asks for.
 * iconLabel renders one such pixmap into a fixed-size label.
 */
#include "app/ui/kit/icons.h"

#include <QFile>
#include <QFontDatabase>
#include <QIconEngine>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

namespace mirvanto::ui {

// Each glyph pairs a codepoint in the icon font with the UTF-8 text painted when the font is
// missing; several glyphs share the same fallback text.
const Glyph Glyph::shield{0xe9e0, "S"};
const Glyph Glyph::wifiOff{0xe648, "off"};
const Glyph Glyph::editNote{0xe745, "Aa"};
const Glyph Glyph::formatPaint{0xe243, "||"};
const Glyph Glyph::lock{0xe897, "L"};
const Glyph Glyph::folder{0xe2c7, "F"};
const Glyph Glyph::uploadFile{0xe9fc, "\u2191"};
const Glyph Glyph::autoAwesome{0xe65f, "*"};
const Glyph Glyph::tune{0xe429, "="};
const Glyph Glyph::settings{0xe8b8, "\u2699"};
const Glyph Glyph::refresh{0xe5d5, "\u21bb"};
const Glyph Glyph::login{0xea77, "\u2192"};
const Glyph Glyph::documentScanner{0xe5fa, "[ ]"};
const Glyph Glyph::edit{0xe3c9, "\u270e"};
const Glyph Glyph::draw{0xe746, "~"};
const Glyph Glyph::fitScreen{0xea10, "[]"};
const Glyph Glyph::openInFull{0xf1ce, "\u2197"};
const Glyph Glyph::undo{0xe166, "\u21b6"};
const Glyph Glyph::restartAlt{0xf053, "\u21ba"};
const Glyph Glyph::iosShare{0xe6b8, "\u2191"};
const Glyph Glyph::moreVert{0xe5d4, "\u22ee"};
const Glyph Glyph::chevronLeft{0xe5cb, "<"};
const Glyph Glyph::chevronRight{0xe5cc, ">"};
const Glyph Glyph::arrowUpward{0xe5d8, "\u2191"};
const Glyph Glyph::arrowForward{0xe5c8, "\u2192"};
const Glyph Glyph::arrowBack{0xe5c4, "\u2190"};
const Glyph Glyph::visibility{0xe8f4, "o"};
const Glyph Glyph::visibilityOff{0xe8f5, "-"};
const Glyph Glyph::warningAmber{0xf083, "\u26a0"};
const Glyph Glyph::errorOutline{0xe001, "!"};
const Glyph Glyph::checkCircle{0xe86c, "\u2713"};
const Glyph Glyph::check{0xe5ca, "\u2713"};
const Glyph Glyph::description{0xe873, "D"};
const Glyph Glyph::deleteForever{0xe872, "\u00d7"};
const Glyph Glyph::close{0xe5cd, "\u00d7"};
const Glyph Glyph::print{0xe8ad, "P"};
const Glyph Glyph::saveAlt{0xe171, "\u2193"};
const Glyph Glyph::infoOutline{0xe88f, "i"};

namespace {

// Empty until iconFontAvailable succeeds, so iconFont called before a successful load builds a
// font with an empty family name.
QString& iconFamily()
{
    static QString family;
    return family;
}

// Keeps the glyph and the colour by value, so clone can build an independent copy when Qt
// duplicates the icon.
class GlyphIconEngine final : public QIconEngine {
public:
    GlyphIconEngine(const Glyph& glyph, QColor color)
        : m_glyph(glyph)
        , m_color(std::move(color))
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        QColor c = m_color;
        if (mode == QIcon::Disabled) {
            // Disabled icons keep 40 % of their alpha: an opaque colour drops to 0.4, and one
            // already at 0.5 drops to 0.2. Every other mode, and every state, paints the same
            // colour.
            c.setAlphaF(c.alphaF() * 0.4f);
        }
        paintGlyph(*painter, rect, m_glyph, c);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pm(size);
        // A new QPixmap's contents are undefined, so it is cleared to transparent and the glyph's
        // anti-aliased edges blend over whatever the pixmap is later drawn on.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paint(&p, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        // On a high-density screen a 24x24 request at scale 2 paints a 48x48 pixmap. The ratio of
        // 2 then makes it lay out as 24x24 logical pixels while staying sharp.
        QPixmap pm = pixmap(size * scale, mode, state);
        pm.setDevicePixelRatio(scale);
        return pm;
    }

    QIconEngine* clone() const override { return new GlyphIconEngine(m_glyph, m_color); }

private:
    Glyph m_glyph;
    QColor m_color;
};

} // namespace

bool iconFontAvailable()
{
    // The static lambda runs on the first call only, and its result is cached even when loading
    // fails, so a failed load is never retried in this process.
    static const bool loaded = [] {
        if (!QFile::exists(QString::fromLatin1(kIconFontPath))) {
            return false;
        }
        const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(kIconFontPath));
        if (id < 0) {
            return false;
        }
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (families.isEmpty()) {
            return false;
        }
        // Only the first family name the font file registers is used.
        iconFamily() = families.first();
        return true;
    }();
    return loaded;
}

QFont iconFont(int pixelSize)
{
    // Called only for its side effect of loading the font and setting the family; the returned
    // flag is ignored.
    iconFontAvailable();
    QFont f(iconFamily());
    // setPixelSize needs a positive value, so a zero or negative size becomes 1 pixel.
    f.setPixelSize(std::max(1, pixelSize));
    // Stops Qt from borrowing a codepoint from some other font when the icon font lacks it.
    f.setStyleStrategy(QFont::NoFontMerging);
    return f;
}

void paintGlyph(QPainter& painter, const QRectF& rect, const Glyph& glyph, const QColor& color)
{
    // save and restore keep the pen, font and render hints set here from leaking into the caller's
    // painter.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(color);
    // The glyph fills the square on the shorter side, truncated to whole pixels: a 24.7x30
    // rectangle gives a side of 24.
    const int side = static_cast<int>(std::min(rect.width(), rect.height()));
    if (iconFontAvailable()) {
        painter.setFont(iconFont(side));
        painter.drawText(rect, Qt::AlignCenter, QString(QChar(glyph.code)));
    } else {
        QFont f = painter.font();
        const QString text = QString::fromUtf8(glyph.fallback);
        // One UTF-16 unit gets 2/3 of the side and longer text gets 1/3. With a side of 24, "S" is
        // drawn at 16 px and "off" at 8 px; a single non-ASCII arrow counts as one unit.
        f.setPixelSize(std::max(1, side * (text.size() > 1 ? 1 : 2) / 3));
        f.setBold(true);
        painter.setFont(f);
        painter.drawText(rect, Qt::AlignCenter, text);
    }
    painter.restore();
}

QIcon icon(const Glyph& glyph, const QColor& color, double opacity)
{
    QColor c = color;
    // Opacity is clamped to 0..1 and multiplied into the colour's own alpha. 0.5 on an opaque
    // colour gives alpha 0.5, while 2.0 leaves the colour unchanged.
    c.setAlphaF(static_cast<float>(c.alphaF() * std::clamp(opacity, 0.0, 1.0)));
    // QIcon takes ownership of the engine it is given.
    return QIcon(new GlyphIconEngine(glyph, c));
}

QLabel* iconLabel(const Glyph& glyph, int size, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setFixedSize(size, size);
    label->setPixmap(icon(glyph, color).pixmap(size, size));
    label->setAlignment(Qt::AlignCenter);
    label->setAttribute(Qt::WA_TranslucentBackground);
    return label;
}

} // namespace mirvanto::ui
