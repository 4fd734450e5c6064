#pragma once

// The assistant's fixed command rules: short imperative chat lines such as
// "Redact all names", "Reveal John Smith" or "check Jane on page 2" become a
// RedactionIntent without the language model. Lines the rules do not accept
// give no intent; the chat then asks the model router or answers the line.

#include "app/engine/redaction_intent.h"

#include <QString>

#include <optional>

namespace mirvanto {

// Pure and synchronous; never throws and writes no diagnostics.
std::optional<RedactionIntent> parseRedactionIntent(const QString& line);

// True when the text begins with one of the redact verbs the parser knows
// (case-insensitive, followed by a word boundary). The assistant's answers
// use the same verbs to spot conditional redaction requests.
bool beginsWithRedactVerb(const QString& text);

// Trims ECMAScript white space (which includes U+00A0, U+FEFF, U+3000 and the
// line terminators) at both ends. QString::trimmed() uses a different set.
QString trimEcmaWhiteSpace(const QString& text);

} // namespace mirvanto
