// The name command of CopilotBridge: the pipeline run (exemptions, model and
// rule candidates, propagation, collisions) and the collision follow-up.

#include "app/engine/copilot_bridge.h"
#include "app/engine/name_pipeline.h"
#include "app/engine/statement_rows.h"

#include "app/model/ai_service.h"
#include "app/utils/ecma_regex.h"
#include "app/utils/logging.h"

#include <QDebug>
#include <QPointer>

namespace mirvanto {

namespace {

const QString kNamesTally = QString(tally::names);
const QString kDetectingNamesPage = QStringLiteral("Detecting names (page %1/%2)");
// Logged when the model loop throws; the exception is caught in addModelNameCandidates, so
// executeGemmaNameRedaction goes on to the rule steps with whatever model names earlier pages
// added.
const QString kNerLoopFailed = QStringLiteral("NER loop failed — rule engine will still run: ");

QString quoted(const QString& s) { return QLatin1Char('"') + s + QLatin1Char('"'); }

// resolveCollision returns this when no collision is recorded under exactly this name, or when the
// recorded one lists no pages.
QString noCollisionDataReply(const QString& name)
{
    return QStringLiteral("No collision data found for ") + quoted(name) + QStringLiteral(". Run ")
        + quoted(QStringLiteral("Redact all names")) + QStringLiteral(" first to detect collisions.");
}

QString resolvedReply(const QString& name, int count)
{
    // A count below one gets the "nothing found" text; otherwise the plural follows the count, so
    // 1 reads "Redacted 1 occurrence of" and 3 reads "Redacted 3 occurrences of".
    if (count < 1)
        return QStringLiteral("No additional civilian occurrences of ") + quoted(name)
            + QStringLiteral(" found to redact.");
    // Only words on a row that names a rank or a badge are left visible; an
    // officer's roster row without either is redacted like any other, so the
    // reply must not claim the whole roster stayed visible.
    return QStringLiteral("Redacted %1 occurrence%2 of ").arg(count).arg(count == 1 ? QString() : QStringLiteral("s"))
        + quoted(name) + QStringLiteral(" as a civilian/suspect.\n")
        + QStringLiteral("Occurrences on rows that name a rank or a badge were left visible.");
}

// Called only after freezeExemptions, so the sets it logs are the ones every later step sees. Both
// lines list exemptNames; only their counts differ.
void logExemptions(const names::NameRun& run)
{
    qCDebug(lcContent).noquote() << QStringLiteral("Officer exemption (pre-scan): %1 names, %2 words: ")
                                        .arg(run.exemptNames.size())
                                        .arg(run.officerTokens.size())
            + names::joined(run.exemptNames);
    qCDebug(lcContent).noquote() << QStringLiteral("Absolute-exempt roster names (%1): ").arg(run.foldedExempt.size())
            + names::joined(run.exemptNames);
}

} // namespace

// Returns what deliverBatch returns, or 0 when the indices are empty or every one is a merchant
// word. Each index must be valid for `words`, because `at` is used unchecked. Labels stay parallel
// to rects, one word's text per box. Delivery goes to m_nameTerms, which is set only inside the
// name command; NameTermsScope nulls it afterwards, as in a later resolveCollision.
int CopilotBridge::deliverNameBoxes(int page, const QList<OcrElement>& words, const QList<int>& indices)
{
    if (indices.isEmpty())
        return 0;
    // Merchants on a statement's rows are no names, whichever rule took them.
    const QSet<int> merchants = merchantWordsOnStatementRows(m_pageOcrLines.value(page), words);
    QList<Rect> rects;
    QStringList labels;
    rects.reserve(indices.size());
    labels.reserve(indices.size());
    for (int k : indices) {
        if (merchants.contains(k))
            continue;
        rects.append(words.at(k).boundingBox);
        labels.append(words.at(k).text);
    }
    // Returns before any join when the merchant filter removed every box.
    if (rects.isEmpty())
        return 0;
    // Joined first, so that a name of three words counts (and is listed) once.
    if (actsOnPage(page))
        joinAdjacentWords(page, words, rects, kNamesTally);
    return deliverBatch(page, rects, labels, kNamesTally, m_nameTerms);
}

// Sums the deliveries of every page; a page whose propagation indices are empty adds 0 through the
// early return in deliverNameBoxes.
int CopilotBridge::propagateNameWords(const names::PropagationSets& sets)
{
    int count = 0;
    const QList<QList<OcrElement>> pages = m_pageOcrElements;
    for (int j = 0; j < pages.size(); ++j)
        count += deliverNameBoxes(j, pages.at(j), names::propagationIndices(pages.at(j), sets));
    return count;
}

// Runs the same propagation a second time with the same sets. The log reads a count of 0 as every
// word having been boxed already.
int CopilotBridge::finalConfirmedEntitySweep(const names::PropagationSets& sets)
{
    const int count = propagateNameWords(sets);
    qDebug().noquote()
        << QStringLiteral("Final confirmed-entity sweep: %1 new rects (0 = earlier passes were complete).").arg(count);
    return count;
}

// Only the pages each collision lists are visited, and page numbers outside the page lists are
// skipped. Two collisions that share a page visit it twice.
int CopilotBridge::redactCollisionsOnCivilianPages()
{
    int count = 0;
    const QList<QList<OcrElement>> pages = m_pageOcrElements;
    for (const NameCollision& c : std::as_const(m_nameCollisions)) {
        for (int j : c.pages) {
            if (j < 0 || j >= pages.size())
                continue;
            count += deliverNameBoxes(j, pages.at(j), names::civilianPageIndices(pages.at(j), c.name));
        }
    }
    // The log is written only when collisions were recorded.
    if (!m_nameCollisions.isEmpty())
        qDebug().noquote() << QStringLiteral("Phase 4 collision redaction: targeted %1 collision name(s) on civilian "
                                             "pages only.")
                                  .arg(m_nameCollisions.size());
    return count;
}

// Groups the labelled names by page so that each page's runs are built once. For each page,
// namesOfPage holds positions in run.labelledNames and foundOfPage the word lists in the same
// order. wholeNameIndicesOfEach returns one list per input, so position i maps back to label
// position which[i].
int CopilotBridge::redactLabelledNames(const names::NameRun& run, const names::PropagationSets& sets)
{
    const QList<QList<OcrElement>> pages = m_pageOcrElements;
    // The name runs of a page are read once for all its labelled names: a
    // form of sixty names would otherwise read its page sixty times.
    QHash<int, QList<qsizetype>> namesOfPage;
    QHash<int, QList<QList<int>>> foundOfPage;
    for (qsizetype k = 0; k < run.labelledNames.size(); ++k) {
        const names::LabelledName& n = run.labelledNames.at(k);
        // An exempt name found under a field label stays as the rules keep it.
        if (!run.confirmedNames.contains(n.name) || n.page < 0 || n.page >= pages.size())
            continue;
        QList<int> indices;
        // Out-of-range word indices are dropped. A label left with no words still gets an entry,
        // grows to an empty list and delivers 0.
        for (int w : n.words) {
            if (w >= 0 && w < pages.at(n.page).size())
                indices.append(w);
        }
        namesOfPage[n.page].append(k);
        foundOfPage[n.page].append(indices);
    }
    // Keyed by position in run.labelledNames, not by page.
    QHash<qsizetype, QList<int>> grown;
    for (auto it = foundOfPage.cbegin(); it != foundOfPage.cend(); ++it) {
        const QList<QList<int>> whole = names::wholeNameIndicesOfEach(pages.at(it.key()), it.value(), sets);
        const QList<qsizetype>& which = namesOfPage.value(it.key());
        for (qsizetype i = 0; i < which.size() && i < whole.size(); ++i)
            grown.insert(which.at(i), whole.at(i));
    }
    int count = 0;
    // Delivers in label order rather than in hash order, so the boxes come out the same on every
    // run.
    for (qsizetype k = 0; k < run.labelledNames.size(); ++k) {
        const auto it = grown.constFind(k);
        if (it == grown.constEnd())
            continue;
        const int page = run.labelledNames.at(k).page;
        count += deliverNameBoxes(page, pages.at(page), *it);
    }
    return count;
}

// Propagation and then the sweep, both with the same sets; the result is the sum of the two.
int CopilotBridge::redactConfirmedNames(const names::NameRun& run, const names::PropagationSets& sets)
{
    qCDebug(lcContent).noquote() << QStringLiteral("Cross-page propagation: %1 name words from %2 confirmed names: ")
                                        .arg(sets.confirmedTokens.size())
                                        .arg(run.confirmedNames.size())
            + names::joined(sets.confirmedTokens);
    const int propagated = propagateNameWords(sets);
    qDebug().noquote()
        << QStringLiteral("Cross-page propagation: %1 additional rects across all pages.").arg(propagated);
    return propagated + finalConfirmedEntitySweep(sets);
}

// Does nothing without an AI service. Pages go in order, and the loop stops at the first page
// where the service is not ready, skipping the rest. Pages with empty text are skipped without a
// progress report. Names from each page are added under that page's index. Any exception ends the
// loop, but names already added stay in the run.
QCoro::Task<void> CopilotBridge::addModelNameCandidates(names::NameRun& run, NameSubProgress onNameSubProgress)
{
    if (!m_aiService)
        co_return;
    try {
        for (int j = 0; j < m_pageTexts.size(); ++j) {
            if (!m_aiService->isReady())
                break;
            const QString text = m_pageTexts.at(j);
            if (text.isEmpty())
                continue;
            if (onNameSubProgress)
                onNameSubProgress(kDetectingNamesPage.arg(j + 1).arg(m_pageTexts.size()));
            auto extracting = m_aiService->extractNames(text);
            const QStringList answered = co_await extracting;
            if (!answered.isEmpty())
                names::addModelNames(j, answered, run);
        }
    } catch (...) {
        qDebug().noquote() << kNerLoopFailed + errorText(std::current_exception());
    }
}

// Steps run in a fixed order: exemptions are collected and frozen before the model runs, then rule
// candidates are added, collisions detected and exempt candidates removed, and finally three
// redaction passes run. Collisions are cleared before the await, so a lookup made while the model
// runs finds none. The result is the sum of the three passes' box counts, or 0 when the bridge was
// destroyed during the await or no name was confirmed.
QCoro::Task<int> CopilotBridge::executeGemmaNameRedaction(NameSubProgress onNameSubProgress, OrderedStringSet* terms,
                                                          std::optional<int> pageLimit)
{
    QPointer<CopilotBridge> self(this);
    names::NameRun run;
    // The rules read a name as written even where recognition confused a
    // capital I with an l or an o with a zero; the boxes stay on the words
    // as recognised.
    const names::PageLines exemptionLines = names::withNameGlyphsRead(m_pageOcrLines);
    names::collectDocumentLabels(exemptionLines, run);
    names::collectExemptions(exemptionLines, run);
    m_nameCollisions.clear();
    run.freezeExemptions();
    m_exemptNames = run.exemptNames.values();
    logExemptions(run);

    auto modelNames = addModelNameCandidates(run, onNameSubProgress);
    co_await modelNames;
    // The QPointer turns null if the bridge was destroyed while the model ran; no member may be
    // touched then.
    if (!self)
        co_return 0;
    // Boxes are made from here on without a further await.
    PageLimitScope limit(this, pageLimit);
    m_alreadyCovered = 0;
    // The page lists may have been replaced while the model ran; the rule
    // steps read them as they are now.
    const names::PageLines lines = names::withNameGlyphsRead(m_pageOcrLines);
    const names::PageWords readWords = names::withNameGlyphsRead(m_pageOcrElements);
    names::addRuleCandidates(names::withColumnGapsMarked(lines, readWords), run);
    names::addLabelledNames(lines, readWords, run);
    names::addEvidenceNames(lines, readWords, run);
    qDebug().noquote() << QString::fromLatin1("After regex supplement + cross-line: %1 total confirmed names")
                              .arg(run.confirmedNames.size());
    // Returns before m_nameTerms is set, so no term is recorded; the cleared collisions stay
    // empty.
    if (run.confirmedNames.isEmpty())
        co_return 0;

    // Collisions are detected while the exempt candidates are still in the run; they are removed
    // only afterwards.
    m_nameCollisions = names::detectCollisions(run, lines);
    names::removeExemptCandidates(run);
    // No await from here on: the terms pointer is this command's alone.
    struct NameTermsScope {
        CopilotBridge* bridge;
        ~NameTermsScope() { bridge->m_nameTerms = nullptr; }
    } scope{this};
    m_nameTerms = terms;
    const names::PropagationSets sets = names::buildPropagationSets(run, m_pageOcrElements);
    const int propagated = redactConfirmedNames(run, sets);
    const int labelled = redactLabelledNames(run, sets);
    const int civilian = redactCollisionsOnCivilianPages();
    co_return propagated + labelled + civilian;
}

// True when the words of some exempt name stand consecutively on one line of a page the bridge
// acts on, with none of those words overlapping a black box. Each name is split on whitespace and
// cleaned piece by piece; a name that cleans to nothing is skipped.
bool CopilotBridge::officerNameLeftVisible() const
{
    static const QRegularExpression spaces = ecmaRegex(QStringLiteral("\\s+"));
    for (const QString& name : m_exemptNames) {
        QStringList parts;
        for (const QString& piece : name.split(spaces, Qt::SkipEmptyParts)) {
            const QString c = cleanOcrWord(piece);
            if (!c.isEmpty())
                parts.append(c);
        }
        if (parts.isEmpty())
            continue;
        for (int p = 0; p < m_pageOcrElements.size(); ++p) {
            if (!actsOnPage(p))
                continue;
            const QList<OcrElement>& words = m_pageOcrElements.at(p);
            const QList<Rect> black = blackEngineBoxes(p);
            const auto readable = [&](const Rect& box) {
                return std::none_of(black.cbegin(), black.cend(), [&](const Rect& b) { return b.overlaps(box); });
            };
            // For a two-part name on a page of ten words, start positions 0 to 8 are tried.
            for (qsizetype i = 0; i + parts.size() <= words.size(); ++i) {
                bool whole = true;
                for (qsizetype k = 0; k < parts.size() && whole; ++k) {
                    const OcrElement& w = words.at(i + k);
                    whole = cleanOcrWord(w.text) == parts.at(k) && w.lineIndex == words.at(i).lineIndex
                        && readable(w.boundingBox);
                }
                if (whole)
                    return true;
            }
        }
    }
    return false;
}

std::optional<QString> CopilotBridge::buildCollisionWarning() const
{
    // An empty warning text means there is nothing to warn about.
    const QString text = names::buildCollisionWarningText(m_nameCollisions);
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// The returned pointer points into m_nameCollisions and lasts only until that list is cleared or
// replaced, as executeGemmaNameRedaction does. The first exact match wins.
const NameCollision* CopilotBridge::nameCollision(const QString& name) const
{
    for (const NameCollision& c : m_nameCollisions) {
        if (c.name == name)
            return &c;
    }
    return nullptr;
}

// Requires a collision with at least one page. The redaction itself then runs over every page, not
// only the collision's pages, with the indices collisionResolveIndices picks for the name.
IntentResult CopilotBridge::resolveCollision(const QString& name)
{
    const NameCollision* collision = nameCollision(name);
    if (!collision || collision->pages.isEmpty())
        return IntentResult{noCollisionDataReply(name), std::nullopt, {}};
    int count = 0;
    const QList<QList<OcrElement>> pages = m_pageOcrElements;
    for (int i = 0; i < pages.size(); ++i)
        count += deliverNameBoxes(i, pages.at(i), names::collisionResolveIndices(pages.at(i), name));
    return IntentResult{resolvedReply(name, count), name, {name}};
}

} // namespace mirvanto
