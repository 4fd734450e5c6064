#include "app/engine/copilot_bridge.h"

#include "app/utils/ecma_regex.h"
#include "app/utils/logging.h"

#include <QDebug>
#include <QSet>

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
    const auto matchExact = [&](const QString& c) {
        if (targetWords.size() == 1)
            return c == phrase;
        return c.contains(phrase) || (c.size() >= 3 && targetWords.contains(c));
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

    const qsizetype before = boxes.size();
    for (qsizetype i = 0; i < words.size(); ++i) {
        if (!cleaned.at(i).isEmpty() && matchExact(cleaned.at(i)))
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

} // namespace mirvanto
