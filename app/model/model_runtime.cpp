#include "app/model/model_runtime.h"

#include "app/model/llm_runtime/llama_child_runtime.h"

namespace mirvanto {

QCoro::Task<void> ModelRuntime::checkModelFile(QString) { co_return; }

QCoro::Task<void> UnavailableModelRuntime::installModel(ModelKind, ModelFileKind, QString)
{
    throw ModelRuntimeError(QString::fromLatin1(kNoEngineMessage));
    co_return;
}

QCoro::Task<std::shared_ptr<ModelHandle>> UnavailableModelRuntime::activeModel(int, bool)
{
    throw ModelRuntimeError(QString::fromLatin1(kNoEngineMessage));
    co_return std::shared_ptr<ModelHandle>{};
}

std::shared_ptr<ModelRuntime> createDefaultModelRuntime()
{
    // llama.cpp in a Node.js child when it is installed, otherwise no engine (pattern mode).
    return createModelRuntime(LlamaChildConfig::fromEnvironment());
}

QCoro::Task<ModelResponse> runSingleTurn(std::shared_ptr<ModelHandle> model, ChatOptions options, QString userText)
{
    if (!model) {
        throw ModelRuntimeError(QString::fromLatin1("No model handle."));
    }
    // Each awaited task in a statement of its own (GCC 12 and co_await temporaries).
    auto opening = model->openChat(std::move(options));
    auto chat = co_await opening;
    auto adding = chat->addUserMessage(std::move(userText));
    co_await adding;
    auto generating = chat->generateResponse();
    co_return co_await generating;
}

} // namespace mirvanto
