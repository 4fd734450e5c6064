#pragma once

#include "app/model/model_runtime.h"

#include <QPointer>
#include <QString>

#include <chrono>
#include <memory>

namespace mirvanto {

class LlmChildProcess;

// Where the engine lives and how it runs.
struct LlamaChildConfig {
    // The Node.js executable; empty when none was found.
    QString nodeProgram;
    // Why no Node.js was chosen, for the pattern-mode message; empty when one was.
    QString nodeProblem;
    // The folder holding child.mjs and its node_modules.
    QString childDirectory;
    // Engine threads: a fixed count (MIRVANTO_LLM_THREADS), or 0 to choose before every
    // inference from the cores that are free at that moment (chooseEngineThreads). llama.cpp's
    // threads wait for each other by spinning at every step of the graph, so a thread that is
    // not scheduled holds all the others up: on a machine with other work on it (other
    // programs, or our own recognition, which runs an engine a core) more threads than free
    // cores make an inference many times slower, while on an idle machine one thread reads a
    // dense page too slowly for name extraction's limit. The README's model section has the
    // measured figures.
    int threads = 0;
    // Backstops for one answer of the child, counted from the moment a request is written.
    // The model service applies the callers' own, shorter limits on top.
    std::chrono::milliseconds loadLimit{std::chrono::seconds(120)};
    std::chrono::milliseconds chatLimit{std::chrono::seconds(60)};

    // The child from MIRVANTO_LLM_CHILD_DIR or the folder the build was configured with, a fixed
    // thread count from MIRVANTO_LLM_THREADS (a positive number; anything else chooses).
    // Node.js, first found wins: MIRVANTO_NODE as given; the Node.js the child's lock file pins
    // (installed beside the engine); a `node` on the PATH, only when it is version 20 or later
    // (Debian 12's own is 18, too old for the engine).
    static LlamaChildConfig fromEnvironment();

    QString childScript() const;
    // Where the install script puts the pinned Node.js inside `childDirectory`.
    QString pinnedNode() const;
    // Node runs and the child script with its engine package is installed.
    bool isUsable() const;
    // What is missing when isUsable() is false, in words for the console.
    QString unusableReason() const;
};

// The major version a Node.js executable reports, 0 when it does not run or answer.
int nodeMajorVersion(const QString& program);

// The on-device model runtime on llama.cpp, run in a Node.js child process (node-llama-cpp).
// The model file must hold GGUF content, whatever its name. One loaded model serves every
// context size; a chat is one request to the child, with nothing carried over between chats.
class LlamaChildRuntime final : public ModelRuntime, public std::enable_shared_from_this<LlamaChildRuntime> {
public:
    explicit LlamaChildRuntime(LlamaChildConfig config);
    ~LlamaChildRuntime() override;
    Q_DISABLE_COPY_MOVE(LlamaChildRuntime)

    bool isAvailable() const override { return true; }
    QCoro::Task<void> installModel(ModelKind kind, ModelFileKind fileKind, QString path) override;
    QCoro::Task<std::shared_ptr<ModelHandle>> activeModel(int contextTokens, bool preferGpu) override;
    // The child's header check of the file (the one its load runs first), without loading it.
    QCoro::Task<void> checkModelFile(QString path) override;

    // One chat: the child's answer text. Reloads the model first when the child is new.
    QCoro::Task<QString> chat(int contextTokens, ChatOptions options, QString message);

    // The running child's process id, 0 when none runs (diagnostics and tests).
    qint64 childProcessId() const;
    // Model loads that succeeded so far (a fresh child after a crash loads again).
    int loadsDone() const { return m_loadsDone; }
    // The engine threads the last answered chat ran on, as the child reported them; 0 before.
    int lastEngineThreads() const { return m_lastEngineThreads; }
    const LlamaChildConfig& config() const { return m_config; }
    void setChatLimit(std::chrono::milliseconds limit) { m_config.chatLimit = limit; }

private:
    QCoro::Task<void> ensureLoaded();
    // The thread count for the next chat: the fixed one, or chosen from the cores free now.
    QCoro::Task<int> threadsForChat();

    LlamaChildConfig m_config;
    std::unique_ptr<LlmChildProcess> m_child;
    QString m_installedPath;
    int m_loadContextTokens = 0;
    bool m_preferGpu = true;
    // The child generation that holds the installed model; -1 before any load.
    int m_loadedGeneration = -1;
    int m_loadsDone = 0;
    int m_lastEngineThreads = 0;
};

// The engine runtime when it is usable here, otherwise the runtime without an engine (the
// application then runs in pattern mode).
std::shared_ptr<ModelRuntime> createModelRuntime(const LlamaChildConfig& config);

} // namespace mirvanto
