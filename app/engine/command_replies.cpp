/*
 * Builds the reply texts of the redaction command path from a RedactionIntent and from counts the
 * engine passes in, and classifies typed targets and owners before a command acts. Most functions
 * only assemble strings. describeTarget, scopePhrase, plural and quotedList keep the wording the
 * same across replies. countMatchesInTexts counts matches over page texts, filtered by the
 * category value check from entity_patterns. The only state is function-local static tables and
 * regexes, built on first use and read-only after that.
 */
#include "app/engine/command_replies.h"

#include "app/engine/entity_patterns.h"

#include "app/lexicon/known_first_names.h"
#include "app/utils/ecma_regex.h"

#include <QHash>
#include <QSet>

namespace mirvanto {

using namespace Qt::StringLiterals;

namespace {

// Bullets shown in a confirmation; the rest are summarised in one line.
constexpr int kMaxListedTerms = 6;

// Any count other than 1 takes an "s", zero included: 0 gives "0 items", 1 gives "1 item", 3 gives
// "3 items".
QString plural(qint64 n) { return n == 1 ? QString() : u"s"_s; }

// Matches of `re` that pass the value check of category code `type` (every
// match for free text).
int countIn(const QRegularExpression& re, const QStringList& texts, QStringView type = {})
{
    int n = 0;
    for (const QString& text : texts) {
        // Empty page texts are skipped before any regex work.
        if (text.isEmpty())
            continue;
        for (auto it = re.globalMatch(text); it.hasNext();) {
            if (passesValueCheck(type, it.next().capturedView(0)))
                ++n;
        }
    }
    return n;
}

} // namespace

QString categoryDisplayName(const QString& code)
{
    // Codes missing from this table come back unchanged through value(code, code), so "SSN" stays
    // "SSN". Both "CAPS_NAME" and "COLLISION_RESOLVE" read as "Name".
    static const QHash<QString, QString> names{
        {u"InsuranceID"_s, u"insurance ID"_s}, {u"CAPS_NAME"_s, u"Name"_s},
        {u"CityStateZip"_s, u"Address"_s},     {u"PII_ALL"_s, u"PII"_s},
        {u"COLLISION_RESOLVE"_s, u"Name"_s},
    };
    return names.value(code, code);
}

CategoryWords categoryWords(const QString& code)
{
    static const QHash<QString, CategoryWords> words{
        {u"Name"_s, {u"name"_s, u"names"_s}},
        {u"Email"_s, {u"email"_s, u"emails"_s}},
        {u"Phone"_s, {u"phone number"_s, u"phone numbers"_s}},
        {u"SSN"_s, {u"SSN"_s, u"SSNs"_s}},
        {u"Date"_s, {u"date"_s, u"dates"_s}},
        {u"DOB"_s, {u"date of birth"_s, u"dates of birth"_s}},
        {u"Address"_s, {u"address"_s, u"addresses"_s}},
        {u"EIN"_s, {u"EIN"_s, u"EINs"_s}},
        {u"Card"_s, {u"card number"_s, u"card numbers"_s}},
        {u"Passport"_s, {u"passport number"_s, u"passport numbers"_s}},
        {u"MRN"_s, {u"MRN"_s, u"MRNs"_s}},
        {u"InsuranceID"_s, {u"insurance ID"_s, u"insurance IDs"_s}},
    };
    // The lookup is by the raw code, not by its display name.
    const auto it = words.constFind(code);
    if (it != words.constEnd())
        return *it;
    // The fallback uses one string for both forms: "PII_ALL" gives {"PII", "PII"}, and "CAPS_NAME"
    // gives {"Name", "Name"} rather than the "name"/"names" entry.
    const QString name = categoryDisplayName(code);
    return {name, name};
}

QString describeTarget(const RedactionIntent& intent)
{
    // A category command is named by its display name, and free text by the target in quotes:
    // "InsuranceID" gives insurance ID, and "Meera Iyer" gives "\"Meera Iyer\"".
    if (intent.type)
        return categoryDisplayName(*intent.type);
    return u"\""_s + intent.target + u"\""_s;
}

QString scopePhrase(const RedactionIntent& intent)
{
    // Both phrases start with a space so they can follow a noun directly: page 3 gives "... on
    // page 3".
    return intent.page ? u" on page "_s + QString::number(*intent.page) : u" in the document"_s;
}

QString missingPageReply(const RedactionIntent& intent, int pageCount)
{
    // value_or(0) makes a command with no page print page 0. pageCount 1 reads "1 page", and 0
    // reads "0 pages".
    return u"The document has "_s + QString::number(pageCount) + u" page"_s + plural(pageCount)
        + u", so there is no page "_s + QString::number(intent.page.value_or(0)) + u". Nothing was changed."_s;
}

bool isGenericTarget(const QString& target)
{
    // Words that name no value of a document: the engine's stop words and
    // the words people use for "stuff".
    static const QSet<QString> generic{
        u"and"_s,       u"or"_s,       u"the"_s,     u"a"_s,        u"an"_s,        u"of"_s,           u"in"_s,
        u"on"_s,        u"at"_s,       u"to"_s,      u"for"_s,      u"by"_s,        u"is"_s,           u"it"_s,
        u"my"_s,        u"all"_s,      u"no"_s,      u"not"_s,      u"but"_s,       u"with"_s,         u"from"_s,
        u"this"_s,      u"that"_s,     u"are"_s,     u"was"_s,      u"were"_s,      u"be"_s,           u"his"_s,
        u"her"_s,       u"its"_s,      u"our"_s,     u"your"_s,     u"their"_s,     u"document"_s,     u"documents"_s,
        u"page"_s,      u"pages"_s,    u"file"_s,    u"files"_s,    u"report"_s,    u"form"_s,         u"pdf"_s,
        u"image"_s,     u"scan"_s,     u"data"_s,    u"info"_s,     u"pii"_s,       u"information"_s,  u"everything"_s,
        u"sensitive"_s, u"personal"_s, u"private"_s, u"here"_s,     u"entire"_s,    u"whole"_s,        u"full"_s,
        u"number"_s,    u"numbers"_s,  u"word"_s,    u"words"_s,    u"text"_s,      u"value"_s,        u"values"_s,
        u"item"_s,      u"items"_s,    u"thing"_s,   u"things"_s,   u"stuff"_s,     u"detail"_s,       u"details"_s,
        u"field"_s,     u"fields"_s,   u"content"_s, u"contents"_s, u"entry"_s,     u"entries"_s,      u"line"_s,
        u"lines"_s,     u"them"_s,     u"these"_s,   u"those"_s,    u"something"_s, u"anything"_s,     u"some"_s,
        u"any"_s,       u"every"_s,    u"each"_s,    u"me"_s,       u"please"_s,    u"confidential"_s, u"identifying"_s,
    };
    // Splits on runs of non-whitespace, so tabs and newlines separate pieces the same way spaces
    // do.
    static const QRegularExpression pieces = ecmaRegex(u"[^\\s]+"_s);
    for (auto it = pieces.globalMatch(target); it.hasNext();) {
        // Lower-casing first lets "The" and "PII" match the lower-case set.
        QString piece = it.next().captured(0).toLower();
        // Quotes and punctuation round a word do not make it a value.
        while (!piece.isEmpty() && !piece.front().isLetterOrNumber())
            piece.remove(0, 1);
        // Both ends are stripped before the possessive check, so "page's." becomes "page's" and
        // then "page".
        while (!piece.isEmpty() && !piece.back().isLetterOrNumber())
            piece.chop(1);
        // Both the straight and the curly apostrophe are handled: "document’s" becomes "document".
        if (piece.endsWith(u"'s"_s) || piece.endsWith(u"\u2019s"_s))
            piece.chop(2);
        // The first piece that is left non-empty and is not generic decides the result. Pieces
        // made only of punctuation end up empty and are ignored. "John's phone" returns false at
        // "john".
        if (!piece.isEmpty() && !generic.contains(piece))
            return false;
    }
    // Reached only when every piece was generic or empty. This includes an empty or
    // whitespace-only target, which has no pieces at all. "personal info" returns true.
    return true;
}

QString genericTargetReply(const RedactionIntent& intent)
{
    const bool reveal = intent.action == RedactionAction::reveal;
    const QString verb = reveal ? u"reveal"_s : u"redact"_s;
    const QString verbCap = reveal ? u"Reveal"_s : u"Redact"_s;
    // Without a page the examples read "Redact John Smith"; with page 2 they read "Redact John
    // Smith on page 2".
    const QString onPage = intent.page ? u" on page "_s + QString::number(*intent.page) : QString();
    QString named = intent.target.trimmed();
    // An empty trimmed target gets its own opening. emptyTargetReply relies on this because it
    // delegates here.
    QString reply = named.isEmpty() ? u"The command names nothing to "_s + verb
                                    : u"\""_s + named + u"\" names no value or category to "_s + verb;
    reply += u", so nothing was changed. What should I "_s + verb + u"? For example:\n\u2022 \""_s + verbCap
        + u" John Smith"_s + onPage + u"\"\n\u2022 \""_s + verbCap + u" all phone numbers"_s + onPage + u"\""_s;
    return reply;
}

QString unclearClauseReply(const RedactionIntent& intent)
{
    // Any action other than reveal is worded as redacted.
    const QString verb = intent.action == RedactionAction::reveal ? u"revealed"_s : u"redacted"_s;
    // A clause left unset shows as empty quotes.
    return u"I can't act on \""_s + intent.unclear.value_or(QString()) + u"\" by rule, so nothing was "_s + verb
        + u". I can leave out a whole category, for example:\n\u2022 \"Redact all PII except names\"\n"_s
          u"\u2022 \"Redact all names\", then \"Reveal John Smith\" for each name that should stay visible"_s;
}

int countMatchesInTexts(const QStringList& pageTexts, const RedactionIntent& intent, const QRegularExpression* pattern)
{
    // With a pattern, the category code, when present, selects the value check applied to each
    // match.
    if (pattern)
        return countIn(*pattern, pageTexts, intent.type ? QStringView(*intent.type) : QStringView());
    // Checked before building the word regex. "\b\b" would match at every word boundary and
    // inflate the count.
    if (intent.target.trimmed().isEmpty())
        return 0;
    // The target is escaped so characters like "." or "(" match literally. ecmaRegexI makes the
    // search ignore letter case.
    const QRegularExpression word = ecmaRegexI(u"\\b"_s + escapeRegex(intent.target) + u"\\b"_s);
    // A regex that fails to compile counts as 0 matches rather than failing the command.
    return word.isValid() ? countIn(word, pageTexts) : 0;
}

QString offScreenMatchesReply(const RedactionIntent& intent, int rawCount)
{
    // A command tied to one page names that page. Otherwise the hint points at every page.
    if (intent.page) {
        const QString page = QString::number(*intent.page);
        return u"Found "_s + QString::number(rawCount) + u" instance"_s + plural(rawCount) + u" of "_s
            + describeTarget(intent) + u" on page "_s + page + u". Scroll to page "_s + page
            + u" and re-run the command."_s;
    }
    return u"Found "_s + QString::number(rawCount) + u" instance"_s + plural(rawCount) + u" of "_s
        + describeTarget(intent) + u" across all pages. Scroll to each page and re-run the command."_s;
}

QString alreadyRedactedReply(const RedactionIntent& intent, int values)
{
    return u"Already redacted: "_s + QString::number(values) + u" instance"_s + plural(values) + u" of "_s
        + describeTarget(intent) + u" found, all covered by black bars already. Nothing new to cover."_s;
}

namespace {

QString quotedList(const QStringList& items)
{
    // value(0) gives an empty string for an empty list. Joins as ["a","b","c"] → "a, b and c" and
    // ["a","b"] → "a and b".
    QString list = items.value(0);
    for (qsizetype i = 1; i < items.size(); ++i)
        list += (i + 1 == items.size() ? u" and "_s : u", "_s) + items.at(i);
    return list;
}

// A word as recognised, without the punctuation recognition kept with it ("Lyar,").
QString shownWord(const QString& text)
{
    QString w = text.trimmed();
    // Strips only trailing ",;:.)" and leaves the front as it is, so "Lyar," becomes "Lyar".
    while (!w.isEmpty() && QStringLiteral(",;:.)").contains(w.back()))
        w.chop(1);
    return w;
}

} // namespace

QString uncoveredWordsNote(const RedactionIntent& intent, const QList<TypedWordCoverage>& words)
{
    QStringList sentences;
    QStringList nowhere;
    // The first pass gathers words that are neither readable anywhere nor covered anywhere; they
    // share one sentence.
    for (const TypedWordCoverage& w : words) {
        if (w.readable.isEmpty() && !w.coveredSomewhere)
            nowhere.append(u"\""_s + w.typed + u"\""_s);
    }
    if (nowhere.size() == 1) {
        sentences.append(nowhere.first() + u" is not covered"_s + scopePhrase(intent)
                         + u". If it can still be read, draw a box over it."_s);
    } else if (nowhere.size() > 1) {
        sentences.append(quotedList(nowhere) + u" are not covered"_s + scopePhrase(intent)
                         + u". If they can still be read, draw boxes over them."_s);
    }
    // The second pass gives each word with readable instances a sentence of its own. A word
    // covered somewhere with nothing readable gets no sentence.
    for (const TypedWordCoverage& w : words) {
        if (w.readable.isEmpty())
            continue;
        QStringList instances;
        for (const auto& [page, seen] : w.readable)
            instances.append(u"\""_s + shownWord(seen) + u"\" on page "_s + QString::number(page));
        const bool one = instances.size() == 1;
        // The typed-command suggestion appears only for a single readable instance, and it uses
        // the recognised spelling. For typed "Iyer" read as "Lyar," on page 2, it suggests "Redact
        // Lyar".
        const QString cover = one
            ? u" To cover it, type \"Redact "_s + shownWord(w.readable.first().second) + u"\" or draw a box over it."_s
            : u" To cover them, draw boxes over them."_s;
        // The wording depends on whether the word is covered elsewhere. If it is, the readable
        // instances lead the sentence and the typed word follows in parentheses.
        if (!w.coveredSomewhere) {
            sentences.append(u"\""_s + w.typed + u"\" is not covered"_s + scopePhrase(intent) + u": "_s
                             + quotedList(instances) + u" can still be read."_s + cover);
        } else {
            sentences.append(quotedList(instances) + u" (read for \""_s + w.typed + u"\") "_s
                             + (one ? u"is"_s : u"are"_s) + u" not covered and can still be read."_s + cover);
        }
    }
    // Sentences are joined with single spaces. An empty list, or words that were all covered, give
    // an empty string.
    return sentences.join(u' ');
}

QString partlyCoveredReply(const RedactionIntent& intent, const QList<TypedWordCoverage>& uncovered)
{
    return u"Only part of "_s + describeTarget(intent) + u" is covered by black bars: "_s
        + uncoveredWordsNote(intent, uncovered);
}

QString itemsAcrossCategories(int items, int categories)
{
    // Each noun is pluralised from its own count: (1, 3) reads "1 item across 3 categories".
    return QString::number(items) + u" item"_s + plural(items) + u" across "_s + QString::number(categories)
        + (categories == 1 ? u" category"_s : u" categories"_s);
}

QString confirmationReply(const RedactionIntent& intent, int count, int total, const QStringList& terms)
{
    // With nothing found, a redact reply names the scope and a reveal reply does not.
    if (count == 0) {
        if (intent.action == RedactionAction::redact)
            return u"I couldn't find any instances of "_s + describeTarget(intent) + scopePhrase(intent) + u"."_s;
        return u"No matching redactions found for "_s + describeTarget(intent) + u"."_s;
    }
    // Any action other than redact is worded as "Revealed".
    QString reply = intent.action == RedactionAction::redact ? u"Redacted"_s : u"Revealed"_s;
    reply += u' ' + QString::number(count) + u" item"_s + plural(count);
    if (intent.type)
        reply += u" ("_s + categoryDisplayName(*intent.type) + u")"_s;
    reply += u':';
    // The list is capped at kMaxListedTerms, independently of count. With 8 terms, 6 bullets are
    // shown and then "…and 2 more".
    for (int i = 0; i < terms.size() && i < kMaxListedTerms; ++i)
        reply += u"\n\u2022 "_s + terms.at(i);
    if (terms.size() > kMaxListedTerms)
        reply += u"\n\u2022 \u2026and "_s + QString::number(terms.size() - kMaxListedTerms) + u" more"_s;
    // The bars line appears only when total is positive, even if count is not zero.
    if (total > 0)
        reply += u"\n\n"_s + QString::fromUtf16(kBarsUpdatedLine);
    return reply;
}

QString emptyTargetReply(const RedactionIntent& intent) { return genericTargetReply(intent); }

QString labelValueReply(const RedactionIntent& intent, const QString& label, int count, int alreadyCovered,
                        const QStringList& terms)
{
    const QString quotedLabel = u"\""_s + label + u"\""_s;
    // The already-covered case is tested first, so a label whose values were all boxed before is
    // not reported as having no value.
    if (count == 0 && alreadyCovered > 0) {
        return u"Already redacted: the value of "_s + quotedLabel + u" ("_s + QString::number(alreadyCovered)
            + u" item"_s + plural(alreadyCovered) + u") is covered by black bars already. Nothing new to cover."_s;
    }
    if (count == 0) {
        return u"I found the label "_s + quotedLabel
            + u" but no recognised text beside it or below it, so nothing "_s
              u"was redacted. A handwritten value is not read as text: cover it by drawing a box (Draw)."_s;
    }
    // count is passed as total, so with count above zero the bars line is always added.
    QString reply = confirmationReply(intent, count, count, terms);
    // The confirmation's first line ends with its colon; the label goes there.
    const qsizetype colon = reply.indexOf(u':');
    // "Redacted 2 items (Name):" becomes "Redacted 2 items (Name), the value of "Emergency
    // contact" (the label stays readable):".
    reply.insert(colon, u", the value of "_s + quotedLabel + u" (the label stays readable)"_s);
    return reply;
}

QString unknownRoleReply(const RedactionIntent& intent, const QString& role)
{
    // simplified() trims the role and collapses inner whitespace, so "emergency   contact" reads
    // with a single space.
    const QString who = role.simplified();
    // A trailing "s" is read as plural unless the role ends in "ss": "witnesses" and "parents"
    // take "are", while "witness" takes "is".
    const bool plural = who.endsWith(u's') && !who.endsWith(u"ss"_s);
    const QString where = intent.page ? u" on page "_s + QString::number(*intent.page) : u" in this document"_s;
    return u"I couldn't find who the "_s + who + (plural ? u" are"_s : u" is"_s) + where + u". Nothing was changed."_s;
}

QString roleWithoutNameReply(const QString& label)
{
    return u"I found the label \""_s + label + u"\" but no name beside it or below it, so nothing was changed."_s;
}

QString roleNotRedactedReply(const QString& label)
{
    return u"The name beside \""_s + label + u"\" is not redacted, so nothing was revealed."_s;
}

bool isPronounOwner(const QString& owner)
{
    static const QSet<QString> pronouns{u"my"_s, u"your"_s, u"his"_s, u"her"_s, u"our"_s, u"their"_s, u"its"_s};
    // The check ignores case, so "His" and "THEIR" count as pronouns.
    return pronouns.contains(owner.toLower());
}

bool isRoleOwner(const QString& owner)
{
    const QString typed = owner.trimmed();
    // A capitalised owner such as "Witness" is treated as a person, not a role. Pronouns are
    // excluded before the name check.
    if (typed.isEmpty() || !typed.front().isLower() || isPronounOwner(typed))
        return false;
    // "john's phone" typed in lower case is still John's.
    return !knownFirstNames().contains(typed.section(u' ', 0, 0).toLower());
}

QString keptCoveredNote(int values)
{
    // The verb agrees with the count: 1 gives "1 value stays", 2 gives "2 values stay".
    return QString::number(values) + (values == 1 ? u" value stays"_s : u" values stay"_s)
        + u" covered: the box over it also covers another value that is still redacted (full-line style). "
          u"Choose the precision style to reveal it on its own."_s;
}

QString nothingRevealedKeptReply(int values) { return u"Nothing was revealed. "_s + keptCoveredNote(values); }

QString ownedValueKeptReply(const QString& what, const QString& owner)
{
    return u"The "_s + what + u" of \""_s + owner
        + u"\" stays covered, so nothing was revealed: the box over it also covers other values that are still "
          u"redacted (full-line style). Choose the precision style to reveal it on its own."_s;
}

QString unnamedPersonReply(const RedactionIntent& intent)
{
    const bool reveal = intent.action == RedactionAction::reveal;
    const QString verb = reveal ? u"reveal"_s : u"redact"_s;
    const QString verbCap = reveal ? u"Reveal"_s : u"Redact"_s;
    // The trimmed target is quoted back. The examples use the same verb as the command.
    return u"\""_s + intent.target.trimmed()
        + u"\" doesn't say whose name it is. Nothing was changed. Whose name should I "_s + verb
        + u"? For example:\n\u2022 \""_s + verbCap + u" John Smith\"\n\u2022 \""_s + verbCap
        + u" the witness's name\""_s;
}

} // namespace mirvanto
