// "Redact John's phone number": the value of that category on the person's
// line or in the block of lines that begins there, never the label beside it.

#include "app/engine/copilot_bridge.h"

#include "app/engine/command_replies.h"
#include "app/engine/label_search.h"
#include "app/lexicon/known_first_names.h"
#include "app/utils/ecma_regex.h"

#include <algorithm>

namespace mirvanto {

using namespace Qt::StringLiterals;

namespace {

// One value found on a page: its boxes, their texts, and the line it is on.
struct PageValue {
    QList<Rect> rects;
    QStringList labels;
    int line = -1;
};

QString quoted(const QString& s) { return u"\""_s + s + u"\""_s; }

} // namespace

IntentResult CopilotBridge::executeOwnedField(const RedactionIntent& intent)
{
    const QString owner = intent.owner.value_or(QString());
    QStringList ownerWords;
    static const QRegularExpression spaces = ecmaRegex(u"\\s+"_s);
    for (const QString& piece : owner.split(spaces, Qt::SkipEmptyParts)) {
        const QString c = cleanOcrWord(piece);
        if (!c.isEmpty() && !isStopWord(c))
            ownerWords.append(c);
    }
    if (ownerWords.isEmpty())
        return IntentResult{genericTargetReply(intent), intent.target, {}};

    const QString what = intent.type ? categoryWords(*intent.type).singular : intent.target + u" number"_s;
    const QString category = tallyCategory(intent);
    const QList<QRegularExpression> patterns = patternSetFor(intent.type);

    QList<std::pair<int, PageValue>> all; // every value of the category, per page
    QList<std::pair<int, PageValue>> owned; // those on the person's lines
    bool ownerSeen = false;
    for (int page = 0; page < int(m_pageOcrElements.size()); ++page) {
        if (!actsOnPage(page))
            continue;
        const QList<OcrElement> words = m_pageOcrElements.at(page);
        const QList<OcrElement> lines = m_pageOcrLines.value(page);

        // The person's lines, and the lines that name somebody else.
        QHash<int, QSet<QString>> cleanedOfLine;
        QSet<int> otherPersonLines;
        for (const OcrElement& w : words) {
            if (!w.lineIndex)
                continue;
            const QString c = cleanOcrWord(w.text);
            cleanedOfLine[*w.lineIndex].insert(c);
            const QString t = w.text.trimmed();
            if (!t.isEmpty() && t.front().isUpper() && !ownerWords.contains(c) && knownFirstNames().contains(c))
                otherPersonLines.insert(*w.lineIndex);
        }
        QList<int> ownerLines;
        for (int li = 0; li < int(lines.size()); ++li) {
            const QSet<QString>& cleaned = cleanedOfLine.value(li);
            if (std::all_of(ownerWords.cbegin(), ownerWords.cend(),
                            [&](const QString& w) { return cleaned.contains(w); }))
                ownerLines.append(li);
        }
        ownerSeen = ownerSeen || !ownerLines.isEmpty();
        // A line belongs to the person from the line that names them down to
        // the next line naming somebody else.
        QSet<int> block;
        for (int start : ownerLines) {
            for (int li = start; li < int(lines.size()); ++li) {
                if (li > start && (otherPersonLines.contains(li) || ownerLines.contains(li)))
                    break;
                block.insert(li);
            }
        }

        QList<PageValue> values;
        const auto lineOf = [&](const Rect& r) {
            for (const OcrElement& w : words) {
                if (w.boundingBox == r && w.lineIndex)
                    return *w.lineIndex;
            }
            for (int li = 0; li < int(lines.size()); ++li) {
                if (lines.at(li).boundingBox == r || lines.at(li).boundingBox.contains(r.centerX(), r.centerY()))
                    return li;
            }
            return -1;
        };
        if (intent.label) {
            const LabelValueBoxes found = findLabelValues(intent.target.toLower(), page, lines, words);
            QHash<int, int> valueOfLabel;
            for (qsizetype k = 0; k < found.rects.size() && k < found.labelLines.size(); ++k) {
                const int labelLine = found.labelLines.at(k);
                if (!valueOfLabel.contains(labelLine)) {
                    valueOfLabel.insert(labelLine, int(values.size()));
                    values.append(PageValue{{}, {}, labelLine});
                }
                PageValue& v = values[valueOfLabel.value(labelLine)];
                v.rects.append(found.rects.at(k));
                v.labels.append(found.labels.at(k));
            }
        } else {
            const ContextFilter filter = contextFilterFor(intent.type);
            QHash<QString, int> valueIndex;
            for (const QRegularExpression& pattern : patterns) {
                QList<Rect> boxes;
                QStringList labels;
                matchRegexToWords(pattern, lines, words, boxes, labels, filter, page);
                for (qsizetype k = 0; k < boxes.size(); ++k) {
                    const QString value = valueKeyOf(rectKey(page, boxes.at(k)));
                    if (!valueIndex.contains(value)) {
                        valueIndex.insert(value, int(values.size()));
                        values.append(PageValue{{}, {}, lineOf(boxes.at(k))});
                    }
                    PageValue& v = values[valueIndex.value(value)];
                    if (!v.rects.contains(boxes.at(k))) {
                        v.rects.append(boxes.at(k));
                        v.labels.append(labels.value(k));
                    }
                }
            }
        }
        for (const PageValue& v : std::as_const(values)) {
            all.append({page, v});
            if (block.contains(v.line))
                owned.append({page, v});
        }
    }

    if (!ownerSeen) {
        return IntentResult{
            u"I couldn't find "_s + quoted(owner) + u" in the document, so nothing was redacted."_s, intent.target, {}};
    }
    // The person is named, but not next to any such value: a document with
    // one value of the category holds theirs.
    if (owned.isEmpty() && all.size() == 1)
        owned = all;
    if (owned.isEmpty()) {
        return IntentResult{u"I couldn't find a "_s + what + u" for "_s + quoted(owner)
                                + u" in the document, so nothing was redacted."_s,
                            intent.target,
                            {}};
    }

    OrderedStringSet terms;
    int count = 0;
    if (intent.action == RedactionAction::reveal) {
        for (const auto& [page, v] : owned) {
            RedactionIntent exact;
            exact.action = RedactionAction::reveal;
            exact.page = page + 1;
            for (const QString& label : v.labels) {
                exact.target = label;
                const std::optional<int> limit = std::exchange(m_pageLimit, page);
                RevealOutcome o = revealBoxes(exact);
                m_pageLimit = limit;
                for (const auto& [p, rects] : o.revealed) {
                    count += valueCount(p, rects);
                    for (const Rect& r : rects)
                        m_rectSources.remove(rectKey(p, r));
                }
                for (const QString& t : o.terms.values())
                    terms.insert(t);
            }
        }
        return IntentResult{confirmationReply(intent, count, count, terms.values()), intent.target, terms.values()};
    }

    m_alreadyCovered = 0;
    for (const auto& [page, v] : owned)
        count += deliverBatch(page, v.rects, v.labels, category, &terms);
    if (count == 0 && m_alreadyCovered > 0)
        return IntentResult{alreadyRedactedReply(intent, m_alreadyCovered), intent.target, terms.values()};
    return IntentResult{confirmationReply(intent, count, count, terms.values()), intent.target, terms.values()};
}

} // namespace mirvanto
