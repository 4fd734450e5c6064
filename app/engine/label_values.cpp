#include "app/engine/label_search.h"

#include "app/engine/command_replies.h"
#include "app/engine/copilot_bridge.h"
#include "app/engine/label_layout.h"

#include "app/lexicon/known_first_names.h"
#include "app/lexicon/name_filter.h"
#include "app/utils/ecma_regex.h"
#include "app/utils/logging.h"

#include <QDebug>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace mirvanto {

using namespace Qt::StringLiterals;
using labels::bareWord;
using labels::digitCount;
using labels::lineBelow;

namespace {

struct LabelExpressions {
    QRegularExpression license =
        ecmaRegexI(u"(?:driver'?s?\\s+licen[cs]e|government\\s+id\\s+(?:type|number|no)\\b)"_s);
    QRegularExpression accountStrict = ecmaRegexI(u"(?:acct|account)\\s*(?:no\\.?|number|#|:)"_s);
    // A bank's routing number ("Routing number", "ABA No."), printed beside
    // or under the account number: a value of its own, which "Redact all
    // PII" searches for too, but a command for the account number does not
    // reach.
    QRegularExpression routingStrict = ecmaRegexI(u"(?:routing|aba|rtn)\\s*(?:no\\.?|number|#|:)"_s);
    QRegularExpression accountLoose = ecmaRegexI(u"\\baccount\\b"_s);
    QRegularExpression address =
        ecmaRegexI(u"(?:mailing|home|residential|property|physical|street|business)?\\s*address\\s*[:(]"_s);
    // A line that is itself the next form field ends the address block.
    QRegularExpression addressStop =
        ecmaRegexI(u"(?:phone|email|fax|ssn|social\\s+security|date\\s+of\\s+birth|dob|driver|license|account|employer"
                   u"|occupation|signature|notary|commission|witness|county|state\\s+of)\\b.*:\\s*$"_s);
    // A line that begins with the next field's label and its value ("Phone:
    // 555-201-3344", "Insurance ID: ZX-448812-07") ends the block too: its
    // value is of another category.
    QRegularExpression addressNextField =
        ecmaRegexI(u"^(?:phone|tel|telephone|cell|mobile|email|e-mail|fax|ssn|social\\s+security|date\\s+of\\s+birth"
                   u"|dob|driver|license|account|insurance|member|policy|group|employer|occupation|signature)\\b"
                   u"[^:]{0,30}:"_s);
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
    static const QSet<QString> words{u"address"_s,  u"address:"_s, u"mailing"_s, u"home"_s,    u"residential"_s,
                                     u"property"_s, u"physical"_s, u"street"_s,  u"business"_s};
    return words;
}

// At most this many lines make up one address block.
constexpr int kMaxAddressLines = 3;
// A value beside a label must sit on the label's row: vertical centres at
// most this far apart, in page-image pixels.
constexpr double kMaxRowCentreDistance = 15.0;
// Columns of a form stand at least this many label heights apart.
constexpr double kMinColumnGap = 2.0;
// An account number away from a strict label needs this many digits.
constexpr int kMinAccountDigits = 3;

// Free label text ("employee" of "the employee ID") is a label where it
// stands as one: ended by an identifier word, a colon or a hash, or by the
// end of the line. "Section 1. Employee Information" and "Employee
// signature date: 03/14/2024" name other fields.
bool isFreeLabelLine(const QString& target, const QString& text)
{
    QStringList parts;
    for (const QString& piece : target.split(u' ', Qt::SkipEmptyParts))
        parts.append(escapeRegex(piece));
    if (parts.isEmpty())
        return false;
    const QRegularExpression label = ecmaRegexI(u"(?<![A-Za-z0-9])"_s + parts.join(u"\\s+"_s)
                                                + u"(?:\\s*(?:id\\b|no\\b\\.?|number\\b|num\\b|#|:)|\\s+(?=\\S*\\d)|\\s*$)"_s);
    return label.match(text).hasMatch();
}

bool isLabelLine(const QString& target, const QString& text)
{
    const LabelExpressions& e = expressions();
    if (target == kLabelTargetLicense)
        return e.license.match(text).hasMatch();
    if (target == kLabelTargetRouting)
        return e.routingStrict.match(text).hasMatch();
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
    return isFreeLabelLine(target, text);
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
    // address pattern finds on its own, unless the street's name ends in a
    // word the pattern does not know ("Address: 77 Willow Bend").
    if (firstValue.isEmpty()
        || (e.startsWithDigit.match(firstValue).hasMatch() && streetAddressPattern().match(firstValue).hasMatch()))
        return;

    QList<int> valueLines;
    if (!afterLabel.isEmpty())
        valueLines.append(j);
    for (int k = firstCandidate, looked = 0; k < lines.size() && looked < kMaxAddressLines; ++k, ++looked) {
        const QString t = lines.at(k).text.trimmed();
        if (t.isEmpty() || e.addressStop.match(t).hasMatch() || e.addressNextField.match(t).hasMatch()
            || e.address.match(t).hasMatch())
            break;
        valueLines.append(k);
    }

    QStringList listed;
    for (int k : valueLines)
        listed.append(QString::number(k));
    qDebug().noquote()
        << u"AUTO label-search ADDRESS: collecting %1 lines [%2]"_s.arg(valueLines.size()).arg(listed.join(u", "_s));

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
            qCDebug(lcContent).nospace() << "AUTO label-search ADDRESS: page " << page << " line " << k << " value "
                                         << t;
        }
    }
}

