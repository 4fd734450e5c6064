// Reveals: the boxes a command names are switched off on every page it acts
// on, on a canvas on screen and among the boxes waiting for a page alike, and
// the export records follow, so what is readable on screen is readable in the
// export and nothing else is.

#include "app/engine/copilot_bridge.h"

#include "app/engine/command_replies.h"
#include "app/engine/label_search.h"
#include "app/utils/ecma_regex.h"
#include "app/workspace/page_canvas_model.h"

namespace mirvanto {

using namespace Qt::StringLiterals;

namespace {

// The box of a rect key of `page` ("0|12.0|40.5|118.0|52.0"), or none for a
// key of another page.
std::optional<Rect> rectOfKey(const QString& key, int page)
{
    const QStringList parts = key.split(u'|');
    if (parts.size() != 5 || parts.at(0) != QString::number(page))
        return std::nullopt;
    bool ok[4] = {};
    const Rect r{parts.at(1).toDouble(&ok[0]), parts.at(2).toDouble(&ok[1]), parts.at(3).toDouble(&ok[2]),
                 parts.at(4).toDouble(&ok[3])};
    if (!(ok[0] && ok[1] && ok[2] && ok[3]))
        return std::nullopt;
    return r;
}

bool contains(const Rect& outer, const Rect& inner)
{
    return inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top
        && inner.bottom <= outer.bottom;
}

// The command names every box of the pages it acts on.
bool revealsEverything(const RedactionIntent& intent)
{
    if (intent.type == category::piiAll)
        return true;
    return !intent.type && !intent.label && intent.target.trimmed().isEmpty() && intent.page;
}

// A box whose text is the named value and nothing more: a word box of a
// phone number, a nine-digit number that reads as an SSN and as a passport
// number. A line box in full-line style holds more than the value.
bool coversOnlyTheValue(const QString& label, const RedactionIntent& intent, const QList<QRegularExpression>& patterns)
{
    const QString text = label.trimmed();
    if (text.isEmpty())
        return true;
    if (!patterns.isEmpty()) {
        for (const QRegularExpression& pattern : patterns) {
            const QRegularExpressionMatch m = pattern.match(text);
            if (m.hasMatch() && m.capturedStart() <= 1 && m.capturedEnd() >= text.size() - 1)
                return true;
        }
        return false;
    }
    const QString target = intent.target.trimmed().toLower();
    if (text.toLower().contains(target) && text.size() <= target.size() + 3)
        return true;
    // One word of a name typed whole: "Solberg," of "Ingrid Solberg".
    static const QRegularExpression spaces = ecmaRegex(u"\\s+"_s);
    const QStringList typedWords = target.split(spaces, Qt::SkipEmptyParts);
    QString bare = text.toLower();
    while (!bare.isEmpty() && QStringLiteral(",;:.").contains(bare.back()))
        bare.chop(1);
    return typedWords.size() >= 2 && typedWords.contains(bare);
}

} // namespace

QList<Rect> CopilotBridge::revealOnCanvas(int page, PageCanvasHandle& canvas, const RedactionIntent& intent,
                                          OrderedStringSet& terms, int& keptValues, const QSet<QString>* namedKeys)
{
    const QList<Rect> on = switchedOnRects(canvas);
    if (on.isEmpty())
        return {};
    const bool everything = revealsEverything(intent);
    const QString revealed = everything ? QString() : tallyCategory(intent);

    QList<Rect> named;
    if (everything) {
        named = on;
    } else if (namedKeys) {
        for (const Rect& r : on) {
            if (namedKeys->contains(rectKey(page, r)))
                named.append(r);
        }
    } else {
        // The canvas's own matching picks the boxes; they are switched back
        // and only the final set below is switched off.
        OrderedStringSet scratch;
        const QList<QRegularExpression> patterns = patternSetFor(intent.type);
        if (intent.label) {
            canvas.toggleRectsByLabelAdjacency(intent.target, false, scratch);
        } else if (!patterns.isEmpty()) {
            for (const QRegularExpression& pattern : patterns)
                canvas.toggleRectsByPattern(pattern, false, scratch);
        } else {
            canvas.toggleRectsByText(intent.target, false, scratch);
        }
        const QList<Rect> after = switchedOnRects(canvas);
        for (const Rect& r : on) {
            if (!after.contains(r))
                named.append(r);
        }
        canvas.setRectsEnabled(named, true, scratch);
        // A value read as several words: one word alone ("555-123-") does not
        // match the category's pattern, but a command of that category boxed it.
        if (intent.type) {
            for (const Rect& r : on) {
                if (!named.contains(r) && m_rectSources.value(rectKey(page, r)).contains(revealed))
                    named.append(r);
            }
        }
    }

    // Whole values of a category: the other boxes of a named value go with
    // it. A text names its own words only ("John", not "John Smith").
    if (intent.type) {
        QSet<QString> namedValues;
        for (const Rect& r : named)
            namedValues.insert(valueKeyOf(rectKey(page, r)));
        for (const Rect& r : on) {
            if (!named.contains(r) && namedValues.contains(valueKeyOf(rectKey(page, r))))
                named.append(r);
        }
    }

    QSet<QString> exceptTallies;
    for (const QString& code : intent.except) {
        RedactionIntent c;
        c.type = code;
        exceptTallies.insert(tallyCategory(c));
    }

    // The labels of the named boxes, as the canvas reports them.
    QHash<QString, QString> labelOf;
    for (const Rect& r : named) {
        OrderedStringSet one;
        if (canvas.setRectsEnabled({r}, false, one) > 0) {
            canvas.setRectsEnabled({r}, true, one);
            labelOf.insert(rectKey(page, r), one.values().value(0));
        }
    }

    // Boxes named by key (one person's value, a label's value) are the
    // value's own words. In full-line style the line box over them covers
    // them too and is named with them; it also covers the rest of its line,
    // other people's values included, so it is switched off only when every
    // value it covers is named. Else it stays, and counts as one value kept
    // covered.
    QList<Rect> namedWords;
    if (namedKeys) {
        for (const QString& key : *namedKeys) {
            if (const std::optional<Rect> r = rectOfKey(key, page); r && !m_lineValues.contains(key))
                namedWords.append(*r);
        }
        for (const Rect& r : on) {
            if (named.contains(r) || !m_lineValues.contains(rectKey(page, r)))
                continue;
            if (std::any_of(namedWords.cbegin(), namedWords.cend(), [&](const Rect& w) { return contains(r, w); }))
                named.append(r);
        }
    }
    const auto coversValuesNotNamed = [&](const QString& key) {
        const auto values = m_lineValues.constFind(key);
        if (values == m_lineValues.constEnd())
            return false;
        // Named by the line box alone: its one value is the one named.
        if (namedWords.isEmpty())
            return values->size() >= 2;
        return std::any_of(values->cbegin(), values->cend(), [&](const LineValue& v) {
            return std::none_of(namedWords.cbegin(), namedWords.cend(),
                                [&](const Rect& w) { return w.overlaps(v.rect); });
        });
    };

    QList<Rect> off;
    QList<Rect> kept;
    int keptNamed = 0;
    for (const Rect& r : named) {
        const QString key = rectKey(page, r);
        if (namedKeys && !everything && coversValuesNotNamed(key)) {
            ++keptNamed;
            continue;
        }
        QSet<QString> sources = m_rectSources.value(key);
        if (!exceptTallies.isEmpty()) {
            QSet<QString> all = sources;
            if (const auto c = m_rectCategories.constFind(key); c != m_rectCategories.constEnd())
                all.insert(*c);
            if (all.intersects(exceptTallies))
                continue;
        }
        // Boxes named one by one (a label's value) go, whoever made them.
        if (!everything && !namedKeys && !sources.isEmpty()) {
            QSet<QString> others = sources;
            others.remove(revealed);
            if (!others.isEmpty() && !coversOnlyTheValue(labelOf.value(key), intent, patternSetFor(intent.type))) {
                // The box also covers a value of another category that is
                // still meant to be black (a line box in full-line style):
                // it stays, and the reply says so when it held this category.
                if (sources.contains(revealed)) {
                    kept.append(r);
                    m_rectSources[key].remove(revealed);
                }
                continue;
            }
        }
        off.append(r);
    }
    // A line box named by key and switched off takes with it the word boxes
    // of its value that lie under it ("(617)" and "555-0163" of the phone
    // line), or they would keep the value black.
    if (namedKeys && !everything && intent.type) {
        const qsizetype namedOff = off.size();
        for (qsizetype i = 0; i < namedOff; ++i) {
            const Rect line = off.at(i);
            if (!m_lineValues.contains(rectKey(page, line)))
                continue;
            for (const Rect& b : on) {
                if (off.contains(b) || !m_rectSources.value(rectKey(page, b)).contains(revealed))
                    continue;
                if (contains(line, b))
                    off.append(b);
            }
        }
    }
    keptValues += int(coveredValues(page, kept, revealed).size()) + keptNamed;
    canvas.setRectsEnabled(off, false, terms);
    return off;
}

CopilotBridge::RevealOutcome CopilotBridge::revealBoxes(const RedactionIntent& intent, const QSet<QString>* namedKeys)
{
    RevealOutcome outcome;
    const QString category = tallyCategory(intent);
    const qsizetype pages = std::max({m_pageTexts.size(), m_pageOcrElements.size(), m_canvasKeys.size()});
    for (int page = 0; page < int(pages); ++page) {
        if (!actsOnPage(page))
            continue;
        if (PageCanvasHandle* canvas = canvasOnScreen(page)) {
            const QList<Rect> onBefore = switchedOnRects(*canvas);
            const QList<Rect> off = revealOnCanvas(page, *canvas, intent, outcome.terms, outcome.keptValues, namedKeys);
            recordToggle(page, onBefore, switchedOnRects(*canvas), category);
            if (!off.isEmpty())
                outcome.revealed.append({page, off});
            continue;
        }
        // A page not on screen: its black boxes wait for its canvas. The same
        // matching runs on a canvas made of them, and what it switches off
        // stops waiting and leaves the export records.
        const auto pending = m_pendingRects.find(page);
        if (pending == m_pendingRects.end() || pending->isEmpty())
            continue;
        PageCanvasConfig config;
        config.pageIndex = page;
        QList<Rect> rects;
        QStringList labels;
        for (const PendingBox& b : std::as_const(*pending)) {
            rects.append(b.rect);
            labels.append(b.label);
        }
        config.aiRects = rects;
        config.aiLabels = labels;
        config.isAiRectRemoved = [this](int p, const Rect& r) -> std::optional<bool> { return isRectRemoved(p, r); };
        PageCanvasModel waiting(config);
        const QList<Rect> off = revealOnCanvas(page, waiting, intent, outcome.terms, outcome.keptValues, namedKeys);
        if (off.isEmpty())
            continue;
        QList<PendingBox>& list = m_pendingRects[page];
        list.erase(std::remove_if(list.begin(), list.end(), [&](const PendingBox& b) { return off.contains(b.rect); }),
                   list.end());
        if (const auto records = m_exportRects.find(page); records != m_exportRects.end()) {
            for (const Rect& r : off)
                records->remove(r);
        }
        outcome.revealed.append({page, off});
    }
    return outcome;
}

IntentResult CopilotBridge::executeReveal(const RedactionIntent& intent)
{
    const bool everything = revealsEverything(intent);
    if (!everything && !intent.type && !intent.label && !intent.quoted && isGenericTarget(intent.target))
        return IntentResult{genericTargetReply(intent), intent.target, {}};

    // "reveal the emergency contact": the value of that label, as its redact boxed it.
    std::optional<QSet<QString>> labelValueKeys;
    // "reveal the employee ID": the values its redact boxed beside the label.
    if (!everything && intent.label && !intent.target.trimmed().isEmpty()) {
        QSet<QString> keys;
        for (int p = 0; p < m_pageOcrElements.size(); ++p) {
            if (!actsOnPage(p))
                continue;
            const LabelValueBoxes found =
                findLabelValues(intent.target.toLower(), p, m_pageOcrLines.value(p), m_pageOcrElements.at(p));
            for (const Rect& r : found.rects)
                keys.insert(rectKey(p, r));
        }
        // Without recognised words only the canvas's own labels tell.
        if (!keys.isEmpty())
            labelValueKeys = keys;
    }
    if (!everything && !intent.type && !intent.label && !intent.quoted && mayNameAFormLabel(intent.target)
        && !typedRoleIsANameOnThePages(intent.target)) {
        QSet<QString> keys;
        bool anyLabel = false;
        for (int p = 0; p < m_pageOcrElements.size(); ++p) {
            if (!actsOnPage(p))
                continue;
            const QList<OcrElement> words = m_pageOcrElements.at(p);
            for (const TargetLabelValue& v : findTargetLabelValues(intent.target, m_pageOcrLines.value(p), words)) {
                anyLabel = true;
                for (int w : v.words)
                    keys.insert(rectKey(p, words.at(w).boundingBox));
            }
        }
        if (anyLabel)
            labelValueKeys = keys;
    }
    RevealOutcome outcome = revealBoxes(intent, labelValueKeys ? &*labelValueKeys : nullptr);
    // Counted before the boxes forget who made them.
    const Findings revealed = findingsOf(outcome.revealed);
    int count = 0;
    // Listed by value, as counted: the canvas reports the words it switched off.
    OrderedStringSet valueTerms;
    for (const auto& [page, rects] : outcome.revealed) {
        const QList<CoveredValue> values = coveredValues(page, withoutStillCovered(page, rects));
        count += int(values.size());
        addValueTerms(values, valueTerms);
        for (const Rect& r : rects)
            m_rectSources.remove(rectKey(page, r));
    }
    if (!valueTerms.isEmpty())
        outcome.terms = valueTerms;

    QString reply;
    if (everything) {
        if (revealed.total == 0) {
            reply = intent.page ? u"No redactions found on page "_s + QString::number(*intent.page) + u"."_s
                                : confirmationReply(intent, 0, 0, {});
        } else {
            const QStringList lines = findingsLines(revealed, false);
            reply = u"Revealed "_s + itemsAcrossCategories(revealed.total, int(lines.size())) + u":"_s;
            for (const QString& line : lines)
                reply += u"\n\u2022 "_s + line;
            reply += u"\n\n"_s + QString::fromUtf16(kBarsUpdatedLine);
        }
    } else if (count == 0 && outcome.keptValues > 0) {
        reply = nothingRevealedKeptReply(outcome.keptValues);
    } else {
        reply = confirmationReply(intent, count, count, outcome.terms.values());
    }
    if (outcome.keptValues > 0 && !(count == 0 && !everything))
        reply += u"\n\n"_s + keptCoveredNote(outcome.keptValues);
    return IntentResult{reply, intent.target, outcome.terms.values()};
}

} // namespace mirvanto
