// The chat sheet as a user sees it: header, suggestions, the empty state,
// the busy state and the summary; no tap outside closes it, its close
// control and Escape do.

#include "app/assistant/redaction_intent_parser.h"
#include "app/ui/chat/copilot_chat_sheet.h"
#include "app/ui/kit/sheet.h"
#include "app/ui/kit/theme.h"

#include "support/ui_harness.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoroSignal>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTest>

#include <deque>

using namespace mirvanto;
namespace tui = mirvanto::test::ui;

namespace {

// A command's gate, open once the test opens it. A signal of its own: Qt hands a
// queued wait on one of its private signals a null tag argument, which QCoro
// binds to a reference.
class Gate final : public QObject {
    Q_OBJECT
public:
    // Lets executeIntent skip waiting when the gate was opened before the command started.
    bool isOpen() const { return m_open; }
    void open()
    {
        // The flag is set before the emit, so a waiter that checks isOpen after this call never
        // blocks.
        m_open = true;
        emit opened();
    }
signals:
    void opened();

private:
    bool m_open = false;
};

// Commands wait until the test opens their gate.
class GatedEngine final : public ChatEngine {
public:
    struct Command {
        QStringList progress;
        QString reply;
        std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    };
    bool hasActiveDocument() const override { return true; }
    QCoro::Task<std::optional<ChatLineDecision>> decide(QString line, ChatLineContext) override
    {
        if (std::optional<RedactionIntent> intent = parseRedactionIntent(line))
            co_return ChatLineDecision{ChatLineSource::rules, std::move(intent), QString()};
        co_return ChatLineDecision{ChatLineSource::answers, std::nullopt, QStringLiteral("An answer.")};
    }
    QCoro::Task<IntentResult> executeIntent(RedactionIntent, IntentProgress progress) override
    {
        // No empty check: each test pushes a command before any line that reaches executeIntent.
        Command command = commands.front();
        commands.pop_front();
        std::shared_ptr<Gate> gate = command.gate;
        // Only the first progress string is reported, as step 1 of 3, and before the wait, so the
        // placeholder shows it for the whole busy state.
        if (!command.progress.isEmpty())
            progress(1, 3, command.progress.first());
        // Needed by KeepsItsHeightAsTheConversationGrowsAndScrolls, which opens each gate before
        // sending; an opened signal emitted earlier would never reach this wait.
        if (!gate->isOpen()) {
            auto opened = qCoro(gate.get(), &Gate::opened);
            co_await opened;
        }
        co_return IntentResult{command.reply, std::nullopt, {}};
    }
    std::deque<Command> commands;
};

void open(const std::shared_ptr<Gate>& gate) { gate->open(); }

// Each test runs once per window size given at the end of the file.
class ChatSheetTest : public ::testing::TestWithParam<QSize> {
protected:
    void SetUp() override
    {
        ui::applyTheme();
        m_window.setCentralWidget(new QWidget);
        m_window.resize(GetParam());
        m_window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_window));
    }
    // Screenshots at 1280 wide keep plain names; the smaller size gets a "-800" suffix so both
    // sets are kept.
    QString suffix() const { return GetParam().width() == 1280 ? QString() : QStringLiteral("-800"); }
    CopilotChatSheet* openSheet()
    {
        // Waits for visibility and finished animations so that geometry checks read settled sizes.
        CopilotChatSheet* sheet = CopilotChatSheet::open(m_window.centralWidget(), m_engine);
        tui::waitUntil([&] { return sheet->isVisible(); });
        tui::waitForAnimations(sheet);
        return sheet;
    }

    QMainWindow m_window;
    std::shared_ptr<GatedEngine> m_engine = std::make_shared<GatedEngine>();
};

} // namespace

