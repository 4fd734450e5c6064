#include "app/engine/label_search.h"

#include "app/engine/copilot_bridge.h"
#include "app/engine/english_words.h"
#include "app/engine/label_layout.h"
#include "app/engine/person_labels.h"

#include "app/lexicon/known_first_names.h"
#include "app/lexicon/name_filter.h"
#include "app/utils/ecma_regex.h"
#include "app/utils/logging.h"

#include <QRegularExpression>

#include <algorithm>

#include <limits>
#include <optional>

namespace mirvanto {

using namespace Qt::StringLiterals;
using labels::bareWord;
using labels::lineBelow;

namespace {

struct FieldExpressions {
    QRegularExpression insuranceId =
        ecmaRegexI(u"\\b(?:(?:insurance\\s+)?member\\s*(?:id|number|no\\b\\.?|#)|policy\\s*(?:id|number|no\\b\\.?|#)"
                   u"|group\\s*(?:id|number|no\\b\\.?|#)|subscriber\\s*(?:id|number|no\\b\\.?|#)"
                   u"|insurance\\s*(?:id|number|no\\b\\.?|#))(?![A-Za-z])"_s);
    QRegularExpression idPiece = ecmaRegex(u"^[A-Za-z0-9]+(?:-[A-Za-z0-9]+)*-?$"_s);
};

const FieldExpressions& fieldExpressions()
{
    static const FieldExpressions e;
    return e;
}

constexpr int kMaxIdPieces = 5;
// Columns of a form or a table stand further apart than this many line
// heights; the words of one field or one cell stand closer.
constexpr double kColumnGapHeights = 1.5;
// The rows of a table follow each other within this many row heights.
constexpr double kMaxRowGapHeights = 2.5;
constexpr int kMaxTableRows = 60;
constexpr int kMinIdDigits = 4;

struct LabelHit {
    qsizetype start = 0; // UTF-16 offsets into the line text
    qsizetype labelEnd = 0; // end of the label's words
    qsizetype valueStart = 0; // after the colon or hash that may follow
    bool colon = false;
    bool strong = true;
    QString text;
};

QString previousWord(const QString& text, qsizetype before)
{
    qsizetype end = before;
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    qsizetype start = end;
    while (start > 0 && !text.at(start - 1).isSpace())
        --start;
    return text.mid(start, end - start);
}

QList<LabelHit> labelHits(FieldKind kind, const QString& text)
{
    const FieldExpressions& e = fieldExpressions();
    const labels::PersonLabelExpressions& person = labels::personLabelExpressions();
    QList<LabelHit> hits;
    const auto add = [&](const QRegularExpression& re, bool strong) {
        for (auto it = re.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            LabelHit h;
            h.start = m.capturedStart();
            h.labelEnd = m.capturedEnd();
            h.strong = strong;
            h.text = m.captured(0);
            qsizetype v = h.labelEnd;
            while (v < text.size() && text.at(v).isSpace())
                ++v;
            if (v < text.size() && (text.at(v) == u':' || text.at(v) == u'#')) {
                h.colon = true;
                ++v;
            }
            h.valueStart = v;
            bool overlapsEarlier = false;
            for (const LabelHit& o : std::as_const(hits))
                overlapsEarlier = overlapsEarlier || (h.start < o.valueStart && o.start < h.labelEnd);
            if (overlapsEarlier)
                continue;
            const bool atLineStart = text.left(h.start).trimmed().isEmpty();
            if (kind == FieldKind::personName) {
                const QString before = bareWord(previousWord(text, h.start)).toLower();
                if (labels::nonPersonQualifiers().contains(before))
                    continue;
                // Further along a line a role word is a label only with its
                // colon ("… the patient was seen" is no field).
                if (!atLineStart && !h.colon && !(strong && h.text.contains(u' ')))
                    continue;
            }
            hits.append(h);
        }
    };
    if (kind == FieldKind::personName) {
        add(person.strongName, true);
        add(person.weakName, false);
    } else {
        add(e.insuranceId, true);
    }
    std::sort(hits.begin(), hits.end(), [](const LabelHit& a, const LabelHit& b) { return a.start < b.start; });
    return hits;
}

int digitsIn(const QString& text) { return labels::digitCount(text); }

// The leading pieces of an insurance identifier ("RFC-88412-09",
// "XYZ 123 456 789"), or none when they hold fewer than four digits.
std::optional<QList<int>> idValueWords(const QStringList& texts)
{
    const FieldExpressions& e = fieldExpressions();
    QList<int> taken;
    for (int k = 0; k < texts.size() && taken.size() < kMaxIdPieces; ++k) {
        const QString bare = bareWord(texts.at(k));
        if (!e.idPiece.match(bare).hasMatch())
            break;
        const bool digits = digitsIn(bare) > 0;
        const bool prefix = !digits && bare.size() <= 4 && bare.toUpper() == bare;
        if (!digits && !prefix)
            break;
        taken.append(k);
    }
    while (!taken.isEmpty() && digitsIn(texts.at(taken.last())) == 0)
        taken.removeLast();
    int total = 0;
    for (int k : std::as_const(taken))
        total += digitsIn(texts.at(k));
    if (total < kMinIdDigits)
        return std::nullopt;
    return taken;
}

// The value words of a field among candidate word texts, by kind.
std::optional<QList<int>> valueWords(FieldKind kind, const QStringList& texts, const LabelHit& hit)
{
    if (kind == FieldKind::insuranceId)
        return idValueWords(texts);
    // "Middle initial: T." is a name's letter of its own.
    static const QRegularExpression initial = ecmaRegex(u"^\\p{Lu}\\.?$"_s, EcmaFlags{.unicode = true});
    if (hit.text.contains(u"initial"_s, Qt::CaseInsensitive) && !texts.isEmpty()
        && initial.match(texts.first()).hasMatch())
        return QList<int>{0};
    return labels::nameValueWords(texts, !hit.strong && !hit.colon);
}

// A row of a page as it is drawn: the words whose vertical centres lie
// within half a word's height of each other, left to right. Recognition may
// read the cells of a table's row as lines of their own.
struct DrawnRow {
    QList<int> words;
    double top = 0;
    double bottom = 0;
    double height = 0;
};

QList<DrawnRow> drawnRows(const QList<OcrElement>& words)
{
    QList<int> order;
    for (int w = 0; w < words.size(); ++w) {
        if (!words.at(w).text.trimmed().isEmpty() && words.at(w).boundingBox.height() > 0)
            order.append(w);
    }
    std::sort(order.begin(), order.end(),
              [&words](int a, int b) { return words.at(a).boundingBox.centerY() < words.at(b).boundingBox.centerY(); });
    QList<DrawnRow> rows;
    for (int w : std::as_const(order)) {
        const Rect& b = words.at(w).boundingBox;
        if (rows.isEmpty() || b.centerY() - (rows.last().top + rows.last().bottom) / 2 > rows.last().height / 2) {
            rows.append(DrawnRow{{w}, b.top, b.bottom, b.height()});
            continue;
        }
        DrawnRow& r = rows.last();
        r.words.append(w);
        r.top = std::min(r.top, b.top);
        r.bottom = std::max(r.bottom, b.bottom);
        r.height = std::max(r.height, b.height());
    }
    for (DrawnRow& r : rows) {
        std::sort(r.words.begin(), r.words.end(),
                  [&words](int a, int b) { return words.at(a).boundingBox.left < words.at(b).boundingBox.left; });
    }
    return rows;
}

// A column header that names the people of a table: "Name", "Full name",
// "Member", "Patient", "Student", "Household member".
bool isNameColumnHeader(const QStringList& texts)
{
    constexpr int kMaxHeaderWords = 3;
    if (texts.isEmpty() || texts.size() > kMaxHeaderWords)
        return false;
    for (const QString& t : texts) {
        if (t.endsWith(u':') || std::any_of(t.cbegin(), t.cend(), [](QChar c) { return c.isDigit(); }))
            return false;
    }
    QString last = bareWord(texts.last()).toLower();
    if (last == u"name"_s || last == u"names"_s)
        return !labels::nonPersonQualifiers().contains(bareWord(texts.first()).toLower()) || texts.size() == 1;
    // A role alone ("Student", "Members"); with a word before it, a cell of
    // a row ("Facilities Manager") reads the same.
    if (last.endsWith(u's') && !labels::personRoleNouns().contains(last))
        last.chop(1);
    return texts.size() == 1 && labels::personRoleNouns().contains(last);
}

bool isInitial(const QString& text)
{
    static const QRegularExpression initial = ecmaRegex(u"^\\p{Lu}\\.?$"_s, EcmaFlags{.unicode = true});
    return initial.match(text).hasMatch();
}

// A cell under a column of people that reads as a person's name: a known
// first name or a word that is no ordinary English word, and nothing of a
// form, a place or an organisation but a surname after a known first name.
bool cellReadsAsAName(const QStringList& texts)
{
    bool evidence = false;
    for (qsizetype k = 0; k < texts.size(); ++k) {
        const QString lower = bareWord(texts.at(k)).toLower();
        if (lower.size() < 2)
            continue;
        const bool known = knownFirstNames().contains(lower);
        if (isFormWord(lower) || isFormAnswerWord(lower))
            return false;
        const bool body = isNonNameDocumentWord(lower) || isPlaceWord(lower);
        if (body && !(k > 0 && knownFirstNames().contains(bareWord(texts.first()).toLower())))
            return false;
        evidence = evidence || known || !isEnglishWord(lower);
    }
    return evidence;
}

} // namespace

QList<FieldValue> findNameColumnValues(const QList<OcrElement>& words)
{
    QList<FieldValue> out;
    const QList<DrawnRow> rows = drawnRows(words);
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const DrawnRow& header = rows.at(r);
        // The header's cells: words split where a column's gap parts them.
        QList<QList<int>> cells;
        for (int w : header.words) {
            const bool gap = !cells.isEmpty()
                && words.at(w).boundingBox.left - words.at(cells.last().last()).boundingBox.right
                    > kColumnGapHeights * header.height;
            if (cells.isEmpty() || gap)
                cells.append(QList<int>());
            cells.last().append(w);
        }
        // A header names its columns: no digits in it (a row has a phone,
        // an extension, a date).
        const bool digits = std::any_of(header.words.cbegin(), header.words.cend(), [&words](int w) {
            const QString& t = words.at(w).text;
            return std::any_of(t.cbegin(), t.cend(), [](QChar c) { return c.isDigit(); });
        });
        if (cells.size() < 2 || digits)
            continue;
        for (qsizetype c = 0; c < cells.size(); ++c) {
            QStringList texts;
            for (int w : std::as_const(cells.at(c)))
                texts.append(words.at(w).text.trimmed());
            if (!isNameColumnHeader(texts))
                continue;
            const double left = words.at(cells.at(c).first()).boundingBox.left - header.height;
            const double right = c + 1 < cells.size()
                ? words.at(cells.at(c + 1).first()).boundingBox.left - header.height / 2
                : std::numeric_limits<double>::max();
            double previousBottom = header.bottom;
            int taken = 0;
            for (qsizetype k = r + 1; k < rows.size() && taken < kMaxTableRows; ++k) {
                const DrawnRow& row = rows.at(k);
                if (row.top - previousBottom > kMaxRowGapHeights * header.height)
                    break;
                QList<int> cell;
                QStringList cellTexts;
                bool crosses = false;
                for (int w : row.words) {
                    const Rect& b = words.at(w).boundingBox;
                    // Running text across the column's edge ends the table.
                    crosses = crosses || (b.left < right && b.right > right + header.height / 2);
                    if (b.centerX() >= left && b.centerX() < right) {
                        cell.append(w);
                        cellTexts.append(words.at(w).text.trimmed());
                    }
                }
                if (crosses)
                    break;
                // A row of the table fills another of its columns too; a line
                // with words in the name's column alone is the form or the
                // text the table stands in.
                const bool otherColumn = std::any_of(row.words.cbegin(), row.words.cend(), [&](int w) {
                    const double x = words.at(w).boundingBox.centerX();
                    return x >= right || x < left;
                });
                if (!otherColumn)
                    break;
                previousBottom = row.bottom;
                if (cell.isEmpty())
                    continue;
                const std::optional<QList<int>> picked = labels::nameValueWords(cellTexts, false);
                if (!picked)
                    continue;
                QStringList pickedTexts;
                for (int i : *picked)
                    pickedTexts.append(cellTexts.at(i));
                if (!cellReadsAsAName(pickedTexts))
                    continue;
                FieldValue v;
                v.labelLine = words.at(cells.at(c).first()).lineIndex.value_or(0);
                v.valueLine = words.at(cell.first()).lineIndex.value_or(0);
                v.label = texts.join(u' ');
                QStringList valueTexts;
                for (int i : *picked) {
                    v.words.append(cell.at(i));
                    valueTexts.append(bareWord(cellTexts.at(i)));
                }
                v.text = valueTexts.join(u' ');
                out.append(v);
                ++taken;
            }
        }
    }
    return out;
}

