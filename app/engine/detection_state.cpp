/*
 * Keeps the per-document detection state behind the bridge. Every box is identified by its page
 * and the exact text of its four edges, and the maps of categories, sources, labels, rotation
 * angles, export sets and user removals all share that key. OCR setters fold typographic quotes
 * and record element angles. tagRects and deliverBatch attach categories and record boxes for
 * export. deliverBatch sends a batch to the page's live canvas, or queues it until
 * consumePendingRects is called for that page. getExportRects then leaves out what the user
 * removed, and resetForNewDocument drops the detection maps between documents.
 */
#include "app/engine/copilot_bridge.h"

#include "app/model/ai_service.h"
#include "app/preferences/redaction_settings.h"
#include "app/utils/logging.h"
#include "app/utils/typographic_quotes.h"

#include <QDebug>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace mirvanto {

namespace {

// How the summary names values of no category ("Other: 2").
constexpr auto kOtherCategory = "Other";

// The shortest decimal text that reads back as the same double, with ".0"
// after integral values (12 -> "12.0", 40.5 -> "40.5").
QString edgeText(double v)
{
    // Handled before formatting so that the ".0" suffix below is never appended to these words.
    if (std::isnan(v))
        return QStringLiteral("NaN");
    if (std::isinf(v))
        return v > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    // The 'f' format keeps the text free of an exponent, so every finite value is plain decimal
    // digits.
    QString s = QString::number(v, 'f', QLocale::FloatingPointShortest);
    if (!s.contains(u'.'))
        s += QStringLiteral(".0");
    return s;
}

// Two boxes share a key only when each edge prints identically: left 1, top 2.5, right 10, bottom
// 20 gives "1.0|2.5|10.0|20.0".
QString edgesKey(const Rect& r)
{
    return edgeText(r.left) + u'|' + edgeText(r.top) + u'|' + edgeText(r.right) + u'|' + edgeText(r.bottom);
}

} // namespace

// m_keys answers membership and m_values keeps insertion order; a rect whose key is already
// present is not appended again, and false is returned.
bool CopilotBridge::RectSet::insert(const Rect& rect)
{
    if (!m_keys.contains(edgesKey(rect))) {
        m_keys.insert(edgesKey(rect));
        m_values.append(rect);
        return true;
    }
    return false;
}

// The list entry is dropped only when the key was present, so removing an unknown rect changes
// nothing.
void CopilotBridge::RectSet::remove(const Rect& rect)
{
    if (m_keys.remove(edgesKey(rect)))
        m_values.removeOne(rect);
}

bool CopilotBridge::RectSet::contains(const Rect& rect) const { return m_keys.contains(edgesKey(rect)); }

// No full-line source is set here, so isFullLineStyle stays false until setFullLineStyleSource is
// called; no service pointer is stored either.
CopilotBridge::CopilotBridge(ModelReadiness isModelReady, QObject* parent)
    : QObject(parent)
    , m_isModelReady(std::move(isModelReady))
{
}

// The readiness lambda holds a reference to aiService, so the service has to outlive this bridge
// or the callback be replaced. The full-line lambda reads the settings at each call, not once.
CopilotBridge::CopilotBridge(AiService& aiService, QObject* parent)
    : QObject(parent)
    , m_isModelReady([&aiService] { return aiService.isReady(); })
    , m_isFullLine([] { return RedactionSettings::instance().style == RedactionStyle::fullLine; })
{
    setAiService(&aiService);
}

CopilotBridge::~CopilotBridge() = default;

void CopilotBridge::setModelReadiness(ModelReadiness isModelReady) { m_isModelReady = std::move(isModelReady); }

void CopilotBridge::setFullLineStyleSource(FullLineStyle isFullLine) { m_isFullLine = std::move(isFullLine); }

void CopilotBridge::setTodaySource(Today today) { m_today = std::move(today); }

// A readiness callback, once set, takes precedence; the service pointer is only a fallback, and
// with neither the model counts as not ready.
bool CopilotBridge::isModelReady() const
{
    if (m_isModelReady)
        return m_isModelReady();
    return m_aiService && m_aiService->isReady();
}

bool CopilotBridge::isFullLineStyle() const { return m_isFullLine && m_isFullLine(); }

// An injected source lets callers fix the date; without one the system date is read at each call.
QDate CopilotBridge::today() const { return m_today ? m_today() : QDate::currentDate(); }

// The signal fires only on a real change, so repeated calls with the same value stay silent.
void CopilotBridge::setIsExecuting(bool executing)
{
    if (m_isExecuting == executing)
        return;
    m_isExecuting = executing;
    emit isExecutingChanged(executing);
}

