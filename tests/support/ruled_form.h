#pragma once

// A one-page intake form of the kind offices print and scan: fields in ruled
// boxes with their labels small in the corner, a ruled table of contacts and
// a statement's transactions in a monospaced font. Tesseract drops or garbles
// the lines inside such rules when it is not told the page's resolution, so
// the page shows whether recognition reads it at its real scale.

#include <QImage>
#include <QList>
#include <QString>

namespace mirvanto::test {

// One personal value printed on the form, with the category "Redact all PII"
// files it under.
struct FormValue {
    QString text;
    QString category;
};

// Every personal value on the form, in reading order.
QList<FormValue> ruledFormValues();

// The form drawn onto a white US-Letter page of `dpi` pixels per inch,
// antialiased as a scanner's output is. The image records no resolution of
// its own (Qt's default), as many scans do not.
QImage ruledFormImage(int dpi);

// The form written as a one-page US-Letter PDF with its text as text, as a
// word processor prints it. False when the file cannot be written.
bool writeRuledFormPdf(const QString& path);

// `png` (a PNG file) without its pHYs chunk: an image that records no
// density at all.
QByteArray withoutPngDensity(const QByteArray& png);

} // namespace mirvanto::test
