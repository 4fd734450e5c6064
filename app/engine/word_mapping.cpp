/*
 * Maps matches of a regular expression on a page's recognised lines back onto recognised word
 * boxes, so each matched value gets boxes and labels to redact. matchRegexToWords runs three
 * passes: per line, it first tries to stitch a value split across a line break and then boxes the
 * words each in-line match covers, by character offsets, then by word text, then with the whole
 * line; next, single words that match alone; last, runs of two or three words of one line that
 * match when joined. A hash set of taken boxes keeps the later passes off words already boxed, and
 * every group of boxes for one value is tied together through joinValues. scanEntities memoises,
 * per text, where any entity pattern hits, and m_stitchedLines persists in the bridge so a line
 * already used as the head of a stitch is not tried as a tail.
 */
#include "app/engine/copilot_bridge.h"

#include "app/utils/ecma_regex.h"
#include "app/utils/logging.h"

#include <QDebug>
#include <QTextBoundaryFinder>

#include <cstring>
#include <unordered_set>

namespace mirvanto {

namespace {

// Hashes a rectangle by its four edges, so boxes with identical coordinates land in one bucket and
// the taken set can look up a word's box.
struct RectHash {
    size_t operator()(const Rect& r) const noexcept
    {
        // + 0.0 folds -0 into 0, which compare equal.
        const double edges[4] = {r.left + 0.0, r.top + 0.0, r.right + 0.0, r.bottom + 0.0};
        size_t h = 1469598103934665603ull;
        for (double e : edges) {
            quint64 bits;
            std::memcpy(&bits, &e, sizeof bits);
            // Each edge's bit pattern is mixed in by xor then multiply, so the order matters:
            // swapping left and top gives a different hash.
            h = (h ^ bits) * 1099511628211ull;
        }
        return h;
    }
};
using RectHashSet = std::unordered_set<Rect, RectHash>;

// Splits a matched value into tokens at whitespace and hyphens: "123-45-6789" gives "123", "45"
// and "6789".
const QRegularExpression& tokenSeparators()
{
    static const QRegularExpression re = ecmaRegex(QStringLiteral("[\\s-]+"));
    return re;
}

// A stitched match of digits alone is rejected, so two plain numbers on adjacent lines are not
// joined into one value.
const QRegularExpression& digitsOnly()
{
    static const QRegularExpression re = ecmaRegex(QStringLiteral("^\\d+$"));
    return re;
}

const QRegularExpression& anyDigit()
{
    static const QRegularExpression re = ecmaRegex(QStringLiteral("\\d"));
    return re;
}

bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

bool isLetterOrDigit(QChar c) { return isAsciiDigit(c) || c.isLetter(); }

// A tail may continue on the next line only if it ends in a hyphen, slash, dot or ASCII digit, as
// in "555-", "03/" or "4111"; an empty text never does.
bool endsLikeSplitValue(const QString& text)
{
    if (text.isEmpty())
        return false;
    const QChar last = text.back();
    return last == u'-' || last == u'/' || last == u'.' || (last >= u'0' && last <= u'9');
}

QString trimmedLeft(const QString& s)
{
    qsizetype i = 0;
    while (i < s.size() && s.at(i).isSpace())
        ++i;
    return s.mid(i);
}

QString trimmedRight(const QString& s)
{
    qsizetype n = s.size();
    while (n > 0 && s.at(n - 1).isSpace())
        --n;
    return s.left(n);
}

// Word ranges come from the host in user-perceived characters (grapheme
// clusters); matches are in UTF-16 units. Maps character offsets of one line
// text to UTF-16 offsets; identity for text where the two agree.
class CharOffsets {
public:
    // Text with no code unit at or above U+0300 and no carriage return keeps the identity mapping;
    // otherwise the UTF-16 start of every grapheme is recorded, plus the end offset as a final
    // boundary.
    explicit CharOffsets(const QString& text)
        : m_size(text.size())
    {
        bool simple = true;
        for (QChar c : text) {
            // Below U+0300 every code unit is a character of its own, except CR LF.
            if (c.unicode() >= 0x300 || c == u'\r') {
                simple = false;
                break;
            }
        }
        if (simple)
            return;
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        m_starts.append(0);
        while (finder.toNextBoundary() >= 0)
            m_starts.append(finder.position());
    }

