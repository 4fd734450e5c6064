// Name pipeline, second stage: the confirmed names become name words, and
// every recognised word of every page that stands for one is boxed, except
// an exempt full name written out, a word of a company name and an officer
// who shares a civilian's surname.

#include "app/engine/name_pipeline.h"

#include "app/lexicon/name_filter.h"
#include "app/utils/ecma_regex.h"
#include "app/utils/logging.h"

#include <QDebug>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace mirvanto::names {

namespace {

// Words that never propagate as a name word, however a name was confirmed.
const QSet<QString>& nameStopTokens()
{
    // The set is built once, on the first call, from lower-case literals, because every lookup
    // passes a word already cleaned to lower case. A capitalised or punctuated form would never
    // match. The entries are ordinary words, months and days, titles and ranks, and business,
    // legal and brand terms.
    static const QSet<QString> words = [] {
        const char* const list[] = {
            "the",         "and",           "for",          "was",         "are",
            "but",         "not",           "you",          "all",         "can",
            "had",         "her",           "his",          "him",         "one",
            "our",         "out",           "day",          "get",         "has",
            "may",         "new",           "now",          "old",         "see",
            "way",         "who",           "did",          "let",         "say",
            "she",         "too",           "use",          "man",         "how",
            "its",         "any",           "been",         "call",        "come",
            "each",        "from",          "have",         "just",        "know",
            "like",        "long",          "look",         "make",        "many",
            "more",        "most",          "much",         "must",        "name",
            "only",        "over",          "such",         "take",        "than",
            "them",        "then",          "very",         "when",        "will",
            "with",        "work",          "year",         "also",        "back",
            "down",        "even",          "find",         "first",       "give",
            "good",        "hand",          "here",         "high",        "home",
            "keep",        "last",          "left",         "life",        "line",
            "live",        "made",          "next",         "part",        "real",
            "same",        "show",          "side",         "some",        "still",
            "tell",        "time",          "turn",         "used",        "want",
            "well",        "went",          "what",         "your",        "about",
            "after",       "again",         "being",        "could",       "every",
            "great",       "house",         "large",        "never",       "other",
            "place",       "point",         "right",        "shall",       "small",
            "state",       "there",         "thing",        "think",       "those",
            "three",       "under",         "water",        "where",       "which",
            "while",       "world",         "would",        "write",       "going",
            "later",       "night",         "north",        "south",       "west",
            "east",        "case",          "report",       "date",        "page",
            "type",        "unit",          "noted",        "that",        "this",
            "said",        "told",          "asked",        "bank",        "savings",
            "credit",      "loan",          "trust",        "capital",     "account",
            "number",      "salary",        "base",         "price",       "sale",
            "payment",     "balance",       "transfer",     "cash",        "check",
            "tab",         "bill",          "total",        "gross",       "net",
            "premium",     "amount",        "law",          "court",       "attorney",
            "firm",        "legal",         "judge",        "officer",     "sergeant",
            "detective",   "captain",       "lieutenant",   "deputy",      "chief",
            "agent",       "patrol",        "enforcement",  "group",       "company",
            "corp",        "inc",           "llc",          "ltd",         "management",
            "services",    "solutions",     "consulting",   "fort",        "cape",
            "mount",       "port",          "spade",        "coach",       "guess",
            "polo",        "express",       "vuitton",      "vitton",      "gucci",
            "versace",     "prada",         "fendi",        "jacobs",      "klein",
            "madden",      "louboutin",     "loub",         "lagerfeld",   "lagerfelv",
            "moschino",    "valentino",     "simpson",      "zoe",         "dsquared",
            "dsquared2",   "bottega",       "veneta",       "gabbana",     "cabana",
            "dolce",       "converse",      "nike",         "adidas",      "burberry",
            "chanel",      "alexa",         "siri",         "meta",        "quest",
            "segway",      "ninebot",       "ford",         "chrysler",    "chevrolet",
            "toyota",      "honda",         "lexus",        "infiniti",    "hyundai",
            "acura",       "dodge",         "buick",        "voyager",     "dutchman",
            "keystone",    "fargo",         "wells",        "morgan",      "chase",
            "nordstrom",   "amazon",        "costco",       "target",      "safeway",
            "meyer",       "apple",         "delta",        "united",      "geico",
            "facebook",    "january",       "february",     "march",       "april",
            "june",        "july",          "august",       "september",   "october",
            "november",    "december",      "monday",       "tuesday",     "wednesday",
            "thursday",    "friday",        "saturday",     "sunday",      "although",
            "because",     "since",         "however",      "therefore",   "regarding",
            "during",      "between",       "through",      "within",      "vehicle",
            "vehicles",    "documents",     "timeline",     "transfers",   "advances",
            "coin",        "property",      "properties",   "medical",     "care",
            "neglect",     "airport",       "detectives",   "information", "saw",
            "brand",       "field",         "son",          "car",         "closing",
            "disclosure",  "certification", "amendment",    "addendum",    "vin",
            "ada",         "dear",          "marc",         "row",         "file",
            "files",       "log",           "logs",         "roster",      "status",
            "address",     "read",          "rights",       "miranda",     "acknowledgment",
            "corporal",    "dispatcher",    "consolidated", "cad",         "min",
            "reference",   "description",   "customers",    "staff",       "directory",
            "summary",     "index",         "schedule",     "register",    "contract",
            "mart",        "online",        "fee",          "grocery",     "purchase",
            "stop",        "shop",          "store",        "repair",      "earned",
            "maintenance", "insurance",     "utility",      "coffee",      "hardware",
            "auto",        "interest",      "withdrawal",   "deposit",     "direct",
            "payroll",     "monthly",       "mobile",       "branch",
        };
        QSet<QString> set;
        for (const char* w : list)
            set.insert(QString::fromLatin1(w));
        return set;
    }();
    // Callers get a reference to the one static set, so a lookup never copies the list.
    return words;
}

// These are cleaned words that mark the word a few places before them on the same row as part of a
// company's name, as isPartOfBusinessEntity reads them.
const QSet<QString>& businessSuffixes()
{
    static const QSet<QString> words{
        QStringLiteral("llc"),         QStringLiteral("inc"),        QStringLiteral("corp"),
        QStringLiteral("corporation"), QStringLiteral("ltd"),        QStringLiteral("limited"),
        QStringLiteral("trust"),       QStringLiteral("group"),      QStringLiteral("holdings"),
        QStringLiteral("partners"),    QStringLiteral("associates"), QStringLiteral("foundation"),
        QStringLiteral("fund"),        QStringLiteral("company"),    QStringLiteral("lp"),
        QStringLiteral("llp"),
    };
    return words;
}

// These are cleaned title words. hasOfficerContext treats one of them within three words before or
// two after a collision word as showing that the officer is meant.
const QSet<QString>& rankWords()
{
    static const QSet<QString> words{
        QStringLiteral("deputy"),
        QStringLiteral("sergeant"),
        QStringLiteral("detective"),
        QStringLiteral("corporal"),
        QStringLiteral("officer"),
        QStringLiteral("captain"),
        QStringLiteral("lieutenant"),
        QStringLiteral("chief"),
        QStringLiteral("commander"),
        QStringLiteral("inspector"),
        QStringLiteral("trooper"),
        QStringLiteral("marshal"),
        // The usual abbreviations, as cleaning leaves them ("Sgt." is sgt).
        QStringLiteral("sgt"),
        QStringLiteral("ofc"),
        QStringLiteral("lt"),
        QStringLiteral("det"),
        QStringLiteral("cpl"),
        QStringLiteral("capt"),
    };
    return words;
}

// Matches a cleaned initial of one or two lower-case letters. propagationIndices boxes such a word
// only when it stands between two long confirmed tokens.
const QRegularExpression& initialRegex()
{
    static const QRegularExpression re = ecmaRegex(QStringLiteral("^[a-z]{1,2}$"));
    return re;
}

// Cleaned texts of one page's words, computed once per page and pass.
QStringList cleanedWords(const QList<OcrElement>& words)
{
    QStringList cleaned;
    cleaned.reserve(words.size());
    // One entry per word, empty ones included, so that cleaned.at(k) always belongs to words.at(k)
    // and the two lists can be indexed together.
    for (const OcrElement& w : words)
        cleaned.append(cleanWord(w.text));
    return cleaned;
}

// Words shorter than kLongPart (3) never count, so an initial or a two-letter word cannot stand as
// a name word in adjacency, initial or officer-context tests.
bool isLongToken(const QString& c, const OrderedStringSet& tokens)
{
    return c.size() >= kLongPart && tokens.contains(c);
}

// Writes the map in the order its keys were first seen, because QHash iteration order is
// unspecified. Keys absent from the map are skipped, and the output looks like "{key: {a, b},
// other: {c}}".
QString describe(const QHash<QString, OrderedStringSet>& map, const QStringList& order)
{
    QStringList entries;
    for (const QString& key : order) {
        const auto it = map.constFind(key);
        if (it != map.constEnd())
            entries.append(key + QStringLiteral(": {") + joined(*it) + QLatin1Char('}'));
    }
    return QLatin1Char('{') + entries.join(QStringLiteral(", ")) + QLatin1Char('}');
}

} // namespace