// Page 3 with the box above gives "3|1.0|2.5|10.0|20.0"; the same box on another page is a
// different key.
QString CopilotBridge::rectKey(int page, const Rect& rect) { return QString::number(page) + u'|' + edgesKey(rect); }

void CopilotBridge::setCanvasKeys(const QList<PageCanvasKeyPtr>& keys) { m_canvasKeys = keys; }

void CopilotBridge::setPageTexts(const QStringList& texts)
{
    m_pageTexts = texts;
    // Only pages that contain typographic quotes are rewritten; the rest keep the caller's text as
    // given.
    for (qsizetype i = 0; i < m_pageTexts.size(); ++i) {
        if (hasTypographicQuotes(std::as_const(m_pageTexts).at(i)))
            m_pageTexts[i] = foldTypographicQuotes(std::as_const(m_pageTexts).at(i));
    }
}

namespace {

// The bridge's own copy of recognised elements, with typographic quotes
// folded so that every matcher sees one apostrophe. Lists without any stay
// shared with the caller's.
QList<QList<OcrElement>> foldedElements(const QList<QList<OcrElement>>& perPage)
{
    QList<QList<OcrElement>> out = perPage;
    for (qsizetype p = 0; p < perPage.size(); ++p) {
        const QList<OcrElement>& elements = perPage.at(p);
        for (qsizetype e = 0; e < elements.size(); ++e) {
            if (hasTypographicQuotes(elements.at(e).text)) {
                OcrElement& element = out[p][e];
                element.text = foldTypographicQuotes(element.text);
            }
        }
    }
    return out;
}

} // namespace

void CopilotBridge::setPageOcrElements(const QList<QList<OcrElement>>& wordsPerPage)
{
    // Word and line angles go into the same map, so a line whose box equals a word's box
    // overwrites that word's angle.
    m_pageOcrElements = foldedElements(wordsPerPage);
    storeAngles(m_pageOcrElements);
}

void CopilotBridge::setPageOcrLines(const QList<QList<OcrElement>>& linesPerPage)
{
    // Clearing the entity scan memo means nothing memoised from the earlier lines is reused.
    m_pageOcrLines = foldedElements(linesPerPage);
    m_entityScanMemo.clear();
    storeAngles(m_pageOcrLines);
}

void CopilotBridge::setPageImagePaths(const QList<std::optional<QString>>& paths) { m_pageImagePaths = paths; }

// m_ocrAngles is never cleared here, so angles from earlier calls remain. A level element inserts
// nothing and leaves an earlier angle for the same key in place.
void CopilotBridge::storeAngles(const QList<QList<OcrElement>>& elementsPerPage)
{
    for (qsizetype page = 0; page < elementsPerPage.size(); ++page) {
        for (const OcrElement& e : elementsPerPage.at(page)) {
            // A rotation that is not finite would paint nothing at export;
            // such an element counts as level, like one without an angle.
            if (e.angle != 0.0 && std::isfinite(e.angle))
                m_ocrAngles.insert(rectKey(int(page), e.boundingBox), e.angle);
        }
    }
}

// A box with no recorded angle reads as 0.0, which is level.
double CopilotBridge::angleForRect(int page, const Rect& rect) const
{
    return m_ocrAngles.value(rectKey(page, rect), 0.0);
}

// The result runs parallel to rects, one angle per box in the same order.
QList<double> CopilotBridge::anglesFor(int page, const QList<Rect>& rects) const
{
    QList<double> out;
    out.reserve(rects.size());
    for (const Rect& r : rects)
        out.append(angleForRect(page, r));
    return out;
}

// The page's set is created on first use; a box already recorded under the same key is ignored.
void CopilotBridge::recordExportRect(int page, const Rect& rect) { m_exportRects[page].insert(rect); }

// Sources gather every category that tags a key, while the category itself is the first one to tag
// it and is never replaced.
void CopilotBridge::tagRects(int page, const QList<Rect>& rects, const QString& category)
{
    for (const Rect& r : rects) {
        const QString key = rectKey(page, r);
        m_rectSources[key].insert(category);
        if (!m_rectCategories.contains(key))
            m_rectCategories.insert(key, category);
        recordExportRect(page, r);
    }
}

// Null for a page out of range, a missing key or a key without a current state; callers then take
// the off-screen path.
PageCanvasHandle* CopilotBridge::canvasOnScreen(int page) const
{
    if (page < 0 || page >= m_canvasKeys.size() || !m_canvasKeys.at(page))
        return nullptr;
    return m_canvasKeys.at(page)->currentState();
}

