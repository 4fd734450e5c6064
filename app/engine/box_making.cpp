#include "app/engine/copilot_bridge.h"

#include "app/utils/ecma_regex.h"
#include "app/utils/logging.h"

#include <QDebug>
#include <QSet>

#include <algorithm>

namespace mirvanto {

namespace {

const QRegularExpression& whiteSpaceRuns()
{
    static const QRegularExpression re = ecmaRegex(QStringLiteral("\\s+"));
    return re;
}

const QRegularExpression& anyDigit()
{
    static const QRegularExpression re = ecmaRegex(QStringLiteral("\\d"));
    return re;
}

// A free-text target that carries digits ("123-45-6789", "D1234567") is
// matched as itself: word cleaning drops digits, so it would otherwise match
// every word of the same shape, or every word of the page. Runs of white
// space match any white space; the value must not continue into further
// letters or digits on either side. Case-insensitive.
QRegularExpression literalTargetPattern(const QString& target)
{
    QStringList parts;
    for (const QString& piece : target.trimmed().split(whiteSpaceRuns(), Qt::SkipEmptyParts))
        parts << escapeRegex(piece);
    return ecmaRegexI(QStringLiteral("(?<![A-Za-z0-9])") + parts.join(QStringLiteral("\\s+"))
                      + QStringLiteral("(?![A-Za-z0-9])"));
}

// The text with recognition's usual confusions of one glyph for another
// folded together: a capital I and a lower-case l look alike (both become a
// dotless i, which no cleaning step changes, so "Lan" stays apart from
// "Ian"), and a zero between letters is an O ("Iyer" read as "lyer", "J0hn").
// Applied to a typed target and to recognised words alike before cleaning.
QString withoutGlyphConfusions(const QString& text)
{
    QString out = text;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QChar c = out.at(i);
        if (c == u'I' || c == u'l')
            out[i] = QChar(u'\u0131');
        else if (c == u'0' && i > 0 && i + 1 < out.size() && out.at(i - 1).isLetter() && out.at(i + 1).isLetter())
            out[i] = u'o';
    }
    return out;
}

} // namespace

int CopilotBridge::createAdHocRects(const RedactionIntent& intent, const QRegularExpression* pattern,
                                    OrderedStringSet& terms)
{
    qDebug().noquote() << QStringLiteral("AdHoc: %1 word pages, %2 line pages, %3 canvas handles, pattern %4")
                              .arg(m_pageOcrElements.size())
                              .arg(m_pageOcrLines.size())
                              .arg(m_canvasKeys.size())
                              .arg(pattern ? pattern->pattern().left(20) : QStringLiteral("null"));

    // A quoted target is searched as typed, as one phrase, like a value with digits.
    std::optional<QRegularExpression> literal;
    if (!pattern && (intent.quoted || anyDigit().match(intent.target).hasMatch()))
        literal = literalTargetPattern(intent.target);
    const ContextFilter filter = pattern ? contextFilterFor(intent.type) : ContextFilter{};
    const QString category = tallyCategory(intent);

    int delivered = 0;
    for (qsizetype p = 0; p < m_pageOcrElements.size(); ++p) {
        const int page = int(p);
        if (!actsOnPage(page))
            continue;
        // Copies share the lists' data; they keep the page stable even if
        // the workspace hands over new lists while boxes are delivered.
        const QList<OcrElement> words = m_pageOcrElements.at(p);
        const QList<OcrElement> lines = m_pageOcrLines.value(p);
        QList<Rect> boxes;
        QStringList labels;
        QHash<QString, QList<LineValue>> lineValues;
        if (pattern)
            matchRegexToWords(*pattern, lines, words, boxes, labels, filter, page, &lineValues);
        else if (literal)
            matchRegexToWords(*literal, lines, words, boxes, labels, {}, page, &lineValues);
        else
            freeTextBoxes(intent.target, words, lines, boxes, labels, lineValues, page);
        if (!pattern && !literal)
            joinAdjacentWords(page, words, boxes);
        for (qsizetype b = 0; !lineValues.isEmpty() && b < boxes.size(); ++b) {
            const Rect& box = boxes.at(b);
            const auto values = lineValues.constFind(rectKey(page, box));
            if (values != lineValues.constEnd())
                recordLineValues(page, box, *values, category);
        }

        qDebug().noquote() << QStringLiteral("AdHoc page %1: %2 boxes, %3 words, %4 lines")
                                  .arg(page)
                                  .arg(boxes.size())
                                  .arg(words.size())
                                  .arg(lines.size());
        if (boxes.isEmpty())
            continue;
        qDebug().noquote() << QStringLiteral("  canvas mounted: %1")
                                  .arg(canvasOnScreen(page) ? QStringLiteral("true") : QStringLiteral("false"));
        delivered += deliverBatch(page, boxes, labels, category, &terms);
    }
    return delivered;
}