QList<FieldValue> findFieldValues(FieldKind kind, const QList<OcrElement>& lines, const QList<OcrElement>& words)
{
    QList<FieldValue> out;
    QList<QList<int>> wordsOfLine(lines.size());
    for (int w = 0; w < words.size(); ++w) {
        const std::optional<int>& li = words.at(w).lineIndex;
        if (li && *li >= 0 && *li < lines.size())
            wordsOfLine[*li].append(w);
    }
    for (int j = 0; j < lines.size(); ++j) {
        const QString& text = lines.at(j).text;
        const QList<LabelHit> hits = labelHits(kind, text);
        for (int h = 0; h < hits.size(); ++h) {
            const LabelHit& hit = hits.at(h);
            const qsizetype valueEnd = h + 1 < hits.size() ? hits.at(h + 1).start : text.size();
            QList<int> candidates;
            QStringList texts;
            std::optional<double> labelLeft;
            double labelRight = lines.at(j).boundingBox.right;
            std::optional<double> nextLabelLeft;
            for (int w : std::as_const(wordsOfLine.at(j))) {
                const OcrElement& word = words.at(w);
                if (!word.charStart || !word.charEnd)
                    continue;
                if (*word.charStart < hit.labelEnd && hit.start < *word.charEnd) {
                    if (!labelLeft)
                        labelLeft = word.boundingBox.left;
                    labelRight = word.boundingBox.right;
                }
                if (h + 1 < hits.size() && *word.charStart < hits.at(h + 1).labelEnd
                    && hits.at(h + 1).start < *word.charEnd && !nextLabelLeft)
                    nextLabelLeft = word.boundingBox.left;
                QString t = word.text.trimmed();
                if (*word.charStart >= hit.valueStart && *word.charStart < valueEnd) {
                    candidates.append(w);
                    texts.append(t);
                } else if (kind == FieldKind::insuranceId
                           && *word.charStart<hit.valueStart&& * word.charEnd> hit.valueStart
                           && *word.charEnd <= valueEnd) {
                    // "ID:RFC-88412-09" read as one word: the part after the label.
                    const qsizetype cut = hit.valueStart - *word.charStart;
                    if (cut > 0 && cut < t.size()) {
                        candidates.append(w);
                        texts.append(t.mid(cut));
                    }
                }
            }
            // A value ends where a column's gap parts it from the next field
            // ("Preparer's name: Ingrid Solvang      Firm's name: …").
            for (qsizetype k = 1; k < candidates.size(); ++k) {
                const Rect& before = words.at(candidates.at(k - 1)).boundingBox;
                const Rect& after = words.at(candidates.at(k)).boundingBox;
                if (after.left - before.right > kColumnGapHeights * lines.at(j).boundingBox.height()) {
                    candidates.resize(k);
                    texts.resize(k);
                    break;
                }
            }
            int valueLine = j;
            // A form of two columns ("Last name      Date of birth", the
            // values on the line below): what follows the label across a
            // column's gap is the next column's label, not this one's value.
            bool nextColumn = false;
            if (kind == FieldKind::personName && !candidates.isEmpty() && !valueWords(kind, texts, hit)) {
                const double height = lines.at(j).boundingBox.height();
                const Rect& first = words.at(candidates.first()).boundingBox;
                if (first.left - labelRight > kColumnGapHeights * height) {
                    nextLabelLeft = first.left;
                    candidates.clear();
                    texts.clear();
                    nextColumn = true;
                }
            }
            if (nextColumn
                || (candidates.isEmpty() && text.mid(hit.valueStart, valueEnd - hit.valueStart).trimmed().isEmpty())) {
                // Nothing after the label on its line: the value is printed
                // below it, in its column.
                const double height = lines.at(j).boundingBox.height();
                const double left = labelLeft.value_or(lines.at(j).boundingBox.left) - height;
                const double right = nextLabelLeft ? *nextLabelLeft - height / 2 : std::numeric_limits<double>::max();
                const int below = lineBelow(lines, j, left, labelRight + height);
                if (below >= 0) {
                    valueLine = below;
                    for (int w : std::as_const(wordsOfLine.at(below))) {
                        const Rect& b = words.at(w).boundingBox;
                        if (b.centerX() >= left && b.centerX() < right) {
                            candidates.append(w);
                            texts.append(words.at(w).text.trimmed());
                        }
                    }
                }
            }
            if (candidates.isEmpty())
                continue;
            const std::optional<QList<int>> picked = valueWords(kind, texts, hit);
            if (!picked)
                continue;
            // Under a row of labels the line below may be the next row of
            // labels ("City   State   ZIP"): the value must read as a name.
            if (nextColumn) {
                QStringList pickedTexts;
                for (int k : *picked)
                    pickedTexts.append(texts.at(k));
                if (!cellReadsAsAName(pickedTexts) && !(picked->size() == 1 && isInitial(pickedTexts.first())))
                    continue;
            }
            FieldValue v;
            v.labelLine = j;
            v.valueLine = valueLine;
            v.label = hit.text;
            QStringList valueTexts;
            for (int k : *picked) {
                v.words.append(candidates.at(k));
                valueTexts.append(kind == FieldKind::personName ? bareWord(texts.at(k)) : texts.at(k));
            }
            v.text = valueTexts.join(u' ');
            out.append(v);
        }
    }
    return out;
}

