#pragma once

// Answers of the assistant chat to a line that is no command: canned answers
// by topic, a note that conditional redaction requests are not supported, and
// otherwise the language model under the assistant's persona, or the default
// answer when the model cannot be used. No widget lives here; the chat sheet
// calls it.

#include <QString>

namespace mirvanto {

class AssistantAnswers final {
public:
    // The canned answer for the line by its keywords; the default answer when
    // no topic matches. Pure and synchronous.
    static QString fallbackResponse(const QString& line);

    // The default answer is recognised by how it begins.
    static bool isDefaultAnswer(const QString& answer);
};

} // namespace mirvanto