TEST_P(ChatSheetTest, EmptyThenBusyThenSummaryAndOnlyCloseCloses)
{
    QPointer<CopilotChatSheet> sheet = openSheet();
    EXPECT_EQ(tui::find<QLabel>(sheet, QStringLiteral("chat.title"))->text(), QStringLiteral("Mirvanto AI Copilot™"));
    EXPECT_EQ(tui::find<QLabel>(sheet, QStringLiteral("chat.subtitle"))->text(),
              QStringLiteral("On-Device — Offline & Secure"));
    EXPECT_EQ(tui::find<QLabel>(sheet, QStringLiteral("chat.emptyText"))->text(),
              QStringLiteral("Ask me anything about\ndocument privacy."));
    EXPECT_EQ(tui::find<QPushButton>(sheet, QStringLiteral("chat.primary"))->text(), QStringLiteral("Redact all PII"));
    const QStringList chips = chatSuggestionChips();
    // Each chip is found as chat.chipN in list order, and its accessible name equals its text.
    // Each chip must also parse as a redaction intent, so tapping one always runs a command.
    ASSERT_EQ(chips.size(), 13);
    for (int k = 0; k < chips.size(); ++k) {
        auto* chip = tui::find<QPushButton>(sheet, QStringLiteral("chat.chip%1").arg(k));
        ASSERT_TRUE(chip) << k;
        EXPECT_EQ(chip->text(), chips[k]);
        EXPECT_EQ(chip->accessibleName(), chips[k]);
        EXPECT_TRUE(parseRedactionIntent(chips[k]).has_value()) << chips[k].toStdString();
    }
    // The sheet takes 0.85 of the window's height, also while empty, with
    // the keyboard in its field.
    ui::SheetOverlay* overlay = ui::SheetOverlay::current(sheet);
    ASSERT_TRUE(overlay);
    // For 860 high this is 731, for 600 it is 510; the check is repeated after the summary at the
    // end.
    const int height = qRound(m_window.height() * 0.85);
    EXPECT_EQ(overlay->panel()->height(), height);
    EXPECT_EQ(m_window.focusWidget(), tui::find(sheet, QStringLiteral("chat.input")));
    QWidget* inputBar = tui::find(sheet, QStringLiteral("chat.inputBar"));
    // The input bar's bottom edge, mapped into panel coordinates, must lie within the panel's
    // height.
    EXPECT_LE(inputBar->mapTo(overlay->panel(), QPoint(0, inputBar->height())).y(), overlay->panel()->height())
        << "nothing cut off at the bottom";
    tui::shot(&m_window, QStringLiteral("chat-empty") + suffix());

    // A click on the backdrop leaves it open.
    QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(overlay->width() / 2, 10));
    ASSERT_TRUE(tui::waitForAnimations(overlay));
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());

    // A blank line sends nothing and keeps the field.
    auto* input = tui::find<QLineEdit>(sheet, QStringLiteral("chat.input"));
    ASSERT_TRUE(tui::typeInto(input, QStringLiteral("   ")));
    tui::pressKey(input, Qt::Key_Return);
    // The field keeps the refused text, and no message is added.
    EXPECT_EQ(input->text(), QStringLiteral("   "));
    EXPECT_TRUE(sheet->controller().messages().isEmpty());

    GatedEngine::Command command;
    command.progress = {QStringLiteral("Detecting SSNs…")};
    command.reply = QStringLiteral(
        "Redacted 3 items:\n• SSN: 3\n\nAutomatic detection can make mistakes — tap any black bar to review it.");
    m_engine->commands.push_back(command);
    // The primary button sends its own label as the line, as messages[0] confirms below.
    ASSERT_TRUE(tui::click(sheet, QStringLiteral("chat.primary")));
    auto* send = tui::find<QPushButton>(sheet, QStringLiteral("chat.send"));
    auto* chipRow = tui::find(sheet, QStringLiteral("chat.chips"));
    // While busy, the chip row collapses to zero height, send is disabled and the suggestions fade
    // to 0.4 opacity; the first two are undone after the gate opens.
    ASSERT_TRUE(tui::waitUntil([&] { return chipRow->height() == 0; }));
    EXPECT_FALSE(send->isEnabled());
    auto* fade =
        qobject_cast<QGraphicsOpacityEffect*>(tui::find(sheet, QStringLiteral("chat.suggestions"))->graphicsEffect());
    ASSERT_TRUE(fade);
    ASSERT_TRUE(tui::waitUntil([&] { return std::abs(fade->opacity() - 0.4) < 0.01; }));
    // The placeholder is found by object name, and its text label carries the progress string
    // reported before the wait.
    ASSERT_TRUE(
        tui::waitUntil([&] { return sheet->findChild<QWidget*>(QStringLiteral("chat.bubble.loading")) != nullptr; }));
    auto* loading = sheet->findChild<QWidget*>(QStringLiteral("chat.bubble.loading"));
    ASSERT_TRUE(loading->findChild<QLabel*>(QStringLiteral("chat.bubbleText")));
    EXPECT_EQ(loading->findChild<QLabel*>(QStringLiteral("chat.bubbleText"))->text(),
              QStringLiteral("Detecting SSNs…"));
    ASSERT_TRUE(tui::waitForAnimations(sheet));
    tui::shot(&m_window, QStringLiteral("chat-busy") + suffix());

    open(command.gate);
    ASSERT_TRUE(tui::waitUntil([&] { return !sheet->controller().isBusy(); }));
    ASSERT_TRUE(tui::waitUntil([&] { return chipRow->height() > 0; }));
    EXPECT_TRUE(send->isEnabled());
    const auto& messages = sheet->controller().messages();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0].text, QStringLiteral("Redact all PII"));
    EXPECT_EQ(messages[1].text, command.reply);
    // Waits until the window stops changing, so the screenshot and height check come after both
    // scroll passes.
    ASSERT_TRUE(tui::waitUntilStill(&m_window)); // the scroll to the end runs twice
    EXPECT_EQ(overlay->panel()->height(), height) << "the same with the summary";
    tui::shot(&m_window, QStringLiteral("chat-summary") + suffix());

    ASSERT_TRUE(tui::click(sheet, QStringLiteral("chat.close")));
    // The QPointer goes null once the sheet is deleted on close; the sheet opened next has a
    // fresh, empty controller.
    ASSERT_TRUE(tui::waitUntil([&] { return sheet.isNull(); }));
    CopilotChatSheet* again = openSheet();
    EXPECT_TRUE(again->controller().messages().isEmpty());
    EXPECT_TRUE(tui::find(again, QStringLiteral("chat.empty"))->isVisible());
    ASSERT_TRUE(tui::click(again, QStringLiteral("chat.close")));
}

