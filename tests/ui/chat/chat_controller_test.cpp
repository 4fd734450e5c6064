/*
 * Runs the chat controller against a scripted engine that routes lines through the real
 * redaction-intent parser and holds each command until the test opens that command's gate. A test
 * sends a line, reads the message list as Bubble values (text, user flag, loading flag), then
 * opens gates in a chosen order and awaits the send tasks. This lets placeholders, progress text,
 * busy changes and final replies be checked at each step. The last two tests use the engine from
 * makeChatEngine over a ready AI service on a fake model runtime, where the bridge was given no
 * pages, instead of the scripted one.
 */
#include "app/ui/chat/chat_controller.h"

#include "app/assistant/assistant_answers.h"
#include "app/assistant/redaction_intent_parser.h"
#include "app/engine/copilot_bridge.h"

#include <gtest/gtest.h>

#include <QCoroSignal>
#include <QTemporaryDir>
#include <QTest>

#include "support/await.h"
#include "support/fake_model_runtime.h"

#include <deque>
#include <stdexcept>

using namespace mirvanto;

namespace {

// A command the test lets finish when it chooses.
class Gate final : public QObject {
    Q_OBJECT
public:
    // Emits synchronously, so a command suspended on opened resumes inside this call. No open flag
    // is kept, so each test opens a gate only after send has handed back its task.
    void open() { emit opened(); }
signals:
    void opened();
};

// Rules from the real parser; questions answered by a fixed text; commands
// wait on their own gate, report the scripted progress, then answer.
class ScriptedEngine final : public ChatEngine {
public:
    struct Command {
        QStringList progress;
        QString reply;
        bool fails = false;
        // Copies of a Command share one Gate, so the test's local copy opens the same gate the
        // engine awaits after the copy was pushed into commands.
        std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    };

    bool hasActiveDocument() const override { return document; }

    QCoro::Task<std::optional<ChatLineDecision>> decide(QString line, ChatLineContext) override
    {
        // Counts every call, so BlankLineSendsNothing can prove that refused lines never reach the
        // engine.
        ++decisions;
        // A line the parser turns into an intent becomes a rules decision; any other line is
        // answered directly, e.g. "How" yields "Answer to How".
        if (std::optional<RedactionIntent> intent = parseRedactionIntent(line))
            co_return ChatLineDecision{ChatLineSource::rules, std::move(intent), QString()};
        co_return ChatLineDecision{ChatLineSource::answers, std::nullopt, QStringLiteral("Answer to ") + line};
    }

    QCoro::Task<IntentResult> executeIntent(RedactionIntent, IntentProgress progress) override
    {
        // Commands are taken first in, first out, in the order executeIntent is called, not the
        // order gates open; running out throws logic_error.
        if (commands.empty())
            throw std::logic_error("no command scripted");
        Command command = commands.front();
        commands.pop_front();
        std::shared_ptr<Gate> gate = command.gate;
        // The awaiter is made from the gate held in this frame's own shared_ptr, so the gate stays
        // alive until Gate::open resumes it.
        auto opened = qCoro(gate.get(), &Gate::opened);
        co_await opened;
        // Progress is reported only after the gate opens, numbered from 1: with two strings the
        // calls are (1, 2, first) and (2, 2, second).
        for (int i = 0; i < command.progress.size(); ++i)
            progress(i + 1, int(command.progress.size()), command.progress[i]);
        // Incremented before the failure check, so a failing command still counts as executed.
        ++executed;
        if (command.fails)
            throw std::runtime_error("recognition failed");
        co_return IntentResult{command.reply, std::nullopt, {}};
    }

    bool document = true;
    int decisions = 0;
    int executed = 0;
    std::deque<Command> commands;
};

// Reduces a ChatMessage to the three fields the tests compare; operator<< prefixes the kind so
// gtest failure output shows each bubble readably.
struct Bubble {
    QString text;
    bool isUser;
    bool isLoading;
    friend bool operator==(const Bubble&, const Bubble&) = default;
    friend std::ostream& operator<<(std::ostream& os, const Bubble& b)
    {
        return os << (b.isUser ? "user:" : b.isLoading ? "loading:" : "assistant:") << b.text.toStdString();
    }
};

std::vector<Bubble> bubbles(const ChatController& chat)
{
    std::vector<Bubble> out;
    for (const ChatMessage& m : chat.messages())
        out.push_back({m.text, m.isUser, m.isLoading});
    return out;
}

Bubble user(const char* t) { return {QString::fromUtf8(t), true, false}; }
Bubble assistant(const char* t) { return {QString::fromUtf8(t), false, false}; }
// The default empty text is how a placeholder looks before any progress has arrived.
Bubble loading(const char* t = "") { return {QString::fromUtf8(t), false, true}; }

} // namespace

