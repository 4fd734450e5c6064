#include "support/tiny_model.h"

#include <QFile>
#include <QProcess>
#include <QStringList>

#include <utility>

namespace mirvanto::test {

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TinyModelFiles& TinyModelFiles::instance()
{
    static TinyModelFiles files;
    return files;
}

TinyModelFiles::TinyModelFiles()
{
    const auto config = LlamaChildConfig::fromEnvironment();
    if (!config.isUsable()) {
        m_error = config.unusableReason();
        return;
    }
    const QString script = QStringLiteral(MIRVANTO_SOURCE_DIR "/tests/model/llm_runtime/make_tiny_gguf.mjs");
    const std::pair<QString, QStringList> outputs[] = {
        {model(), QStringList{}},
        {paddedModel(), QStringList{QStringLiteral("--pad-to"), QString::number(kPaddedTinyModelBytes)}},
    };
    for (const auto& output : outputs) {
        QProcess writer;
        writer.start(config.nodeProgram, QStringList{script, output.first} + output.second);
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

} // namespace mirvanto::test
