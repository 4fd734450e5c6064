#pragma once

#include "app/model/model_runtime.h"
#include "app/utils/async_timeout.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

namespace mirvanto {

class SupabaseClient;

enum class EngineStatus { unloaded, loading, ready, error };

// "EngineStatus.ready" and so on; diagnostics only.
QString toString(EngineStatus status);

inline constexpr auto kModelFileName = "gemma3-1b-it-int4.litertlm";
inline constexpr auto kModelDownloadSuffix = ".download";
// A model file the engine refused is renamed to its name with this appended.
inline constexpr auto kRejectedModelSuffix = ".rejected";
// A file at the model path is reused only when it is larger than this.
inline constexpr qint64 kMinimumUsableModelBytes = 1048576;
inline constexpr qint64 kMaxModelDownloadBytes = 4LL * 1024 * 1024 * 1024;
// A GGUF file begins with its magic, its version and two 64-bit counts.
inline constexpr qint64 kGgufHeaderBytes = 24;
inline constexpr int kBootContextTokens = 4096;
inline constexpr auto kModelUrlFunction = "get-model-url";
inline constexpr auto kModelIdentifier = "gemma3-1b-it-desktop";

// Time limits of the model service. Injectable so that tests need not wait
// for the real ones.
struct AiServiceLimits {
    std::chrono::milliseconds modelLoad{std::chrono::seconds(120)};
    // A download that receives nothing for this long fails.
    std::chrono::milliseconds downloadStall{std::chrono::seconds(30)};
    // A download larger than this (declared or as it arrives) is stopped: four
    // times the 1B model's file (about 1 GB at 4 bits, with room for another
    // quantisation), so an endless body cannot fill the disk.
    qint64 maxModelBytes = kMaxModelDownloadBytes;
    std::chrono::milliseconds nameExtraction{std::chrono::seconds(20)};
    std::chrono::milliseconds commandRouting{std::chrono::seconds(20)};
    std::chrono::milliseconds chatAnswer{std::chrono::seconds(30)};
};

struct AiServiceOptions {
    std::shared_ptr<ModelRuntime> runtime;
    // The documents directory that holds the model file.
    QString modelDirectory;
    // The backend client used to resolve the model's address, or null for none.
    std::function<SupabaseClient*()> backendClient;
    AiServiceLimits limits;
};

// Progress of a download, 0 to 1.
using ProgressCallback = std::function<void(double)>;

// The language-model service of the process: obtains the model file, installs
// and loads it, and runs every inference under a time limit. The first failed
// or timed-out inference switches model use off until the process ends.
class AiService final : public QObject {
    Q_OBJECT
public:
    explicit AiService(AiServiceOptions options, QObject* parent = nullptr);
    ~AiService() override;
    Q_DISABLE_COPY_MOVE(AiService)

    EngineStatus status() const { return m_status; }
    bool inferenceDisabled() const { return m_inferenceDisabled; }
    // Set once loading succeeded; never cleared afterwards.
    const std::shared_ptr<ModelHandle>& model() const { return m_model; }
    bool isReady() const;

    const AiServiceLimits& limits() const { return m_options.limits; }
    ModelRuntime& runtime() const { return *m_options.runtime; }
    QString modelPath() const;

    // Prepares the model. Returns at once when the status is ready or error.
    // A call made while a boot runs starts nothing of its own: it waits for the
    // running boot and completes or throws with that boot's outcome.
    QCoro::Task<void> initEngine(ProgressCallback onProgress = {});

    // error becomes unloaded; any other status is left alone.
    void resetForRetry();

    // Runs one inference for at most `limit`. Throws StateError "AI model not
    // loaded." when not ready (without switching anything off); a failure or
    // time-out of the operation switches model use off and is rethrown. A
    // prompt the runtime refuses as too long for any context it makes
    // (PromptTooLongError) is logged and rethrown, and model use stays on: it
    // says nothing about the model, and the other callers' prompts still fit.
    template<typename T>
    QCoro::Task<T> guardInference(std::function<QCoro::Task<T>()> operation, std::chrono::milliseconds limit);

    // The person names the model finds in one page of recognised text, as the
    // model wrote them. Never throws: every failure answers an empty list.
    QCoro::Task<QStringList> extractNames(QString pageText);

signals:
    void statusChanged(mirvanto::EngineStatus status);
    void inferenceDisabledChanged(bool disabled);

private:
    struct Boot;

    QCoro::Task<void> boot(std::shared_ptr<Boot> state);
    QCoro::Task<QString> downloadModelFile(std::shared_ptr<Boot> state);
    void moveRejectedModelAside(const QString& path);
    QCoro::Task<QString> resolveModelUrl();
    QCoro::Task<void> fetchToFile(QString url, QString tempPath, std::shared_ptr<Boot> state);
    void setStatus(EngineStatus status);
    void disableInference(const QString& reason);
    void notePromptRefused(const QString& reason);

    AiServiceOptions m_options;
    std::shared_ptr<ModelHandle> m_model;
    EngineStatus m_status = EngineStatus::unloaded;
    bool m_inferenceDisabled = false;
    std::shared_ptr<Boot> m_runningBoot;
};

// The one model service of the process, created on first use with the default
// runtime, the documents directory and the backend guard.
AiService& globalAiService();

// Console text of an error: the message of our own exceptions, the JSON library's error without
// its quote of the input, what() otherwise.
QString errorText(const std::exception_ptr& error);

namespace detail {
// Internal to name extraction; declared here so tests can reach them.
QString nameExtractionInstruction();
QString nameExtractionPrompt(const QString& pageText);
QStringList parseNameList(const QString& answer);
ChatOptions nameExtractionChatOptions();
// Only https is fetched. Plain http only to this machine, and only when the
// backend itself is on this machine: the test tools' stand-in backend serves
// the model that way, and nothing else can reach a loopback address.
bool isFetchableModelUrl(const QUrl& url, const QUrl& backend);
} // namespace detail

template<typename T>
QCoro::Task<T> AiService::guardInference(std::function<QCoro::Task<T>()> operation, std::chrono::milliseconds limit)
{
    if (!isReady()) {
        throw StateError(QString::fromLatin1("AI model not loaded."));
    }
    try {
        auto timed = withTimeout<T>(std::move(operation), limit);
        if constexpr (std::is_void_v<T>) {
            co_await timed;
        } else {
            co_return co_await timed;
        }
    } catch (const PromptTooLongError& error) {
        notePromptRefused(error.message());
        throw;
    } catch (...) {
        disableInference(errorText(std::current_exception()));
        throw;
    }
}

} // namespace mirvanto