TEST(ChatController, BlankLineSendsNothing)
{
    auto engine = std::make_shared<ScriptedEngine>();
    ChatController chat(engine);
    // Each of these must be refused by accepts, and sending it must add no message and make no
    // decide call.
    for (const char* line : {"", "   ", "\t \n", "\xC2\xA0"}) {
        EXPECT_FALSE(ChatController::accepts(QString::fromUtf8(line))) << line;
        test::await(chat.send(QString::fromUtf8(line)));
    }
    EXPECT_TRUE(chat.messages().isEmpty());
    EXPECT_EQ(engine->decisions, 0);
    // Surrounding spaces do not make a line with content refused.
    EXPECT_TRUE(ChatController::accepts(QStringLiteral(" hi ")));
}

TEST(ChatController, CommandShowsPlaceholderWithProgressThenSummary)
{
    auto engine = std::make_shared<ScriptedEngine>();
    ScriptedEngine::Command command;
    command.progress = {QStringLiteral("Detecting SSNs (1/3)"), QStringLiteral("Detecting names (page 1/3)")};
    command.reply = QStringLiteral("Redacted 4 items.");
    engine->commands.push_back(command);
    ChatController chat(engine);
    QList<bool> busy;
    // The final check expects exactly one true then one false, so busyChanged must fire once per
    // busy transition, not once per line or per update.
    QObject::connect(&chat, &ChatController::busyChanged, [&](bool b) { busy.append(b); });
    QStringList progressSeen;
    // Only texts seen while the message is still loading are collected, so the final reply is
    // excluded and only progress updates count.
    QObject::connect(&chat, &ChatController::messageChanged, [&](quint64 id) {
        const int i = chat.indexOf(id);
        if (i >= 0 && chat.messages()[i].isLoading)
            progressSeen.append(chat.messages()[i].text);
    });

    QCoro::Task<void> flow = chat.send(QStringLiteral("  Redact all PII  "));
    // Right after send returns, the user bubble already holds the trimmed line and an empty
    // placeholder follows it.
    EXPECT_EQ(bubbles(chat), (std::vector<Bubble>{user("Redact all PII"), loading()}));
    EXPECT_TRUE(chat.isBusy());
    command.gate->open();
    test::await(std::move(flow));

    EXPECT_EQ(progressSeen, command.progress);
    EXPECT_EQ(bubbles(chat), (std::vector<Bubble>{user("Redact all PII"), assistant("Redacted 4 items.")}));
    EXPECT_FALSE(chat.isBusy());
    EXPECT_EQ(busy, (QList<bool>{true, false}));
}

TEST(ChatController, TwoLinesInFlightEachGetTheirOwnAnswer)
{
    auto engine = std::make_shared<ScriptedEngine>();
    ScriptedEngine::Command first, second;
    first.reply = QStringLiteral("first done");
    first.progress = {QStringLiteral("late progress of the first")};
    second.reply = QStringLiteral("second done");
    engine->commands = {first, second};
    ChatController chat(engine);

    QCoro::Task<void> a = chat.send(QStringLiteral("Redact all SSNs"));
    // Both sends are outstanding at once; the first send took the first scripted command because
    // executeIntent runs in send order.
    QCoro::Task<void> b = chat.send(QStringLiteral("Redact all emails"));
    EXPECT_EQ(bubbles(chat),
              (std::vector<Bubble>{user("Redact all SSNs"), loading(), user("Redact all emails"), loading()}));

    // The second ends first: it replaces its own placeholder, not the last one.
    second.gate->open();
    test::await(std::move(b));
    EXPECT_EQ(
        bubbles(chat),
        (std::vector<Bubble>{user("Redact all SSNs"), loading(), user("Redact all emails"), assistant("second done")}));
    // Busy stays true while any line is still running, not just the most recent one.
    EXPECT_TRUE(chat.isBusy()) << "the first line is still running";

    first.gate->open();
    test::await(std::move(a));
    EXPECT_EQ(bubbles(chat),
              (std::vector<Bubble>{user("Redact all SSNs"), assistant("first done"), user("Redact all emails"),
                                   assistant("second done")}));
    EXPECT_FALSE(chat.isBusy());
}