// Forms and statements that print the account number under its label
// ("Account number" over "4417 2290 1183"): with nothing beside the label,
// the number in the label's column on the line right under it. The label
// must end its line, or stand apart from the next column's label ("Account
// number      Routing number"), and the number must be no value of a label
// of its own there ("Routing: 021000021").
void collectUnderOneLabel(int page, int j, const QRegularExpressionMatch& m, const QList<OcrElement>& lines,
                          const QList<OcrElement>& words, LabelValueBoxes& out)
{
    const OcrElement& label = lines.at(j);
    const double height = label.boundingBox.height();
    if (!(height > 0))
        return;
    // The label's own words, by their character ranges in the line.
    std::optional<Rect> extent;
    const OcrElement* firstAfter = nullptr;
    for (const OcrElement& w : words) {
        if (w.lineIndex != j || !w.charStart || !w.charEnd)
            continue;
        if (*w.charStart < m.capturedEnd() && m.capturedStart() < *w.charEnd)
            extent = extent ? extent->united(w.boundingBox) : w.boundingBox;
        else if (*w.charStart >= m.capturedEnd() && !firstAfter && !bareWord(w.text).isEmpty())
            firstAfter = &w;
    }
    if (!extent)
        return;
    if (firstAfter && !(firstAfter->boundingBox.left - extent->right > kMinColumnGap * height))
        return;
    const int k = lineBelow(lines, j, extent->left, std::max(extent->right, extent->left + kMinColumnGap * height));
    if (k < 0)
        return;
    // The line's words left to right; the value starts with the first number
    // in the label's column and runs over the numbers written after it.
    QList<const OcrElement*> row;
    for (const OcrElement& w : words) {
        if (w.lineIndex == k)
            row.append(&w);
    }
    std::sort(row.begin(), row.end(),
              [](const OcrElement* a, const OcrElement* b) { return a->boundingBox.left < b->boundingBox.left; });
    qsizetype start = -1;
    for (qsizetype i = 0; i < row.size(); ++i) {
        const Rect& r = row.at(i)->boundingBox;
        if (r.right <= extent->left - height || r.left >= extent->right + kMinColumnGap * height)
            continue;
        if (row.at(i)->text.contains(u':'))
            return;
        if (digitCount(row.at(i)->text) >= kMinAccountDigits) {
            start = i;
            break;
        }
    }
    if (start < 0)
        return;
    for (qsizetype i = start; i < row.size(); ++i) {
        const OcrElement* w = row.at(i);
        if (i > start && (digitCount(w->text) == 0 || w->boundingBox.left - row.at(i - 1)->boundingBox.right > height))
            break;
        out.rects.append(w->boundingBox);
        out.labels.append(w->text);
        out.labelLines.append(j);
        qCDebug(lcContent).nospace() << "AUTO label-search: page " << page << " line " << j << " value " << w->text
                                     << " under the label on line " << k;
    }
}

// Every label of the line has its own column ("Routing number      Account
// number").
void collectAccountUnderLabel(const QRegularExpression& label, int page, int j, const QList<OcrElement>& lines,
                              const QList<OcrElement>& words, LabelValueBoxes& out)
{
    for (auto it = label.globalMatch(lines.at(j).text); it.hasNext();)
        collectUnderOneLabel(page, j, it.next(), lines, words, out);
}

