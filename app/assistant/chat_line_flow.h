#pragma once

// The order in which the assistant chat asks about one typed line: the fixed
// rules first; when they refuse the line and a document is open, the model
// router; otherwise (or when the router finds no command) the answers. The
// chat sheet shows a placeholder while this runs, then carries out the intent
// or shows the answer.

#include "app/engine/redaction_intent.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace mirvanto {

class AiService;
class AssistantAnswers;
class CopilotIntentService;

enum class ChatLineSource { rules, router, answers };

struct ChatLineDecision {
    ChatLineSource source = ChatLineSource::answers;
    // A command to carry out, from the rules or the router.
    std::optional<RedactionIntent> intent;
    // The reply, when the line is answered as a question.
    QString answer;
};

struct ChatLineContext {
    // The open document's pages are loaded; only then is the router asked.
    bool hasActiveDocument = false;
    // Asked after every wait; once it answers false (the sheet was closed)
    // nothing further is asked and no decision is given.
    std::function<bool()> stillOpen;
    // While the model is still loading, the router waits for it in steps.
    std::chrono::milliseconds loadingPollInterval{500};
    int loadingPollLimit = 30;
};

// No decision for a blank line, or when the sheet closed while the line was
// being processed (a routed command is then not to be run). The answer step's
// exceptions, which it is not meant to raise, pass through to the sheet.
QCoro::Task<std::optional<ChatLineDecision>> decideChatLine(QString line, ChatLineContext context, AiService& aiService,
                                                            CopilotIntentService& router, AssistantAnswers& answers);

} // namespace mirvanto
