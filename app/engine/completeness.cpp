/*
 * Checks pages for values a detector missed, using a count the page itself declares, such as "12
 * entries total". inferMissingRows measures the vertical spacing of matched rows and places row
 * boxes in gaps that are too wide. remediateByColumnInference delivers those boxes page by page
 * through deliverBatch and records them in InferredRows. checkEntityCompleteness takes that record
 * and passes each page's inferred count to completenessWarning, so inferred rows count as found.
 * checkInsuranceIdCoverage warns about insurance IDs beside their labels that the export boxes do
 * not hide. Both checks add their warnings to m_completenessWarnings and return them joined by
 * newlines.
 */
#include "app/engine/completeness.h"

#include "app/engine/copilot_bridge.h"
#include "app/engine/label_search.h"

#include "app/utils/ecma_regex.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace mirvanto {

using namespace Qt::StringLiterals;

namespace {

const QRegularExpression& declaredCountRegex()
{
    // Three phrasings, each with its own capture group, all ignoring case: "entries total: 12",
    // "total items 12" and "12 rows total". Only the first match on a page is used.
    static const QRegularExpression re = ecmaRegexI(u"(?:entries|items|records|rows|values)\\s+total\\s*:?\\s*(\\d+)"
                                                    u"|total\\s+(?:entries|items|records|rows|values)\\s*:?\\s*(\\d+)"
                                                    u"|(\\d+)\\s+(?:entries|items|records|rows|values)\\s+total"_s);
    return re;
}

// Words that show a page is about the category at all, matched as whole
// words in any letter case ("tel" is not found in "separately"). A declared
// count is a count of the rows of a table or list; it says nothing about a
// category the page never names, so such a page is not checked for it. The
// codes without keywords of their own are named by their own label words.
const QHash<QString, QRegularExpression>& categoryKeywords()
{
    // The table of compiled regexes is built once, by the lambda, on the first call.
    static const QHash<QString, QRegularExpression> keywords = [] {
        const QList<std::pair<QString, QString>> words{
            {u"SSN"_s, u"ssn|social security"_s},
            {u"Email"_s, u"email|e-mail"_s},
            {u"Phone"_s, u"phone|telephone|tel"_s},
            {u"Name"_s, u"name"_s},
            {u"DOB"_s, u"dob|date of birth|birthdate"_s},
            {u"Date"_s, u"date"_s},
            {u"Address"_s, u"address"_s},
            {u"EIN"_s, u"ein|employer identification"_s},
            {u"Card"_s, u"card"_s},
            {u"Passport"_s, u"passport"_s},
            {u"MRN"_s, u"mrn|medical record"_s},
            {u"InsuranceID"_s, u"insurance|member id"_s},
        };
        QHash<QString, QRegularExpression> out;
        for (const auto& [code, alternatives] : words)
            out.insert(code, ecmaRegexI(u"\\b(?:"_s + alternatives + u")(?:e?s)?\\b"_s));
        return out;
    }();
    return keywords;
}

// A gap this many median spacings wide (strictly more) holds missing rows.
constexpr double kGapFactor = 1.5;
// At least three boxed rows are needed, which gives two gaps to take a median from.
constexpr int kMinRowsForSpacing = 3;
// Page-image pixels.
constexpr double kMinRowPitch = 1.0;

// Matches the category's value check accepts: a number that only has the
// shape of a card is neither boxed nor counted as found.
int countMatches(const QRegularExpression& pattern, const QString& text, QStringView type)
{
    int n = 0;
    for (auto it = pattern.globalMatch(text); it.hasNext();) {
        if (passesValueCheck(type, it.next().capturedView(0)))
            ++n;
    }
    return n;
}

QString plural(qint64 n) { return n == 1 ? QString() : u"s"_s; }

} // namespace

// Lines are joined with single spaces, so a declared phrase split as "entries" at the end of one
// line and "total: 12" on the next still matches.
QString joinedLineText(const QList<OcrElement>& lines)
{
    QStringList texts;
    texts.reserve(lines.size());
    for (const OcrElement& line : lines)
        texts.append(line.text);
    return texts.join(u' ');
}

