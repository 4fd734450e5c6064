#pragma once

#include <QLoggingCategory>
#include <QString>

// Lines that would carry document content (recognised text, names, values,
// file titles, the user's chat lines, the model's raw answers) go to this
// category, which is off unless QT_LOGGING_RULES turns it on. Never log a
// secret (token, key, pre-signed URL) anywhere.
Q_DECLARE_LOGGING_CATEGORY(lcContent)

namespace mirvanto {

// `text` fit for one log line when it comes from outside (a link, a server's
// answer): line breaks, tabs and every other control character, the line and
// paragraph separators and the bidirectional overrides are written as escapes
// ("\n", "\u001b", ...), so such a text can neither end the line nor forge
// another one, nor turn what follows it around on a terminal.
QString escapedForLog(const QString& text);

} // namespace mirvanto
