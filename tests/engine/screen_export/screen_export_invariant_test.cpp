// Seeded random sessions of real chat lines, canvases coming and going, user
// removals, undo and style switches: after every step the export of each
// page burns exactly what its canvas shows black, and nothing the user
// revealed or removed.

#include "app/assistant/redaction_intent_parser.h"
#include "app/engine/copilot_bridge.h"
#include "support/page_fixture.h"

#include "support/await.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

using namespace mirvanto;
using mirvanto::test::OpenDocument;
using mirvanto::test::PageBuilder;

namespace {

// Each step picks one of these lines and runs it through parseRedactionIntent. A line the parser
// rejects changes nothing and is logged as "(not a command)".
const char* const kChatLines[] = {
    "Redact all SSNs",
    "Reveal all SSNs",
    "Redact all emails",
    "Reveal all emails",
    "Redact all phone numbers",
    "Reveal all phone numbers",
    "Redact all PII",
    "Reveal all PII",
    "Redact Smith",
    "Reveal Smith",
    "Redact John Smith",
    "Redact Doe",
    "Reveal Doe",
    "Redact all names",
    "Redact all account numbers",
    "Redact all addresses",
    "Reveal jane",
    "Redact Patient",
};

// Pages 1 and 2 repeat the same SSN, email and phone values, so one category command hits several
// pages. One line holds three kinds of value, so full-line boxes can overlap with precise ones.
QList<PageBuilder> session()
{
    PageBuilder a;
    a.line(QStringLiteral("Patient John Smith SSN 123-45-6789"))
        .line(QStringLiteral("Contact jane.doe@example.com phone 555-123-4567"))
        .line(QStringLiteral("Account Number: 44120087"))
        .line(QStringLiteral("Address: 12 Oak Street, Springfield, IL 62704"));
    PageBuilder b;
    b.line(QStringLiteral("Patient Doe"))
        .line(QStringLiteral("Contact jane.doe@example.com"))
        .line(QStringLiteral("SSN 123-45-6789 phone 555-123-4567 mail a@b.com"))
        .line(QStringLiteral("Signed by Mary Smith"));
    PageBuilder c;
    c.line(QStringLiteral("Follow-up for John Smith on 03/15/2021"))
        .line(QStringLiteral("Phone (555) 987-6543 SSN 987-65-4321"));
    return {a, b, c};
}

QString describe(const Rect& r)
{
    return QStringLiteral("(%1,%2,%3,%4)").arg(r.left).arg(r.top).arg(r.right).arg(r.bottom);
}

// The engine boxes whose flag is on, removed or not (what a restore shows).
QList<Rect> flaggedOn(const PageCanvasModel& canvas)
{
    QList<Rect> out;
    for (qsizetype i = 0; i < canvas.aiRects().size(); ++i) {
        // The length check guards against a flag list shorter than the rect list; a box without a
        // flag counts as off.
        if (i < canvas.aiActive().size() && canvas.aiActive().at(i))
            out.append(canvas.aiRects().at(i));
    }
    return out;
}

class Session {
public:
    // The seed fixes the whole random sequence, so a failing seed replays the same steps. Only
    // page 1 starts on screen.
    explicit Session(quint32 seed)
        : m_random(seed)
        , m_doc(3)
    {
        m_doc.setPages(session());
        m_doc.bridge.setFullLineStyleSource([this] { return m_fullLine; });
        m_doc.show(0);
    }

    // One random step; answers what it did, for the failure message.
    QString step()
    {
        const int pages = int(m_doc.keys.size());
        const int page = int(m_random.bounded(pages));
        // A page has a canvas only while its key has a current state. Otherwise canvas is null,
        // and the steps that need one are skipped.
        PageCanvasModel* canvas = m_doc.keys[page]->currentState() ? m_doc.canvases[page].get() : nullptr;
        // Weights out of ten: 0 to 3 run a chat line (40%); 4 shows a page, 5 hides one, 6 removes
        // an engine box, 7 undoes or redoes, 8 clears or edits drawn boxes, and the rest toggle
        // the style (10% each).
        switch (m_random.bounded(10)) {
        case 0:
        case 1:
        case 2:
        case 3: {
            const QString line = QString::fromLatin1(kChatLines[m_random.bounded(int(std::size(kChatLines)))]);
            const std::optional<RedactionIntent> intent = parseRedactionIntent(line);
            if (!intent)
                return QStringLiteral("(not a command) ") + line;
            // Snapshots the flagged engine boxes of every page before the command. After a reveal,
            // any box in "before" but not "after" counts as revealed and is checked in check().
            QList<QList<Rect>> onBefore;
            for (int p = 0; p < pages; ++p)
                onBefore.append(m_doc.canvases[p] ? flaggedOn(*m_doc.canvases[p]) : QList<Rect>{});
            test::await(m_doc.bridge.executeIntent(*intent, {}));
            if (intent->action == RedactionAction::reveal) {
                // What the reveal switched off must be readable in the export.
                for (int p = 0; p < pages; ++p) {
                    if (!m_doc.canvases[p])
                        continue;
                    const QList<Rect> onAfter = flaggedOn(*m_doc.canvases[p]);
                    for (const Rect& r : onBefore.at(p)) {
                        if (!onAfter.contains(r))
                            m_revealed[p].append(r);
                    }
                }
            }
            return line;
        }
        case 4:
            m_doc.show(page);
            return QStringLiteral("show page %1").arg(page + 1);
        case 5:
            m_doc.hide(page);
            return QStringLiteral("hide page %1").arg(page + 1);
        case 6: {
            if (!canvas || canvas->aiRects().isEmpty())
                return QStringLiteral("(nothing to remove)");
            const int i = int(m_random.bounded(int(canvas->aiRects().size())));
            // Removes only a box that is currently shown, as a user can only click a visible box.
            if (!canvas->activeAiRects().contains(canvas->aiRects().at(i)))
                return QStringLiteral("(box %1 not shown)").arg(i);
            canvas->removeAiBox(i);
            return QStringLiteral("remove engine box %1 on page %2").arg(i).arg(page + 1);
        }
        case 7:
            if (!canvas)
                return QStringLiteral("(no canvas)");
            // Redoes one time in three and undoes otherwise.
            if (m_random.bounded(3) == 0) {
                canvas->redo();
                return QStringLiteral("redo on page %1").arg(page + 1);
            }
            canvas->undo();
            return QStringLiteral("undo on page %1").arg(page + 1);
        case 8:
            if (!canvas)
                return QStringLiteral("(no canvas)");
            // One time in three, clears the page with the same three calls the "Clear page" chip
            // makes.
            if (m_random.bounded(3) == 0) {
                // "Clear page".
                canvas->clearAll();
                canvas->disableAllAiRects();
                m_doc.bridge.clearExportRectsForPage(page);
                return QStringLiteral("clear page %1").arg(page + 1);
            }
            if (!canvas->manualRects().isEmpty() && m_random.bounded(2) == 0) {
                const int i = int(m_random.bounded(int(canvas->manualRects().size())));
                canvas->removeDrawnBox(i);
                return QStringLiteral("remove drawn box %1 on page %2").arg(i).arg(page + 1);
            }
            // A 40 by 18 box with its left edge from 0 to 299 and its top at 0, 20, 40 or 60.
            canvas->addDrawnBox(Rect::fromLTWH(double(m_random.bounded(300)), 20.0 * m_random.bounded(4), 40, 18));
            return QStringLiteral("draw a box on page %1").arg(page + 1);
        default:
            m_fullLine = !m_fullLine;
            return m_fullLine ? QStringLiteral("style full line") : QStringLiteral("style precision");
        }
    }

