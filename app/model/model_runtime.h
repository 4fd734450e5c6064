#pragma once

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

#include "app/utils/service_errors.h"

namespace mirvanto {

// The on-device language-model runtime, behind an interface of our own so that
// the engine can be replaced (and faked in tests). Every operation runs on the
// UI thread's event loop as an awaitable step; an engine that computes on other
// threads resumes the awaiting coroutine on the UI thread.

enum class ModelKind {
    gemmaInstructionTuned,
};

enum class ModelFileKind {
    liteRtLm,
};

struct ChatOptions {
    int maxOutputTokens = 512;
    int topK = 1;
    double temperature = 0.0;
    int randomSeed = 1;
    std::optional<QString> systemInstruction;
};

// What one generation step answers: a text response, or some other kind that
// carries no text the application can use.
struct ModelResponse {
    enum class Kind { text, other };

    Kind kind = Kind::other;
    QString text;

    static ModelResponse textResponse(QString text) { return {Kind::text, std::move(text)}; }
    static ModelResponse otherResponse() { return {}; }
    bool isText() const { return kind == Kind::text; }
};

// A failure inside the runtime (installation, load, chat, generation).
class ModelRuntimeError : public ServiceError {
public:
    using ServiceError::ServiceError;
};

// The engine or its file check declared the model file itself unusable (wrong format, damaged
// header, weights the engine cannot load). Every other runtime failure (the engine process
// killed or gone, a time-out) says nothing about the file.
class ModelFileRejectedError final : public ModelRuntimeError {
public:
    using ModelRuntimeError::ModelRuntimeError;
};

// The prompt of one chat (its instruction and message) does not fit the largest context the
// engine makes for it. Only that prompt is refused: it says nothing about the model or the
// engine, and the next prompt that fits runs as before.
class PromptTooLongError final : public ModelRuntimeError {
public:
    using ModelRuntimeError::ModelRuntimeError;
};

// One conversation. The application opens a fresh chat for every inference and
// sends exactly one user message; no history carries over between chats.
class ModelChat {
public:
    virtual ~ModelChat() = default;
    virtual QCoro::Task<void> addUserMessage(QString text) = 0;
    virtual QCoro::Task<ModelResponse> generateResponse() = 0;
};

// A loaded model. The handle stays usable for the life of the runtime.
class ModelHandle {
public:
    virtual ~ModelHandle() = default;
    // The context size (tokens) this handle's chats run with.
    virtual int contextTokens() const = 0;
    virtual QCoro::Task<std::shared_ptr<ModelChat>> openChat(ChatOptions options) = 0;
};

class ModelRuntime {
public:
    virtual ~ModelRuntime() = default;

    // False for the build without an engine: the model service then fails its
    // boot at once, before any download, and the application runs on patterns.
    virtual bool isAvailable() const = 0;

    // Makes the model file at `path` the installed model. Completes when done.
    virtual QCoro::Task<void> installModel(ModelKind kind, ModelFileKind fileKind, QString path) = 0;

    // Checks, without loading it, that the file at `path` holds a model this
    // engine can read: a download is checked before it takes the model's
    // place. Throws ModelFileRejectedError when it does not (ModelRuntimeError
    // when the check itself could not run). The default takes every file.
    virtual QCoro::Task<void> checkModelFile(QString path);

    // The installed model, loaded on first request. Contract for every engine:
    // the weights are loaded once; asking again with another context size must
    // not reload them, it answers a handle over the same loaded weights whose
    // chats run in a context of at least the asked size (the engine may give
    // more, so that its callers' prompts fit; contextTokens() says how much).
    // A chat whose prompt fits no context the engine makes throws
    // PromptTooLongError. Throws ModelRuntimeError when nothing is installed or
    // loading fails.
    virtual QCoro::Task<std::shared_ptr<ModelHandle>> activeModel(int contextTokens, bool preferGpu = true) = 0;
};

// The runtime of a build that has no engine: unavailable, every operation fails.
class UnavailableModelRuntime final : public ModelRuntime {
public:
    bool isAvailable() const override { return false; }
    QCoro::Task<void> installModel(ModelKind kind, ModelFileKind fileKind, QString path) override;
    QCoro::Task<std::shared_ptr<ModelHandle>> activeModel(int contextTokens, bool preferGpu) override;
};

inline constexpr auto kNoEngineMessage = "No on-device language-model engine is available in this build.";

// The runtime the process uses: the build's engine when one is compiled in,
// otherwise UnavailableModelRuntime.
std::shared_ptr<ModelRuntime> createDefaultModelRuntime();

// Opens a fresh chat on `model`, sends `userText` as its one user message and
// answers the generated response.
QCoro::Task<ModelResponse> runSingleTurn(std::shared_ptr<ModelHandle> model, ChatOptions options, QString userText);

} // namespace mirvanto
