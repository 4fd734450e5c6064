/*
 * Scriptable model runtime for tests. The runtime, every FakeHandle and every FakeChat share one
 * State through a shared_ptr, so scripting done on the runtime reaches chats already open, and
 * each call leaves a record there. Installing, checking and loading update State; generations draw
 * their answers from State's queue, responder or default answer. Two helpers at the end place a
 * model file and boot an AiService over the fake.
 */
#include "fake_model_runtime.h"

#include "await.h"
#include <QCoroTimer>

namespace mirvanto::test {

namespace {

class FakeChat final : public ModelChat {
public:
    FakeChat(std::shared_ptr<FakeModelRuntime::State> state, ChatOptions options, int contextTokens)
        : m_state(std::move(state))
        , m_options(std::move(options))
        , m_contextTokens(contextTokens)
    {
    }

    QCoro::Task<void> addUserMessage(QString text) override
    {
        // This chat's own list, so the responder sees its latest message; State logs the messages
        // of all chats together.
        m_pending.push_back(text);
        m_state->messages.push_back(FakeModelRuntime::SentMessage{m_options, m_contextTokens, std::move(text)});
        co_return;
    }

    QCoro::Task<ModelResponse> generateResponse() override
    {
        // The local copy lives in the coroutine frame, so State outlives a chat destroyed during
        // the delay below.
        auto state = m_state;
        state->generations += 1;
        // The queue comes first, then the responder given the chat's last message (empty if none),
        // then defaultAnswer. generations counts failing calls too.
        FakeModelRuntime::Answer answer = state->defaultAnswer;
        if (!state->answers.empty()) {
            answer = state->answers.front();
            state->answers.pop_front();
        } else if (state->responder) {
            const FakeModelRuntime::SentMessage sent{m_options, m_contextTokens,
                                                     m_pending.empty() ? QString() : m_pending.back()};
            answer = state->responder(sent);
        }
        // The delay precedes the failure, so a failing answer can also be slow.
        if (answer.delay.count() > 0) {
            co_await QCoro::sleepFor(answer.delay);
        }
        if (answer.failure) {
            throw ModelRuntimeError(*answer.failure);
        }
        co_return answer.response;
    }

private:
    std::shared_ptr<FakeModelRuntime::State> m_state;
    ChatOptions m_options;
    int m_contextTokens;
    std::vector<QString> m_pending;
};

class FakeHandle final : public ModelHandle {
public:
    FakeHandle(std::shared_ptr<FakeModelRuntime::State> state, int contextTokens)
        : m_state(std::move(state))
        , m_contextTokens(contextTokens)
    {
    }
    int contextTokens() const override { return m_contextTokens; }
    QCoro::Task<std::shared_ptr<ModelChat>> openChat(ChatOptions options) override
    {
        m_state->openedChats.push_back(options);
        co_return std::make_shared<FakeChat>(m_state, std::move(options), m_contextTokens);
    }

private:
    std::shared_ptr<FakeModelRuntime::State> m_state;
    int m_contextTokens;
};

} // namespace

FakeModelRuntime::FakeModelRuntime()
    : m_state(std::make_shared<State>())
{
}

QCoro::Task<void> FakeModelRuntime::installModel(ModelKind, ModelFileKind, QString path)
{
    auto state = m_state;
    // Logged before the delay and any failure, so failed installs show too. On success the new
    // file is marked unloaded, so the next activeModel loads it.
    state->installedPaths.push_back(path);
    if (state->installDelay.count() > 0) {
        co_await QCoro::sleepFor(state->installDelay);
    }
    if (state->installFailure) {
        if (state->failuresRejectTheFile) {
            throw ModelFileRejectedError(*state->installFailure);
        }
        throw ModelRuntimeError(*state->installFailure);
    }
    state->installed = path;
    state->loaded = false;
}

QCoro::Task<void> FakeModelRuntime::checkModelFile(QString path)
{
    auto state = m_state;
    state->checkedPaths.push_back(path);
    if (state->checkFailure) {
        throw ModelFileRejectedError(*state->checkFailure);
    }
    co_return;
}

QCoro::Task<std::shared_ptr<ModelHandle>> FakeModelRuntime::activeModel(int contextTokens, bool)
{
    auto state = m_state;
    state->activeModelRequests.push_back(contextTokens);
    if (state->installed.isEmpty()) {
        throw ModelRuntimeError(QString::fromLatin1("No model installed."));
    }
    // Loads once per install: later requests skip the delay and the failure and leave `loads`
    // unchanged.
    if (!state->loaded) {
        if (state->loadDelay.count() > 0) {
            co_await QCoro::sleepFor(state->loadDelay);
        }
        if (state->loadFailure) {
            if (state->failuresRejectTheFile) {
                throw ModelFileRejectedError(*state->loadFailure);
            }
            throw ModelRuntimeError(*state->loadFailure);
        }
        state->loads += 1;
        state->loaded = true;
    }
    co_return std::make_shared<FakeHandle>(state, contextTokens);
}

} // namespace mirvanto::test

#include <QCoroTask>
#include <QDir>
#include <QFile>

namespace mirvanto::test {

void placeUsableModelFile(const QString& modelDirectory)
{
    QDir().mkpath(modelDirectory);
    QFile file(modelDirectory + QLatin1Char('/') + QString::fromLatin1(kModelFileName));
    // The resize to one byte over kMinimumUsableModelBytes sets the size without writing data; a
    // failed open or resize throws.
    if (!file.open(QIODevice::WriteOnly) || !file.resize(kMinimumUsableModelBytes + 1)) {
        throw std::runtime_error("cannot place the model file");
    }
}

std::unique_ptr<AiService> makeReadyAiService(std::shared_ptr<FakeModelRuntime> runtime, const QString& modelDirectory,
                                              AiServiceLimits limits)
{
    placeUsableModelFile(modelDirectory);
    auto service = std::make_unique<AiService>(AiServiceOptions{
        std::move(runtime), modelDirectory, [] { return static_cast<SupabaseClient*>(nullptr); }, limits});
    // Runs the boot to completion; a boot that ends not ready throws rather than return the
    // service.
    await(service->initEngine());
    if (!service->isReady()) {
        throw std::runtime_error("the fake boot did not succeed");
    }
    return service;
}

} // namespace mirvanto::test