    // Past the last grapheme the offset is extrapolated one unit per extra character. For "e" plus
    // a combining accent plus "x", the boundaries are 0, 2, 3 and the count is 2: character 1 maps
    // to 2, character 2 to 3, character 4 to 3 + 2 = 5.
    qsizetype toUtf16(int chars) const
    {
        if (m_starts.isEmpty() || chars < 0)
            return chars;
        const qsizetype count = m_starts.size() - 1;
        if (chars <= count)
            return m_starts.at(chars);
        return m_size + (chars - count);
    }

private:
    qsizetype m_size;
    QList<qsizetype> m_starts; // empty: identity
};

} // namespace

// The result is memoised by text. any is true when some pattern matches, atStart when a match
// begins at offset 0, and maxEnd is the furthest match end over all patterns.
CopilotBridge::EntityScan CopilotBridge::scanEntities(const QString& text) const
{
    if (const auto it = m_entityScanMemo.constFind(text); it != m_entityScanMemo.constEnd())
        return *it;
    EntityScan scan;
    for (const EntityPattern& p : entityPatterns()) {
        auto it = p.regex.globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            scan.any = true;
            scan.atStart = scan.atStart || m.capturedStart() == 0;
            scan.maxEnd = std::max(scan.maxEnd, m.capturedEnd());
        }
    }
    m_entityScanMemo.insert(text, scan);
    return scan;
}

