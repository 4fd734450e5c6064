/*
 * Gives tests direct entry to CopilotBridge's private helpers and state. Each static member either
 * forwards one call to the bridge's own private method or reads or overwrites its private
 * containers, such as the per-rectangle categories, the pending boxes and the stitched lines.
 * Members that take a bridge work on that instance; the rest reach static members of
 * CopilotBridge. QString values are also printed readably, in quotes, in failure messages.
 */
#pragma once

#include "app/engine/copilot_bridge.h"

#include "support/await.h"

#include <ostream>

// Readable QString values in test failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace mirvanto {

// Reaches the engine's private steps so that each can be tested on its own
// fixture; production callers see only the facade.
class CopilotBridgeTestAccess {
public:
    using ContextFilter = CopilotBridge::ContextFilter;

    static QString rectKey(int page, const Rect& r) { return CopilotBridge::rectKey(page, r); }
    static const QList<EntityPattern>& entityPatterns() { return CopilotBridge::entityPatterns(); }
    static const QRegularExpression* entityPattern(QAnyStringView code) { return CopilotBridge::entityPattern(code); }
    static QList<QRegularExpression> patternSetFor(const std::optional<QString>& type)
    {
        return CopilotBridge::patternSetFor(type);
    }
    static QString tallyCategory(const RedactionIntent& intent) { return CopilotBridge::tallyCategory(intent); }
    static QString cleanOcrWord(const QString& t) { return CopilotBridge::cleanOcrWord(t); }
    static QString stripAccents(const QString& t) { return CopilotBridge::stripAccents(t); }
    static bool isDobPlausible(const QString& t, const QDate& today) { return CopilotBridge::isDobPlausible(t, today); }

    static ContextFilter contextFilterFor(const CopilotBridge& b, const std::optional<QString>& type)
    {
        return b.contextFilterFor(type);
    }
    static int deliverBatch(CopilotBridge& b, int page, const QList<Rect>& rects, const QStringList& labels,
                            const QString& category, OrderedStringSet* terms = nullptr)
    {
        return b.deliverBatch(page, rects, labels, category, terms);
    }
    static double angleForRect(const CopilotBridge& b, int page, const Rect& r) { return b.angleForRect(page, r); }
    static std::optional<QString> categoryOf(const CopilotBridge& b, int page, const Rect& r)
    {
        // Looks the rectangle up under the same key rectKey builds, so a rectangle that was never
        // recorded, or was recorded for another page, gives nullopt.
        const auto it = b.m_rectCategories.constFind(CopilotBridge::rectKey(page, r));
        if (it == b.m_rectCategories.constEnd())
            return std::nullopt;
        return *it;
    }
    // The reset of the export and category records with which the redact-all
    // batch starts.
    static void resetExportAndCategoryRecords(CopilotBridge& b)
    {
        b.m_exportRects.clear();
        b.m_rectCategories.clear();
    }
    static void setAllCategoriesRun(CopilotBridge& b, bool run, const QMap<int, bool>& complete)
    {
        // Both fields are overwritten outright, so a page missing from `complete` is absent from
        // the bridge's map afterwards.
        b.m_allCategoriesRun = run;
        b.m_pageComplete = complete;
    }
    static bool isModelReady(const CopilotBridge& b) { return b.isModelReady(); }
    static void setIsExecuting(CopilotBridge& b, bool executing) { b.setIsExecuting(executing); }
    // The page's pending boxes, without consuming them.
    static QList<Rect> pendingOf(const CopilotBridge& b, int page)
    {
        QList<Rect> out;
        // value() yields an empty list for a page with no entry, so such a page gives an empty
        // result. Only each box's rect is copied, and the bridge's pending list is left as it was.
        for (const CopilotBridge::PendingBox& box : b.m_pendingRects.value(page))
            out.append(box.rect);
        return out;
    }
    static bool isStitched(const CopilotBridge& b, int page, int line)
    {
        // The key pairs page and line, so the same line number on another page does not count.
        return b.m_stitchedLines.contains({page, line});
    }

    static void matchRegexToWords(CopilotBridge& b, const QRegularExpression& pattern, int page, QList<Rect>& boxes,
                                  QStringList& labels, const ContextFilter& filter = {})
    {
        // Feeds the page's stored OCR lines and elements to the private matcher; for a page with
        // nothing stored, value() hands it empty containers. `boxes` and `labels` pass straight
        // through as the matcher's output lists.
        b.matchRegexToWords(pattern, b.m_pageOcrLines.value(page), b.m_pageOcrElements.value(page), boxes, labels,
                            filter, page);
    }
    static int createAdHocRects(CopilotBridge& b, const RedactionIntent& intent, const QRegularExpression* pattern,
                                OrderedStringSet& terms)
    {
        return b.createAdHocRects(intent, pattern, terms);
    }

    // The name pipeline directly, for its page-progress callback (which only
    // the redact-all batch passes) and its collision record.
    static int runNames(CopilotBridge& b, CopilotBridge::NameSubProgress progress = {})
    {
        // test::await blocks until the name coroutine finishes and returns its result, so whatever
        // state the pipeline leaves behind can be read right after.
        return test::await(b.executeGemmaNameRedaction(std::move(progress)));
    }
    static IntentResult resolveCollision(CopilotBridge& b, const QString& name) { return b.resolveCollision(name); }
    static std::optional<QString> collisionWarning(const CopilotBridge& b) { return b.buildCollisionWarning(); }
    // Returns a copy, so later runs on the bridge do not change a list the test already holds.
    static QList<NameCollision> nameCollisions(const CopilotBridge& b) { return b.m_nameCollisions; }
};

} // namespace mirvanto
