#include "app/services/copilot_bridge/copilot_bridge.h"

#include "app/services/copilot_bridge/engine_step_unavailable.h"

// Steps of the command path that this build does not carry yet. Each fails
// loudly (executeIntent reports it in the reply) instead of answering as if
// it had done its work. Whoever builds a step removes it from this file.

namespace mirvanto {

QCoro::Task<IntentResult> CopilotBridge::executeReview(RedactionIntent)
{
    throw EngineStepUnavailable("the review pass is not available");
    co_return IntentResult{};
}

QCoro::Task<IntentResult> CopilotBridge::executeAllCategories(RedactionIntent, IntentProgress)
{
    throw EngineStepUnavailable("redacting every category at once is not available");
    co_return IntentResult{};
}

} // namespace mirvanto