// Boxes and labels are appended in pairs, one label per box. An empty filter accepts every match,
// and lineValues is filled only in full-line style, keyed by the line box's key.
void CopilotBridge::matchRegexToWords(const QRegularExpression& pattern, const QList<OcrElement>& lines,
                                      const QList<OcrElement>& words, QList<Rect>& boxes, QStringList& labels,
                                      const ContextFilter& filter, int page,
                                      QHash<QString, QList<LineValue>>* lineValues)
{
    const bool fullLine = isFullLineStyle();
    const qsizetype lineCount = lines.size();
    RectHashSet taken;
    // The boxes appended for one match cover one value; the first box names it.
    QString currentValue;
    // Called before each value so that the next appended box starts a new group.
    const auto startValue = [&] { currentValue.clear(); };
    // Every box of one value is joined to the key of that value's first box, so the boxes are
    // treated as one value.
    const auto append = [&](const Rect& box, const QString& label) {
        boxes.append(box);
        labels.append(label);
        taken.insert(box);
        const QString key = rectKey(page, box);
        if (currentValue.isEmpty())
            currentValue = key;
        joinValues(key, currentValue);
    };
    // The filter sees the previous, current and next line separated by spaces; at the first or
    // last line the missing neighbour is an empty string.
    const auto contextOf = [&](qsizetype i) {
        const QString prev = i > 0 ? lines.at(i - 1).text : QString();
        const QString next = i + 1 < lineCount ? lines.at(i + 1).text : QString();
        return prev + u' ' + lines.at(i).text + u' ' + next;
    };
    const auto accepts = [&](const QString& matched, const QString& context) {
        return !filter || filter(matched, context);
    };

    // Words without a line index, or with one outside the lines, belong to no line and take no
    // part in step 1.
    QList<QList<qsizetype>> wordsOfLine(lineCount);
    for (qsizetype w = 0; w < words.size(); ++w) {
        const std::optional<int>& li = words.at(w).lineIndex;
        if (li && *li >= 0 && *li < lineCount)
            wordsOfLine[*li].append(w);
    }

    // Joins the tail of line i to the head of line i+1 and boxes the words of
    // both lines that carry a match crossing the join.
    const auto stitch = [&](qsizetype i, const QString& tail, const QString& head) {
        bool kept = false;
        // A tail with an inner hyphen but none at its end is also tried with one inserted:
        // "123-45" and "6789" give "123-45-6789" as well as "123-456789".
        QStringList candidates{tail + head};
        if (!tail.endsWith(u'-') && tail.contains(u'-'))
            candidates.append(tail + u'-' + head);
        for (const QString& joined : candidates) {
            auto it = pattern.globalMatch(joined);
            while (it.hasNext()) {
                const QRegularExpressionMatch m = it.next();
                // Matches arrive in order of start, so once one starts past the second character
                // no later one can begin the tail.
                if (m.capturedStart() > 1)
                    break;
                const QString matched = m.captured(0);
                // A match that begins or ends inside a run of digits or
                // letters takes a piece of a neighbouring value: "2024-" and
                // "555-1234" join to a phone number only from the "024".
                const qsizetype start = m.capturedStart();
                const qsizetype end = m.capturedEnd();
                if ((start > 0 && isLetterOrDigit(joined.at(start - 1)))
                    || (end < joined.size() && isAsciiDigit(joined.at(end))))
                    continue;
                // The match has to straddle the join, starting before the tail ends and ending
                // after it; otherwise it lies wholly on one line and step 1 or 2 handles it.
                if (m.capturedStart() >= tail.size() || m.capturedEnd() <= tail.size()
                    || digitsOnly().match(matched).hasMatch() || !accepts(matched, contextOf(i)))
                    continue;
                const QString lowered = matched.toLower();
                const QStringList tokens = lowered.split(tokenSeparators());
                startValue();
                for (qsizetype li : {i, i + 1}) {
                    for (qsizetype w : wordsOfLine.at(li)) {
                        const OcrElement& word = words.at(w);
                        const QString t = word.text.trimmed().toLower();
                        // A word of either line is boxed when its lower-cased text is a token of
                        // the match or, at two characters or more, a substring of it: "123-" and
                        // "6789" both fall under "123-45-6789".
                        if (!t.isEmpty() && (tokens.contains(t) || (t.size() >= 2 && lowered.contains(t))))
                            append(word.boundingBox, word.text);
                    }
                }
                qCDebug(lcContent).noquote()
                    << QStringLiteral("CROSS-LINE STITCH: page %1 line %2 tail \"%3\" head \"%4\" matched \"%5\"")
                           .arg(page)
                           .arg(i)
                           .arg(tail, head, matched);
                // Marks the head line so it is not tried as a tail itself when the loop reaches
                // it.
                m_stitchedLines.insert({page, int(i + 1)});
                kept = true;
            }
        }
        return kept;
    };

    // Step 1: per line, the cross-line stitch and the matches within the line.
    for (qsizetype i = 0; i < lineCount; ++i) {
        const QString& lineText = lines.at(i).text;
        if (lineText.trimmed().isEmpty())
            continue;

        if (i + 1 < lineCount && !m_stitchedLines.contains({page, int(i)})) {
            QString tail = trimmedRight(lineText);
            const QString head = trimmedLeft(lines.at(i + 1).text);
            // The value can only continue on the next line when the tail ends
            // like a split value; a trimmed tail keeps the same last character.
            // Only a value that opens the head stands on its own there; one
            // later in the head ("6789 DOB 03/15/1980") does not stop the join.
            if (!head.isEmpty() && endsLikeSplitValue(tail) && !scanEntities(head).atStart) {
                // When the tail already holds a complete value, only what follows the last match
                // is kept as the tail: in "DOB 03/15/1980 555-" the rest is "555-". If nothing
                // split-like follows, no stitch is tried.
                const EntityScan tailScan = scanEntities(tail);
                bool trimmed = false;
                if (tailScan.any && tailScan.maxEnd >= 1 && tailScan.maxEnd < tail.size()) {
                    const QString rest = trimmedLeft(tail.mid(tailScan.maxEnd));
                    if (!rest.isEmpty() && endsLikeSplitValue(rest)) {
                        tail = rest;
                        trimmed = true;
                    }
                }
                if (trimmed || !tailScan.any) {
                    // A match must begin the tail, so a label in front of
                    // the split value ("SSN 123-45-" / "6789") would hide it,
                    // and a value may span several words of the tail
                    // ("Card 4111 1111" / "1111 1111", "(555) 123-" / "4567"):
                    // the tail is tried from each of its words, longest first,
                    // until one stitches.
                    QStringList tails{tail};
                    // One tail per word start, longest first: "SSN 123-45-" gives "SSN 123-45-"
                    // and then "123-45-".
                    for (qsizetype k = 1; k < tail.size(); ++k) {
                        if (tail.at(k - 1).isSpace() && !tail.at(k).isSpace())
                            tails.append(tail.mid(k));
                    }
                    for (const QString& t : tails) {
                        if (stitch(i, t, head))
                            break;
                    }
                }
            }
        }

        // Built lazily on the first accepted match, so lines without one never run the grapheme
        // scan.
        std::optional<CharOffsets> offsets;
        bool lineBoxed = false;
        auto it = pattern.globalMatch(lineText);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            const QString matched = m.captured(0);
            if (!accepts(matched, contextOf(i)))
                continue;
            if (!offsets)
                offsets.emplace(lineText);
            if (fullLine) {
                // One box for the line, however many values it holds; each
                // value is remembered for the reply's count.
                if (!lineBoxed) {
                    startValue();
                    append(lines.at(i).boundingBox, lineText);
                    lineBoxed = true;
                }
                if (lineValues) {
                    // The value's own box is the union of the word boxes its match overlaps; with
                    // no overlapping word it falls back to the line box.
                    std::optional<Rect> under;
                    for (qsizetype w : wordsOfLine.at(i)) {
                        const OcrElement& word = words.at(w);
                        if (!word.charStart || !word.charEnd)
                            continue;
                        // Half-open overlap test: word [start, end) and match [start, end) share
                        // at least one UTF-16 unit.
                        if (offsets->toUtf16(*word.charStart) < m.capturedEnd()
                            && m.capturedStart() < offsets->toUtf16(*word.charEnd))
                            under = under ? under->united(word.boundingBox) : word.boundingBox;
                    }
                    (*lineValues)[rectKey(page, lines.at(i).boundingBox)].append(
                        LineValue{under.value_or(lines.at(i).boundingBox), matched.trimmed(), QString()});
                }
                continue;
            }
            startValue();
            int taken1 = 0;
            for (qsizetype w : wordsOfLine.at(i)) {
                const OcrElement& word = words.at(w);
                if (!word.charStart || !word.charEnd)
                    continue;
                const qsizetype start = offsets->toUtf16(*word.charStart);
                const qsizetype end = offsets->toUtf16(*word.charEnd);
                // Same overlap test, so a word that only touches the match at an edge is not
                // boxed.
                if (start < m.capturedEnd() && m.capturedStart() < end) {
                    append(word.boundingBox, word.text);
                    ++taken1;
                }
            }
            // Character offsets settled the value, so the text fallbacks below are skipped.
            if (taken1 > 0)
                continue;
            const QString lowered = matched.toLower();
            const QStringList tokens = lowered.split(tokenSeparators());
            int fallback = 0;
            for (qsizetype w : wordsOfLine.at(i)) {
                const OcrElement& word = words.at(w);
                const QString t = word.text.trimmed().toLower();
                // Without usable offsets, words are matched by text: a token of the match, the
                // whole match, or a substring of two characters or more.
                if (!t.isEmpty() && (tokens.contains(t) || t == lowered || (t.size() >= 2 && lowered.contains(t)))) {
                    append(word.boundingBox, word.text);
                    ++fallback;
                }
            }
            if (fallback > 0) {
                qDebug().noquote() << QStringLiteral("    Fallback text-match found %1 words").arg(fallback);
                continue;
            }
            // With no word found, the line's box covers the value so that it is still redacted.
            append(lines.at(i).boundingBox, matched);
            qCDebug(lcContent).noquote() << QStringLiteral("    Last resort: using line bbox for \"%1\"").arg(matched);
        }
    }

    // Step 2: single words that carry a whole match themselves.
    for (const OcrElement& word : words) {
        // Words boxed by step 1 are skipped, so no word is boxed twice.
        if (taken.count(word.boundingBox))
            continue;
        const QString t = word.text.trimmed();
        if (t.isEmpty())
            continue;
        const QRegularExpressionMatch m = pattern.match(t);
        if (!m.hasMatch())
            continue;
        if (filter) {
            const bool onLine = word.lineIndex && *word.lineIndex >= 0 && *word.lineIndex < lineCount;
            // Words with no valid line are filtered with their own text as context.
            if (!filter(m.captured(0), onLine ? contextOf(*word.lineIndex) : t))
                continue;
        }
        startValue();
        append(word.boundingBox, t);
        qCDebug(lcContent).noquote() << QStringLiteral(
                                            "WORD-LEVEL SUPPLEMENT: page %1 word \"%2\" matched regex directly")
                                            .arg(page)
                                            .arg(word.text);
    }

    // Step 3: a value recognised as two or three words of one line.
    for (int n : {2, 3}) {
        // Windows of two words are scanned before windows of three, so a value boxed as a pair is
        // not boxed again in a longer window.
        for (qsizetype s = 0; s + n <= words.size(); ++s) {
            const std::optional<int>& li = words.at(s).lineIndex;
            if (!li)
                continue;
            bool usable = true;
            bool hasDigit = false;
            for (qsizetype k = s; k < s + n && usable; ++k) {
                const OcrElement& w = words.at(k);
                // Every word in the window must share the first word's line and be untaken, and at
                // least one must contain a digit.
                usable = w.lineIndex == li && !taken.count(w.boundingBox);
                hasDigit = hasDigit || anyDigit().match(w.text).hasMatch();
            }
            if (!usable || !hasDigit)
                continue;
            bool tagged = false;
            // A window touching any box that already has a category is left alone.
            for (qsizetype k = s; k < s + n && !tagged; ++k)
                tagged = m_rectCategories.contains(rectKey(page, words.at(k).boundingBox));
            if (tagged)
                continue;
            QString joined;
            // Words are joined without spaces: "123", "45" and "6789" give "123456789".
            for (qsizetype k = s; k < s + n; ++k)
                joined += words.at(k).text.trimmed();
            const QRegularExpressionMatch m = pattern.match(joined);
            if (!m.hasMatch())
                continue;
            if (filter && !filter(m.captured(0), *li >= 0 && *li < lineCount ? contextOf(*li) : joined))
                continue;
            startValue();
            for (qsizetype k = s; k < s + n; ++k) {
                if (!taken.count(words.at(k).boundingBox))
                    append(words.at(k).boundingBox, words.at(k).text.trimmed());
            }
        }
    }
}

} // namespace mirvanto