bool isInsuranceIdValue(const QString& text)
{
    const QStringList pieces = text.split(u' ', Qt::SkipEmptyParts);
    const std::optional<QList<int>> picked = idValueWords(pieces);
    return picked && picked->size() == pieces.size();
}

QList<FieldText> findInsuranceIdTexts(const QList<OcrElement>& lines)
{
    QList<FieldText> out;
    // The value's pieces in a stretch of a line text, with their offsets.
    const auto valueIn = [](const QString& text, qsizetype from, qsizetype to) -> std::optional<std::pair<int, int>> {
        QStringList pieces;
        QList<std::pair<qsizetype, qsizetype>> ranges;
        qsizetype i = from;
        while (i < to) {
            while (i < to && text.at(i).isSpace())
                ++i;
            qsizetype end = i;
            while (end < to && !text.at(end).isSpace())
                ++end;
            if (end > i) {
                pieces.append(text.mid(i, end - i));
                ranges.append({i, end});
            }
            i = end;
        }
        const std::optional<QList<int>> picked = idValueWords(pieces);
        if (!picked)
            return std::nullopt;
        return std::pair<int, int>{int(ranges.at(picked->first()).first), int(ranges.at(picked->last()).second)};
    };
    for (int j = 0; j < lines.size(); ++j) {
        const QString& text = lines.at(j).text;
        const QList<LabelHit> hits = labelHits(FieldKind::insuranceId, text);
        for (int h = 0; h < hits.size(); ++h) {
            const LabelHit& hit = hits.at(h);
            const qsizetype valueEnd = h + 1 < hits.size() ? hits.at(h + 1).start : text.size();
            if (const auto v = valueIn(text, hit.valueStart, valueEnd)) {
                out.append(FieldText{j, j, v->first, v->second, hit.text});
                continue;
            }
            if (!text.mid(hit.valueStart, valueEnd - hit.valueStart).trimmed().isEmpty())
                continue;
            const Rect& box = lines.at(j).boundingBox;
            const int below = lineBelow(lines, j, box.left, box.right);
            if (below < 0)
                continue;
            const QString& belowText = lines.at(below).text;
            if (const auto v = valueIn(belowText, 0, belowText.size()))
                out.append(FieldText{j, below, v->first, v->second, hit.text});
        }
    }
    return out;
}

