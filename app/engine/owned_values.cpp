// "Redact John's phone number": the value of that category on the person's
// line or in the block of lines that begins there, never the label beside it.

#include "app/engine/copilot_bridge.h"

#include "app/engine/command_replies.h"
#include "app/engine/label_search.h"
#include "app/lexicon/known_first_names.h"
#include "app/utils/ecma_regex.h"

#include <algorithm>
#include <limits>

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

struct Span {
    qsizetype start = 0;
    qsizetype end = 0;
    bool overlaps(qsizetype from, qsizetype to) const { return start < to && from < end; }
};

// The matches of the command's own patterns on a line, split into those that
// stand on their own and those that are part of a longer value of another
// category: "1111 11111111" reads as a phone number but is the end of the
// card number "4111 1111 11111111".
struct LineSpans {
    QList<Span> free;
    QList<Span> inside;
};

LineSpans ownSpans(const QString& lineText, const QList<QRegularExpression>& own,
                   const QList<EntityPattern>& allPatterns)
{
    QList<Span> others;
    for (const EntityPattern& p : allPatterns) {
        if (std::any_of(own.cbegin(), own.cend(), [&](const QRegularExpression& o) { return o == p.regex; }))
            continue;
        for (auto it = p.regex.globalMatch(lineText); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            others.append(Span{m.capturedStart(), m.capturedEnd()});
        }
    }
    LineSpans out;
    for (const QRegularExpression& pattern : own) {
        for (auto it = pattern.globalMatch(lineText); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            const Span mine{m.capturedStart(), m.capturedEnd()};
            const bool inside = std::any_of(others.cbegin(), others.cend(), [&](const Span& o) {
                return o.start <= mine.start && o.end >= mine.end && o.end - o.start > mine.end - mine.start;
            });
            (inside ? out.inside : out.free).append(mine);
        }
    }
    return out;
}

} // namespace

