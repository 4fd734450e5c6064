#pragma once

// A bridge loaded with recognised pages built from text lines, none of them
// on screen, so every box of a name command lands in the pending lists where
// the tests read it back with its label (the recognised word).

#include "support/await.h"
#include "support/copilot_bridge_test_access.h"
#include "support/page_fixture.h"

#include "app/engine/copilot_bridge.h"
#include "app/engine/redaction_intent.h"

#include <QCoroTask>
#include <gtest/gtest.h>

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <ostream>

namespace mirvanto::test {

using Pages = QList<QStringList>;
// The labels of the boxes of every page, in delivery order.
using PageLabels = QList<QStringList>;

inline RedactionIntent nameCommand()
{
    RedactionIntent intent;
    intent.action = RedactionAction::redact;
    intent.target = QStringLiteral("Name");
    intent.type = QStringLiteral("Name");
    return intent;
}

inline RedactionIntent freeTextRedact(const QString& target)
{
    RedactionIntent intent;
    intent.action = RedactionAction::redact;
    intent.target = target;
    return intent;
}

inline void loadPages(CopilotBridge& bridge, const Pages& pages)
{
    QStringList texts;
    QList<QList<OcrElement>> words;
    QList<QList<OcrElement>> lines;
    for (const QStringList& lineTexts : pages) {
        const FixturePage page = makePage(lineTexts);
        texts.append(page.text);
        words.append(page.words);
        lines.append(page.lines);
    }
    bridge.setCanvasKeys({});
    bridge.setPageTexts(texts);
    bridge.setPageOcrElements(words);
    bridge.setPageOcrLines(lines);
}

} // namespace mirvanto::test

namespace mirvanto::test {

inline IntentResult run(CopilotBridge& bridge, const RedactionIntent& intent)
{
    return await(bridge.executeIntent(intent, [](int, int, const QString&) {}));
}

// Takes every page's pending boxes and answers their labels.
inline PageLabels takeLabels(CopilotBridge& bridge, qsizetype pageCount)
{
    PageLabels labels;
    for (int p = 0; p < pageCount; ++p)
        labels.append(bridge.consumePendingRects(p).labels);
    return labels;
}

} // namespace mirvanto::test
