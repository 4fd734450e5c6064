/*
 * Draws one fixed intake form from point-based tables onto any paint device, and lists the
 * personal values printed on it. drawForm is the only painting routine. ruledFormImage runs it on
 * a white raster page, and writeRuledFormPdf runs it on a PDF writer. Each passes a
 * pixels-per-point scale, so the layout is the same at every resolution. ruledFormValues reads the
 * same tables that drawForm prints, so the expected values follow any edit to them.
 * withoutPngDensity is separate and rewrites PNG bytes chunk by chunk.
 */
#include "support/ruled_form.h"

#include <QFont>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QtEndian>

#include <iterator>

namespace mirvanto::test {

namespace {

// Printed at 10 pt, the labels at 6.5 pt; positions in points from the
// page's top-left corner.
constexpr double kValuePoints = 10;
constexpr double kLabelPoints = 6.5;

struct BoxedField {
    double x, y, w, h;
    const char* label;
    const char* value;
    const char* category;
};

// The boxes tile two columns and three rows with shared edges: 54 + 250 = 304 and 304 + 254 = 558.
// That leaves 54 pt on each side of the 612-pt Letter width, and each row starts 34 pt below the
// last.
const BoxedField kFields[] = {
    {54, 80, 250, 34, "Patient name", "Margaret Kowalski", "Name"},
    {304, 80, 254, 34, "Date of birth", "03/14/1961", "DOB"},
    {54, 114, 250, 34, "E-mail", "m.kowalski@example.net", "Email"},
    {304, 114, 254, 34, "Home phone", "(503) 555-0187", "Phone"},
    {54, 148, 250, 34, "Work phone", "(503) 555-0142", "Phone"},
    {304, 148, 254, 34, "SSN", "532-71-9046", "SSN"},
};

struct TableRow {
    const char* name;
    const char* relation;
    const char* phone;
};
// The first row is the header: drawForm sets it in bold and ruledFormValues skips it.
const TableRow kContacts[] = {
    {"Contact", "Best time", "Phone"},
    {"Mother, mobile", "Evenings", "(971) 555-0163"},
    {"Neighbour", "Weekdays", "(503) 555-0119"},
    {"Pharmacy", "Mornings", "(360) 555-0175"},
};

// Only the third line's number is listed among the personal values.
const char* const kTransactions[] = {
    "02/03  CARD PURCHASE HARBOR FOODS #22        -54.18   1,245.77",
    "02/05  DEPOSIT PAYROLL SEAVIEW LLC         1,980.00   3,225.77",
    "02/07  CALL CENTRE REFUND 503-555-0128        12.00   3,237.77",
    "02/09  TRANSFER TO SAVINGS                  -200.00   3,037.77",
};

// Draws the form; `s` is pixels per point.
void drawForm(QPainter& p, double s)
{
    // Sets the painter's font, turning points into pixels at this scale. qMax keeps the size at
    // least 1 px, since 6.5 pt at 5 dpi is 0.45 px and would round to 0.
    const auto font = [&](const char* family, double points, bool bold = false) {
        QFont f(QString::fromLatin1(family));
        f.setPixelSize(qMax(1, qRound(points * s)));
        f.setBold(bold);
        p.setFont(f);
    };
    // Rules are 1.2 pt wide: 5 px at 300 dpi, 12 dots in the PDF.
    p.setPen(QPen(Qt::black, 1.2 * s));
    font("DejaVu Sans", 14, true);
    p.drawText(QPointF(54 * s, 60 * s), QStringLiteral("Riverside Clinic - Patient Intake"));
    for (const BoxedField& b : kFields) {
        p.drawRect(QRectF(b.x * s, b.y * s, b.w * s, b.h * s));
        font("DejaVu Sans", kLabelPoints);
        p.drawText(QPointF((b.x + 3) * s, (b.y + 9) * s), QString::fromLatin1(b.label));
        font("DejaVu Sans", kValuePoints);
        p.drawText(QPointF((b.x + 6) * s, (b.y + 27) * s), QString::fromLatin1(b.value));
    }
    font("DejaVu Sans", 11, true);
    p.drawText(QPointF(54 * s, 220 * s), QStringLiteral("Emergency contacts"));
    // Column edges in points: cell c runs from columns[c] to columns[c + 1], so four edges make
    // three cells ending at 558, like the boxes above.
    const double columns[] = {54, 254, 384, 558};
    for (int r = 0; r < int(std::size(kContacts)); ++r) {
        // Rows are 22 pt high and touch (228, 250, 272, 294), so the table ends at 316, above the
        // next heading at 340.
        const double y = 228 + r * 22;
        const char* cells[] = {kContacts[r].name, kContacts[r].relation, kContacts[r].phone};
        for (int c = 0; c < 3; ++c) {
            p.drawRect(QRectF(columns[c] * s, y * s, (columns[c + 1] - columns[c]) * s, 22 * s));
            font("DejaVu Sans", kValuePoints, r == 0);
            p.drawText(QPointF((columns[c] + 4) * s, (y + 15) * s), QString::fromLatin1(cells[c]));
        }
    }
    font("DejaVu Sans", 11, true);
    p.drawText(QPointF(54 * s, 340 * s), QStringLiteral("Account activity"));
    p.drawLine(QPointF(54 * s, 348 * s), QPointF(558 * s, 348 * s));
    // One point smaller than the values; baselines run 16 pt apart, from 364 to 412, between the
    // rules at 348 and 430.
    font("DejaVu Sans Mono", kValuePoints - 1);
    for (int i = 0; i < int(std::size(kTransactions)); ++i)
        p.drawText(QPointF(54 * s, (364 + i * 16) * s), QString::fromLatin1(kTransactions[i]));
    p.drawLine(QPointF(54 * s, 430 * s), QPointF(558 * s, 430 * s));
}

} // namespace

// Pairs each expected value with its category: the six boxed values, then the three contact
// phones, then the number inside the refund transaction, written as it appears there; ten entries
// in all.
QList<FormValue> ruledFormValues()
{
    QList<FormValue> values;
    for (const BoxedField& b : kFields)
        values.append({QString::fromLatin1(b.value), QString::fromLatin1(b.category)});
    for (int r = 1; r < int(std::size(kContacts)); ++r)
        values.append({QString::fromLatin1(kContacts[r].phone), QStringLiteral("Phone")});
    values.append({QStringLiteral("503-555-0128"), QStringLiteral("Phone")});
    return values;
}

QImage ruledFormImage(int dpi)
{
    // Letter is 8.5 x 11 in. The width is rounded because 8.5 * dpi can be fractional: 8.5 * 75 =
    // 637.5 becomes 638. At 300 dpi the page is 2550 x 3300.
    QImage page(qRound(8.5 * dpi), 11 * dpi, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter p(&page);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // A point is 1/72 in, so the scale is dpi / 72: at 300 dpi a 10-pt value gets a 42 px font
    // (41.67 rounded).
    drawForm(p, dpi / 72.0);
    p.end();
    return page;
}

bool writeRuledFormPdf(const QString& path)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::Letter));
    // Zero margins put the painter's origin at the page corner, which is where the form's point
    // positions are measured from.
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    // At 720 dots per inch the scale is exactly 10 dots per point.
    constexpr int kWriterDpi = 720;
    writer.setResolution(kWriterDpi);
    QPainter p(&writer);
    // An inactive painter means the PDF could not be started, so nothing is drawn.
    if (!p.isActive())
        return false;
    drawForm(p, kWriterDpi / 72.0);
    // end() finishes the file, and its result is what the caller receives.
    return p.end();
}

// Copies the 8-byte signature, then every chunk except pHYs. Input shorter than the signature
// comes back unchanged.
QByteArray withoutPngDensity(const QByteArray& png)
{
    constexpr qsizetype kSignature = 8;
    if (png.size() < kSignature)
        return png;
    QByteArray out = png.left(kSignature);
    qsizetype at = kSignature;
    // A chunk is a 4-byte big-endian data length, a 4-byte type, the data and a 4-byte CRC, so it
    // takes 12 + length bytes; an IHDR with 13 data bytes takes 25. The loop needs those 12 bytes
    // left to read a header.
    while (at + 12 <= png.size()) {
        const quint32 length = qFromBigEndian<quint32>(png.constData() + at);
        const qsizetype chunk = 12 + qsizetype(length);
        // A chunk that runs past the end stops the walk; it and any bytes after it are left out.
        if (at + chunk > png.size())
            break;
        // The type sits 4 bytes into the chunk, after the length.
        if (png.mid(at + 4, 4) != "pHYs")
            out.append(png.constData() + at, chunk);
        at += chunk;
    }
    return out;
}

} // namespace mirvanto::test
