#pragma once

// The dark theme of the whole application and its named colours.
//
//   ui::applyTheme();                       // once, in appMain, before any widget
//   label->setFont(ui::monoFont(32, true)); // "Courier" with its fallbacks
//   painter.fillRect(r, ui::color::background);
//
// There is no light theme. Screens take colours from here, never literals of
// their own, so every screen shares the same near-black ground.

#include <QColor>
#include <QFont>
#include <QPalette>

namespace mirvanto::ui {

namespace color {
inline const QColor background{0x0F, 0x0F, 0x0F}; // every screen, the splash
inline const QColor surface{0x1A, 0x1A, 0x1F}; // cards, sheets, bars
inline const QColor outline{0x3A, 0x3A, 0x45};
inline const QColor text{0xFF, 0xFF, 0xFF};
inline const QColor dimmed{0x9C, 0xA3, 0xAF}; // body text, section headers
inline const QColor indigo{0x63, 0x66, 0xF1}; // accent / primary
inline const QColor red{0xEF, 0x44, 0x44};
inline const QColor darkRed{0xB9, 0x1C, 0x1C};
inline const QColor green{0x22, 0xC5, 0x5E};
inline const QColor orange{0xF9, 0x73, 0x16};
inline const QColor amber{0xF5, 0x9E, 0x0B};
inline const QColor deepPurple{0x7C, 0x3A, 0xED};
inline const QColor teal{0x14, 0xB8, 0xA6};
inline const QColor black{0x00, 0x00, 0x00};
inline const QColor pageWhite{0xFF, 0xFF, 0xFF}; // page renders, thumbnails
} // namespace color

// `c` with alpha = opacity (0..1).
QColor withOpacity(const QColor& c, double opacity);

// "#RRGGBB" or "rgba(r,g,b,a)" for style sheets.
QString css(const QColor& c);

inline constexpr auto kUiFontFamily = "DejaVu Sans";

// The dark palette set on the application by applyTheme().
QPalette darkPalette();

// Fusion style, the dark palette, the UI font, the image allocation limit
// (so the canvas and viewer decode what export and recognition decode), and
// Return/Enter pressing the focused push button outside dialogs.
// Idempotent; call once from appMain (tests may call it in main()).
void applyTheme();

// "Courier" (Nimbus Mono PS from fonts-urw-base35) with fallbacks, for the
// splash, the boot title and the sign-in title. Size in points when
// `pixelSize` is false, else in pixels.
QFont monoFont(double size, bool bold = false, bool pixelSize = false);

} // namespace mirvanto::ui