int CopilotBridge::createInsuranceFieldRects(OrderedStringSet& terms)
{
    const ContextFilter filter = contextFilterFor(QString(category::insuranceId));
    int delivered = 0;
    for (int p = 0; p < m_pageOcrElements.size(); ++p) {
        const QList<OcrElement> words = m_pageOcrElements.at(p);
        const QList<OcrElement> lines = m_pageOcrLines.value(p);
        QList<Rect> rects;
        QStringList labels;
        for (const FieldValue& v : findFieldValues(FieldKind::insuranceId, lines, words)) {
            const auto lineText = [&lines](int i) { return i >= 0 && i < lines.size() ? lines.at(i).text : QString(); };
            const QString context =
                lineText(v.labelLine - 1) + u' ' + lineText(v.labelLine) + u' ' + lineText(v.labelLine + 1);
            if (filter && !filter(v.text, context))
                continue;
            QString first;
            for (int w : v.words) {
                const Rect& box = words.at(w).boundingBox;
                const QString key = rectKey(p, box);
                if (first.isEmpty())
                    first = key;
                if (!m_valueOfRect.contains(key))
                    m_valueOfRect.insert(key, first);
                rects.append(box);
                labels.append(words.at(w).text);
            }
            qCDebug(lcContent).nospace() << "AUTO label-search INSURANCE: page " << p << " line " << v.valueLine
                                         << " after " << v.label << " value " << v.text;
        }
        if (!rects.isEmpty())
            delivered += deliverBatch(p, rects, labels, QString(tally::insuranceId), &terms);
    }
    return delivered;
}

} // namespace mirvanto
