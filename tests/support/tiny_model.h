#pragma once

// The real language-model engine (the Node.js child running llama.cpp) with a tiny
// Gemma-3-architecture GGUF model that tests/model/llm_runtime/make_tiny_gguf.mjs writes once per
// test run: the engine loads it, tokenizes with it and generates seeded text with it.

#include "app/model/ai_service.h"
#include "app/model/llm_runtime/llama_child_runtime.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace mirvanto::test {

// Large enough for the model service to reuse the file instead of downloading one.
inline constexpr qint64 kPaddedTinyModelBytes = 1100000;

class TinyModelFiles final {
public:
    static TinyModelFiles& instance();

    bool ok() const { return m_ok; }
    QString error() const { return m_error; }
    QString model() const { return m_dir.filePath(QStringLiteral("tiny.gguf")); }
    // The same model grown past the size the model service reuses.
    QString paddedModel() const { return m_dir.filePath(QStringLiteral("tiny_padded.gguf")); }
    QString path(const QString& name) const { return m_dir.filePath(name); }

    // Writes `bytes` to a file of the folder and answers its path, empty on failure.
    QString write(const QString& name, const QByteArray& bytes) const;
    QByteArray modelBytes() const;
    QByteArray paddedModelBytes() const;

private:
    TinyModelFiles();

    QTemporaryDir m_dir;
    bool m_ok = false;
    QString m_error;
};

// The engine as the environment chooses it, on one thread: more are slower on a model this small.
LlamaChildConfig tinyModelConfig();

// A model service on the real engine with the tiny model, placed in `documents` under the file
// name the service reuses, and booted. Its time limits are not under test: they are long enough
// that a loaded machine does not switch the model off. Null, with the reason in `error`, when the
// engine, the model or the boot fails.
std::unique_ptr<AiService> bootedServiceOnTinyModel(const QString& documents, QString* error);

} // namespace mirvanto::test
