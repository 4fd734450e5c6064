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

// A name typed after its category word ("the name Lucia de la Cruz") as one
// phrase: its words in order, particles and all, in any letter case, with
// recognition's usual confusions of one glyph for another allowed (a capital
// I read as a lower-case l, an O read as a zero).
QRegularExpression namePhrasePattern(const QString& target)
{
    QStringList parts;
    for (const QString& piece : target.trimmed().split(whiteSpaceRuns(), Qt::SkipEmptyParts)) {
        QString part;
        for (const QChar c : piece) {
            if (c == u'I' || c == u'i')
                part += QStringLiteral("[Iil]");
            else if (c == u'l')
                part += QStringLiteral("[lLI]");
            else if (c == u'o' || c == u'O')
                part += QStringLiteral("[oO0]");
            else if (c.isLetter() && c.toUpper() != c.toLower())
                part += u'[' + QString(c.toLower()) + QString(c.toUpper()) + u']';
            else
                part += escapeRegex(QString(c));
        }
        parts << part;
    }
    // Whole words only, and never part of an e-mail address or a user name
    // ("john.smith@example.com" holds no name "John").
    return ecmaRegex(QStringLiteral("(?<![A-Za-z0-9@._%+-])") + parts.join(QStringLiteral("\\s+"))
                     + QStringLiteral("(?![A-Za-z0-9]|[.@_%+-][A-Za-z0-9])"));
}