// A plain set lookup: the word must already be cleaned and lower case for a stop word to be
// recognised.
bool isNameStopToken(const QString& word) { return nameStopTokens().contains(word); }

bool isRankWord(const QString& word) { return rankWords().contains(word); }

// Builds the sets in order. It records the lower-case words, takes the long parts of confirmed
// names and the stop-word surname pairs, then the officer-only tokens. It filters the tokens, adds
// the first names found beside them, and finally works out the officer words that collide with
// confirmed ones and their co-words.
PropagationSets buildPropagationSets(const NameRun& run, const PageWords& pageWords)
{
    PropagationSets sets;
    // Copied from the run, so that propagation reads only these sets and needs no NameRun
    // afterwards.
    sets.exemptPhrases = run.exemptPhrases;
    sets.documentLabels = run.documentLabels;
    for (const auto& words : pageWords) {
        for (const OcrElement& w : words) {
            const QString read = readNameGlyphs(w.text.trimmed());
            const auto firstLetter = std::find_if(read.cbegin(), read.cend(), [](QChar c) { return c.isLetter(); });
            // The first letter, not the first character, decides, so leading quotes or digits are
            // skipped. A word with no letter at all is never recorded.
            if (firstLetter != read.cend() && firstLetter->isLower())
                sets.lowerCaseWords.insert(cleanWord(w.text));
        }
    }

    // Names read from a label or found by the page's evidence may end in a
    // surname that is also a word of documents ("Nora Judge", "Kevin May").
    QSet<QString> givenByEvidence;
    // Only the names are kept, to test below whether a confirmed name came from a field label or
    // from the page's evidence.
    for (const LabelledName& n : run.labelledNames)
        givenByEvidence.insert(n.name);
    // Every long part of every confirmed name becomes a token here. Stop words, form words and
    // particles are filtered out only after the pairs below have been taken.
    for (const QString& name : run.confirmedNames.values()) {
        const QStringList parts = longParts(name);
        for (const QString& p : parts)
            sets.confirmedTokens.insert(p);
        // Only a name of two or more parts whose last part is a stop word, and whose first part is
        // not, can give a pair. A first name followed by the stop word "may" is one such name.
        if (parts.size() < 2 || !isNameStopToken(parts.last()) || isNameStopToken(parts.first()))
            continue;
        // A two-part name qualifies on its own when its surname is listed among document words and
        // its first part is a known first name. Any other name qualifies only if a label or
        // evidence gave it.
        const bool documentSurname =
            parts.size() == 2 && isSurnameAmongDocumentWords(parts.last()) && isKnownFirstName(parts.first());
        // The surname is keyed by the first name, so propagationIndices boxes it only right after
        // that first name. The stop-word filter below still drops it as a token on its own.
        if (documentSurname || givenByEvidence.contains(name))
            sets.surnamesAfterFirstName[parts.first()].insert(parts.last());
    }
    // Officer-only tokens are the long parts of exempt names that no confirmed name uses. They are
    // taken before the stop-word filter, so a part shared with a confirmed name is never
    // officer-only, even if that part is filtered later.
    for (const QString& t : run.officerTokens.values()) {
        if (!sets.confirmedTokens.contains(t))
            sets.officerOnlyTokens.insert(t);
    }
    // A form word that slipped into a confirmed name ("Jane Notes") must not
    // box every "Notes" of the document, nor a particle every "van".
    removeWhere(sets.confirmedTokens,
                [](const QString& t) { return isNameStopToken(t) || isFormWord(t) || isNameParticle(t); });

    // Adjacent discovery finds known first names written beside a confirmed surname on any page
    // that were never confirmed themselves. It checks the words right before and right after each
    // long confirmed token.
    OrderedStringSet adjacent;
    for (const auto& words : pageWords) {
        const QStringList cleaned = cleanedWords(words);
        for (qsizetype j = 0; j < cleaned.size(); ++j) {
            if (!isLongToken(cleaned.at(j), sets.confirmedTokens))
                continue;
            for (qsizetype i : {j - 1, j + 1}) {
                if (i < 0 || i >= cleaned.size())
                    continue;
                const QString& n = cleaned.at(i);
                // The label test gets the raw text rather than the cleaned form, because
                // isLabelWord also looks for words written in capitals.
                if (n.size() >= kLongPart && !sets.confirmedTokens.contains(n) && !isNameStopToken(n)
                    && isKnownFirstName(n) && !sets.officerOnlyTokens.contains(n) && !run.isLabelWord(words.at(i).text))
                    adjacent.insert(n);
            }
        }
    }
    // The finds are added only after the scan, so a first name found in this pass never pulls in
    // its own neighbours. Discovery reaches one word from a confirmed token, no further.
    if (!adjacent.isEmpty()) {
        sets.confirmedTokens.insertAll(adjacent.values());
        qCDebug(lcContent).noquote() << "Adjacent discovery:" << adjacent.size()
                                     << "additional name words:" << adjacent.values().join(QStringLiteral(", "));
    }

    // Collision words are officers' name parts that a civilian's confirmed name also uses,
    // counting the first names just added. Such a word is boxed unless its context points to the
    // officer.
    for (const QString& t : run.officerTokens.values()) {
        if (sets.confirmedTokens.contains(t))
            sets.surnameCollisionWords.insert(t);
    }
    // Keeps the order in which collision keys first appear, only for the log line below.
    QStringList coWordOrder;
    // For each exempt name, its parts that collide are keyed to its other, officer-only parts. If
    // an officer's surname is also a civilian's, the officer's first name becomes a co-word of
    // that surname, and seeing it nearby marks the officer.
    for (const QString& e : run.exemptNames.values()) {
        OrderedStringSet parts;
        for (const QString& p : longParts(e))
            parts.insert(p);
        QStringList shared;
        QStringList others;
        for (const QString& p : parts.values()) {
            if (sets.surnameCollisionWords.contains(p))
                shared.append(p);
            else if (sets.officerOnlyTokens.contains(p))
                others.append(p);
        }
        for (const QString& k : std::as_const(shared)) {
            if (!sets.coWords.contains(k))
                coWordOrder.append(k);
            // operator[] creates the entry even when there are no other parts, so every shared
            // part has a co-word entry, possibly empty.
            OrderedStringSet& co = sets.coWords[k];
            for (const QString& o : std::as_const(others))
                co.insert(o);
        }
    }
    if (!sets.surnameCollisionWords.isEmpty()) {
        qCDebug(lcContent).noquote() << "Surname collision words:"
                                     << sets.surnameCollisionWords.values().join(QStringLiteral(", "));
        qCDebug(lcContent).noquote() << "Collision co-words:" << describe(sets.coWords, coWordOrder);
    }
    return sets;
}

