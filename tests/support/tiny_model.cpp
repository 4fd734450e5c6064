/*
 * Builds a tiny model file in two sizes, once per test process, by running a Node.js script, then
 * boots a model service on the larger file. TinyModelFiles::instance makes the single object on
 * first use. Its constructor does all the writing and records either success or the reason for
 * failure, which ok() and error() then report. bootedServiceOnTinyModel takes the padded bytes
 * from that object, copies them into a documents folder and starts the service there.
 */
#include "support/tiny_model.h"

#include "support/await.h"

#include <QFile>
#include <QProcess>
#include <QStringList>

#include <chrono>
#include <utility>

namespace mirvanto::test {

namespace {

// An unreadable file gives an empty array, the same as an empty file.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TinyModelFiles& TinyModelFiles::instance()
{
    // A function-local static: built on the first call only, and kept with its temporary folder
    // until the program exits.
    static TinyModelFiles files;
    return files;
}

TinyModelFiles::TinyModelFiles()
{
    const auto config = LlamaChildConfig::fromEnvironment();
    // Without a usable engine configuration no script runs; ok() stays false and error() gives the
    // configuration's reason.
    if (!config.isUsable()) {
        m_error = config.unusableReason();
        return;
    }
    const QString script = QStringLiteral(MIRVANTO_SOURCE_DIR "/tests/model/llm_runtime/make_tiny_gguf.mjs");
    // Each output is a file path plus extra script arguments. The plain model takes none; the
    // padded one is asked to grow to kPaddedTinyModelBytes (1100000).
    const std::pair<QString, QStringList> outputs[] = {
        {model(), QStringList{}},
        {paddedModel(), QStringList{QStringLiteral("--pad-to"), QString::number(kPaddedTinyModelBytes)}},
    };
    for (const auto& output : outputs) {
        QProcess writer;
        writer.start(config.nodeProgram, QStringList{script, output.first} + output.second);
        // A run that does not finish within 30 s, or exits non-zero, stops the loop with the
        // script's standard error as the reason. Any file written before that stays on disk, but
        // ok() is false.
        if (!writer.waitForFinished(30000) || writer.exitCode() != 0) {
            m_error = QStringLiteral("make_tiny_gguf.mjs failed: ") + QString::fromUtf8(writer.readAllStandardError());
            return;
        }
    }
    m_ok = true;
}

QString TinyModelFiles::write(const QString& name, const QByteArray& bytes) const
{
    QFile file(path(name));
    // A failed open or a short write both give an empty path.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return file.fileName();
}

QByteArray TinyModelFiles::modelBytes() const { return readAll(model()); }

QByteArray TinyModelFiles::paddedModelBytes() const { return readAll(paddedModel()); }

LlamaChildConfig tinyModelConfig()
{
    auto config = LlamaChildConfig::fromEnvironment();
    config.threads = 1;
    return config;
}

std::unique_ptr<AiService> bootedServiceOnTinyModel(const QString& documents, QString* error)
{
    using namespace std::chrono_literals;
    auto& files = TinyModelFiles::instance();
    // `error` is written only on the failing paths.
    if (!files.ok()) {
        *error = files.error();
        return nullptr;
    }
    // The file goes into the documents folder under kModelFileName. The padded bytes are used
    // because their size passes the service's reuse check.
    QFile model(documents + QLatin1Char('/') + QString::fromLatin1(kModelFileName));
    const QByteArray bytes = files.paddedModelBytes();
    if (!model.open(QIODevice::WriteOnly) || model.write(bytes) != bytes.size()) {
        *error = QStringLiteral("cannot write the model file: ") + model.errorString();
        return nullptr;
    }
    // Closed before the service starts, so every byte is on disk when the engine opens the file.
    model.close();
    AiServiceLimits limits;
    limits.nameExtraction = 120s;
    limits.commandRouting = 120s;
    limits.chatAnswer = 120s;
    auto ai = std::make_unique<AiService>(
        AiServiceOptions{std::make_shared<LlamaChildRuntime>(tinyModelConfig()), documents, {}, limits});
    // Waits for the engine to start; after that, isReady() alone decides success.
    await(ai->initEngine());
    if (!ai->isReady()) {
        *error = QStringLiteral("the model service did not boot on the tiny model");
        return nullptr;
    }
    return ai;
}

} // namespace mirvanto::test