// "address 42 Oak Street" on a line reading "42 Oak Street, Springfield, IL
// 62704": the whole address the address patterns find around the typed
// words, as one alternation of the widened texts (longest first); none when
// no pattern widens the typed words on any line.
std::optional<QRegularExpression> addressAroundTypedText(const QRegularExpression& typed,
                                                         const QList<OcrElement>& lines,
                                                         const QList<QRegularExpression>& addressPatterns)
{
    QStringList widened;
    bool wider = false;
    for (const OcrElement& line : lines) {
        const QString& text = line.text;
        for (auto it = typed.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            qsizetype start = m.capturedStart();
            qsizetype end = m.capturedEnd();
            // A city and ZIP found beside the street widen it further.
            for (bool grew = true; grew;) {
                grew = false;
                for (const QRegularExpression& pattern : addressPatterns) {
                    for (auto a = pattern.globalMatch(text); a.hasNext();) {
                        const QRegularExpressionMatch found = a.next();
                        if (found.capturedStart() < end && start < found.capturedEnd()
                            && (found.capturedStart() < start || found.capturedEnd() > end)) {
                            start = std::min(start, found.capturedStart());
                            end = std::max(end, found.capturedEnd());
                            grew = true;
                        }
                    }
                }
            }
            wider = wider || start < m.capturedStart() || end > m.capturedEnd();
            const QString value = text.mid(start, end - start);
            if (!widened.contains(value))
                widened.append(value);
        }
    }
    if (!wider)
        return std::nullopt;
    std::sort(widened.begin(), widened.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    QStringList alternatives;
    for (const QString& value : std::as_const(widened))
        alternatives.append(escapeRegex(value));
    return ecmaRegex(QStringLiteral("(?<![A-Za-z0-9])(?:") + alternatives.join(u'|')
                     + QStringLiteral(")(?![A-Za-z0-9])"));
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

// Whether a recognised word is the typed word misread (both already
// cleaned): the same length within one letter and at most one letter
// different once the glyphs recognition confuses are folded ("Lyar" for
// "Iyer"). Short words are never taken for each other ("Lan" is no misread
// "Ian").
bool isMisreadOf(const QString& seenCleaned, const QString& typedCleaned)
{
    const auto fold = [](QString text) {
        for (QChar& c : text) {
            if (c == u'l' || c == u'\u0131')
                c = u'i';
            else if (c == u'0')
                c = u'o';
        }
        return text;
    };
    constexpr qsizetype kMinLength = 4;
    const QString a = fold(seenCleaned);
    const QString b = fold(typedCleaned);
    if (a.size() < kMinLength || b.size() < kMinLength || std::abs(a.size() - b.size()) > 1)
        return false;
    // One substitution, insertion or deletion at most.
    qsizetype i = 0;
    while (i < a.size() && i < b.size() && a.at(i) == b.at(i))
        ++i;
    if (a.size() == b.size())
        return i == a.size() || a.mid(i + 1) == b.mid(i + 1);
    return a.size() > b.size() ? a.mid(i + 1) == b.mid(i) : a.mid(i) == b.mid(i + 1);
}

// A word of two parts joined by a hyphen between letters ("Okafor-Adeyemi").
bool isCompoundWord(const QString& text)
{
    const QString t = text.trimmed();
    for (qsizetype i = 1; i + 1 < t.size(); ++i) {
        if (t.at(i) == u'-' && t.at(i - 1).isLetter() && t.at(i + 1).isLetter())
            return true;
    }
    return false;
}

// Whether `word` stands in `text` (both lower case) other than as a part of
// a hyphenated compound.
bool containsOutsideCompounds(const QString& text, const QString& word)
{
    for (qsizetype at = text.indexOf(word); at >= 0; at = text.indexOf(word, at + 1)) {
        const qsizetype end = at + word.size();
        const bool joinedBefore = at >= 2 && text.at(at - 1) == u'-' && text.at(at - 2).isLetter();
        const bool joinedAfter = end + 1 < text.size() && text.at(end) == u'-' && text.at(end + 1).isLetter();
        if (!joinedBefore && !joinedAfter)
            return true;
    }
    return false;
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

    // A quoted target is searched as typed, as one phrase, like a value with
    // digits and a name or an address typed after its category word.
    const bool typedName = intent.valueOf == category::name;
    const bool typedAddress = intent.valueOf == category::address;
    std::optional<QRegularExpression> literal;
    if (!pattern && typedName && !intent.quoted && !anyDigit().match(intent.target).hasMatch())
        literal = namePhrasePattern(intent.target);
    else if (!pattern && (intent.quoted || typedAddress || anyDigit().match(intent.target).hasMatch()))
        literal = literalTargetPattern(intent.target);
    const QList<QRegularExpression> addressPatterns =
        typedAddress ? patternSetFor(QString(category::address)) : QList<QRegularExpression>();
    bool anyBoxes = false;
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
        else if (literal && typedAddress) {
            const std::optional<QRegularExpression> whole = addressAroundTypedText(*literal, lines, addressPatterns);
            matchRegexToWords(whole ? *whole : *literal, lines, words, boxes, labels, {}, page, &lineValues);
        } else if (literal)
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
        anyBoxes = true;
        qDebug().noquote() << QStringLiteral("  canvas mounted: %1")
                                  .arg(canvasOnScreen(page) ? QStringLiteral("true") : QStringLiteral("false"));
        delivered += deliverBatch(page, boxes, labels, category, &terms);
    }
    // A typed name the document never shows whole ("Lucia Cruz" for "Lucia
    // de la Cruz") is searched word by word, as any typed name is.
    if (typedName && literal && !anyBoxes) {
        RedactionIntent wordByWord = intent;
        wordByWord.valueOf.reset();
        return createAdHocRects(wordByWord, pattern, terms);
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
    // A typed name of several words is a person: another person's double
    // surname that holds one of its words ("Okafor-Adeyemi" for "Grace
    // Adeyemi") is not a form of it.
    const bool typedPerson = targetWords.size() >= 2;
    if (boxes.size() == before) {
        for (qsizetype i = 0; i < words.size(); ++i) {
            if (typedPerson && isCompoundWord(words.at(i).text))
                continue;
            if (!cleaned.at(i).isEmpty() && matchFuzzy(cleaned.at(i)))
                collect(words.at(i));
        }
    }
    if (boxes.size() == before && !lines.isEmpty()) {
        for (const OcrElement& line : lines) {
            const QString lowered = line.text.toLower();
            for (const QString& t : targetWords) {
                if (t.size() >= 3 && (typedPerson ? containsOutsideCompounds(lowered, t) : lowered.contains(t))) {
                    boxes.append(line.boundingBox);
                    labels.append(line.text);
                    break;
                }
            }
        }
    }
}

QList<TypedWordCoverage> CopilotBridge::uncoveredTargetWords(const RedactionIntent& intent) const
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
    QList<TypedWordCoverage> coverage;
    for (const TargetWord& t : wanted)
        coverage.append(TypedWordCoverage{t.typed, false, {}});
    for (qsizetype p = 0; p < m_pageOcrElements.size(); ++p) {
        const int page = int(p);
        if (!actsOnPage(page))
            continue;
        const QList<Rect> black = blackEngineBoxes(page);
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
        // The word itself, or its recognised form across the glyph confusions.
        const auto isTheWord = [&](const OcrElement& w, const TargetWord& t) {
            const QString c = cleanOcrWord(w.text);
            return !c.isEmpty() && (c == t.cleaned || cleanOcrWord(withoutGlyphConfusions(w.text)) == t.confused);
        };
        // A black word that holds the typed word covers it ("Smith's").
        const auto coversTheWord = [&](const OcrElement& w, const TargetWord& t) {
            return isTheWord(w, t) || (t.cleaned.size() >= 3 && cleanOcrWord(w.text).contains(t.cleaned));
        };
        QSet<qsizetype> reported;
        const auto reportReadable = [&](qsizetype k, qsizetype n) {
            if (reported.contains(n))
                return;
            reported.insert(n);
            coverage[k].readable.append({page + 1, words.at(n).text.trimmed()});
        };
        for (qsizetype i = 0; i < words.size(); ++i) {
            const bool black = isBlack(words.at(i).boundingBox);
            for (qsizetype j = 0; j < wanted.size(); ++j) {
                if (black ? !coversTheWord(words.at(i), wanted.at(j)) : !isTheWord(words.at(i), wanted.at(j)))
                    continue;
                // An instance of the target: this word and the words beside
                // it in the typed order, whatever recognition made of them.
                if (black)
                    coverage[j].coveredSomewhere = true;
                else
                    reportReadable(j, i);
                for (qsizetype k = 0; k < wanted.size(); ++k) {
                    const qsizetype n = i + (k - j);
                    if (k == j || n < 0 || n >= words.size() || !words.at(n).lineIndex
                        || words.at(n).lineIndex != words.at(i).lineIndex)
                        continue;
                    if (isBlack(words.at(n).boundingBox)) {
                        coverage[k].coveredSomewhere = true;
                        continue;
                    }
                    if (isTheWord(words.at(n), wanted.at(k))
                        || isMisreadOf(cleanOcrWord(words.at(n).text), wanted.at(k).cleaned))
                        reportReadable(k, n);
                }
            }
        }
    }
    QList<TypedWordCoverage> out;
    for (const TypedWordCoverage& c : std::as_const(coverage)) {
        if (!c.coveredSomewhere || !c.readable.isEmpty())
            out.append(c);
    }
    return out;
}

} // namespace mirvanto
