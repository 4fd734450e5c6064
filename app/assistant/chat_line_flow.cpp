/*
 * Decides what one typed chat line becomes: a rule-parsed command, a model-routed command or an
 * answer. The fixed rules run first and return at once. The model router is tried only with an
 * active document, after waiting for a model that is still loading; otherwise AssistantAnswers
 * replies. The stillOpen check after each await keeps a closed sheet from getting a decision.
 */
#include "app/assistant/chat_line_flow.h"

#include "app/assistant/assistant_answers.h"
#include "app/assistant/copilot_intent_service.h"
#include "app/assistant/redaction_intent_parser.h"
#include "app/model/ai_service.h"

#include <QCoroTimer>

namespace mirvanto {

QCoro::Task<std::optional<ChatLineDecision>> decideChatLine(QString line, ChatLineContext context, AiService& aiService,
                                                            CopilotIntentService& router, AssistantAnswers& answers)
{
    // An unset stillOpen counts as always open.
    const auto stillOpen = [&context] { return !context.stillOpen || context.stillOpen(); };

    const QString trimmed = trimEcmaWhiteSpace(line);
    if (trimmed.isEmpty())
        co_return std::nullopt;

    if (std::optional<RedactionIntent> intent = parseRedactionIntent(trimmed))
        co_return ChatLineDecision{ChatLineSource::rules, std::move(intent), QString()};

    if (context.hasActiveDocument) {
        // Waits at most 30 × 500 ms = 15 s with the defaults and stops early once the status
        // leaves loading; the router is asked even when the model is still loading.
        for (int step = 0; step < context.loadingPollLimit && aiService.status() == EngineStatus::loading; ++step) {
            auto pause = QCoro::sleepFor(context.loadingPollInterval);
            co_await pause;
        }
        // A closed sheet asks nothing more of the model.
        if (!stillOpen())
            co_return std::nullopt;
        auto routing = router.parseWithLlm(trimmed);
        std::optional<RedactionIntent> routed = co_await routing;
        if (!stillOpen())
            co_return std::nullopt;
        if (routed)
            co_return ChatLineDecision{ChatLineSource::router, std::move(routed), QString()};
    }

    auto answering = answers.getResponse(trimmed);
    QString reply = co_await answering;
    if (!stillOpen())
        co_return std::nullopt;
    co_return ChatLineDecision{ChatLineSource::answers, std::nullopt, std::move(reply)};
}

} // namespace mirvanto