// Returns how many covered values the batch newly adds. Labels may be fewer than rects: boxes past
// the end get no label, and a key keeps the first label it received.
int CopilotBridge::deliverBatch(int page, const QList<Rect>& rects, const QStringList& labels, const QString& category,
                                OrderedStringSet* terms)
{
    // A command limited to another page leaves this one as it is.
    if (!actsOnPage(page))
        return 0;
    for (qsizetype i = 0; i < rects.size(); ++i) {
        const QString key = rectKey(page, rects.at(i));
        m_rectSources[key].insert(category);
        if (i < labels.size() && !m_rectLabels.contains(key))
            m_rectLabels.insert(key, labels.at(i));
    }
    if (PageCanvasHandle* canvas = canvasOnScreen(page)) {
        // Captured before the add so that boxes the canvas already showed can be told from the
        // ones this batch turns on.
        const QList<Rect> shownBefore = canvas->activeAiRects();
        const int added = canvas->addAdHocRects(rects, labels, anglesFor(page, rects), category);
        // A box of the batch that stays off (the user removed it while it
        // was off) is not exported: restoring it later shows it readable.
        const QList<Rect> on = switchedOnRects(*canvas);
        const QList<Rect> shownAfter = canvas->activeAiRects();
        QList<Rect> newlyShown;
        QList<Rect> alreadyShown;
        // A box repeated in the batch enters newlyShown once; repeats in alreadyShown are merged
        // by noteAlreadyCovered.
        for (const Rect& r : rects) {
            if (shownBefore.contains(r))
                alreadyShown.append(r);
            else if (shownAfter.contains(r) && !newlyShown.contains(r))
                newlyShown.append(r);
        }
        for (const Rect& r : rects) {
            const QString key = rectKey(page, r);
            if (!m_rectCategories.contains(key))
                m_rectCategories.insert(key, category);
            if (on.contains(r))
                recordExportRect(page, r);
        }
        noteAlreadyCovered(page, alreadyShown, category);
        // When the canvas added nothing, no values are counted, even if some boxes became visible.
        const QList<CoveredValue> values =
            added > 0 ? coveredValues(page, newlyShown, category) : QList<CoveredValue>();
        if (terms)
            addValueTerms(values, *terms);
        return int(values.size());
    }

    // Off screen: the boxes wait for the page's canvas. Every box of the
    // batch is tagged and recorded for export, also one that is already
    // pending (its export record may have been reset since, and it will be
    // drawn black when the page is shown); only the append and the count are
    // skipped for repeats.
    QList<PendingBox>& pending = m_pendingRects[page];
    QList<Rect> appended;
    QList<Rect> waiting;
    // A box repeated within this batch finds its own earlier append in pending and is treated as
    // already waiting. The match compares Rect values, not keys.
    for (qsizetype i = 0; i < rects.size(); ++i) {
        const Rect& r = rects.at(i);
        const QString key = rectKey(page, r);
        if (!m_rectCategories.contains(key))
            m_rectCategories.insert(key, category);
        recordExportRect(page, r);
        const bool alreadyPending =
            std::any_of(pending.cbegin(), pending.cend(), [&](const PendingBox& b) { return b.rect == r; });
        if (alreadyPending) {
            // A pending box the user removed counts as neither new nor already covered.
            if (!m_removedRectKeys.contains(key))
                waiting.append(r);
            continue;
        }
        const bool hasLabel = i < labels.size();
        pending.append(PendingBox{r, hasLabel ? labels.at(i) : QString()});
        appended.append(r);
    }
    noteAlreadyCovered(page, waiting, category);
    const QList<CoveredValue> values = coveredValues(page, appended, category);
    if (terms)
        addValueTerms(values, *terms);
    return int(values.size());
}

// The count is recomputed from every remembered box on every page with this call's category and
// replaces the old count rather than adding to it.
void CopilotBridge::noteAlreadyCovered(int page, const QList<Rect>& rects, const QString& category)
{
    // An empty list returns before the reset below, so a command whose batches found nothing new
    // keeps the boxes of the previous count.
    if (rects.isEmpty())
        return;
    // A command starts its tally by setting the count to 0; the boxes
    // behind an old count go with it.
    if (m_alreadyCovered == 0)
        m_alreadyCoveredBoxes.clear();
    QList<Rect>& known = m_alreadyCoveredBoxes[page];
    for (const Rect& r : rects) {
        if (!known.contains(r))
            known.append(r);
    }
    // Counted over every batch of the command: a value found by two of its
    // patterns (a street line and its city, state and ZIP) counts once.
    int values = 0;
    for (auto it = m_alreadyCoveredBoxes.cbegin(); it != m_alreadyCoveredBoxes.cend(); ++it)
        values += int(coveredValues(it.key(), it.value(), category).size());
    m_alreadyCovered = values;
}