void CopilotBridge::freeTextBoxes(const QString& target, const QList<OcrElement>& words, const QList<OcrElement>& lines,
                                  QList<Rect>& boxes, QStringList& labels, QHash<QString, QList<LineValue>>& lineValues,
                                  int page) const
{
    const bool fullLine = isFullLineStyle();
    QStringList targetWords;
    bool anyCleaned = false;
    for (const QString& piece : target.split(whiteSpaceRuns(), Qt::SkipEmptyParts)) {
        const QString c = cleanOcrWord(piece);
        anyCleaned = anyCleaned || !c.isEmpty();
        if (!c.isEmpty() && !isStopWord(c))
            targetWords.append(c);
    }
    // A target of nothing but punctuation names nothing; only one made of
    // stop words ("the document") means every word.
    if (!anyCleaned)
        return;
    const QString phrase = targetWords.size() == 1 ? targetWords.first() : targetWords.join(u' ');
    // The same words with the glyph confusions folded: a typed name finds
    // its recognised form.
    QStringList confusedWords;
    for (const QString& piece : target.split(whiteSpaceRuns(), Qt::SkipEmptyParts)) {
        const QString c = cleanOcrWord(withoutGlyphConfusions(piece));
        if (!c.isEmpty() && !isStopWord(c))
            confusedWords.append(c);
    }
    const QString confusedPhrase = confusedWords.join(u' ');

    QSet<int> seenLines;
    const auto collect = [&](const OcrElement& word) {
        if (fullLine && word.lineIndex) {
            const int li = *word.lineIndex;
            if (li < 0 || li >= lines.size())
                return;
            // The words found on one line make one value of its line box.
            QList<LineValue>& values = lineValues[rectKey(page, lines.at(li).boundingBox)];
            if (seenLines.contains(li)) {
                if (!values.isEmpty()) {
                    values.last().rect = values.last().rect.united(word.boundingBox);
                    values.last().text += u' ' + word.text.trimmed();
                }
                return;
            }
            seenLines.insert(li);
            boxes.append(lines.at(li).boundingBox);
            labels.append(lines.at(li).text);
            values.append(LineValue{word.boundingBox, word.text.trimmed(), QString()});
            return;
        }
        boxes.append(word.boundingBox);
        labels.append(word.text);
    };
    const auto matchExactIn = [](const QString& c, const QStringList& words, const QString& joined) {
        if (words.size() == 1)
            return c == joined;
        return c.contains(joined) || (c.size() >= 3 && words.contains(c));
    };
    const auto matchFuzzy = [&](const QString& c) {
        if (targetWords.isEmpty() || (targetWords.size() == 1 && targetWords.first().size() < 4))
            return false;
        if (c.size() < 3)
            return false;
        if (targetWords.size() == 1)
            return c.contains(targetWords.first()) || targetWords.first().contains(c);
        for (const QString& t : targetWords) {
            if (t.size() >= 3 && (c.contains(t) || t.contains(c)))
                return true;
        }
        return false;
    };

    QStringList cleaned;
    cleaned.reserve(words.size());
    for (const OcrElement& w : words)
        cleaned.append(cleanOcrWord(w.text));
    const auto matchExact = [&](qsizetype i) {
        if (cleaned.at(i).isEmpty())
            return false;
        if (matchExactIn(cleaned.at(i), targetWords, phrase))
            return true;
        if (confusedWords.size() != targetWords.size())
            return false;
        const QString c = cleanOcrWord(withoutGlyphConfusions(words.at(i).text));
        return !c.isEmpty() && matchExactIn(c, confusedWords, confusedPhrase);
    };

    const qsizetype before = boxes.size();
    for (qsizetype i = 0; i < words.size(); ++i) {
        if (matchExact(i))
            collect(words.at(i));
    }
    if (boxes.size() == before) {
        for (qsizetype i = 0; i < words.size(); ++i) {
            if (!cleaned.at(i).isEmpty() && matchFuzzy(cleaned.at(i)))
                collect(words.at(i));
        }
    }
    if (boxes.size() == before && !lines.isEmpty()) {
        for (const OcrElement& line : lines) {
            const QString lowered = line.text.toLower();
            for (const QString& t : targetWords) {
                if (t.size() >= 3 && lowered.contains(t)) {
                    boxes.append(line.boundingBox);
                    labels.append(line.text);
                    break;
                }
            }
        }
    }
}