void collectRowValues(const QString& target, int page, int j, const QList<OcrElement>& lines,
                      const QList<OcrElement>& words, LabelValueBoxes& out)
{
    const LabelExpressions& e = expressions();
    const OcrElement& label = lines.at(j);

    const bool isRouting = target == kLabelTargetRouting;
    const bool isAccount = target == kLabelTargetAccount || isRouting;
    const QRegularExpression& strictExpression = isRouting ? e.routingStrict : e.accountStrict;
    // Beside a bare "account" (no "No.", "#" or colon), and beside any
    // account label off its line, a number needs a few digits to be an
    // account number: "Account service notes, set 08" names none.
    const bool strictLabel = isAccount && strictExpression.match(label.text).hasMatch();
    // The word written right after "Account" is its number however short
    // ("Account 42"); further along the line it needs the digits.
    const auto isValue = [&](const QString& text, bool onLabelLine, bool rightAfterLabel) {
        if (!e.value.match(text).hasMatch())
            return false;
        return !isAccount || (onLabelLine && (strictLabel || rightAfterLabel)) || digitCount(text) >= kMinAccountDigits;
    };
    QList<const OcrElement*> sameLine;
    bool afterAccountWord = false;
    for (const OcrElement& w : words) {
        if (w.lineIndex != j)
            continue;
        if (isValue(w.text, true, afterAccountWord))
            sameLine.append(&w);
        afterAccountWord = isAccount && e.accountLoose.match(w.text).hasMatch();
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
        if (!isValue(w.text, false, false))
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
    if (isAccount && out.labelLines.count(j) == 0)
        collectAccountUnderLabel(strictExpression, page, j, lines, words, out);
}

} // namespace

bool mayNameAFormLabel(const QString& target)
{
    // A person's name before a colon is a speaker ("John: I saw him"), not a
    // field: "redact John" boxes John. A single word is read as a label only
    // when forms use it as one ("signature", "employer", "IBAN"). Typed with
    // its colon ("redact Phone:"), the label is the text meant.
    const QString typed = target.simplified();
    const QStringList targetWords = typed.split(u' ', Qt::SkipEmptyParts);
    if (targetWords.isEmpty() || typed.endsWith(u':') || isLikelyPersonName(typed))
        return false;
    if (std::any_of(typed.cbegin(), typed.cend(), [](QChar c) { return c.isDigit(); }))
        return false;
    // A role typed in lower case ("the adjuster", "the passenger") names
    // the person a label of that role introduces, whatever the role word; a
    // first name typed in lower case is still a speaker ("redact maria").
    const QString& single = targetWords.first();
    const bool role = single.front().isLower() && !knownFirstNames().contains(single.toLower());
    return targetWords.size() > 1 || role || isFormWord(single) || isFormAcronym(single.toUpper());
}

QList<TargetLabelValue> findTargetLabelValues(const QString& target, const QList<OcrElement>& lines,
                                              const QList<OcrElement>& words)
{
    QList<TargetLabelValue> out;
    QString typed = target.trimmed();
    while (typed.endsWith(u':'))
        typed.chop(1);
    QStringList parts;
    for (const QString& piece : typed.split(u' ', Qt::SkipEmptyParts))
        parts.append(escapeRegex(piece.trimmed()));
    parts.removeAll(QString());
    if (parts.isEmpty())
        return out;
    // A label of two roles names either ("Parent/Guardian:" for the parent
    // and for the guardian).
    const QRegularExpression label = ecmaRegexI(u"(?<![A-Za-z0-9])(?:[A-Za-z]+\\s*/\\s*)*"_s + parts.join(u"\\s+"_s)
                                                + u"(?:\\s*/\\s*[A-Za-z]+)*\\s*:"_s);
    if (!label.isValid())
        return out;

    QList<QList<int>> wordsOfLine(lines.size());
    for (int w = 0; w < words.size(); ++w) {
        const std::optional<int>& li = words.at(w).lineIndex;
        if (li && *li >= 0 && *li < lines.size())
            wordsOfLine[*li].append(w);
    }
    const auto endsLabel = [](const QString& text) { return text.trimmed().endsWith(u':'); };

    for (int j = 0; j < lines.size(); ++j) {
        const QString& text = lines.at(j).text;
        for (auto it = label.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            TargetLabelValue v;
            v.labelLine = j;
            v.valueLine = j;
            v.label = m.captured(0).simplified();
            std::optional<double> labelLeft;
            std::optional<double> labelRight;
            std::optional<double> nextLabelLeft;
            bool valueEnded = false;
            for (int w : std::as_const(wordsOfLine.at(j))) {
                const OcrElement& word = words.at(w);
                if (!word.charStart || !word.charEnd)
                    continue;
                if (*word.charStart < m.capturedEnd() && m.capturedStart() < *word.charEnd) {
                    if (!labelLeft)
                        labelLeft = word.boundingBox.left;
                    labelRight = word.boundingBox.right;
                    continue;
                }
                if (*word.charStart < m.capturedEnd() || valueEnded)
                    continue;
                // The next label of the row ends the value ("Relationship:").
                if (endsLabel(word.text)) {
                    valueEnded = true;
                    nextLabelLeft = word.boundingBox.left;
                    continue;
                }
                v.words.append(w);
            }
            if (v.words.isEmpty()) {
                // Nothing after the label on its line: the value is printed
                // below it, in its column.
                const Rect& box = lines.at(j).boundingBox;
                const double height = box.height();
                const double left = labelLeft.value_or(box.left) - height;
                const double right = nextLabelLeft ? *nextLabelLeft - height / 2 : std::numeric_limits<double>::max();
                const int below = lineBelow(lines, j, left, labelRight.value_or(box.right) + height);
                if (below >= 0) {
                    for (int w : std::as_const(wordsOfLine.at(below))) {
                        const Rect& b = words.at(w).boundingBox;
                        if (!(b.centerX() >= left && b.centerX() < right))
                            continue;
                        if (endsLabel(words.at(w).text))
                            break;
                        v.words.append(w);
                    }
                    if (!v.words.isEmpty())
                        v.valueLine = below;
                }
            }
            out.append(v);
        }
    }
    return out;
}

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

