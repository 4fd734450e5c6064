#pragma once

// Internal to the detection engine: the working sets and the rule stages of
// the name pipeline (exemptions and candidates, propagation, collisions).
// CopilotBridge runs the stages in order; everything here is synchronous and
// free of bridge state so the stages read only what they are given.

#include "app/engine/copilot_bridge.h"
#include "app/utils/ordered_string_set.h"
#include "app/workspace/ocr_result.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

namespace mirvanto::names {

// The engine's word normalisation, reached by the name stages.
struct NameWordForms {
    static QString cleanOcrWord(const QString& text) { return CopilotBridge::cleanOcrWord(text); }
    static QString stripAccents(const QString& text) { return CopilotBridge::stripAccents(text); }
};

// Removes the entries for which pred holds, keeping the order of the rest.
template<typename Pred>
void removeWhere(OrderedStringSet& set, Pred pred)
{
    const QStringList values = set.values();
    set.clear();
    for (const QString& v : values) {
        if (!pred(v))
            set.insert(v);
    }
}

inline QString joined(const OrderedStringSet& set) { return set.values().join(QStringLiteral(", ")); }

using PageLines = QList<QList<OcrElement>>;
using PageWords = QList<QList<OcrElement>>;

// Recognition's two confusions inside a name, read back as the name: a word
// that opens with a lower-case l before a consonant or a capital ("lbarra",
// "lBARRA") opens with a capital I, one that opens with a zero before a
// letter with a capital O ("0lsen"), and a zero between the letters of a
// capitalised word is an o ("T0lbert"). Every other word is left as it is,
// and no character is added or dropped, so offsets into the text still hold.
QString readNameGlyphs(const QString& text);
// The same reading of every line or word of every page.
QList<QList<OcrElement>> withNameGlyphsRead(const QList<QList<OcrElement>>& pages);

// Accent folding of the engine followed by lower case: the form in which
// whole names (a candidate and an exempt name) are compared with each other.
// Read through readNameGlyphs first, as every name word is.
QString fold(const QString& text);

// A recognised word as the engine cleans it for matching (empty for a word of
// digits and punctuation only), read through readNameGlyphs first, so that
// "lbarra" and "Ibarra" are one name word.
QString cleanWord(const QString& text);

// The words of a name as they compare with recognised page words: the name
// split on runs of white space or hyphens, every piece cleaned exactly like a
// page word (boundary quotes, accents, case, possessive, punctuation), empty
// pieces dropped. A name answered as "Mary O’Brien", "Smith's" or "Smith."
// thus yields the same words as the page shows.
QStringList nameParts(const QString& name);
// The parts of at least kLongPart characters (UTF-16 units).
QStringList longParts(const QString& name);
inline constexpr qsizetype kLongPart = 3;

// The name as a run of cleaned words joined by single spaces (split on white
// space only, so a hyphenated surname stays one word, as it is on the page).
QString cleanedPhrase(const QString& name);

bool isKnownFirstName(const QString& lowerWord);

// A name read from a form field ("Last name: Castellano"), with the words
// that carry it on its page.
struct LabelledName {
    int page = 0;
    QString name;
    QList<int> words;
};

// The working sets of one run. None of them survives the run.
struct NameRun {
    OrderedStringSet exemptNames; // as matched in the text
    OrderedStringSet officerTokens; // long parts of every exempt name
    OrderedStringSet dispatcherNames;
    OrderedStringSet confirmedNames; // names to redact, as found
    OrderedStringSet foldedExempt; // fold() of every exempt name
    OrderedStringSet exemptPhrases; // cleanedPhrase() of every exempt name
    // Cleaned words the document uses as field labels ("Physician:"), which
    // are never a name nor a part of one.
    QSet<QString> documentLabels;
    // Names read from field labels and names found by the page's evidence,
    // each with the words that carry it where it was found.
    QList<LabelledName> labelledNames;
    // The names of labelledNames found by evidence rather than a field label.
    QSet<QString> evidencedNames;