// Walks one page's words and collects the seeds of names to box. These are surnames right after
// their first name, words matching a confirmed token, and initials between two tokens.
// wholeNameIndices then widens each seed to its whole name.
QList<int> propagationIndices(const QList<OcrElement>& words, const PropagationSets& sets)
{
    QList<int> boxed;
    if (words.isEmpty())
        return boxed;
    // Words of an exempt two- or three-word name written out are never boxed, whatever tokens they
    // match.
    const QSet<int> protectedIndices = findRosterProtectedIndices(words, sets.exemptPhrases);
    const QStringList cleaned = cleanedWords(words);
    // An empty set stands in when a collision word has no co-word entry, so hasOfficerContext
    // still checks rank words.
    const OrderedStringSet noCoWords;
    const int last = int(words.size()) - 1;
    for (int k = 0; k <= last; ++k) {
        if (protectedIndices.contains(k))
            continue;
        const QString& c = cleaned.at(k);
        // Words of digits or punctuation clean to empty text and are never a seed.
        if (c.isEmpty())
            continue;
        // Right after its first name, or after the first name and an initial
        // ("Denise A. Ford").
        const qsizetype given = k >= 2 && cleaned.at(k - 1).size() == 1 ? k - 2 : k - 1;
        // If the word before is a single character, it is taken as an initial and the first name
        // is looked for one word earlier. For words 0, 1 and 2 reading first name, initial,
        // surname, k = 2 gives given = 0. At k = 0, given is -1 and the test is skipped.
        if (given >= 0 && sets.surnamesAfterFirstName.value(cleaned.at(given)).contains(c)) {
            boxed.append(k);
            // A paired surname is boxed at once, skipping the business and officer tests below.
            continue;
        }
        if (c.size() >= kLongPart) {
            // A long word must match a confirmed token, directly, as a plural or through its
            // hyphen pieces. It must also not be followed by a business suffix on its row.
            if (!matchesConfirmedName(c, sets.confirmedTokens) || isPartOfBusinessEntity(words, k))
                continue;
            // A word shared with an officer is left unboxed when its neighbourhood shows the
            // officer is meant.
            if (sets.surnameCollisionWords.contains(c)) {
                const auto co = sets.coWords.constFind(c);
                if (hasOfficerContext(words, k, co == sets.coWords.constEnd() ? noCoWords : *co, sets.confirmedTokens))
                    continue;
            }
            boxed.append(k);
        } else if (initialRegex().match(c).hasMatch() && k > 0 && k < last
                   && isLongToken(cleaned.at(k - 1), sets.confirmedTokens)
                   && isLongToken(cleaned.at(k + 1), sets.confirmedTokens)) {
            // Only an initial with a long confirmed token on both sides is boxed. The first and
            // last word of a page never qualify, since they lack a neighbour on one side.
            boxed.append(k);
        }
    }
    // The seeds are in word order, and wholeNameIndices removes duplicates when it widens them.
    return wholeNameIndices(words, boxed, sets);
}

