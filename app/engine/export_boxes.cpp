// What the export of a page burns, and the export records kept in step with
// the boxes a command switches on or off on a page's canvas.

#include "app/engine/copilot_bridge.h"
#include "app/engine/name_pipeline.h"

#include <utility>

namespace mirvanto {

namespace {

// Appends the boxes not yet listed; the first occurrence of a box keeps its angle.
class BoxUnion {
public:
    void add(const Rect& rect, double angle)
    {
        if (m_out.rects.contains(rect))
            return;
        m_out.rects.append(rect);
        m_out.angles.append(angle);
    }
    PageExportRects take() { return std::move(m_out); }

private:
    PageExportRects m_out;
};

} // namespace

PageExportRects CopilotBridge::exportBoxes(int page) const
{
    BoxUnion boxes;
    const PageExportRects recorded = getExportRects(page);
    for (qsizetype i = 0; i < recorded.rects.size(); ++i)
        boxes.add(recorded.rects.at(i), recorded.angles.at(i));
    // A pending box is drawn black as soon as its page is built.
    for (const PendingBox& pending : m_pendingRects.value(page)) {
        if (!m_removedRectKeys.contains(rectKey(page, pending.rect)))
            boxes.add(pending.rect, angleForRect(page, pending.rect));
    }
    if (const PageCanvasHandle* canvas = canvasOnScreen(page)) {
        for (const Rect& r : canvas->activeAiRects())
            boxes.add(r, angleForRect(page, r));
        // Drawn boxes are level: the user draws them on the page as shown.
        for (const Rect& r : canvas->activeManualRects())
            boxes.add(r, 0.0);
    }
    return boxes.take();
}

int CopilotBridge::exportRectCount(int page) const
{
    const auto it = m_exportRects.constFind(page);
    return it == m_exportRects.constEnd() ? 0 : int(it->values().size());
}

QList<Rect> CopilotBridge::switchedOnRects(const PageCanvasHandle& canvas)
{
    // The canvas leaves out the boxes it hears are removed; with the
    // removals set aside for the call it lists every box whose flag is on.
    // Nothing else runs meanwhile: the call does not return to the event loop.
    QSet<QString> removed = std::exchange(m_removedRectKeys, {});
    QList<Rect> on = canvas.activeAiRects();
    m_removedRectKeys = std::move(removed);
    return on;
}

void CopilotBridge::recordToggle(int page, const QList<Rect>& onBefore, const QList<Rect>& onAfter,
                                 const QString& category)
{
    QList<Rect> switchedOn;
    for (const Rect& r : onAfter) {
        if (!onBefore.contains(r))
            switchedOn.append(r);
    }
    tagRects(page, switchedOn, category);
    const auto it = m_exportRects.find(page);
    if (it == m_exportRects.end())
        return;
    for (const Rect& r : onBefore) {
        if (!onAfter.contains(r))
            it->remove(r);
    }
}

int CopilotBridge::valueCount(int page, const QList<Rect>& rects) const
{
    return int(coveredValues(page, rects).size());
}

QString CopilotBridge::valueKeyOf(const QString& key) const
{
    QString current = key;
    // Every join links a value's own key to another value's, so the chain
    // ends; the bound only guards against a cycle no join can make.
    for (qsizetype steps = 0; steps <= m_valueOfRect.size(); ++steps) {
        const auto it = m_valueOfRect.constFind(current);
        if (it == m_valueOfRect.constEnd() || *it == current)
            return current;
        current = *it;
    }
    return current;
}

void CopilotBridge::joinValues(const QString& key, const QString& otherKey)
{
    const QString a = valueKeyOf(key);
    const QString b = valueKeyOf(otherKey);
    if (a != b)
        m_valueOfRect.insert(a, b);
}

void CopilotBridge::joinAdjacentWords(int page, const QList<OcrElement>& words, const QList<Rect>& rects,
                                     const QString& category)
{
    QSet<QString> delivered;
    for (const Rect& r : rects)
        delivered.insert(rectKey(page, r));
    if (!category.isEmpty()) {
        for (const OcrElement& w : words) {
            const QString key = rectKey(page, w.boundingBox);
            if (m_rectCategories.value(key) == category)
                delivered.insert(key);
        }
    }
    if (delivered.size() < 2)
        return;
    // Words joined so far into the value that ends with the current word.
    int run = 1;
    for (qsizetype i = 0; i + 1 < words.size(); ++i) {
        const OcrElement& a = words.at(i);
        const OcrElement& b = words.at(i + 1);
        const int runBefore = run;
        run = 1;
        if (!a.lineIndex || !b.lineIndex)
            continue;
        // A word that ends its line with a hyphen goes on at the start of the
        // next ("Smith-" / "Jones").
        const bool hyphenated = *b.lineIndex == *a.lineIndex + 1 && a.text.trimmed().endsWith(u'-');
        if (a.lineIndex != b.lineIndex && !hyphenated)
            continue;
        // A comma after a name of two words or more ends it: "Ingrid
        // Solberg, Omar Haddad" are two people; "Smith, John" is one.
        const QString aText = a.text.trimmed();
        if (runBefore >= 2 && (aText.endsWith(u',') || aText.endsWith(u';')))
            continue;
        const QString ka = rectKey(page, a.boundingBox);
        const QString kb = rectKey(page, b.boundingBox);
        if (delivered.contains(ka) && delivered.contains(kb)) {
            joinValues(kb, ka);
            // A particle makes one surname with the word after it ("Van
            // Houten, Agathe" is one person).
            const bool particle = names::isNameParticle(aText.toLower());
            run = particle ? runBefore : runBefore + 1;
        }
    }
}

} // namespace mirvanto
