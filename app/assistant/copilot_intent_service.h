#pragma once

// The language model as a JSON command router: a chat line that the fixed
// rules refused becomes a RedactionIntent when the model reads it as a
// command. Every failure, and every answer that reads the line as a question,
// gives no intent, so the chat answers the line instead.

#include "app/engine/redaction_intent.h"
#include "app/model/model_runtime.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace mirvanto {

class AiService;

class CopilotIntentService final {
public:
    explicit CopilotIntentService(AiService& aiService);
    Q_DISABLE_COPY_MOVE(CopilotIntentService)

    // Never throws. The model is reached only through the model service, under
    // its time limit for command routing.
    QCoro::Task<std::optional<RedactionIntent>> parseWithLlm(QString line);

private:
    // Reads the first flat JSON object out of whatever the model wrote.
    static std::optional<RedactionIntent> parseLlmJson(const QString& answer);

    AiService& m_aiService;
};

namespace detail {
// The router's chat settings with its instruction; declared here so tests can ask the engine
// the router's own question.
ChatOptions routerChatOptions();
} // namespace detail

} // namespace mirvanto