// Tests a cleaned word three ways: an exact token, a plural or possessive "s" form of a token, or
// a hyphenated word whose long pieces are each a token or one edit away from one.
bool matchesConfirmedName(const QString& word, const OrderedStringSet& tokens)
{
    if (tokens.contains(word))
        return true;
    // With token "abc", the word "abcs" matches through its singular "abc". A known first name
    // ending in s returns false at once and never reaches the hyphen test.
    if (word.size() >= 4 && word.endsWith(QLatin1Char('s'))) {
        // "carlos" is a first name in its own right, not the plural of "carlo".
        if (isKnownFirstName(word))
            return false;
        const QString singular = word.chopped(1);
        if (singular.size() >= kLongPart && tokens.contains(singular))
            return true;
    }
    if (!word.contains(QLatin1Char('-')))
        return false;
    QStringList pieces = word.split(QLatin1Char('-'));
    // Pieces shorter than three characters are dropped. A hyphenated word with one short piece is
    // therefore judged on its other piece alone.
    pieces.removeIf([](const QString& p) { return p.size() < kLongPart; });
    // Each piece is compared with every token in turn, exactly or within one edit. The cost grows
    // with the number of tokens.
    const auto close = [&tokens](const QString& piece) {
        if (tokens.contains(piece))
            return true;
        for (const QString& t : tokens.values()) {
            if (singleEditDistanceMatch(piece, t))
                return true;
        }
        return false;
    };
    // With two or more long pieces, all must be close. With one, that piece decides. With none,
    // the word does not match.
    if (pieces.size() >= 2)
        return std::all_of(pieces.cbegin(), pieces.cend(), close);
    if (pieces.size() == 1)
        return close(pieces.first());
    return false;
}

