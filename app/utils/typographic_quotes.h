#pragma once

#include <QString>

namespace mirvanto {

// Recognition writes an apostrophe as often as ’ or ‘ (and sometimes ʼ or ′)
// as the straight ', and double quotes as “ ”. Every matcher of the engine
// spells them straight, so texts are folded before they are matched: each of
// ’ ‘ ʼ ′ becomes ' and each of “ ” becomes ". Every character is replaced by
// exactly one UTF-16 unit, so offsets and character ranges into the text stay
// valid. A text without any of them is returned as it is (shared, no copy).
QString foldTypographicQuotes(const QString& text);

// Whether the text holds a character that foldTypographicQuotes replaces.
bool hasTypographicQuotes(const QString& text);

} // namespace mirvanto