QList<LabelValuePiece> CopilotBridge::splitLabelValue(const QList<OcrElement>& words, const QList<int>& valueWords)
{
    QString text;
    QList<std::pair<qsizetype, qsizetype>> spans;
    for (int w : valueWords) {
        if (!text.isEmpty())
            text += u' ';
        const QString t = words.at(w).text.trimmed();
        spans.append({text.size(), text.size() + t.size()});
        text += t;
    }
    QList<QString> categoryOf(valueWords.size());
    QList<bool> startsValue(valueWords.size(), false);
    for (qsizetype k = 0; k < spans.size(); ++k) {
        if (!categoryOf.at(k).isEmpty())
            continue;
        qsizetype length = 0;
        const std::optional<QString> shaped = tallyOfValueText(text.mid(spans.at(k).first), &length);
        if (!shaped)
            continue;
        startsValue[k] = true;
        const qsizetype end = spans.at(k).first + length;
        for (qsizetype i = k; i < spans.size() && spans.at(i).first < end; ++i)
            categoryOf[i] = *shaped;
    }
    QList<LabelValuePiece> pieces;
    for (qsizetype k = 0; k < valueWords.size(); ++k) {
        const bool continues = !pieces.isEmpty() && !startsValue.at(k) && pieces.last().category == categoryOf.at(k);
        if (continues) {
            pieces.last().words.append(valueWords.at(k));
        } else {
            LabelValuePiece piece;
            piece.words = {valueWords.at(k)};
            piece.category = categoryOf.at(k);
            piece.shaped = !piece.category.isEmpty();
            pieces.append(piece);
        }
    }
    for (LabelValuePiece& piece : pieces) {
        if (piece.shaped)
            continue;
        QStringList bare;
        for (int w : std::as_const(piece.words))
            bare.append(bareWord(words.at(w).text.trimmed()));
        piece.category = isLikelyPersonName(bare.join(u' ')) ? QString(tally::names) : QString(tally::unclassified);
    }
    return pieces;
}

std::optional<IntentResult> CopilotBridge::redactLabelValues(const RedactionIntent& intent)
{
    if (!mayNameAFormLabel(intent.target) || typedRoleIsANameOnThePages(intent.target))
        return std::nullopt;

    bool anyLabel = false;
    QString firstLabel;
    int count = 0;
    OrderedStringSet terms;
    m_alreadyCovered = 0;
    for (int p = 0; p < m_pageOcrElements.size(); ++p) {
        if (!actsOnPage(p))
            continue;
        const QList<OcrElement> words = m_pageOcrElements.at(p);
        const QList<OcrElement> lines = m_pageOcrLines.value(p);
        for (const TargetLabelValue& v : findTargetLabelValues(intent.target, lines, words)) {
            anyLabel = true;
            if (firstLabel.isEmpty())
                firstLabel = v.label;
            if (v.words.isEmpty())
                continue;
            // A value may hold several ("Sarah Whitaker, (555) 201-9921"):
            // each is boxed and counted under its own category.
            const QList<LabelValuePiece> pieces = splitNameLists(words, splitLabelValue(words, v.words));
            QString text;
            for (int w : v.words)
                text += (text.isEmpty() ? QString() : u" "_s) + words.at(w).text.trimmed();
            for (const LabelValuePiece& piece : pieces) {
                QList<Rect> rects;
                QStringList labels;
                for (int w : piece.words) {
                    rects.append(words.at(w).boundingBox);
                    labels.append(words.at(w).text.trimmed());
                }
                const QString first = rectKey(p, rects.first());
                for (const Rect& r : std::as_const(rects))
                    joinValues(rectKey(p, r), first);
                count += deliverBatch(p, rects, labels, piece.category, &terms);
            }
            qCDebug(lcContent).nospace() << "AUTO label-search TEXT: page " << p << " line " << v.valueLine << " after "
                                         << v.label << " value " << text;
        }
    }
    if (!anyLabel)
        return std::nullopt;
    return IntentResult{labelValueReply(intent, firstLabel, count, m_alreadyCovered, terms.values()), intent.target,
                        terms.values()};
}

} // namespace mirvanto
