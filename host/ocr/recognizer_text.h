#pragma once

#include <QString>

namespace mirvanto::host {

// Text as a recogniser hands it over (UTF-8 bytes) made safe for the rest of
// the system: invalid sequences, overlong forms, encoded surrogates and code
// points beyond U+10FFFF are dropped, so no lone surrogate can reach a
// regular expression. A null pointer gives an empty text.
QString textFromRecognizerUtf8(const char* utf8);
QString textFromRecognizerUtf8(const char* utf8, qsizetype size);

} // namespace mirvanto::host
