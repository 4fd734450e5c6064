#pragma once

// Icons from the Material icon font (fonts-material-design-icons-iconfont),
// painted by codepoint. When the font is missing, the icon paints a short text
// instead (never a crash, never an empty square).
//
//   button->setIcon(ui::icon(ui::Glyph::shield, ui::color::indigo));
//   auto* badge = ui::iconLabel(ui::Glyph::lock, 48, ui::color::teal);
//   ui::paintGlyph(painter, rect, ui::Glyph::check, Qt::white);
//
// The outlined shield of an unselected tab has no glyph of its own: pass a
// lower opacity, e.g. icon(Glyph::shield, color::dimmed, 0.5).

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QRectF>
#include <QString>

class QLabel;
class QPainter;
class QWidget;

namespace mirvanto::ui {

struct Glyph {
    char16_t code;
    const char* fallback; // painted when the icon font is missing

    static const Glyph shield, wifiOff, editNote, formatPaint, lock, folder, uploadFile, autoAwesome, tune, settings,
        refresh, login, documentScanner, edit, draw, fitScreen, openInFull, undo, restartAlt, iosShare, moreVert,
        chevronLeft, chevronRight, arrowUpward, arrowForward, arrowBack, visibility, visibilityOff, warningAmber,
        errorOutline, checkCircle, check, description, deleteForever, close, print, saveAlt, infoOutline;
};

inline constexpr auto kIconFontPath =
    "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";

// Loads the icon font once; answers whether its glyphs can be painted.
bool iconFontAvailable();
// The icon font at `pixelSize`; only meaningful when iconFontAvailable().
QFont iconFont(int pixelSize);

// A QIcon that paints `glyph` in `color` at any size the widget asks for.
QIcon icon(const Glyph& glyph, const QColor& color = Qt::white, double opacity = 1.0);

// Paints `glyph` centred in `rect` (the fallback text when the font is missing).
void paintGlyph(QPainter& painter, const QRectF& rect, const Glyph& glyph, const QColor& color);

// A fixed-size label showing the glyph (pixel size `size`).
QLabel* iconLabel(const Glyph& glyph, int size, const QColor& color, QWidget* parent = nullptr);

} // namespace mirvanto::ui