    // Failures, one line each; empty when the screen and the export agree.
    QStringList check()
    {
        QStringList failures;
        for (int p = 0; p < int(m_doc.keys.size()); ++p) {
            // Pages without a canvas are skipped; only the records check could apply to them, and
            // it needs the canvas's active boxes.
            const PageCanvasModel* canvas = m_doc.keys[p]->currentState() ? m_doc.canvases[p].get() : nullptr;
            if (!canvas)
                continue;
            const QList<Rect> burnt = m_doc.bridge.exportBoxes(p).rects;
            const QList<Rect> shown = canvas->activeAiRects() + canvas->activeManualRects();
            for (const Rect& r : shown) {
                if (!burnt.contains(r))
                    failures
                        << QStringLiteral("page %1 shows %2 black but does not burn it").arg(p + 1).arg(describe(r));
            }
            // Together with the loop above, this requires the burnt and shown lists to hold the
            // same rects, though duplicate counts may differ.
            for (const Rect& r : burnt) {
                if (!shown.contains(r))
                    failures << QStringLiteral("page %1 burns %2 that it shows readable").arg(p + 1).arg(describe(r));
            }
            // The records alone, which stay when a canvas goes away, burn
            // every engine box shown.
            const QList<Rect> recorded = m_doc.bridge.getExportRects(p).rects;
            for (const Rect& r : canvas->activeAiRects()) {
                if (!recorded.contains(r))
                    failures << QStringLiteral("page %1 shows %2 black but keeps no export record of it")
                                    .arg(p + 1)
                                    .arg(describe(r));
            }
            for (qsizetype i = 0; i < canvas->aiRects().size(); ++i) {
                const Rect& r = canvas->aiRects().at(i);
                // A removed engine box may still be burnt when an active drawn box covers exactly
                // the same rect.
                if (canvas->isAiBoxRemoved(int(i)) && burnt.contains(r) && !canvas->activeManualRects().contains(r))
                    failures << QStringLiteral("page %1 burns %2 that the user removed").arg(p + 1).arg(describe(r));
            }
            for (const Rect& r : std::as_const(m_revealed[p])) {
                // A revealed box may be burnt again only if something shows it black again.
                if (burnt.contains(r) && !shown.contains(r))
                    failures << QStringLiteral("page %1 burns %2 that was revealed").arg(p + 1).arg(describe(r));
            }
        }
        // Clearing here means each check judges only the reveals of the step just taken.
        m_revealed.clear();
        return failures;
    }

private:
    QRandomGenerator m_random;
    OpenDocument m_doc;
    bool m_fullLine = false;
    QHash<int, QList<Rect>> m_revealed; // boxes the last reveal switched off, per page
};

class ScreenExportInvariant : public ::testing::TestWithParam<quint32> {};

TEST_P(ScreenExportInvariant, ExportBurnsExactlyWhatTheScreenShowsBlack)
{
    Session s(GetParam());
    QStringList history;
    // Runs 60 steps with a check after each one. On the first failure the test prints the seed and
    // the full step history.
    for (int i = 0; i < 60; ++i) {
        history << s.step();
        const QStringList failures = s.check();
        ASSERT_TRUE(failures.isEmpty()) << "seed " << GetParam() << " after:\n  "
                                        << history.join(QStringLiteral("\n  ")).toStdString() << "\n"
                                        << failures.join(u'\n').toStdString();
    }
}

// Range excludes its end, so the seeds run from 1 to 24.
INSTANTIATE_TEST_SUITE_P(Seeds, ScreenExportInvariant, ::testing::Range(quint32(1), quint32(25)));

} // namespace
