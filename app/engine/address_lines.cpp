#include "app/engine/address_lines.h"

#include "app/engine/copilot_bridge.h"

#include "app/utils/ecma_regex.h"
#include "app/utils/logging.h"

#include <QDebug>

namespace mirvanto {

using namespace Qt::StringLiterals;

namespace {

// A line of its own that only names the unit ("Apt 4B", "Suite 210", "#12").
const QRegularExpression& unitLineRegex()
{
    static const QRegularExpression re = ecmaRegexI(
        u"^(?:apt|apartment|suite|ste|unit|bldg|building|floor|fl|room|rm|#)\\.?\\s*#?\\s*[a-z0-9][a-z0-9-]{0,5}[.,]?$"_s);
    return re;
}

// A city and state without a ZIP ("Dayton, OH", "Dayton Ohio"), as the line
// after a street; with a ZIP the city line is the CityStateZip pattern's.
const QRegularExpression& cityStateLineRegex()
{
    static const QRegularExpression re = ecmaRegex(
        u"^[A-Z][a-zA-Z]+(?:\\s[A-Z][a-zA-Z]+){0,2},?\\s+(?:AL|AK|AZ|AR|CA|CO|CT|DE|DC|FL|GA|HI|ID|IL|IN|IA|KS|KY|LA|ME"
        u"|MD|MA|MI|MN|MS|MO|MT|NE|NV|NH|NJ|NM|NY|NC|ND|OH|OK|OR|PA|PR|RI|SC|SD|TN|TX|UT|VT|VA|WA|WV|WI|WY)\\.?$"_s);
    return re;
}

// How a street line opens: a house number before a word, or a post-office
// box ("1420 Maple", "12B Elm", "PO Box 77").
const QRegularExpression& streetStartRegex()
{
    static const QRegularExpression re =
        ecmaRegexI(u"^(?:\\d{1,6}[a-z]?\\s+[a-z]|p\\.?\\s*o\\.?\\s*box\\s+\\d)"_s);
    return re;
}

bool isOnlyPunctuation(QStringView text)
{
    for (const QChar c : text) {
        if (!c.isSpace() && !c.isPunct())
            return false;
    }
    return true;
}

// Whether `pattern` has a match in `text` that runs to the end of the text
// (trailing punctuation aside); `start` receives where it begins.
bool matchRunsToEnd(const QRegularExpression& pattern, const QString& text, qsizetype* start = nullptr)
{
    for (auto it = pattern.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (isOnlyPunctuation(QStringView(text).mid(m.capturedEnd()))) {
            if (start)
                *start = m.capturedStart();
            return true;
        }
    }
    return false;
}

// Whether line `next` is printed right under line `line`: below it, by less
// than one and a half of its heights, and overlapping it across.
bool isRightUnder(const OcrElement& line, const OcrElement& next)
{
    const Rect& a = line.boundingBox;
    const Rect& b = next.boundingBox;
    const double height = a.bottom - a.top;
    if (!(height > 0) || !(b.top > a.top))
        return false;
    if (!(b.top - a.bottom < 1.5 * height))
        return false;
    return b.left < a.right && a.left < b.right;
}

// The text after a form label's colon, or the whole text; `offset` receives
// where it begins in `text`.
QString valueAfterLabel(const QString& text, qsizetype* offset)
{
    const qsizetype colon = text.indexOf(u':');
    qsizetype start = colon >= 0 ? colon + 1 : 0;
    while (start < text.size() && text.at(start).isSpace())
        ++start;
    *offset = start;
    return text.mid(start).trimmed();
}

} // namespace

QList<AddressLinePart> findAddressContinuations(const QList<OcrElement>& lines, const QRegularExpression& street,
                                                const QRegularExpression& cityZip)
{
    QList<AddressLinePart> out;
    QList<bool> taken(lines.size(), false);
    const auto take = [&](int line, qsizetype start) {
        if (taken.at(line))
            return;
        taken[line] = true;
        out.append(AddressLinePart{line, start});
    };
    const auto trimmedText = [&lines](int i) { return lines.at(i).text.trimmed(); };
    const auto isCityLine = [&](int i) {
        const QString t = trimmedText(i);
        qsizetype start = -1;
        return (matchRunsToEnd(cityZip, t, &start) && start == 0) || cityStateLineRegex().match(t).hasMatch();
    };
    const auto isUnitLine = [&](int i) { return unitLineRegex().match(trimmedText(i)).hasMatch(); };

    for (int i = 0; i < lines.size(); ++i) {
        const QString text = lines.at(i).text;
        if (text.trimmed().isEmpty())
            continue;
        // A street followed on its line by a city and state without a ZIP
        // ("1420 Maple Avenue, Dayton OH"): the street pattern stops before them.
        for (auto it = street.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            QString rest = text.mid(m.capturedEnd()).trimmed();
            if (rest.startsWith(u','))
                rest = rest.mid(1).trimmed();
            if (!rest.isEmpty() && cityStateLineRegex().match(rest).hasMatch())
                take(i, m.capturedEnd());
        }
        // A street that ends its line goes on under it: its unit, then its
        // city and state.
        if (matchRunsToEnd(street, text)) {
            int k = i + 1;
            if (k < lines.size() && isRightUnder(lines.at(k - 1), lines.at(k)) && isUnitLine(k)) {
                take(k, 0);
                ++k;
            }
            if (k < lines.size() && isRightUnder(lines.at(k - 1), lines.at(k)) && isCityLine(k))
                take(k, 0);
        }
        // A city, state and ZIP line takes the street printed over it, whatever
        // the street's name ends in ("1420 Maple" over "Dayton OH 45402").
        qsizetype cityStart = -1;
        if (matchRunsToEnd(cityZip, text.trimmed(), &cityStart) && cityStart == 0) {
            int k = i - 1;
            if (k >= 0 && isRightUnder(lines.at(k), lines.at(k + 1)) && isUnitLine(k)) {
                take(k, 0);
                --k;
            }
            if (k >= 0 && isRightUnder(lines.at(k), lines.at(k + 1))) {
                qsizetype offset = 0;
                const QString value = valueAfterLabel(lines.at(k).text, &offset);
                if (streetStartRegex().match(value).hasMatch())
                    take(k, offset);
            }
        }
    }
    return out;
}

int CopilotBridge::createAddressLineRects(OrderedStringSet& terms)
{
    const QRegularExpression* street = entityPattern(category::address);
    const QRegularExpression* cityZip = entityPattern(category::cityStateZip);
    int delivered = 0;
    for (int p = 0; p < m_pageOcrElements.size() && street && cityZip; ++p) {
        if (!actsOnPage(p))
            continue;
        const QList<OcrElement> words = m_pageOcrElements.at(p);
        const QList<OcrElement> lines = m_pageOcrLines.value(p);
        QList<Rect> rects;
        QStringList labels;
        for (const AddressLinePart& part : findAddressContinuations(lines, *street, *cityZip)) {
            QString first;
            for (const OcrElement& w : words) {
                if (w.lineIndex != part.line || w.text.trimmed().isEmpty())
                    continue;
                // Character ranges are in user-perceived characters; the
                // label before the value is plain text, so the two agree.
                if (part.start > 0 && w.charEnd && *w.charEnd <= part.start)
                    continue;
                const QString key = rectKey(p, w.boundingBox);
                if (first.isEmpty())
                    first = key;
                joinValues(key, first);
                rects.append(w.boundingBox);
                labels.append(w.text.trimmed());
            }
            qCDebug(lcContent).nospace() << "ADDRESS LINE: page " << p << " line " << part.line << " "
                                         << lines.at(part.line).text;
        }
        if (!rects.isEmpty())
            delivered += deliverBatch(p, rects, labels, QString(tally::address), &terms);
    }
    return delivered;
}

} // namespace mirvanto
