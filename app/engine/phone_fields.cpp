#include "app/engine/copilot_bridge.h"

#include "app/utils/ecma_regex.h"
#include "app/utils/logging.h"

#include <QDebug>

namespace mirvanto {

using namespace Qt::StringLiterals;

namespace {

// A phone field and its number, whatever the number's shape: a local number
// without its area code ("Tel. 555-0148"), a number abroad written without
// its "+" ("Phone: 020 7946 0958"), an extension after it. Group 1 is the
// number. The label's word must name a phone; "Home:" alone names an address.
const QRegularExpression& phoneFieldRegex()
{
    static const QRegularExpression re = ecmaRegexI(
        u"\\b(?:tel|telephone|phone|ph|cell|cellphone|mobile|fax)\\b\\.?(?:\\s*(?:no\\.?|number|#))?\\s*[:.]?\\s*"
        u"(\\+?\\(?\\d[\\d().\\- ]{4,}\\d(?:\\s*(?:ext\\.?|x)\\s*\\d{1,5})?)"_s);
    return re;
}

// Fewer digits are no phone number; more are E.164's fifteen and an extension.
constexpr int kMinFieldDigits = 7;
constexpr int kMaxFieldDigits = 20;

int digitsIn(QStringView text)
{
    int n = 0;
    for (const QChar c : text) {
        if (c >= u'0' && c <= u'9')
            ++n;
    }
    return n;
}

} // namespace

int CopilotBridge::createPhoneFieldRects(OrderedStringSet& terms)
{
    const ContextFilter filter = contextFilterFor(QString(category::phone));
    const QRegularExpression* phonePattern = entityPattern(category::phone);
    const bool fullLine = isFullLineStyle();
    int delivered = 0;
    for (int p = 0; p < m_pageOcrElements.size(); ++p) {
        if (!actsOnPage(p))
            continue;
        const QList<OcrElement> words = m_pageOcrElements.at(p);
        const QList<OcrElement> lines = m_pageOcrLines.value(p);
        QList<Rect> rects;
        QStringList labels;
        for (int j = 0; j < lines.size(); ++j) {
            const QString& text = lines.at(j).text;
            for (auto it = phoneFieldRegex().globalMatch(text); it.hasNext();) {
                const QRegularExpressionMatch m = it.next();
                const QString number = m.captured(1).trimmed();
                const int digits = digitsIn(number);
                if (digits < kMinFieldDigits || digits > kMaxFieldDigits)
                    continue;
                // The phone pattern's own numbers are boxed by it.
                if (phonePattern && phonePattern->match(number).hasMatch())
                    continue;
                const QString context = (j > 0 ? lines.at(j - 1).text : QString()) + u' ' + text + u' '
                    + (j + 1 < lines.size() ? lines.at(j + 1).text : QString());
                // Only the context counts here: the number's shape is the field's.
                if (filter && !filter(QString(), context))
                    continue;
                // Character ranges are in user-perceived characters; a phone
                // field's text is plain, so the two agree.
                const qsizetype start = m.capturedStart(1);
                const qsizetype end = start + number.size();
                if (fullLine) {
                    // One box for the line, as the patterns give in this style.
                    if (!rects.contains(lines.at(j).boundingBox)) {
                        rects.append(lines.at(j).boundingBox);
                        labels.append(text);
                    }
                    continue;
                }
                QString first;
                for (const OcrElement& w : words) {
                    if (w.lineIndex != j || !w.charStart || !w.charEnd)
                        continue;
                    if (!(*w.charStart < end && start < *w.charEnd))
                        continue;
                    const QString key = rectKey(p, w.boundingBox);
                    if (first.isEmpty())
                        first = key;
                    joinValues(key, first);
                    rects.append(w.boundingBox);
                    labels.append(w.text.trimmed());
                }
                qCDebug(lcContent).nospace() << "PHONE FIELD: page " << p << " line " << j << " number " << number;
            }
        }
        if (!rects.isEmpty())
            delivered += deliverBatch(p, rects, labels, QString(tally::phone), &terms);
    }
    return delivered;
}

} // namespace mirvanto
