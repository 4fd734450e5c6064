#pragma once

#include <QString>

namespace mirvanto {

// Whether a short text (a model-extracted name, a pattern match, or two words
// joined by a space) is plausibly a person's name: at most three counted
// words, no place or document vocabulary, and at least one known first name.
// Pure; safe to call for every candidate on every page.
bool isLikelyPersonName(const QString& candidate);

namespace lexicon_detail {

// The lexicon's own small accent folding: 31 lower-case characters, applied to
// each UTF-16 unit in turn; every other unit (capitals included) is copied.
// Not the engine's word folding, which also folds capitals and thorn.
QString stripAccentsSimple(const QString& text);

} // namespace lexicon_detail

} // namespace mirvanto