QStringList CopilotBridge::uncoveredTargetWords(const RedactionIntent& intent) const
{
    struct TargetWord {
        QString typed;
        QString cleaned;
        QString confused;
    };
    QList<TargetWord> wanted;
    for (const QString& piece : intent.target.split(whiteSpaceRuns(), Qt::SkipEmptyParts)) {
        const QString c = cleanOcrWord(piece);
        if (!c.isEmpty() && !isStopWord(c))
            wanted.append(TargetWord{piece, c, cleanOcrWord(withoutGlyphConfusions(piece))});
    }
    if (wanted.size() < 2)
        return {};
    QList<bool> covered(wanted.size(), false);
    for (qsizetype p = 0; p < m_pageOcrElements.size(); ++p) {
        const int page = int(p);
        if (!actsOnPage(page))
            continue;
        const QList<Rect> black = blackEngineBoxes(page);
        if (black.isEmpty())
            continue;
        const QList<OcrElement>& words = m_pageOcrElements.at(p);
        // Black when most of the word lies under one box (a word box, or a
        // line box in full-line style).
        const auto isBlack = [&](const Rect& box) {
            const double area = std::max(0.0, box.width()) * std::max(0.0, box.height());
            return std::any_of(black.cbegin(), black.cend(), [&](const Rect& b) {
                const double width = std::min(b.right, box.right) - std::max(b.left, box.left);
                const double height = std::min(b.bottom, box.bottom) - std::max(b.top, box.top);
                return width > 0 && height > 0 && width * height >= 0.5 * area;
            });
        };
        const auto matches = [&](const OcrElement& w, const TargetWord& t) {
            const QString c = cleanOcrWord(w.text);
            return !c.isEmpty()
                && (c == t.cleaned || cleanOcrWord(withoutGlyphConfusions(w.text)) == t.confused
                    || (t.cleaned.size() >= 3 && c.contains(t.cleaned)));
        };
        for (qsizetype i = 0; i < words.size(); ++i) {
            if (!isBlack(words.at(i).boundingBox))
                continue;
            for (qsizetype j = 0; j < wanted.size(); ++j) {
                if (!matches(words.at(i), wanted.at(j)))
                    continue;
                covered[j] = true;
                // The other words of this instance stand beside it in the
                // typed order, whatever recognition made of them ("Meera
                // Lyar" for "Meera Iyer"): covered when black.
                for (qsizetype k = 0; k < wanted.size(); ++k) {
                    const qsizetype n = i + (k - j);
                    if (k != j && n >= 0 && n < words.size() && words.at(n).lineIndex
                        && words.at(n).lineIndex == words.at(i).lineIndex && isBlack(words.at(n).boundingBox))
                        covered[k] = true;
                }
            }
        }
    }
    QStringList out;
    for (qsizetype k = 0; k < wanted.size(); ++k) {
        if (!covered.at(k))
            out.append(wanted.at(k).typed);
    }
    return out;
}

} // namespace mirvanto
