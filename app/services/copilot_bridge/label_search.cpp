#include "app/services/copilot_bridge/label_search.h"

#include "app/services/copilot_bridge/copilot_bridge.h"

#include "app/utils/ecma_regex.h"
#include "app/utils/logging.h"

#include <QDebug>
#include <QRegularExpression>
#include <QSet>

#include <cmath>

namespace mirvanto {

using namespace Qt::StringLiterals;

namespace {

struct LabelExpressions {
    QRegularExpression license = ecmaRegexI(
        u"(?:driver'?s?\\s+licen[cs]e|government\\s+id\\s+(?:type|number|no)\\b)"_s);
    QRegularExpression accountStrict = ecmaRegexI(u"(?:acct|account)\\s*(?:no\\.?|number|#|:)"_s);
    QRegularExpression accountLoose = ecmaRegexI(u"\\baccount\\b"_s);
    QRegularExpression address = ecmaRegexI(
        u"(?:mailing|home|residential|property|physical|street|business)?\\s*address\\s*[:(]"_s);
    // A line that is itself the next form field ends the address block.
    QRegularExpression addressStop = ecmaRegexI(
        u"(?:phone|email|fax|ssn|social\\s+security|date\\s+of\\s+birth|dob|driver|license|account|employer"
        u"|occupation|signature|notary|commission|witness|county|state\\s+of)\\b.*:\\s*$"_s);
    // Reported in the log only: addresses that begin without a house number.
    QRegularExpression nonNumericAddressStart = ecmaRegexI(u"^(?:c/o\\b|p\\.?\\s*o\\.?\\s*box\\b|attn:?)"_s);
    QRegularExpression value = ecmaRegex(u"\\d"_s);
    QRegularExpression parenthesised = ecmaRegex(u"\\([^)]*\\)"_s);
    QRegularExpression startsWithDigit = ecmaRegex(u"^\\d"_s);
};

const LabelExpressions& expressions()
{
    static const LabelExpressions e;
    return e;
}

// Words of the label line itself that belong to the label, not the address.
const QSet<QString>& addressLabelWords()
{
    static const QSet<QString> words{u"address"_s, u"address:"_s, u"mailing"_s,  u"home"_s,    u"residential"_s,
                                     u"property"_s, u"physical"_s, u"street"_s, u"business"_s};
    return words;
}

// At most this many lines make up one address block.
constexpr int kMaxAddressLines = 3;
// A value beside a label must sit on the label's row: vertical centres at
// most this far apart, in page-image pixels.
constexpr double kMaxRowCentreDistance = 15.0;
// An account number away from a strict label needs this many digits.
constexpr int kMinAccountDigits = 3;

int digitCount(const QString& text)
{
    int n = 0;
    for (const QChar c : text) {
        if (c >= u'0' && c <= u'9')
            ++n;
    }
    return n;
}

bool isLabelLine(const QString& target, const QString& text)
{
    const LabelExpressions& e = expressions();
    if (target == kLabelTargetLicense)
        return e.license.match(text).hasMatch();
    if (target == kLabelTargetAccount) {
        if (e.accountStrict.match(text).hasMatch())
            return true;
        if (!e.accountLoose.match(text).hasMatch() || !e.value.match(text).hasMatch())
            return false;
        // "Account (see note 2)": a digit only inside parentheses is no value.
        QString outsideParens = text;
        outsideParens.remove(e.parenthesised);
        return e.value.match(outsideParens).hasMatch();
    }
    if (target == kLabelTargetAddress)
        return e.address.match(text).hasMatch();
    return text.toLower().contains(target);
}

void collectAddress(int page, int j, const QList<OcrElement>& lines, const QList<OcrElement>& words,
                    LabelValueBoxes& out)
{
    const LabelExpressions& e = expressions();
    const QString& labelText = lines.at(j).text;

    QString afterLabel;
    // Where the value begins on the label line (UTF-16 units); the words
    // before it are the label ("Billing address:").
    qsizetype valueStart = labelText.size();
    const qsizetype colon = labelText.lastIndexOf(u':');
    if (colon >= 0) {
        valueStart = colon + 1;
        afterLabel = labelText.mid(colon + 1).trimmed();
    } else {
        const QRegularExpressionMatch m = e.address.match(labelText);
        if (m.hasMatch()) {
            valueStart = m.capturedEnd();
            afterLabel = labelText.mid(m.capturedEnd()).trimmed();
        }
    }

    const int firstCandidate = afterLabel.isEmpty() ? j + 1 : j;
    QString firstValue = afterLabel;
    if (firstValue.isEmpty() && firstCandidate < lines.size())
        firstValue = lines.at(firstCandidate).text.trimmed();

    qCDebug(lcContent).nospace() << "AUTO label-search ADDRESS gate: page " << page << " afterLabel=" << afterLabel
                                 << " firstValue=" << firstValue
                                 << " nonNumericStart=" << e.nonNumericAddressStart.match(firstValue).hasMatch();

    // A value that begins with a digit is a street address, which the
    // address pattern finds on its own.
    if (firstValue.isEmpty() || e.startsWithDigit.match(firstValue).hasMatch())
        return;

    QList<int> valueLines;
    if (!afterLabel.isEmpty())
        valueLines.append(j);
    for (int k = firstCandidate, looked = 0; k < lines.size() && looked < kMaxAddressLines; ++k, ++looked) {
        const QString t = lines.at(k).text.trimmed();
        if (t.isEmpty() || e.addressStop.match(t).hasMatch() || e.address.match(t).hasMatch())
            break;
        valueLines.append(k);
    }

    QStringList listed;
    for (int k : valueLines)
        listed.append(QString::number(k));
    qDebug().noquote() << u"AUTO label-search ADDRESS: collecting %1 lines [%2]"_s.arg(valueLines.size()).arg(listed.join(u", "_s));

    for (int k : valueLines) {
        for (const OcrElement& w : words) {
            if (w.lineIndex != k)
                continue;
            const QString t = w.text.trimmed();
            if (t.isEmpty())
                continue;
            if (k == j && addressLabelWords().contains(t.toLower()))
                continue;
            if (k == j && w.charEnd && *w.charEnd <= valueStart)
                continue;
            out.rects.append(w.boundingBox);
            out.labels.append(t);
            out.labelLines.append(j);
            qCDebug(lcContent).nospace() << "AUTO label-search ADDRESS: page " << page << " line " << k << " value " << t;
        }
    }
}

void collectRowValues(const QString& target, int page, int j, const QList<OcrElement>& lines,
                      const QList<OcrElement>& words, LabelValueBoxes& out)
{
    const LabelExpressions& e = expressions();
    const OcrElement& label = lines.at(j);

    const bool isAccount = target == kLabelTargetAccount;
    // Beside a bare "account" (no "No.", "#" or colon), and beside any
    // account label off its line, a number needs a few digits to be an
    // account number: "Account service notes, set 08" names none.
    const bool strictLabel = isAccount && e.accountStrict.match(label.text).hasMatch();
    const auto isValue = [&](const QString& text, bool onLabelLine) {
        if (!e.value.match(text).hasMatch())
            return false;
        return !isAccount || (onLabelLine && strictLabel) || digitCount(text) >= kMinAccountDigits;
    };
    QList<const OcrElement*> sameLine;
    for (const OcrElement& w : words) {
        if (w.lineIndex == j && isValue(w.text, true))
            sameLine.append(&w);
    }

    if (!sameLine.isEmpty()) {
        for (const OcrElement* w : sameLine) {
            out.rects.append(w->boundingBox);
            out.labels.append(w->text);
            out.labelLines.append(j);
            qCDebug(lcContent).nospace() << "AUTO label-search: page " << page << " line " << j << " value " << w->text
                                         << " on the label line";
        }
        return;
    }

    const double labelCentre = label.boundingBox.centerY();
    for (const OcrElement& w : words) {
        if (!isValue(w.text, false))
            continue;
        const double distance = std::abs(w.boundingBox.centerY() - labelCentre);
        // Written so that a NaN distance is refused too.
        if (!(distance <= kMaxRowCentreDistance))
            continue;
        if (!(w.boundingBox.left >= label.boundingBox.left))
            continue;
        out.rects.append(w.boundingBox);
        out.labels.append(w.text);
        out.labelLines.append(j);
        qCDebug(lcContent).nospace() << "AUTO label-search: page " << page << " line " << j << " value " << w.text
                                     << " beside the label, distance " << QString::number(distance, 'f', 1);
    }
}

} // namespace

LabelValueBoxes findLabelValues(const QString& target, int page, const QList<OcrElement>& lines,
                                const QList<OcrElement>& words)
{
    LabelValueBoxes out;
    // An empty target would be "contained" in every line and box every
    // number on the page.
    if (target.trimmed().isEmpty())
        return out;

    int labelLines = 0;
    for (int j = 0; j < lines.size(); ++j) {
        const QString& text = lines.at(j).text;
        if (text.trimmed().isEmpty() || !isLabelLine(target, text))
            continue;
        ++labelLines;
        qCDebug(lcContent).nospace() << "AUTO label-search: page " << page << " line " << j << " label " << text;
        if (target == kLabelTargetAddress)
            collectAddress(page, j, lines, words, out);
        else
            collectRowValues(target, page, j, lines, words, out);
    }
    qDebug().noquote() << u"AUTO label-search page %1: %2 boxes from %3 label lines, %4 lines, %5 words"_s.arg(page)
                              .arg(out.rects.size())
                              .arg(labelLines)
                              .arg(lines.size())
                              .arg(words.size());
    return out;
}


int CopilotBridge::createLabelAdHocRects(const RedactionIntent& intent, OrderedStringSet& terms)
{
    const QString target = intent.target.toLower();
    const QString category = tallyCategory(intent);
    int delivered = 0;
    for (int p = 0; p < m_pageOcrElements.size(); ++p) {
        if (!actsOnPage(p))
            continue;
        const QList<OcrElement> noLines;
        const QList<OcrElement>& lines = p < m_pageOcrLines.size() ? m_pageOcrLines.at(p) : noLines;
        const LabelValueBoxes found = findLabelValues(target, p, lines, m_pageOcrElements.at(p));
        QHash<int, QString> valueOfLabel;
        for (qsizetype k = 0; k < found.rects.size() && k < found.labelLines.size(); ++k) {
            const QString key = rectKey(p, found.rects.at(k));
            const QString value = valueOfLabel.value(found.labelLines.at(k), key);
            valueOfLabel.insert(found.labelLines.at(k), value);
            joinValues(key, value);
        }
        if (!found.rects.isEmpty())
            delivered += deliverBatch(p, found.rects, found.labels, category, &terms);
    }
    return delivered;
}

} // namespace mirvanto