TEST_P(ChatSheetTest, KeepsItsHeightAsTheConversationGrowsAndScrolls)
{
    CopilotChatSheet* sheet = openSheet();
    ui::SheetOverlay* overlay = ui::SheetOverlay::current(sheet);
    ASSERT_TRUE(overlay);
    const int height = qRound(m_window.height() * 0.85);
    auto* input = tui::find<QLineEdit>(sheet, QStringLiteral("chat.input"));
    // Eight rounds: after round k the list holds 2 * (k + 1) messages, 2 after the first and 16
    // after the last.
    for (int k = 0; k < 8; ++k) {
        GatedEngine::Command command;
        command.reply = QStringLiteral("Answer %1: a reply long enough to take a few lines of the bubble, so that"
                                       " the list of messages soon needs more room than the window has.")
                            .arg(k);
        // Opened before the push, so executeIntent finds the gate open and does not wait.
        open(command.gate);
        m_engine->commands.push_back(command);
        ASSERT_TRUE(tui::typeInto(input, QStringLiteral("Redact all SSNs")));
        tui::pressKey(input, Qt::Key_Return);
        ASSERT_TRUE(tui::waitUntil(
            [&] { return !sheet->controller().isBusy() && sheet->controller().messages().size() == 2 * (k + 1); }));
        ASSERT_TRUE(tui::waitUntilStill(&m_window));
        EXPECT_EQ(overlay->panel()->height(), height) << k;
    }
    // A positive scroll maximum shows that the messages overflowed while the panel's height stayed
    // fixed.
    EXPECT_GT(tui::find<QScrollArea>(sheet, QStringLiteral("chat.messages"))->verticalScrollBar()->maximum(), 0);
    tui::shot(&m_window, QStringLiteral("chat-long") + suffix());
    ASSERT_TRUE(tui::click(sheet, QStringLiteral("chat.close")));
}

