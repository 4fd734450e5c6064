#pragma once

#include "app/model/model_runtime.h"

#include <QList>
#include <QString>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace mirvanto::test {

// A scriptable stand-in for the on-device model runtime. Answers, delays and
// failures are set up front; every call is logged. State is shared with the
// chats and the pending coroutines, so a delayed answer that arrives after a
// test gave up never touches freed memory.
class FakeModelRuntime final : public ModelRuntime {
public:
    // One scripted generation: a response, after a delay, or a failure.
    struct Answer {
        ModelResponse response = ModelResponse::textResponse(QStringLiteral("[]"));
        std::chrono::milliseconds delay{0};
        std::optional<QString> failure; // thrown as ModelRuntimeError

        static Answer text(QString text, std::chrono::milliseconds delay = {})
        {
            return Answer{ModelResponse::textResponse(std::move(text)), delay, std::nullopt};
        }
        static Answer other() { return Answer{ModelResponse::otherResponse(), {}, std::nullopt}; }
        static Answer fail(QString message) { return Answer{ModelResponse::otherResponse(), {}, std::move(message)}; }
        // Never answers within any test's patience.
        static Answer hang() { return Answer{ModelResponse::otherResponse(), std::chrono::hours(1), std::nullopt}; }
    };

    // One message sent to a chat, with the options its chat was opened with.
    struct SentMessage {
        ChatOptions options;
        int contextTokens = 0;
        QString text;
    };

    using Responder = std::function<Answer(const SentMessage&)>;

    struct State {
        bool available = true;
        std::optional<QString> installFailure;
        std::optional<QString> loadFailure;
        // Thrown by checkModelFile as ModelFileRejectedError.
        std::optional<QString> checkFailure;
        QList<QString> checkedPaths;
        // Failures thrown as ModelFileRejectedError instead: the file itself was refused.
        bool failuresRejectTheFile = false;
        std::chrono::milliseconds installDelay{0};
        std::chrono::milliseconds loadDelay{0};
        std::deque<Answer> answers; // used first, in order
        Answer defaultAnswer;
        Responder responder; // when set and the queue is empty
        // Call log.
        QList<QString> installedPaths;
        QList<int> activeModelRequests; // context size of every request
        int loads = 0; // times the weights were (re)loaded
        QList<ChatOptions> openedChats;
        QList<SentMessage> messages;
        int generations = 0;
        bool loaded = false;
        QString installed;
    };

    FakeModelRuntime();

    State& state() { return *m_state; }
    const State& state() const { return *m_state; }

    // Convenience for scripting.
    void setAvailable(bool available) { m_state->available = available; }
    void failInstall(QString message) { m_state->installFailure = std::move(message); }
    void failLoad(QString message) { m_state->loadFailure = std::move(message); }
    void rejectFileOnInstall(QString message)
    {
        failInstall(std::move(message));
        m_state->failuresRejectTheFile = true;
    }
    void rejectFileOnLoad(QString message)
    {
        failLoad(std::move(message));
        m_state->failuresRejectTheFile = true;
    }
    // Boots from now on succeed.
    void clearFailures()
    {
        m_state->installFailure.reset();
        m_state->loadFailure.reset();
        m_state->failuresRejectTheFile = false;
    }
    void rejectFileOnCheck(QString message) { m_state->checkFailure = std::move(message); }
    void setLoadDelay(std::chrono::milliseconds delay) { m_state->loadDelay = delay; }
    void enqueue(Answer answer) { m_state->answers.push_back(std::move(answer)); }
    void setDefaultAnswer(Answer answer) { m_state->defaultAnswer = std::move(answer); }
    void setResponder(Responder responder) { m_state->responder = std::move(responder); }

    bool isAvailable() const override { return m_state->available; }
    QCoro::Task<void> installModel(ModelKind kind, ModelFileKind fileKind, QString path) override;
    QCoro::Task<std::shared_ptr<ModelHandle>> activeModel(int contextTokens, bool preferGpu) override;
    QCoro::Task<void> checkModelFile(QString path) override;

private:
    std::shared_ptr<State> m_state;
};

} // namespace mirvanto::test

#include "app/model/ai_service.h"

#include <QTemporaryDir>

namespace mirvanto::test {

// An AiService over `runtime` whose boot has succeeded: a usable model file is
// placed in `modelDirectory` so no download runs. No backend client.
std::unique_ptr<AiService> makeReadyAiService(std::shared_ptr<FakeModelRuntime> runtime, const QString& modelDirectory,
                                              AiServiceLimits limits = {});

// Writes a sparse file larger than the reuse threshold at the model path.
void placeUsableModelFile(const QString& modelDirectory);

} // namespace mirvanto::test