    void addExempt(const QString& name);
    // A form word, an acronym in capitals, an answer or relationship that
    // fills a form's field ("None", "Sister") or a label of this document.
    bool isLabelWord(const QString& word) const;
    // Taken once the exemption steps are done.
    void freezeExemptions();
};

// The words that stand before a colon somewhere in the document ("Victim:",
// "Room:"), except known first names and words that also follow a known
// first name (a surname used as a speaker's label, "SMITH:").
void collectDocumentLabels(const PageLines& pageLines, NameRun& run);

// The candidate without label words at its ends: everything up to the last
// label word that opens it is dropped, and it ends before the next label
// word ("Victim Mary Smith" and "Mary Smith Room" give "Mary Smith").
QString withoutLabelWords(const QString& candidate, const NameRun& run);

// Exemption steps: officer titles, dispatchers, roster blocks and
// not-subject paragraphs, over the recognised lines of every page.
void collectExemptions(const PageLines& pageLines, NameRun& run);

// Filters the plausible model answers of one page into the confirmed names;
// returns nothing, logs what it kept and rejected (content category).
void addModelNames(int page, const QStringList& answered, NameRun& run);

// The lines with the space between two columns of a form or a table
// written as " | " (found by the words' boxes), so that the rules read no
// name across a column ("Ilse Marten      Uppsala").
PageLines withColumnGapsMarked(const PageLines& pageLines, const PageWords& pageWords);

// Rule supplement (capitalised runs, particles, capitals) and cross-line
// first-name/surname pairs.
void addRuleCandidates(const PageLines& pageLines, NameRun& run);

// The values of the name fields of every page ("First name", "Surname",
// "Patient", …) join the confirmed names, except exempt ones; each is kept
// with its words so that all of them, initials included, are boxed.
void addLabelledNames(const PageLines& pageLines, const PageWords& pageWords, NameRun& run);

// Names that no first-name list holds, by the evidence their page gives: a
// courtesy title before them, a role's label or noun, a verb of speech,
// signing or residence after them, the "Last, First" order, or words that
// are no ordinary English words. They join the confirmed names and the
// labelled names (with their words), except officers' names.
void addEvidenceNames(const PageLines& pageLines, const PageWords& pageWords, NameRun& run);

// Removes exempt names and OCR variants of exempt full names from the
// confirmed names.
void removeExemptCandidates(NameRun& run);

bool isOcrFuzzyExempt(const QString& foldedCandidate, const OrderedStringSet& foldedExempt);
bool ocrFuzzyContains(const OrderedStringSet& words, const QString& w);

// ---- propagation -------------------------------------------------------

struct PropagationSets {
    OrderedStringSet confirmedTokens;
    OrderedStringSet officerOnlyTokens;
    OrderedStringSet surnameCollisionWords;
    QHash<QString, OrderedStringSet> coWords;
    OrderedStringSet exemptPhrases;
    // Surnames that are also common words ("simpson"), by the first name
    // they were confirmed with: boxed only right after that first name, never
    // on their own across the document.
    QHash<QString, QSet<QString>> surnamesAfterFirstName;
    // Cleaned words that the document writes in lower case somewhere
    // ("yesterday"): ordinary words, never an unknown part of a name.
    QSet<QString> lowerCaseWords;
    // The document's own field labels (NameRun::documentLabels).
    QSet<QString> documentLabels;
};

// Builds the token sets from the confirmed names and exemptions, including
// the adjacent first names found next to confirmed tokens on any page.
PropagationSets buildPropagationSets(const NameRun& run, const PageWords& pageWords);

// Indices of the words of one page to box, in word order, each name whole.
QList<int> propagationIndices(const QList<OcrElement>& words, const PropagationSets& sets);

// The found words of one page (indices) with every other word of the names
// they stand in: the capitalised words, initials and particles beside them
// on their line, up to punctuation, a wide gap or a word that is no part of
// a name (a label, a rank, an ordinary word, a company's or an exempt
// officer's name). In word order, without duplicates.
QList<int> wholeNameIndices(const QList<OcrElement>& words, const QList<int>& found, const PropagationSets& sets);
// The same for several sets of found words of one page, reading the page's
// name runs once for all of them.
QList<QList<int>> wholeNameIndicesOfEach(const QList<OcrElement>& words, const QList<QList<int>>& found,
                                         const PropagationSets& sets);

bool matchesConfirmedName(const QString& word, const OrderedStringSet& tokens);
bool singleEditDistanceMatch(const QString& a, const QString& b);
bool isPartOfBusinessEntity(const QList<OcrElement>& words, int k);
bool hasOfficerContext(const QList<OcrElement>& words, int k, const OrderedStringSet& coWords,
                       const OrderedStringSet& tokens);
QSet<int> findRosterProtectedIndices(const QList<OcrElement>& words, const OrderedStringSet& exemptPhrases);

bool isNameStopToken(const QString& word);
// Whether a lower-case word is a particle between the parts of a name
// ("van", "de", "los"): part of a name, never a name word on its own.
bool isNameParticle(const QString& lowerWord);
bool isRankWord(const QString& word);

// ---- collisions --------------------------------------------------------

// Collision names with their civilian pages, both in insertion order.
using CollisionList = QList<NameCollision>;

// Detection and expansion over the recognised lines; empty when no exempt
// name stands in a civilian context.
CollisionList detectCollisions(const NameRun& run, const PageLines& pageLines);

// Word indices of one civilian page that carry a part (2+ characters) of the
// collision name.
QList<int> civilianPageIndices(const QList<OcrElement>& words, const QString& name);

// Word indices of one page that carry a long part of the name, except the
// words on a row naming a rank or a badge.
QList<int> collisionResolveIndices(const QList<OcrElement>& words, const QString& name);

// The warning block of a name reply, or an empty text without collisions.
QString buildCollisionWarningText(const CollisionList& collisions);

} // namespace mirvanto::names
