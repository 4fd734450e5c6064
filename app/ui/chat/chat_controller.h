#pragma once

// The assistant chat without its widgets: the conversation, the busy state and
// the flow of one typed line (user bubble, placeholder, decision, command or
// answer). The sheet draws what this holds and calls send().

#include "app/assistant/chat_line_flow.h"
#include "app/engine/intent_result.h"
#include "app/engine/redaction_intent.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace mirvanto {

class AiService;
class CopilotBridge;

inline constexpr auto kChatErrorReply = "I encountered an error. Please try again.";

// What a chat line needs from the rest of the application. A running flow
// keeps its engine alive, so a line still being answered when the sheet
// closes never touches a destroyed router.
class ChatEngine {
public:
    virtual ~ChatEngine() = default;
    virtual bool hasActiveDocument() const = 0;
    // The order of asking about a line (rules, router, answers).
    virtual QCoro::Task<std::optional<ChatLineDecision>> decide(QString line, ChatLineContext context) = 0;
    virtual QCoro::Task<IntentResult> executeIntent(RedactionIntent intent, IntentProgress progress) = 0;
};

// The engine of the workspace: its own router and answers over `ai`, and the
// open document's bridge. One per sheet.
std::shared_ptr<ChatEngine> makeChatEngine(AiService& ai, CopilotBridge& bridge);

// One bubble. A placeholder (isLoading) shows the typing indicator and, when
// not empty, the progress text.
struct ChatMessage {
    quint64 id = 0;
    QString text;
    bool isUser = false;
    bool isLoading = false;
};

class ChatController final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ChatController)
public:
    explicit ChatController(std::shared_ptr<ChatEngine> engine, QObject* parent = nullptr);
    ~ChatController() override;

    const QList<ChatMessage>& messages() const { return m_messages; }
    // Index of a message by id, or -1.
    int indexOf(quint64 id) const;
    // A line is being processed; several may be at once (the keyboard sends
    // while busy), each with its own placeholder.
    bool isBusy() const { return m_runningFlows > 0; }

    // Whether send() takes the line: a blank line is not sent, and the field
    // keeps its text.
    static bool accepts(const QString& line);
    // Processes one line. The user bubble and the flow's placeholder are shown
    // before the first suspension. The task completes when the flow ends, also
    // when this controller was destroyed meanwhile (a command still runs on the
    // document; its reply is dropped).
    QCoro::Task<void> send(QString line);

    // Test hook: the wait for a loading model, in steps.
    void setLoadingPoll(std::chrono::milliseconds interval, int limit);

signals:
    void messageAppended(quint64 id);
    void messageChanged(quint64 id);
    void messageRemoved(quint64 id);
    void busyChanged(bool busy);
    // After a change the list should end in view.
    void scrollRequested();

private:
    quint64 append(QString text, bool isUser, bool isLoading);
    // Replaces the flow's own placeholder by the reply, or removes it without
    // one; nothing when it is gone.
    void settle(quint64 placeholder, const std::optional<QString>& reply);
    void setProgress(quint64 placeholder, const QString& text);
    void beginFlow();
    void endFlow();

    static QCoro::Task<void> runFlow(QPointer<ChatController> self, std::shared_ptr<ChatEngine> engine, QString line,
                                     quint64 placeholder, ChatLineContext context);

    std::shared_ptr<ChatEngine> m_engine;
    QList<ChatMessage> m_messages;
    quint64 m_nextId = 1;
    int m_runningFlows = 0;
    std::chrono::milliseconds m_pollInterval{500};
    int m_pollLimit = 30;
};

} // namespace mirvanto