// The stored category is mapped to its summary label, with an empty label shown as "Other". A
// category missing from the tally list is returned as stored, and an untagged box gives an empty
// string.
QString CopilotBridge::rectCategory(int page, const Rect& rect) const
{
    const auto it = m_rectCategories.constFind(rectKey(page, rect));
    if (it == m_rectCategories.constEnd())
        return {};
    for (const TallyCategory& c : tallyCategories()) {
        if (c.key == *it)
            return c.summaryLabel.isEmpty() ? QString::fromLatin1(kOtherCategory) : c.summaryLabel;
    }
    return *it;
}

PagePendingRects CopilotBridge::consumePendingRects(int page)
{
    PagePendingRects out;
    // take removes the queue, so a second call for the same page returns empty lists.
    const QList<PendingBox> pending = m_pendingRects.take(page);
    for (const PendingBox& b : pending) {
        // Angles are looked up now, not when queued, so angles stored after queueing still apply.
        out.angles.append(angleForRect(page, b.rect));
        out.labels.append(b.label);
        out.rects.append(b.rect);
    }
    return out;
}

PageExportRects CopilotBridge::getExportRects(int page) const
{
    PageExportRects out;
    const auto it = m_exportRects.constFind(page);
    if (it == m_exportRects.constEnd())
        return out;
    // Removed boxes stay in the export set, so restoreRect brings them back without another
    // detection.
    int removed = 0;
    for (const Rect& r : it->values()) {
        if (m_removedRectKeys.contains(rectKey(page, r))) {
            ++removed;
            continue;
        }
        out.rects.append(r);
        out.angles.append(angleForRect(page, r));
    }
    // With 5 boxes of which 2 are removed, the log reads "5 detected, 2 user-removed, 3 exported";
    // nothing is logged when none were removed.
    if (removed > 0) {
        qDebug().noquote() << QStringLiteral("[EXPORT] page %1: %2 detected, %3 user-removed, %4 exported")
                                  .arg(page)
                                  .arg(it->values().size())
                                  .arg(removed)
                                  .arg(out.rects.size());
    }
    return out;
}

// Only the export set is dropped; pending boxes, categories and removals for the page stay, and
// the page is marked as cleared.
void CopilotBridge::clearExportRectsForPage(int page)
{
    m_exportRects.remove(page);
    m_clearedPageSet.insert(page);
}

QList<int> CopilotBridge::incompletePages() const
{
    QList<int> out;
    // Nothing is reported until every category has run; pages absent from m_pageComplete are never
    // listed.
    if (!m_allCategoriesRun)
        return out;
    for (auto it = m_pageComplete.cbegin(); it != m_pageComplete.cend(); ++it) {
        if (!it.value())
            out.append(it.key());
    }
    return out; // QMap iterates in ascending page order
}

// Removal is by key only and leaves the export set untouched; getExportRects does the filtering.
void CopilotBridge::removeRect(int page, const Rect& rect) { m_removedRectKeys.insert(rectKey(page, rect)); }

void CopilotBridge::restoreRect(int page, const Rect& rect) { m_removedRectKeys.remove(rectKey(page, rect)); }

bool CopilotBridge::isRectRemoved(int page, const Rect& rect) const
{
    return m_removedRectKeys.contains(rectKey(page, rect));
}

// Page texts, OCR elements, canvas keys and the already-covered tally are not cleared here.
void CopilotBridge::resetForNewDocument()
{
    m_rectCategories.clear();
    m_ocrAngles.clear();
    m_exportRects.clear();
    m_pendingRects.clear();
    m_pageComplete.clear();
    m_removedRectKeys.clear();
    m_clearedPageSet.clear();
    m_stitchedLines.clear();
    m_nameCollisions.clear();
    m_completenessWarnings.clear();
    m_valueOfRect.clear();
    m_rectSources.clear();
    m_rectLabels.clear();
    m_lineValues.clear();
    m_allCategoriesRun = false;
}

// A document counts as active when page texts were set or any canvas key still has a live state.
bool CopilotBridge::hasActiveDocument() const
{
    if (!m_pageTexts.isEmpty())
        return true;
    return std::any_of(m_canvasKeys.cbegin(), m_canvasKeys.cend(),
                       [](const PageCanvasKeyPtr& k) { return k && k->currentState(); });
}

} // namespace mirvanto