// True for equal strings, or for strings of at least five characters each that differ by one
// substitution, insertion or deletion. Shorter strings must be equal.
bool singleEditDistanceMatch(const QString& a, const QString& b)
{
    if (a == b)
        return true;
    if (a.size() < 5 || b.size() < 5 || std::abs(a.size() - b.size()) > 1)
        return false;
    qsizetype i = 0;
    qsizetype j = 0;
    int edits = 0;
    while (i < a.size() && j < b.size()) {
        if (a.at(i) == b.at(j)) {
            ++i;
            ++j;
            continue;
        }
        if (++edits > 1)
            return false;
        // On a mismatch, only the longer string advances, taking the extra character as an
        // insertion. Equal lengths advance both, as a substitution.
        if (a.size() > b.size()) {
            ++i;
        } else if (b.size() > a.size()) {
            ++j;
        } else {
            ++i;
            ++j;
        }
    }
    // Characters left over after the walk also count as edits. For "abcdef" against "abcde", the
    // walk ends at i = j = 5 with one character of a left, so 0 + 1 + 0 = 1, which is below 2 and
    // matches.
    return edits + (a.size() - i) + (b.size() - j) < 2;
}

// Looks at up to four words after word k and stops at the first whose top differs from word k's by
// more than word k's height. A word with top 100 and height 20 still reads a word at top 118 but
// stops at one at top 125.
bool isPartOfBusinessEntity(const QList<OcrElement>& words, int k)
{
    const Rect& box = words.at(k).boundingBox;
    for (int i = k + 1; i <= k + 4 && i < words.size(); ++i) {
        if (std::abs(words.at(i).boundingBox.top - box.top) > box.height())
            break;
        if (businessSuffixes().contains(cleanWord(words.at(i).text)))
            return true;
    }
    return false;
}

