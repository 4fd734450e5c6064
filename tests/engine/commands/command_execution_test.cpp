/*
 * Drives CopilotBridge::executeIntent from start to finish over small recognised pages and checks
 * what each command leaves behind. It checks the reply message and its terms, AI boxes on mounted
 * canvases, rects held as pending for pages without a canvas, the isExecuting flag and its change
 * signal, and page completeness warnings. The Document helper feeds the bridge per-page texts,
 * word and line OCR elements, and one canvas key per page, and mounts a PageCanvasModel only for
 * pages marked on screen. Each command runs to completion through QCoro::waitFor, so every
 * assertion sees the finished result.
 */
#include "app/engine/command_replies.h"
#include "app/engine/copilot_bridge.h"
#include "app/workspace/page_canvas_model.h"

#include "support/page_fixture.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <qcoro/qcorotask.h>

#include <memory>

namespace mirvanto {
namespace {

using test::PageFixture;

// Builds a RedactionIntent from its five fields. By default there is no type, the target is not a
// label and no page is set. Tests pass page numbers counted from 1, so a page of 2 acts on canvas
// index 1.
RedactionIntent command(RedactionAction action, const QString& target, std::optional<QString> type = std::nullopt,
                        bool label = false, std::optional<int> page = std::nullopt)
{
    RedactionIntent i;
    i.action = action;
    i.target = target;
    i.type = std::move(type);
    i.label = label;
    i.page = page;
    return i;
}

// A document of recognised pages handed to one bridge; pages listed in
// `onScreen` get a mounted canvas, the others none.
class Document {
public:
    // Every page gets a PageCanvasKey, but only indices listed in onScreen get a PageCanvasModel
    // mounted on that key. The four lists handed to the bridge stay parallel, with one entry per
    // page in page order.
    explicit Document(const QList<PageFixture>& pages, const QSet<int>& onScreen = {})
    {
        QStringList texts;
        QList<QList<OcrElement>> words;
        QList<QList<OcrElement>> lines;
        QList<PageCanvasKeyPtr> keys;
        for (int i = 0; i < pages.size(); ++i) {
            QStringList lineTexts;
            for (const OcrElement& l : pages.at(i).lines)
                lineTexts.append(l.text);
            // A page's text is its line texts joined by newlines, so a "Staff" heading and one row
            // give "Staff\nSSN 123-45-6000".
            texts.append(lineTexts.join(u'\n'));
            words.append(pages.at(i).words);
            lines.append(pages.at(i).lines);
            auto key = std::make_shared<PageCanvasKey>();
            if (onScreen.contains(i)) {
                PageCanvasConfig config;
                config.pageIndex = i;
                m_canvases.append(std::make_shared<PageCanvasModel>(config));
                // The key receives a raw pointer; the shared_ptr kept in m_canvases is what keeps
                // the model alive for as long as the Document exists.
                key->mount(m_canvases.last().get());
            } else {
                // The null entry keeps m_canvases indexed by page. Because canvas(i) dereferences
                // without a check, tests call it only for pages that were on screen.
                m_canvases.append(nullptr);
            }
            keys.append(key);
        }
        bridge.setCanvasKeys(keys);
        bridge.setPageTexts(texts);
        bridge.setPageOcrElements(words);
        bridge.setPageOcrLines(lines);
    }

    IntentResult run(const RedactionIntent& intent)
    {
        // Blocks until the coroutine finishes; the progress callback ignores its three arguments.
        return QCoro::waitFor(bridge.executeIntent(intent, [](int, int, const QString&) {}));
    }

    PageCanvasModel& canvas(int page) { return *m_canvases.at(page); }