std::optional<int> declaredEntryCount(const QString& pageText)
{
    const QRegularExpressionMatch m = declaredCountRegex().match(pageText);
    if (!m.hasMatch())
        return std::nullopt;
    // Exactly one group takes part in a match, and the first one that did is parsed. A digit run
    // too long for int makes toInt fail, and the result is then no count.
    for (int group = 1; group <= 3; ++group) {
        if (m.capturedStart(group) < 0)
            continue;
        bool ok = false;
        const int n = m.captured(group).toInt(&ok, 10);
        if (!ok)
            return std::nullopt;
        return n;
    }
    return std::nullopt;
}

// Gives the label of each inferred box, e.g. "[Phone]".
QString inferredRowLabel(const QString& type) { return u"["_s + type + u"]"_s; }

// Gives the term shown for inferred rows, e.g. "[inferred Phone]".
QString inferredRowsTerm(const QString& type) { return u"[inferred "_s + type + u"]"_s; }

QList<Rect> inferMissingRows(const QRegularExpression& pattern, const QList<OcrElement>& lines,
                             const QList<OcrElement>& words, QStringView type)
{
    QList<Rect> synthesised;
    // Row boxes come from word boxes, so a page without recognised words cannot be measured.
    if (lines.isEmpty() || words.isEmpty())
        return synthesised;
    const std::optional<int> declared = declaredEntryCount(joinedLineText(lines));
    // A declared count of zero, or no declared count at all, means there is nothing to make up.
    if (!declared || *declared <= 0)
        return synthesised;

    // One row box per match that lies on recognised words: the union of the
    // words whose character range overlaps the match.
    int matches = 0;
    QList<Rect> rows;
    for (int j = 0; j < lines.size(); ++j) {
        for (auto it = pattern.globalMatch(lines.at(j).text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            if (!passesValueCheck(type, m.capturedView(0)))
                continue;
            // Every match that passes the value check counts toward the shortfall, even one with
            // no word box to measure.
            ++matches;
            std::optional<Rect> row;
            for (const OcrElement& w : words) {
                // Words without a character range cannot be tied to a match and are skipped.
                if (w.lineIndex != j || !w.charStart || !w.charEnd)
                    continue;
                // Half-open ranges overlap: a word spanning [4,9) joins a match spanning [8,12)
                // but not one starting at 9.
                if (*w.charStart < m.capturedEnd() && m.capturedStart() < *w.charEnd)
                    row = row ? row->united(w.boundingBox) : w.boundingBox;
            }
            if (row)
                rows.append(*row);
        }
    }

    const qint64 shortfall = qint64(*declared) - matches;
    // A shortfall of zero or less means the declared count is met. Fewer than three boxed rows
    // leave the spacing unknown.
    if (shortfall <= 0 || rows.size() < kMinRowsForSpacing)
        return synthesised;

    // The columns' outer edges and the average row height give every synthesised box the same
    // width and height.
    double left = rows.first().left;
    double right = rows.first().right;
    double heightSum = 0;
    for (const Rect& r : rows) {
        left = std::min(left, r.left);
        right = std::max(right, r.right);
        heightSum += r.height();
    }
    const double height = heightSum / double(rows.size());

    // Rows are sorted by top before taking gaps, so each gap lies between vertical neighbours
    // whatever order the lines came in.
    std::sort(rows.begin(), rows.end(), [](const Rect& a, const Rect& b) { return a.top < b.top; });
    QList<double> gaps;
    for (int k = 0; k + 1 < rows.size(); ++k)
        gaps.append(rows.at(k + 1).centerY() - rows.at(k).centerY());
    QList<double> sortedGaps = gaps;
    std::sort(sortedGaps.begin(), sortedGaps.end());
    // For an even number of gaps this takes the upper middle value: gaps [10,12,30,31] give index
    // 2, which is 30.
    const double median = sortedGaps.at(sortedGaps.size() / 2);
    // !(median > 0) also rejects NaN, and it rejects rows sharing one centre, whose spacing is 0.
    if (!(median > 0))
        return synthesised;

    // A misread declared count, or rows recognised almost on top of each
    // other, must not make the page hold more rows than fit in it: from the
    // top of the page to its lowest recognised box, at a pitch of the median
    // spacing, but never closer than half a row height or one pixel.
    double extent = 0;
    for (const OcrElement& e : lines)
        extent = std::max(extent, e.boundingBox.bottom);
    for (const OcrElement& e : words)
        extent = std::max(extent, e.boundingBox.bottom);
    // Example: extent 1000, median 40, height 20 gives pitch 40. Then floor(1000/40)+1−5 rows = 21
    // rows fit, so a shortfall of 3 keeps limit 3.
    const double pitch = std::max({median, height / 2, kMinRowPitch});
    const double fitting = std::floor(extent / pitch) + 1.0 - double(rows.size());
    const qint64 limit = std::min<qint64>(shortfall, fitting > 0 ? qint64(std::min(fitting, double(shortfall))) : 0);

    for (int k = 0; k < gaps.size() && synthesised.size() < limit; ++k) {
        const double gap = gaps.at(k);
        // With median 40, a gap of 60 (exactly 1.5×) is skipped, and a gap of 61 holds missing
        // rows.
        if (!(gap > kGapFactor * median))
            continue;
        // std::round rounds halves away from zero.
        const double room = double(limit - synthesised.size());
        // A gap of 120 over median 40 gives round(3)−1 = 2 rows, placed at centre+40 and
        // centre+80. The clamp to the remaining room keeps the total at or below limit.
        const double missing = std::clamp(std::round(gap / median) - 1.0, 0.0, room);
        const double centre = rows.at(k).centerY();
        for (int l = 1; l <= int(missing); ++l) {
            const double y = centre + l * median;
            synthesised.append(Rect{left, y - height / 2, right, y + height / 2});
        }
    }
    return synthesised;
}

std::optional<QString> completenessWarning(int pageNumber, const QString& type, const QRegularExpression& pattern,
                                           const QList<OcrElement>& lines, int inferredOnPage)
{
    if (lines.isEmpty())
        return std::nullopt;
    const QString pageText = joinedLineText(lines);
    const std::optional<int> declared = declaredEntryCount(pageText);
    if (!declared || *declared < 1)
        return std::nullopt;

    // Each line is matched separately, so no match spans two lines.
    int found = 0;
    for (const OcrElement& line : lines)
        found += countMatches(pattern, line.text, type);

    // A type with no keyword entry, or a page whose text never names the category, gets no
    // warning.
    const auto keywords = categoryKeywords().constFind(type);
    if (keywords == categoryKeywords().constEnd() || !keywords->match(pageText).hasMatch())
        return std::nullopt;

    const qint64 n = *declared;
    // Inferred rows count as found. Declared 10, found 6 and inferred 2 give c = 8 and missed = 2:
    // "...only 8 Phone values were detected. 2 values may have been missed".
    const qint64 c = qint64(inferredOnPage) + found;
    if (c >= n)
        return std::nullopt;
    const qint64 missed = n - c;
    return u"\u26A0\uFE0F Page "_s + QString::number(pageNumber) + u" states "_s + QString::number(n)
        + u" entries but only "_s + QString::number(c) + u" "_s + type + u" value"_s + plural(c) + u" were detected. "_s
        + QString::number(missed) + u" value"_s + plural(missed)
        + u" may have been missed \u2014 review this page manually."_s;
}

InferredRows CopilotBridge::remediateByColumnInference(const QString& type, const QRegularExpression& pattern)
{
    // A redact intent is built only to ask tallyCategory which category the boxes belong to.
    RedactionIntent asCommand;
    asCommand.action = RedactionAction::redact;
    asCommand.type = type;
    const QString category = tallyCategory(asCommand);

    InferredRows inferred;
    for (int i = 0; i < m_pageOcrLines.size(); ++i) {
        const QList<OcrElement> noWords;
        // A page with no word list gets an empty list, and inferMissingRows then returns nothing
        // for it.
        const QList<OcrElement>& words = i < m_pageOcrElements.size() ? m_pageOcrElements.at(i) : noWords;
        const QList<Rect> rows = inferMissingRows(pattern, m_pageOcrLines.at(i), words, type);
        if (rows.isEmpty())
            continue;
        const QStringList labels(rows.size(), inferredRowLabel(type));
        // The count deliverBatch returns is recorded, not rows.size().
        const int delivered = deliverBatch(i, rows, labels, category, nullptr);
        inferred.add(i, delivered);
    }
    return inferred;
}

std::optional<QString> CopilotBridge::checkEntityCompleteness(const QString& type, const QRegularExpression& pattern,
                                                              const InferredRows& inferred)
{
    QStringList warnings;
    for (int i = 0; i < m_pageOcrLines.size(); ++i) {
        // Page indices are 0-based, and the warning shows i + 1.
        std::optional<QString> warning =
            completenessWarning(i + 1, type, pattern, m_pageOcrLines.at(i), inferred.onPage(i));
        if (!warning)
            continue;
        // Warnings build up in m_completenessWarnings across calls. The return value holds only
        // this call's warnings.
        m_completenessWarnings.append(*warning);
        warnings.append(*warning);
    }
    if (warnings.isEmpty())
        return std::nullopt;
    return warnings.join(u'\n');
}

namespace {

// A word counts as covered when boxes of the export hide most of it.
constexpr double kMinCoveredShare = 0.6;

double overlapArea(const Rect& a, const Rect& b)
{
    // Rectangles that are disjoint or only touch give zero area.
    const double w = std::min(a.right, b.right) - std::max(a.left, b.left);
    const double h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    return w > 0 && h > 0 ? w * h : 0;
}

bool isCovered(const Rect& word, const QList<Rect>& boxes)
{
    const double area = word.width() * word.height();
    // A word with zero area, or a NaN area, is never counted as covered.
    if (!(area > 0))
        return false;
    double covered = 0;
    for (const Rect& b : boxes)
        covered += overlapArea(word, b);
    // Overlaps with all boxes are summed. A 100×20 word (area 2000) needs at least 1200 of it
    // covered.
    return covered >= kMinCoveredShare * area;
}

QString insuranceIdWarning(int pageNumber, const QString& label)
{
    return u"\u26A0\uFE0F Page "_s + QString::number(pageNumber) + u" shows an insurance ID after \""_s
        + label.simplified() + u"\" that is not redacted \u2014 review this page manually."_s;
}

} // namespace

std::optional<QString> CopilotBridge::checkInsuranceIdCoverage()
{
    QStringList warnings;
    // The filter is fetched once for the category and may be empty, in which case no value is
    // skipped by context.
    const ContextFilter filter = contextFilterFor(QString(category::insuranceId));
    for (int p = 0; p < m_pageOcrLines.size(); ++p) {
        const QList<OcrElement>& lines = m_pageOcrLines.at(p);
        const QList<FieldText> values = findInsuranceIdTexts(lines);
        if (values.isEmpty())
            continue;
        const QList<OcrElement> noWords;
        const QList<OcrElement>& words = p < m_pageOcrElements.size() ? m_pageOcrElements.at(p) : noWords;
        const QList<Rect> boxes = exportBoxes(p).rects;
        QSet<QString> warnedLabels;
        // Out-of-range indices give an empty string, so a label on the first or last line still
        // gets context.
        const auto lineText = [&lines](int i) { return i >= 0 && i < lines.size() ? lines.at(i).text : QString(); };
        for (const FieldText& v : values) {
            // A number the context marks as no member id was rightly left.
            const QString context =
                lineText(v.labelLine - 1) + u' ' + lineText(v.labelLine) + u' ' + lineText(v.labelLine + 1);
            // The filter sees the value text and the label line together with its neighbours. A
            // value it rejects is skipped, neither checked nor warned about.
            if (filter && !filter(lines.at(v.line).text.mid(v.start, v.end - v.start), context))
                continue;
            // The words that carry the value: by character range, else by text.
            const QStringList pieces =
                lines.at(v.line).text.mid(v.start, v.end - v.start).split(u' ', Qt::SkipEmptyParts);
            QList<Rect> carriers;
            for (const OcrElement& w : words) {
                if (w.lineIndex != v.line)
                    continue;
                // Words with a character range are matched by overlap with the value's range.
                // Words without one are matched only by their trimmed text against the value's
                // space-separated pieces.
                const bool byRange = w.charStart && w.charEnd && *w.charStart < v.end && v.start < *w.charEnd;
                const bool byText = !(w.charStart && w.charEnd) && pieces.contains(w.text.trimmed());
                if (byRange || byText)
                    carriers.append(w.boundingBox);
            }
            // Covered only when at least one carrier was found and every carrier is covered. A
            // value with no carrier words is reported.
            bool covered = !carriers.isEmpty();
            for (const Rect& c : std::as_const(carriers))
                covered = covered && isCovered(c, boxes);
            // warnedLabels is reset for each page, so each label warns at most once per page,
            // ignoring letter case.
            if (covered || warnedLabels.contains(v.label.toLower()))
                continue;
            warnedLabels.insert(v.label.toLower());
            warnings.append(insuranceIdWarning(p + 1, v.label));
        }
    }
    if (warnings.isEmpty())
        return std::nullopt;
    // The warnings are kept in the member list as well as returned.
    m_completenessWarnings.append(warnings);
    return warnings.join(u'\n');
}

} // namespace mirvanto
