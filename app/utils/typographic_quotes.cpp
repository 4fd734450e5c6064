#include "app/utils/typographic_quotes.h"

namespace mirvanto {

namespace {

QChar foldedQuote(QChar c)
{
    switch (c.unicode()) {
    case 0x2018: // left single quotation mark
    case 0x2019: // right single quotation mark
    case 0x02BC: // modifier letter apostrophe
    case 0x2032: // prime
        return QLatin1Char('\'');
    case 0x201C: // left double quotation mark
    case 0x201D: // right double quotation mark
        return QLatin1Char('"');
    default:
        return c;
    }
}

} // namespace

bool hasTypographicQuotes(const QString& text)
{
    for (const QChar c : text) {
        if (foldedQuote(c) != c)
            return true;
    }
    return false;
}

QString foldTypographicQuotes(const QString& text)
{
    if (!hasTypographicQuotes(text))
        return text;
    QString out = text;
    for (QChar& c : out)
        c = foldedQuote(c);
    return out;
}

} // namespace mirvanto