    CopilotBridge bridge;

private:
    // Holds one entry per page in page order, null for pages without a canvas.
    QList<std::shared_ptr<PageCanvasModel>> m_canvases;
};

// Builds a roster page: the heading at top 40, then one "SSN 123-45-n" line per entry in rowTops,
// with n counting up from firstSerial. For example, firstSerial 1111 with one row gives the single
// row "SSN 123-45-1111".
PageFixture ssnPage(const QString& heading, const QList<double>& rowTops, int firstSerial = 6000)
{
    PageFixture page;
    page.line(heading, 40);
    int n = firstSerial;
    for (double top : rowTops)
        page.line(QStringLiteral("SSN 123-45-%1").arg(n++), top);
    return page;
}

// With no page data set, the bridge replies kNoDocumentReply with no target and no terms. It never
// sets the busy flag, so isExecutingChanged is not emitted at all.
TEST(ExecuteIntent, WithoutADocumentAnswersSoAndStaysIdle)
{
    CopilotBridge bridge;
    QSignalSpy busy(&bridge, &CopilotBridge::isExecutingChanged);
    const IntentResult r = QCoro::waitFor(
        bridge.executeIntent(command(RedactionAction::redact, QStringLiteral("x")), [](int, int, const QString&) {}));
    EXPECT_EQ(r, (IntentResult{QString::fromUtf16(kNoDocumentReply), std::nullopt, {}}));
    EXPECT_EQ(busy.count(), 0);
}

TEST(ExecuteIntent, BusyWhileRunningAndIdleAfter)
{
    Document doc({ssnPage(QStringLiteral("Staff"), {100})});
    QSignalSpy busy(&doc.bridge, &CopilotBridge::isExecutingChanged);
    doc.run(command(RedactionAction::redact, QStringLiteral("ssn"), QStringLiteral("SSN")));
    // Exactly two emissions are expected: true when the command starts and false when it ends.
    ASSERT_EQ(busy.count(), 2);
    EXPECT_TRUE(busy.at(0).at(0).toBool());
    EXPECT_FALSE(busy.at(1).at(0).toBool());
    EXPECT_FALSE(doc.bridge.isExecuting());
}

// Starts two commands before awaiting either. The continuation on the first reads isExecuting the
// moment the first ends, and it must still be true because the second has not finished. So the
// flag may only drop once no command is running.
TEST(ExecuteIntent, ACommandEndingFirstDoesNotClearAnotherOnesBusyFlag)
{
    Document doc({ssnPage(QStringLiteral("Staff"), {100})});
    auto first =
        doc.bridge.executeIntent(command(RedactionAction::redact, QStringLiteral("ssn"), QStringLiteral("SSN")),
                                 [](int, int, const QString&) {});
    auto second = doc.bridge.executeIntent(command(RedactionAction::redact, QStringLiteral("Staff")),
                                           [](int, int, const QString&) {});
    std::optional<bool> busyWhenFirstEnded;
    auto observed = first.then([&](const IntentResult&) { busyWhenFirstEnded = doc.bridge.isExecuting(); });
    QCoro::waitFor(observed);
    // Awaiting the second lets it finish, after which the flag must be false.
    QCoro::waitFor(second);
    ASSERT_TRUE(busyWhenFirstEnded.has_value());
    EXPECT_TRUE(*busyWhenFirstEnded);
    EXPECT_FALSE(doc.bridge.isExecuting());
}

TEST(ExecuteIntent, BoxesOnScreenAndPendingAndConfirms)
{
    // Two pages hold one SSN each, and only page index 0 is on screen. Its match is boxed on the
    // canvas, while the match on page index 1 is kept as a pending rect labelled with the value.
    // The reply lists both values and keeps the intent's target.
    Document doc({ssnPage(QStringLiteral("Staff"), {100}, 1111), ssnPage(QStringLiteral("Staff"), {100}, 2222)}, {0});
    const IntentResult r = doc.run(command(RedactionAction::redact, QStringLiteral("ssns"), QStringLiteral("SSN")));
    EXPECT_EQ(r.message,
              QString::fromUtf8("Redacted 2 items (SSN):\n• 123-45-1111\n• 123-45-2222"
                                "\n\nBlack bars updated on the document image."));
    EXPECT_EQ(r.target, QStringLiteral("ssns"));
    EXPECT_EQ(doc.canvas(0).activeAiRects().size(), 1);
    EXPECT_EQ(doc.bridge.consumePendingRects(1).labels, QStringList{QStringLiteral("123-45-2222")});
}

// A redact with a type that finds nothing names the type in its reply, unquoted.
TEST(ExecuteIntent, RepliesWhenNothingIsFound)
{
    PageFixture page;
    page.line(QStringLiteral("Jane Doe lives here"), 100);
    Document doc({page});
    EXPECT_EQ(doc.run(command(RedactionAction::redact, QStringLiteral("ssn"), QStringLiteral("SSN"))).message,
              QStringLiteral("I couldn't find any instances of SSN in the document."));
    // A reveal acts on every page, shown or not: text that no box covers is
    // no redaction, wherever the page is.
    EXPECT_EQ(doc.run(command(RedactionAction::reveal, QStringLiteral("Jane Doe"))).message,
              QStringLiteral("No matching redactions found for \"Jane Doe\"."));
    EXPECT_EQ(doc.run(command(RedactionAction::reveal, QStringLiteral("Bob Roe"))).message,
              QStringLiteral("No matching redactions found for \"Bob Roe\"."));
}

// Whitespace-only and empty targets, including a label command with an empty target, each get
// emptyTargetReply for their own intent, no terms and no boxes. The intent's toString is printed
// on failure to tell the three cases apart.
TEST(ExecuteIntent, AnEmptyTargetBoxesNothing)
{
    PageFixture page;
    page.line(QStringLiteral("Jane Doe Account No: 4417"), 100);
    Document doc({page}, {0});
    for (const RedactionIntent& intent : {command(RedactionAction::redact, QStringLiteral("   ")),
                                          command(RedactionAction::redact, QString(), std::nullopt, true),
                                          command(RedactionAction::reveal, QStringLiteral(" "))}) {
        const IntentResult r = doc.run(intent);
        EXPECT_EQ(r.message, emptyTargetReply(intent)) << toString(intent).toStdString();
        EXPECT_TRUE(r.terms.isEmpty());
    }
    EXPECT_TRUE(doc.canvas(0).aiRects().isEmpty());
}

// Two identical on-screen pages. A label command for "account" on page 2 boxes only the value
// after "Account No:" on canvas index 1. It leaves canvas 0 and its export empty and returns
// "4417" as its only term.
TEST(ExecuteIntent, LabelCommandWithAPageActsOnThatPageOnly)
{
    PageFixture page;
    page.line(QStringLiteral("Account No: 4417"), 100);
    Document doc({page, page}, {0, 1});
    const IntentResult r = doc.run(command(RedactionAction::redact, QStringLiteral("account"), std::nullopt, true, 2));
    EXPECT_EQ(doc.canvas(0).activeAiRects().size(), 0);
    EXPECT_TRUE(doc.bridge.exportBoxes(0).rects.isEmpty());
    EXPECT_EQ(doc.canvas(1).activeAiRects().size(), 1);
    EXPECT_EQ(r.terms, QStringList{QStringLiteral("4417")});
}

// No texts or OCR are set here; each canvas simply starts with two active AI boxes labelled
// "Account No:" and "4417". Revealing the "account" label on page 2 turns off only that page's
// value box, leaving its label box active, while canvas 0 keeps both boxes.
TEST(ExecuteIntent, PageOfALabelCommandLimitsTheToggles)
{
    CopilotBridge bridge;
    QList<std::shared_ptr<PageCanvasModel>> canvases;
    QList<PageCanvasKeyPtr> keys;
    for (int i = 0; i < 2; ++i) {
        PageCanvasConfig config;
        config.pageIndex = i;
        config.aiRects = QList<Rect>{Rect{50, 100, 160, 112}, Rect{170, 100, 210, 112}};
        config.aiLabels = QStringList{QStringLiteral("Account No:"), QStringLiteral("4417")};
        canvases.append(std::make_shared<PageCanvasModel>(config));
        keys.append(std::make_shared<PageCanvasKey>());
        keys.last()->mount(canvases.last().get());
    }
    bridge.setCanvasKeys(keys);
    const IntentResult r = QCoro::waitFor(
        bridge.executeIntent(command(RedactionAction::reveal, QStringLiteral("account"), std::nullopt, true, 2),
                             [](int, int, const QString&) {}));
    EXPECT_EQ(canvases.at(0)->activeAiRects().size(), 2);
    EXPECT_EQ(canvases.at(1)->activeAiRects(), QList<Rect>{(Rect{50, 100, 160, 112})});
    EXPECT_EQ(r.message, QString::fromUtf8("Revealed 1 item:\n• 4417\n\nBlack bars updated on the document image."));
}

// No canvas is mounted, so results are read from pending rects. The three words after "Mailing
// Address:" each get a rect labelled with that word, while the reply counts them as one item.
TEST(ExecuteIntent, AddressCommandAlsoSearchesAddressLabels)
{
    PageFixture page;
    page.line(QStringLiteral("Mailing Address: PO Box 12"), 100);
    Document doc({page});
    const IntentResult r =
        doc.run(command(RedactionAction::redact, QStringLiteral("addresses"), QStringLiteral("Address")));
    EXPECT_EQ(doc.bridge.consumePendingRects(0).labels,
              (QStringList{QStringLiteral("PO"), QStringLiteral("Box"), QStringLiteral("12")}));
    // Three words, one address.
    EXPECT_TRUE(r.message.startsWith(QStringLiteral("Redacted 1 item (Address):"))) << r.message.toStdString();
}

// The heading declares 12 entries and nine rows are found, 20 px apart with an 80 px gap after the
// fourth, so three rows are inferred in the gap. Pending then holds 9 + 3 = 12 rects, with the
// inferred ones labelled "[SSN]". Terms hold the 9 values plus one "[inferred SSN]" entry, so the
// reply counts 9 items, lists six terms and ends "…and 4 more". Since the shortfall is met, no
// warning appears.
TEST(ExecuteIntent, InfersMissingRowsAndReportsThem)
{
    const QList<double> tops{100, 120, 140, 160, 240, 260, 280, 300, 320};
    Document doc({ssnPage(QStringLiteral("Roster: 12 entries total"), tops)});
    const IntentResult r = doc.run(command(RedactionAction::redact, QStringLiteral("ssn"), QStringLiteral("SSN")));

    const PagePendingRects pending = doc.bridge.consumePendingRects(0);
    EXPECT_EQ(pending.rects.size(), 12);
    EXPECT_EQ(pending.labels.count(QStringLiteral("[SSN]")), 3);
    EXPECT_EQ(r.terms.size(), 10);
    EXPECT_EQ(r.terms.last(), QStringLiteral("[inferred SSN]"));
    EXPECT_TRUE(r.message.startsWith(QStringLiteral("Redacted 9 items (SSN):"))) << r.message.toStdString();
    EXPECT_TRUE(r.message.contains(QString::fromUtf8("\n• …and 4 more\n\nBlack bars updated")));
    EXPECT_FALSE(r.message.contains(QString::fromUtf8("\u26A0")));
    EXPECT_TRUE(doc.bridge.completenessWarnings().isEmpty());
}

// Page 1 is filled in by inference. Page 2 declares 5 entries but has only two rows, too few to
// give a spacing, so it gets a warning naming page 2 with a shortfall of 5 − 2 = 3. That warning
// is the only one and also closes the reply after a blank line.
TEST(ExecuteIntent, RowsInferredOnOnePageDoNotHideAnotherPagesShortfall)
{
    const QList<double> tops{100, 120, 140, 160, 240, 260, 280, 300, 320};
    PageFixture shortPage = ssnPage(QStringLiteral("Total records: 5"), {100, 180}, 7000);
    Document doc({ssnPage(QStringLiteral("Roster: 12 entries total"), tops), shortPage});
    const IntentResult r = doc.run(command(RedactionAction::redact, QStringLiteral("ssn"), QStringLiteral("SSN")));

    const QString warning =
        QString::fromUtf8("\u26A0\uFE0F Page 2 states 5 entries but only 2 SSN values were detected. "
                          "3 values may have been missed \u2014 review this page manually.");
    EXPECT_EQ(doc.bridge.completenessWarnings(), QStringList{warning});
    EXPECT_TRUE(r.message.endsWith(QStringLiteral("\n\n") + warning)) << r.message.toStdString();
}

// Review commands go to the review pass and "PII_ALL" to the batch, whatever
// their target; both end with the busy flag cleared.
TEST(ExecuteIntent, ReviewAndRedactAllAreDispatchedToTheirSteps)
{
    // The review command's reply says the value could not be reviewed. The PII_ALL batch then
    // finds the single SSN and reports one item in one category. The busy flag must be clear after
    // each.
    Document doc({ssnPage(QStringLiteral("Staff"), {100})});
    const IntentResult review = doc.run(command(RedactionAction::review, QStringLiteral("123-45-6789")));
    EXPECT_TRUE(review.message.contains(QStringLiteral("could not be reviewed"))) << review.message.toStdString();
    EXPECT_FALSE(doc.bridge.isExecuting());
    const IntentResult all =
        doc.run(command(RedactionAction::redact, QStringLiteral("all"), QStringLiteral("PII_ALL")));
    EXPECT_TRUE(all.message.startsWith(QStringLiteral("Redacted 1 item across 1 category:")))
        << all.message.toStdString();
    EXPECT_FALSE(doc.bridge.isExecuting());
}

// The type COLLISION_RESOLVE routes the command to collision resolution even though the target
// text is present on the page.
TEST(ExecuteIntent, CollisionCommandsGoToCollisionResolution)
{
    PageFixture page;
    page.line(QStringLiteral("Witness John Smith"), 100);
    Document doc({page}, {0});
    const IntentResult r =
        doc.run(command(RedactionAction::redact, QStringLiteral("John Smith"), QStringLiteral("COLLISION_RESOLVE")));
    // No collision was recorded, so resolution answers so instead of boxing text.
    EXPECT_TRUE(r.message.startsWith(QStringLiteral("No collision data found for "))) << r.message.toStdString();
    EXPECT_TRUE(doc.canvas(0).aiRects().isEmpty());
}

TEST(ExecuteIntent, NamePathConfirmsWithTheNameCount)
{
    PageFixture page;
    page.line(QStringLiteral("Patient Name: Mary Johnson-Lee"), 100);
    page.line(QStringLiteral("Visit on 03/04/2021 with Mary Johnson-Lee"), 120);
    Document doc({page}, {0});
    const IntentResult r = doc.run(command(RedactionAction::redact, QStringLiteral("names"), QStringLiteral("Name")));
    // Names are found by rules alone here (no model); the reply counts the
    // names the pipeline boxed (two, of two words each) and lists them.
    ASSERT_EQ(doc.canvas(0).activeAiRects().size(), 4);
    EXPECT_EQ(
        r.message,
        QStringLiteral("Redacted 2 items (Name):\n• Mary Johnson-Lee\n\nBlack bars updated on the document image."));
    // The name occurs twice but appears once in terms, so the item count and the length of the
    // listed terms differ.
    EXPECT_EQ(r.terms, QStringList{QStringLiteral("Mary Johnson-Lee")});
    EXPECT_FALSE(doc.bridge.isExecuting());
}

} // namespace
} // namespace mirvanto