// A word that also names an officer is taken for the officer only when no confirmed name word
// stands right beside it. Either a co-word or a rank within three words before or two after it, or
// a co-word farther off within fifteen words, shows the officer.
bool hasOfficerContext(const QList<OcrElement>& words, int k, const OrderedStringSet& coWords,
                       const OrderedStringSet& tokens)
{
    const int n = int(words.size());
    for (int i : {k - 1, k + 1}) {
        if (i < 0 || i >= n)
            continue;
        if (isLongToken(cleanWord(words.at(i).text), tokens))
            return false;
        // A hyphenated neighbour is split into its long parts, since its whole cleaned form is
        // rarely a token while one of its pieces may be.
        if (words.at(i).text.contains(QLatin1Char('-'))) {
            for (const QString& piece : longParts(words.at(i).text)) {
                if (tokens.contains(piece))
                    return false;
            }
        }
    }
    for (int i : {k - 1, k - 2, k - 3, k + 1, k + 2}) {
        if (i < 0 || i >= n)
            continue;
        const QString c = cleanWord(words.at(i).text);
        if (!c.isEmpty() && (coWords.contains(c) || isRankWord(c)))
            return true;
    }
    // Without co-words, only a rank near the word can show the officer, so the wide search is
    // skipped.
    if (coWords.isEmpty())
        return false;
    for (int i = std::max(0, k - 15); i <= std::min(n - 1, k + 15); ++i) {
        // The near window was already read, and ranks count only there. The wide pass looks for
        // co-words alone.
        if (i >= k - 3 && i <= k + 2)
            continue;
        const QString c = cleanWord(words.at(i).text);
        if (!c.isEmpty() && coWords.contains(c))
            return true;
    }
    return false;
}

// Marks the words of every run of two or three consecutive words whose non-empty cleaned forms,
// joined by a space, equal an exempt phrase. A punctuation-only word inside the run is skipped, so
// a three-word window can match a two-word phrase and protect all three words.
QSet<int> findRosterProtectedIndices(const QList<OcrElement>& words, const OrderedStringSet& exemptPhrases)
{
    QSet<int> protectedIndices;
    if (exemptPhrases.isEmpty())
        return protectedIndices;
    const QStringList cleaned = cleanedWords(words);
    const int n = int(words.size());
    for (int i = 0; i < n; ++i) {
        for (int length : {2, 3}) {
            // A window that would pass the last word is skipped, so a page of one word is never
            // protected.
            if (i + length > n)
                continue;
            QStringList parts;
            for (int w = i; w < i + length; ++w) {
                if (!cleaned.at(w).isEmpty())
                    parts.append(cleaned.at(w));
            }
            if (exemptPhrases.contains(parts.join(QLatin1Char(' ')))) {
                for (int w = i; w < i + length; ++w)
                    protectedIndices.insert(w);
            }
        }
    }
    return protectedIndices;
}

} // namespace mirvanto::names