TEST(ChatController, FailingCommandEndsInTheErrorReply)
{
    auto engine = std::make_shared<ScriptedEngine>();
    ScriptedEngine::Command command;
    command.fails = true;
    engine->commands.push_back(command);
    ChatController chat(engine);
    QCoro::Task<void> flow = chat.send(QStringLiteral("Review SSNs"));
    command.gate->open();
    test::await(std::move(flow));
    // The runtime_error thrown after the gate opens turns the placeholder into kChatErrorReply
    // rather than leaving it loading.
    EXPECT_EQ(bubbles(chat), (std::vector<Bubble>{user("Review SSNs"), assistant(kChatErrorReply)}));
    EXPECT_FALSE(chat.isBusy());
}

TEST(ChatController, ClosedSheetDropsTheReplyButTheCommandCompletes)
{
    auto engine = std::make_shared<ScriptedEngine>();
    ScriptedEngine::Command command;
    command.progress = {QStringLiteral("Detecting names (page 1/1)")};
    command.reply = QStringLiteral("done");
    engine->commands.push_back(command);
    auto chat = std::make_unique<ChatController>(engine);
    QCoro::Task<void> flow = chat->send(QStringLiteral("Redact all names"));
    // The controller is destroyed while its send task is suspended on the gate; awaiting the task
    // afterwards must still run the command to the end.
    chat.reset(); // the sheet closes while the command runs
    command.gate->open();
    test::await(std::move(flow));
    EXPECT_EQ(engine->executed, 1);

    // A new controller on the same engine starts empty and idle, so nothing from the dropped
    // session carries over.
    ChatController reopened(engine);
    EXPECT_TRUE(reopened.messages().isEmpty());
    EXPECT_FALSE(reopened.isBusy());
}

TEST(ChatController, QuestionWithoutDocumentGetsTheCannedAnswerAndNoModelCall)
{
    auto runtime = std::make_shared<test::FakeModelRuntime>();
    QTemporaryDir models;
    std::unique_ptr<AiService> ai = test::makeReadyAiService(runtime, models.path());
    CopilotBridge bridge(*ai);
    ChatController chat(makeChatEngine(*ai, bridge));
    const QString question = QStringLiteral("How do I redact a name?");
    test::await(chat.send(question));
    const QString canned = AssistantAnswers::fallbackResponse(question);
    // Guards the comparison below: if the question matched no topic, the generic answer could pass
    // by accident.
    ASSERT_FALSE(AssistantAnswers::isDefaultAnswer(canned)) << "the question must match a topic";
    ASSERT_EQ(chat.messages().size(), 2);
    EXPECT_EQ(chat.messages()[1].text, canned);
    // The fake runtime recorded no messages, so neither routing nor answering used the model.
    EXPECT_TRUE(runtime->state().messages.isEmpty()) << "neither the router nor the model was asked";
}

TEST(ChatController, RuleCommandWithoutDocumentAnswersSo)
{
    auto runtime = std::make_shared<test::FakeModelRuntime>();
    QTemporaryDir models;
    std::unique_ptr<AiService> ai = test::makeReadyAiService(runtime, models.path());
    CopilotBridge bridge(*ai);
    ChatController chat(makeChatEngine(*ai, bridge));
    test::await(chat.send(QStringLiteral("Redact all names")));
    ASSERT_EQ(chat.messages().size(), 2);
    // The rules matched a command, but with no pages in the bridge the engine replies with this
    // text instead of running it.
    EXPECT_EQ(chat.messages()[1].text, QStringLiteral("No document is open. Import or scan a document first."));
    EXPECT_FALSE(chat.isBusy());
}

#include "chat_controller_test.moc"
