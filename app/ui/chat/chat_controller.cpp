/*
 * Implements the chat controller and the workspace's chat engine. send() trims the line, appends
 * the user bubble and a loading placeholder, counts one more running flow, then hands off to the
 * static runFlow coroutine, which holds the engine by shared_ptr and the controller only by
 * QPointer. runFlow asks the engine to decide the line. A decision with an intent is executed on
 * the bridge, with progress written into the placeholder; otherwise the decision's answer is the
 * reply, and any exception becomes the fixed error reply. If the controller still exists, settle()
 * replaces or removes the placeholder and endFlow() lowers the busy count.
 */
#include "app/ui/chat/chat_controller.h"

#include "app/assistant/assistant_answers.h"
#include "app/assistant/copilot_intent_service.h"
#include "app/assistant/redaction_intent_parser.h"
#include "app/engine/copilot_bridge.h"

#include <QDebug>

namespace mirvanto {

namespace {

// Routes lines through decideChatLine with its own router and answers, and runs commands on the
// bridge; the AiService and CopilotBridge it refers to must outlive it.
class WorkspaceChatEngine final : public ChatEngine {
public:
    // m_router and m_answers are built after the two references, in declaration order, and both
    // are built over the same AiService.
    WorkspaceChatEngine(AiService& ai, CopilotBridge& bridge)
        : m_ai(ai)
        , m_bridge(bridge)
        , m_router(ai)
        , m_answers(ai)
    {
    }

    bool hasActiveDocument() const override { return m_bridge.hasActiveDocument(); }

    QCoro::Task<std::optional<ChatLineDecision>> decide(QString line, ChatLineContext context) override
    {
        return decideChatLine(std::move(line), std::move(context), m_ai, m_router, m_answers);
    }

    QCoro::Task<IntentResult> executeIntent(RedactionIntent intent, IntentProgress progress) override
    {
        return m_bridge.executeIntent(std::move(intent), std::move(progress));
    }

private:
    AiService& m_ai;
    CopilotBridge& m_bridge;
    CopilotIntentService m_router;
    AssistantAnswers m_answers;
};

} // namespace

std::shared_ptr<ChatEngine> makeChatEngine(AiService& ai, CopilotBridge& bridge)
{
    return std::make_shared<WorkspaceChatEngine>(ai, bridge);
}

ChatController::ChatController(std::shared_ptr<ChatEngine> engine, QObject* parent)
    : QObject(parent)
    , m_engine(std::move(engine))
{
}

ChatController::~ChatController() = default;

// A linear scan; ids are unique because append() hands them out from a counter that only grows.
int ChatController::indexOf(quint64 id) const
{
    for (int i = 0; i < m_messages.size(); ++i) {
        if (m_messages[i].id == id)
            return i;
    }
    return -1;
}

// Only lines sent afterwards see the new values: send() copies them into each flow's context.
void ChatController::setLoadingPoll(std::chrono::milliseconds interval, int limit)
{
    m_pollInterval = interval;
    m_pollLimit = limit;
}

bool ChatController::accepts(const QString& line) { return !trimEcmaWhiteSpace(line).isEmpty(); }

quint64 ChatController::append(QString text, bool isUser, bool isLoading)
{
    // Ids start at 1 and are never reused, so the id of a removed placeholder cannot match a later
    // message.
    const quint64 id = m_nextId++;
    m_messages.append(ChatMessage{id, std::move(text), isUser, isLoading});
    emit messageAppended(id);
    return id;
}

void ChatController::settle(quint64 placeholder, const std::optional<QString>& reply)
{
    const int i = indexOf(placeholder);
    if (i < 0)
        return;
    // No reply means the decision was empty: the placeholder bubble goes away rather than being
    // left blank.
    if (!reply) {
        m_messages.removeAt(i);
        emit messageRemoved(placeholder);
        return;
    }
    m_messages[i].text = *reply;
    m_messages[i].isLoading = false;
    emit messageChanged(placeholder);
}

void ChatController::setProgress(quint64 placeholder, const QString& text)
{
    const int i = indexOf(placeholder);
    if (i < 0 || !m_messages[i].isLoading)
        return; // the flow's answer is already there
    m_messages[i].text = text;
    emit messageChanged(placeholder);
    emit scrollRequested();
}

void ChatController::beginFlow()
{
    // Only the step from 0 to 1 running flows emits busyChanged(true); overlapping flows just
    // raise the count.
    if (m_runningFlows++ == 0)
        emit busyChanged(true);
}

void ChatController::endFlow()
{
    // The guard keeps the count from going below zero, and busyChanged(false) is emitted only when
    // the last flow ends.
    if (m_runningFlows > 0 && --m_runningFlows == 0)
        emit busyChanged(false);
}

QCoro::Task<void> ChatController::send(QString line)
{
    const QString trimmed = trimEcmaWhiteSpace(line);
    if (trimmed.isEmpty())
        co_return;
    // The placeholder goes up before the line is decided: the router may take
    // seconds, and the bubble order is the same whichever path answers.
    append(trimmed, true, false);
    const quint64 placeholder = append(QString(), false, true);
    beginFlow();
    emit scrollRequested();

    // The flow may outlive this controller, so it gets a QPointer; stillOpen reports whether the
    // controller still exists.
    QPointer<ChatController> self(this);
    ChatLineContext context;
    context.hasActiveDocument = m_engine->hasActiveDocument();
    context.stillOpen = [self] { return !self.isNull(); };
    context.loadingPollInterval = m_pollInterval;
    context.loadingPollLimit = m_pollLimit;
    // runFlow is static and takes the engine by value, so the engine lives until the flow ends
    // even if the controller is destroyed first.
    QCoro::Task<void> flow = runFlow(self, m_engine, trimmed, placeholder, std::move(context));
    co_await flow;
}

QCoro::Task<void> ChatController::runFlow(QPointer<ChatController> self, std::shared_ptr<ChatEngine> engine,
                                          QString line, quint64 placeholder, ChatLineContext context)
{
    std::optional<QString> reply;
    try {
        QCoro::Task<std::optional<ChatLineDecision>> deciding = engine->decide(line, std::move(context));
        std::optional<ChatLineDecision> decision = co_await deciding;
        if (decision && decision->intent) {
            // Runs also when the sheet closed meanwhile: the command changes
            // the document, and only its reply is dropped.
            const RedactionIntent intent = *decision->intent;
            // Progress goes to this flow's own placeholder; it is ignored once the controller is
            // gone or the placeholder has already been settled.
            IntentProgress progress = [self, placeholder](int, int, const QString& text) {
                if (self)
                    self->setProgress(placeholder, text);
            };
            QCoro::Task<IntentResult> running = engine->executeIntent(intent, std::move(progress));
            const IntentResult result = co_await running;
            reply = result.message;
        } else if (decision) {
            reply = decision->answer;
        }
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("Copilot chat error: ") + QString::fromUtf8(e.what());
        reply = QString::fromLatin1(kChatErrorReply);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Copilot chat error: unknown exception");
        reply = QString::fromLatin1(kChatErrorReply);
    }
    // When the controller is gone neither settle nor endFlow runs; the flow count went with the
    // controller.
    if (self.isNull())
        co_return; // the sheet closed: the reply is dropped
    self->settle(placeholder, reply);
    self->endFlow();
    emit self->scrollRequested();
}

} // namespace mirvanto