IntentResult CopilotBridge::executeOwnedField(const RedactionIntent& intent)
{
    // "the parent's phone": the person a label of the role names.
    if (intent.owner && isRoleOwner(*intent.owner)) {
        if (const std::optional<QString> holder = roleHoldersName(*intent.owner)) {
            RedactionIntent person = intent;
            person.owner = *holder;
            return executeOwnedField(person);
        }
    }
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
    QList<std::pair<int, PageValue>> owned; // the person's own
    QList<std::pair<int, PageValue>> unclaimed; // those in nobody else's block
    bool ownerSeen = false;
    for (int page = 0; page < int(m_pageOcrElements.size()); ++page) {
        if (!actsOnPage(page))
            continue;
        const QList<OcrElement> words = m_pageOcrElements.at(page);
        const QList<OcrElement> lines = m_pageOcrLines.value(page);

        // The person's lines, and the lines that name somebody else: a
        // capitalised known first name that does not carry on the person's
        // own name ("Whitaker" after "Sarah" is her surname).
        QHash<int, QSet<QString>> cleanedOfLine;
        QSet<int> otherPersonLines;
        QList<bool> namesSomeoneElse(words.size(), false);
        bool inOwnerName = false;
        for (qsizetype k = 0; k < words.size(); ++k) {
            const OcrElement& w = words.at(k);
            if (!w.lineIndex) {
                inOwnerName = false;
                continue;
            }
            const QString c = cleanOcrWord(w.text);
            cleanedOfLine[*w.lineIndex].insert(c);
            const QString t = w.text.trimmed();
            const bool capitalised = !t.isEmpty() && t.front().isUpper();
            const bool sameLineAsPrevious = k > 0 && words.at(k - 1).lineIndex == w.lineIndex;
            const bool continuesOwner = inOwnerName && sameLineAsPrevious && capitalised;
            if (ownerWords.contains(c) || continuesOwner) {
                inOwnerName = !t.endsWith(u',') && !t.endsWith(u';');
                continue;
            }
            inOwnerName = false;
            if (capitalised && knownFirstNames().contains(c)) {
                namesSomeoneElse[k] = true;
                otherPersonLines.insert(*w.lineIndex);
            }
        }
        QList<int> ownerLines;
        for (int li = 0; li < int(lines.size()); ++li) {
            const QSet<QString>& cleaned = cleanedOfLine.value(li);
            if (std::all_of(ownerWords.cbegin(), ownerWords.cend(),
                            [&](const QString& w) { return cleaned.contains(w); }))
                ownerLines.append(li);
        }
        ownerSeen = ownerSeen || !ownerLines.isEmpty();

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
        // A value of another category's shape only in part (phone digits
        // inside a card number) is no value of this one.
        if (!intent.label) {
            QHash<int, LineSpans> spansOfLine;
            const auto partOfAnotherValue = [&](const PageValue& v) {
                if (v.line < 0 || v.line >= int(lines.size()))
                    return false;
                if (!spansOfLine.contains(v.line))
                    spansOfLine.insert(v.line, ownSpans(lines.at(v.line).text, patterns, entityPatterns()));
                const LineSpans& spans = spansOfLine[v.line];
                if (spans.inside.isEmpty())
                    return false;
                bool inside = false;
                bool free = false;
                bool anyWord = false;
                for (const OcrElement& w : words) {
                    if (w.lineIndex != v.line || !w.charStart || !w.charEnd || !v.rects.contains(w.boundingBox))
                        continue;
                    anyWord = true;
                    for (const Span& sp : spans.inside)
                        inside = inside || sp.overlaps(*w.charStart, *w.charEnd);
                    for (const Span& sp : spans.free)
                        free = free || sp.overlaps(*w.charStart, *w.charEnd);
                }
                // A line box (full-line style) stands for every match on its line.
                if (!anyWord)
                    return spans.free.isEmpty();
                return inside && !free;
            };
            values.erase(std::remove_if(values.begin(), values.end(), partOfAnotherValue), values.end());
        }

        // Where each value is on its line, and the words that name somebody
        // on it: a line naming two people gives each the values after their
        // own name.
        const auto leftOf = [](const PageValue& v) {
            double left = std::numeric_limits<double>::max();
            for (const Rect& r : v.rects)
                left = std::min(left, r.left);
            return left;
        };
        const auto belongsToOwner = [&](const PageValue& v) {
            const double at = leftOf(v);
            // The nearest name before the value on its line, else the first
            // name on the line.
            double before = -1;
            bool beforeIsOwner = false;
            double first = std::numeric_limits<double>::max();
            bool firstIsOwner = false;
            for (qsizetype k = 0; k < words.size(); ++k) {
                const OcrElement& w = words.at(k);
                if (w.lineIndex != v.line)
                    continue;
                // A mention of the person begins with the first word of
                // the name typed ("Mary" of "Mary Smith", when "John Smith"
                // shares the surname).
                const bool owner = cleanOcrWord(w.text) == ownerWords.first();
                if (!owner && !namesSomeoneElse.at(k))
                    continue;
                const double left = w.boundingBox.left;
                if (left < first) {
                    first = left;
                    firstIsOwner = owner;
                }
                if (left < at && left > before) {
                    before = left;
                    beforeIsOwner = owner;
                }
            }
            return before >= 0 ? beforeIsOwner : firstIsOwner;
        };

        // The person's value is the nearest one: on the line naming them, or
        // else on the first line below it, before the next line naming
        // somebody else, that holds one. Further values of the block (a card
        // number after a phone line) belong to other fields.
        QSet<int> personLines(ownerLines.cbegin(), ownerLines.cend());
        personLines.unite(otherPersonLines);
        QSet<int> taken;
        for (int start : ownerLines) {
            for (int li = start; li < int(lines.size()); ++li) {
                if (li > start && personLines.contains(li))
                    break;
                bool found = false;
                for (int k = 0; k < int(values.size()); ++k) {
                    const PageValue& v = values.at(k);
                    if (v.line != li || taken.contains(k))
                        continue;
                    if (li == start && otherPersonLines.contains(li) && !belongsToOwner(v))
                        continue;
                    taken.insert(k);
                    owned.append({page, v});
                    found = true;
                }
                if (found)
                    break;
            }
        }
        for (const PageValue& v : std::as_const(values)) {
            // A value below a line naming somebody else, before the next
            // person, is theirs: it never stands in for this person's.
            int governing = -1;
            for (int li : std::as_const(personLines)) {
                if (li <= v.line && li > governing)
                    governing = li;
            }
            const bool someoneElses = governing >= 0 && !ownerLines.contains(governing);
            all.append({page, v});
            if (!someoneElses)
                unclaimed.append({page, v});
        }
    }

    const QString nothingDone =
        intent.action == RedactionAction::reveal ? u", so nothing was revealed."_s : u", so nothing was redacted."_s;
    if (!ownerSeen)
        return IntentResult{
            u"I couldn't find "_s + quoted(owner) + scopePhrase(intent) + nothingDone, intent.target, {}};
    // The person is named, but not next to any such value: a document with
    // one value of the category holds theirs, unless it stands in somebody
    // else's block of lines.
    if (owned.isEmpty() && all.size() == 1 && unclaimed.size() == 1)
        owned = unclaimed;
    if (owned.isEmpty()) {
        return IntentResult{u"I couldn't find a "_s + what + u" for "_s + quoted(owner) + scopePhrase(intent)
                                + nothingDone,
                            intent.target,
                            {}};
    }

    OrderedStringSet terms;
    int count = 0;
    if (intent.action == RedactionAction::reveal) {
        // The value is named by its own boxes, never by their texts: in
        // full-line style a box's text is its whole line, and a search for it
        // would switch off every box holding one of its words.
        QMap<int, QSet<QString>> keysOfPage;
        for (const auto& [page, v] : owned) {
            for (const Rect& r : v.rects)
                keysOfPage[page].insert(rectKey(page, r));
        }
        int kept = 0;
        for (auto it = keysOfPage.cbegin(); it != keysOfPage.cend(); ++it) {
            RedactionIntent exact;
            exact.action = RedactionAction::reveal;
            exact.type = intent.type;
            exact.page = it.key() + 1;
            PageLimitScope onItsPage(this, it.key());
            const RevealOutcome o = revealBoxes(exact, &it.value());
            kept += o.keptValues;
            for (const auto& [p, rects] : o.revealed) {
                const QList<CoveredValue> values = coveredValues(p, withoutStillCovered(p, rects));
                count += int(values.size());
                addValueTerms(values, terms);
                for (const Rect& r : rects)
                    m_rectSources.remove(rectKey(p, r));
            }
        }
        if (count == 0 && kept > 0)
            return IntentResult{ownedValueKeptReply(what, owner), intent.target, {}};
        QString reply = confirmationReply(intent, count, count, terms.values());
        if (kept > 0)
            reply += u"\n\n"_s + keptCoveredNote(kept);
        return IntentResult{reply, intent.target, terms.values()};
    }

    // One batch per page: in full-line style the line box and the words of
    // one value are found as two, and counted as the one value they cover.
    QMap<int, PageValue> batches;
    for (const auto& [page, v] : owned) {
        PageValue& batch = batches[page];
        batch.rects.append(v.rects);
        batch.labels.append(v.labels);
    }
    m_alreadyCovered = 0;
    for (auto it = batches.cbegin(); it != batches.cend(); ++it)
        count += deliverBatch(it.key(), it->rects, it->labels, category, &terms);
    if (count == 0 && m_alreadyCovered > 0)
        return IntentResult{alreadyRedactedReply(intent, m_alreadyCovered), intent.target, terms.values()};
    return IntentResult{confirmationReply(intent, count, count, terms.values()), intent.target, terms.values()};
}

} // namespace mirvanto
