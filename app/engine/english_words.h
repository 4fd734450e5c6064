#pragma once

#include <QString>

namespace mirvanto {

// Whether a lower-case word is an ordinary English word: one of the
// lower-case entries of Debian's American English word list (wamerican),
// compiled into the engine at build time, inflections included ("lives",
// "signed"). Capitalised entries (places, people) are not in it. The name
// rules read a capitalised word that is no ordinary word as evidence of a
// name, and an ordinary one as no part of a name without other evidence.
bool isEnglishWord(const QString& lowerWord);

} // namespace mirvanto
