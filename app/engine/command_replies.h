#pragma once

#include "app/engine/redaction_intent.h"

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <utility>

namespace mirvanto {

// Replies of the command path that are fixed texts.
inline constexpr char16_t kNoDocumentReply[] = u"No document is open. Import or scan a document first.";
inline constexpr char16_t kBarsUpdatedLine[] = u"Black bars updated on the document image.";

// How a reply names a category: the code where it is a word a user reads
// ("SSN", "Phone"), else its words ("insurance ID" for "InsuranceID").
QString categoryDisplayName(const QString& code);

// A category in a sentence: "1 name", "3 phone numbers".
struct CategoryWords {
    QString singular;
    QString plural;
};
CategoryWords categoryWords(const QString& code);

// How a command names what it acted on: the category's name, or the target
// in double quotes for free text.
QString describeTarget(const RedactionIntent& intent);

// Where a command acts, as a reply says it: " on page <n>" for a command
// that names a page, else " in the document".
QString scopePhrase(const RedactionIntent& intent);

// The reply to a command that names a page the document does not have
// (page 0, or past the last): nothing is changed.
QString missingPageReply(const RedactionIntent& intent, int pageCount);

// The reply to a command whose target is only common words ("redact the",
// "hide numbers"): nothing is changed, and two example lines show what to type.
QString genericTargetReply(const RedactionIntent& intent);

// The reply to a command with a clause the rules cannot act on.
QString unclearClauseReply(const RedactionIntent& intent);

// Whether a free-text target names nothing in particular: every word of it
// is a stop word or a generic word ("a", "the", "numbers", "personal info").
bool isGenericTarget(const QString& target);

// The number of non-overlapping matches over every non-empty page text: of
// `pattern` when given, else of the target as a whole word in any letter case
// (the target is matched literally). A target that is empty after trimming
// counts 0, because an empty word would match at every word boundary.
int countMatchesInTexts(const QStringList& pageTexts, const RedactionIntent& intent, const QRegularExpression* pattern);

// The hint for matches that exist in the page texts but sit on no canvas on
// screen and got no box: "Found <n> instance(s) of X across all pages. ...".
QString offScreenMatchesReply(const RedactionIntent& intent, int rawCount);

// A redact command that found only values already shown black (or waiting
// for their page): "Already redacted: <n> instance(s) of X, nothing new to cover.".
QString alreadyRedactedReply(const RedactionIntent& intent, int values);

// A typed word of a free-text target of two or more words, as the command
// left it: whether a black box covers it anywhere, and the instances the
// search found where it stays readable (1-based page, the word as
// recognised: "Lyar" for "Iyer").
struct TypedWordCoverage {
    QString typed;
    bool coveredSomewhere = false;
    QList<std::pair<int, QString>> readable;
};

// Says which typed words are not covered, and which instances of them can
// still be read on which page.
QString uncoveredWordsNote(const RedactionIntent& intent, const QList<TypedWordCoverage>& words);

// "Only part of "Meera Iyer" is covered by black bars: …" and the note.
QString partlyCoveredReply(const RedactionIntent& intent, const QList<TypedWordCoverage>& uncovered);

// "5 items across 3 categories", "1 item across 1 category".
QString itemsAcrossCategories(int items, int categories);

// The confirmation of a command: what was redacted or revealed, the first six
// terms as bullets (then "…and <n> more"), and the closing line when any box
// changed. With count 0, the "couldn't find" or "no matching redactions" reply.
QString confirmationReply(const RedactionIntent& intent, int count, int total, const QStringList& terms);

// The reply to "redact the emergency contact" where the page carries the
// label "Emergency contact:": the values boxed beside (or below) it, listed,
// while the label stays readable; or that every one was covered already, or
// that the label has no recognised value (a handwritten signature).
QString labelValueReply(const RedactionIntent& intent, const QString& label, int count, int alreadyCovered,
                        const QStringList& terms);

// The reply for a free-text or label command whose target is empty after
// trimming; such a command boxes nothing.
QString emptyTargetReply(const RedactionIntent& intent);

// "I couldn't find who the witness is in this document. Nothing was changed."
QString unknownRoleReply(const RedactionIntent& intent, const QString& role);

// The role's label stands on the page, but no name beside or below it.
QString roleWithoutNameReply(const QString& label);

// A reveal of a role's name that no box covers.
QString roleNotRedactedReply(const QString& label);

// A reveal's note on values whose box stays black: it also covers another
// value that is still redacted (a line box in full-line style).
QString keptCoveredNote(int values);

// A reveal whose every named value stays covered by a box that also covers
// other values still redacted: nothing was revealed.
QString nothingRevealedKeptReply(int values);

// A reveal of one person's value whose box also covers other values still
// redacted: nothing was revealed, and the reply says why.
QString ownedValueKeptReply(const QString& what, const QString& owner);

// "his name": a pronoun names nobody the engine could find; asks whose.
QString unnamedPersonReply(const RedactionIntent& intent);

// Whether an owner of a command is a pronoun ("his", "their") rather than
// a person or a role.
bool isPronounOwner(const QString& owner);

// Whether an owner is a role typed in lower case ("witness", "emergency
// contact") rather than a person's name.
bool isRoleOwner(const QString& owner);

} // namespace mirvanto
