#pragma once

// Answers of the assistant chat to a line that is no command: canned answers
// by topic, a note that conditional redaction requests are not supported, and
// otherwise the language model under the assistant's persona, or the default
// answer when the model cannot be used. No widget lives here; the chat sheet
// calls it.

#include "app/model/model_runtime.h"

#include <QCoroTask>
#include <QString>

namespace mirvanto {

class AiService;

class AssistantAnswers final {
public:
    explicit AssistantAnswers(AiService& aiService);
    Q_DISABLE_COPY_MOVE(AssistantAnswers)

    // The answer to a line that is no command (the line already trimmed): the
    // canned answer of its topic, else the model's answer under the
    // assistant's persona, else the default answer. Every model failure is
    // caught and ends in the default answer.
    QCoro::Task<QString> getResponse(QString line);

    // The canned answer for the line by its keywords; the default answer when
    // no topic matches. Pure and synchronous.
    static QString fallbackResponse(const QString& line);

    // The default answer is recognised by how it begins.
    static bool isDefaultAnswer(const QString& answer);

private:
    AiService& m_aiService;
};

namespace detail {
// The persona's chat settings with its instruction; declared here so tests can ask the engine
// the persona's own question.
ChatOptions personaChatOptions();
} // namespace detail

} // namespace mirvanto
