#pragma once

#include <QString>

namespace mirvanto {

// Whether a short text (a model-extracted name, a pattern match, or two words
// joined by a space) is plausibly a person's name: at most three counted
// words, no place or document vocabulary, and at least one known first name.
// Pure; safe to call for every candidate on every page.
//
// Some common surnames are also document words ("Johnson", "Simpson", as
// brands): a two-word name whose first word is a known first name (and no
// document word itself) is not refused for such a surname, and a name the
// language model answered is never refused by the document words alone.
enum class NameSource { rules, model };
bool isLikelyPersonName(const QString& candidate, NameSource source = NameSource::rules);

// Whether a lower-case word is one of those document words that are also
// common surnames ("johnson").
bool isSurnameAmongDocumentWords(const QString& word);

// Whether a lower-case word is one of the document words that rule a name
// out (organisations, finance, months, brands), not counting those that are
// also common surnames ("johnson").
bool isNonNameDocumentWord(const QString& word);

// Whether a word is a word of forms and reports that is never a name nor a
// part of one ("Victim", "Witness", "Notes", "Room", "Date", "Patient",
// "Surname"): the words of field labels and headings. Compared in lower case,
// without a trailing colon or full stop.
bool isFormWord(const QString& word);

// Whether a lower-case word is a street, landscape or compass word
// ("street", "hills", "north") that rules a candidate out.
bool isPlaceWord(const QString& word);

// Whether a word is an answer that forms give in place of a person's name
// ("Yes", "None", "Unknown", "Self") or a relationship written beside one
// ("Mother", "Daughter", "Spouse"). Compared in lower case, without a
// trailing colon or full stop.
bool isFormAnswerWord(const QString& word);

// Whether a word, as written, is an acronym of forms in capitals ("IBAN",
// "SSN", "DOB", "ZIP", "MRN"); the same letters in lower case are not.
bool isFormAcronym(const QString& word);

namespace lexicon_detail {

// The lexicon's own small accent folding: 31 lower-case characters, applied to
// each UTF-16 unit in turn; every other unit (capitals included) is copied.
// Not the engine's word folding, which also folds capitals and thorn.
QString stripAccentsSimple(const QString& text);

} // namespace lexicon_detail

} // namespace mirvanto