TEST_P(ChatSheetTest, EscapeClosesItAndTabStaysInsideUntilThen)
{
    // Two focusable buttons behind the sheet, one holding focus, check that Tab cannot reach them
    // and that Escape returns focus there.
    auto* behind = new QPushButton(QStringLiteral("Behind"), m_window.centralWidget());
    auto* alsoBehind = new QPushButton(QStringLiteral("Also behind"), m_window.centralWidget());
    alsoBehind->move(0, 40);
    behind->show();
    alsoBehind->show();
    behind->setFocus();
    QPointer<CopilotChatSheet> sheet = openSheet();
    ui::SheetOverlay* overlay = ui::SheetOverlay::current(sheet);
    ASSERT_TRUE(overlay);
    QSet<QWidget*> visited;
    // Twelve Tab presses then twelve Shift+Tab presses; at every step the focused widget must be
    // inside the overlay.
    for (int k = 0; k < 24; ++k) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_TRUE(focused);
        EXPECT_TRUE(overlay->isAncestorOf(focused)) << "step " << k << ": " << focused->objectName().toStdString();
        visited.insert(focused);
        tui::pressKey(focused, k < 12 ? Qt::Key_Tab : Qt::Key_Backtab, k < 12 ? Qt::NoModifier : Qt::ShiftModifier);
    }
    EXPECT_TRUE(visited.contains(tui::find(sheet, QStringLiteral("chat.input"))));
    EXPECT_TRUE(visited.contains(tui::find(sheet, QStringLiteral("chat.close"))));
    EXPECT_TRUE(visited.contains(tui::find(sheet, QStringLiteral("chat.send"))));

    tui::pressKey(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(tui::waitUntil([&] { return sheet.isNull(); }));
    EXPECT_EQ(QApplication::focusWidget(), behind) << "the keyboard goes back where it was";
}

TEST_P(ChatSheetTest, TwoLinesFromTheKeyboardBothGetAnswers)
{
    CopilotChatSheet* sheet = openSheet();
    GatedEngine::Command first, second;
    first.reply = QStringLiteral("first answer");
    second.reply = QStringLiteral("second answer");
    m_engine->commands = {first, second};
    auto* input = tui::find<QLineEdit>(sheet, QStringLiteral("chat.input"));
    ASSERT_TRUE(tui::typeInto(input, QStringLiteral("Redact all SSNs")));
    tui::pressKey(input, Qt::Key_Return);
    // The field clears on send, so a second line can be typed while the first is still running.
    EXPECT_TRUE(input->text().isEmpty());
    // The keyboard sends while the first line is still running.
    ASSERT_TRUE(tui::typeInto(input, QStringLiteral("Redact all emails")));
    tui::pressKey(input, Qt::Key_Return);
    // The second gate opens first, yet each answer must land after its own line, at indexes 1 and
    // 3.
    open(second.gate);
    open(first.gate);
    ASSERT_TRUE(tui::waitUntil([&] { return !sheet->controller().isBusy(); }));
    const auto& messages = sheet->controller().messages();
    ASSERT_EQ(messages.size(), 4);
    EXPECT_EQ(messages[1].text, QStringLiteral("first answer"));
    EXPECT_EQ(messages[3].text, QStringLiteral("second answer"));
    // No loading bubble may remain once both lines have finished.
    EXPECT_FALSE(sheet->findChild<QWidget*>(QStringLiteral("chat.bubble.loading")))
        << "a placeholder was left spinning";
    ASSERT_TRUE(tui::click(sheet, QStringLiteral("chat.close")));
}

TEST(TypingIndicator, DotsBrightenInTurn)
{
    // Dot 0 is full accent at v = 0.5; dot 1 reaches it 240 ms (0.2) later.
    EXPECT_EQ(TypingIndicator::dotColor(0, 0.5).name(), ui::color::indigo.name());
    EXPECT_EQ(TypingIndicator::dotColor(1, 0.7).name(), ui::color::indigo.name());
    // At the ends of its phase a dot is halfway between dim and accent.
    const QColor half = TypingIndicator::dotColor(2, 0.0);
    // Only red and blue are checked, within 0.01, against the midpoint of the given constant and
    // the accent's channel.
    EXPECT_NEAR(half.redF(), (0x2A / 255.0 + ui::color::indigo.redF()) / 2, 0.01);
    EXPECT_NEAR(half.blueF(), (0x3E / 255.0 + ui::color::indigo.blueF()) / 2, 0.01);
}

// The lambda names the instances "large" and "minimum" in the test ids.
INSTANTIATE_TEST_SUITE_P(Sizes, ChatSheetTest, ::testing::Values(QSize(1280, 860), QSize(800, 600)),
                         [](const ::testing::TestParamInfo<QSize>& info) {
                             return info.param.width() == 1280 ? "large" : "minimum";
                         });

#include "chat_sheet_test.moc"
