/*
 * Builds the export flow's texts and the pure decisions behind its questions from page lists and
 * the bridge's per-page counts. Page indexes arrive 0-based and are printed 1-based through
 * joinedPageNumbers. removedRedactions turns the bridge's records into the per-page summary that
 * removedRedactionsText phrases, and safetyQuestion picks which warning, if any, precedes the page
 * choice.
 */
#include "app/ui/export/export_messages.h"

#include "app/engine/copilot_bridge.h"

#include <QRegularExpression>

#include <algorithm>

namespace mirvanto {

namespace {

// Shifts each 0-based index to 1-based and joins with ", ", e.g. {2, 4} gives "3, 5".
QString joinedPageNumbers(const QList<int>& pages)
{
    QStringList numbers;
    for (int p : pages)
        numbers.append(QString::number(p + 1));
    return numbers.join(QStringLiteral(", "));
}

} // namespace

QString detectionIncompleteText(const QList<int>& pages)
{
    return QStringLiteral("Detection did not finish on page") + (pages.size() == 1 ? QString() : QStringLiteral("s"))
        + QLatin1Char(' ') + joinedPageNumbers(pages)
        + QStringLiteral(". Nothing was exported.\n\nRun \"Redact all PII\" again to retry.");
}

RemovedRedactions removedRedactions(const CopilotBridge& bridge, int pageCount)
{
    RemovedRedactions out;
    // Pages are visited in ascending order, which is what keeps both result lists ascending.
    for (int i = 0; i < pageCount; ++i) {
        // A cleared page is only listed; its box counts are not compared, so it adds nothing to
        // total.
        if (bridge.clearedPages().contains(i)) {
            out.cleared.append(i);
            continue;
        }
        // The difference between the recorded count and the boxes still present is what the user
        // removed, e.g. 5 recorded and 3 left gives 2; zero or a negative difference leaves the
        // page out.
        const int removed = bridge.exportRectCount(i) - int(bridge.getExportRects(i).rects.size());
        if (removed > 0) {
            out.pages.append(i);
            out.total += removed;
        }
    }
    return out;
}

QString removedRedactionsText(const RemovedRedactions& removed)
{
    QStringList lines;
    if (removed.total > 0) {
        lines.append(QStringLiteral("You removed %1 redaction%2 on page%3 %4.")
                         .arg(removed.total)
                         .arg(removed.total == 1 ? QString() : QStringLiteral("s"))
                         .arg(removed.pages.size() == 1 ? QString() : QStringLiteral("s"))
                         .arg(joinedPageNumbers(removed.pages)));
    }
    for (int p : removed.cleared)
        lines.append(QStringLiteral("Page %1: all redactions cleared.").arg(p + 1));
    // The leading line feed leaves a blank line between the listed items and this warning once the
    // lines are joined.
    lines.append(QStringLiteral("\nThese items will be VISIBLE in the exported file."));
    return lines.join(QLatin1Char('\n'));
}

SafetyQuestion safetyQuestion(int engineBoxes, int drawnBoxes, bool allCategoriesRun)
{
    // No boxes at all wins over everything else, even when every category was run.
    if (engineBoxes + drawnBoxes == 0)
        return SafetyQuestion::noRedactions;
    // Any engine box, or a completed run of all categories, needs no question; only drawn boxes
    // without either, e.g. (0, 2, false), gives manualOnly.
    if (engineBoxes > 0 || allCategoriesRun)
        return SafetyQuestion::none;
    return SafetyQuestion::manualOnly;
}

QString selectedCountText(int selected, int total)
{
    return QStringLiteral("%1 of %2 selected").arg(selected).arg(total);
}

QString pageNotExportedText(int page) { return QStringLiteral("Page %1 could not be exported.").arg(page + 1); }

QString exportTitle(const QString& sourcePath)
{
    static const QRegularExpression separators(QStringLiteral("[/\\\\]+"));
    const QStringList pieces = sourcePath.split(separators);
    return pieces.isEmpty() ? sourcePath : pieces.last();
}

} // namespace mirvanto
