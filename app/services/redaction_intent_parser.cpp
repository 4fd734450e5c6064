#include "app/services/redaction_intent_parser.h"

#include "app/utils/ecma_regex.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <climits>
#include <vector>

namespace mirvanto {

namespace {

// A target longer than this (in UTF-16 code units) or with more words is
// not taken as unquoted free text.
constexpr qsizetype kMaxFreeTextLength = 40;
constexpr qsizetype kMaxFreeTextWords = 3;

const QString kCollisionType = QStringLiteral("COLLISION_RESOLVE");

const QRegularExpression& redactVerbs()
{
    static const QRegularExpression re =
        ecmaRegexI(QStringLiteral(R"(^(?:redact|black\s*out|hide|mask|remove|censor|scrub|block)\b)"));
    return re;
}

const QRegularExpression& reviewVerbs()
{
    static const QRegularExpression re =
        ecmaRegexI(QStringLiteral(R"(^(?:review|verify|check|confirm|inspect|validate|look\s+for)\b)"));
    return re;
}

const QRegularExpression& revealVerbs()
{
    static const QRegularExpression re =
        ecmaRegexI(QStringLiteral(R"(^(?:unredact|reveal|show|unmask|restore|unblock|unhide)\b)"));
    return re;
}

// One leading filler word (or "mention(s) of", "instance(s) of",
// "occurrence(s) of") with the white space after it.
const QRegularExpression& fillerPattern()
{
    static const QRegularExpression re = ecmaRegexI(QStringLiteral(
        R"(^(?:the|all|every|any|each|just|only|mentions?\s+of|instances?\s+of|occurrences?\s+of|word|text|string|phrase|term|value|literal)\s+)"));
    return re;
}

// "page 3", "on page 3", "p 3", "p.3", "p. 3" at the end; group 1 is the number.
const QRegularExpression& pageSuffix()
{
    static const QRegularExpression re =
        ecmaRegexI(QStringLiteral(R"(\s+(?:on\s+)?(?:page|p\.?)\s*(\d+)[.!?,;:]*\s*$)"));
    return re;
}

// A closing phrase such as "in this document" or "across the entire file".
// The optional second word after the determiner lets "the entire file" and
// "this whole document" through, not only "the file".
const QRegularExpression& trailingContextPattern()
{
    static const QRegularExpression re = ecmaRegexI(QStringLiteral(
        R"(\s+(?:in|on|from|across|throughout)\s+(?:this|the|my|our|that|entire|whole|full)\s+(?:(?:entire|whole|full)\s+)?(?:document|page|pages|file|pdf|image|photo|scan|report|form)s?[.!?,;:]*\s*$)"));
    return re;
}

const QRegularExpression& collisionSuffix()
{
    static const QRegularExpression re =
        ecmaRegexI(QStringLiteral(R"(\s+as\s+(?:suspect|civilian|arrestee)s?[.!]*\s*$)"));
    return re;
}

// "her name", "the patient's names", "victims' names": whose names they are
// does not matter to the engine, which finds person names as one category.
const QRegularExpression& possessiveNames()
{
    static const QRegularExpression re = ecmaRegexI(
        QStringLiteral(R"(^(?:my|your|his|her|our|their|[a-z]+(?:'s|’s|s'|s’))\s+(?:full\s+)?names?$)"));
    return re;
}

const QRegularExpression& whiteSpaceRun()
{
    static const QRegularExpression re = ecmaRegex(QStringLiteral(R"(\s+)"));
    return re;
}

struct Alias {
    const char16_t* key;
    const char16_t* type;
};

// Lower-case keys of the category aliases and the code each gives.
constexpr Alias kCategoryAliases[] = {
    {u"email", u"Email"},
    {u"emails", u"Email"},
    {u"email address", u"Email"},
    {u"email addresses", u"Email"},
    {u"phone", u"Phone"},
    {u"phones", u"Phone"},
    {u"phone number", u"Phone"},
    {u"phone numbers", u"Phone"},
    {u"ssn", u"SSN"},
    {u"ssns", u"SSN"},
    {u"ss", u"SSN"},
    {u"ss number", u"SSN"},
    {u"ss numbers", u"SSN"},
    {u"social", u"SSN"},
    {u"socials", u"SSN"},
    {u"social security", u"SSN"},
    {u"social security number", u"SSN"},
    {u"social security numbers", u"SSN"},
    {u"address", u"Address"},
    {u"addresses", u"Address"},
    {u"mailing address", u"Address"},
    {u"name", u"Name"},
    {u"names", u"Name"},
    {u"date", u"Date"},
    {u"dates", u"Date"},
    {u"date of birth", u"DOB"},
    {u"dates of birth", u"DOB"},
    {u"dob", u"DOB"},
    {u"dobs", u"DOB"},
    {u"birthday", u"DOB"},
    {u"birthdate", u"DOB"},
    {u"birthdates", u"DOB"},
    {u"birthdays", u"DOB"},
    {u"ein", u"EIN"},
    {u"eins", u"EIN"},
    {u"employer identification number", u"EIN"},
    {u"employer identification numbers", u"EIN"},
    {u"tax id", u"EIN"},
    {u"tax ids", u"EIN"},
    {u"card number", u"Card"},
    {u"card numbers", u"Card"},
    {u"credit card", u"Card"},
    {u"credit cards", u"Card"},
    {u"credit card number", u"Card"},
    {u"credit card numbers", u"Card"},
    {u"debit card", u"Card"},
    {u"card", u"Card"},
    {u"cards", u"Card"},
    {u"passport", u"Passport"},
    {u"passports", u"Passport"},
    {u"passport number", u"Passport"},
    {u"passport numbers", u"Passport"},
    {u"mrn", u"MRN"},
    {u"mrns", u"MRN"},
    {u"medical record number", u"MRN"},
    {u"medical record numbers", u"MRN"},
    {u"medical record", u"MRN"},
    {u"medical records", u"MRN"},
    {u"insurance id", u"InsuranceID"},
    {u"insurance ids", u"InsuranceID"},
    {u"insurance member id", u"InsuranceID"},
    {u"insurance member ids", u"InsuranceID"},
    {u"member id", u"InsuranceID"},
    {u"member ids", u"InsuranceID"},
    {u"insurance number", u"InsuranceID"},
    {u"insurance numbers", u"InsuranceID"},
    {u"pii", u"PII_ALL"},
    {u"personal information", u"PII_ALL"},
    {u"personally identifiable information", u"PII_ALL"},
    {u"sensitive information", u"PII_ALL"},
    {u"sensitive data", u"PII_ALL"},
    {u"private information", u"PII_ALL"},
    {u"everything", u"PII_ALL"},
};

struct LabelPhrase {
    const char16_t* phrase;
    const char16_t* target;
};

// The target word is the phrase's first word, or its second word when the
// phrase has three or more words. "member id(s)" is listed for completeness
// but is always taken by the category aliases first.
constexpr LabelPhrase kLabelPhrases[] = {
    {u"policy number", u"policy"},
    {u"policy numbers", u"policy"},
    {u"group number", u"group"},
    {u"group numbers", u"group"},
    {u"account number", u"account"},
    {u"account numbers", u"account"},
    {u"reference number", u"reference"},
    {u"reference numbers", u"reference"},
    {u"case number", u"case"},
    {u"case numbers", u"case"},
    {u"member id", u"member"},
    {u"member ids", u"member"},
    {u"patient id", u"patient"},
    {u"patient ids", u"patient"},
    {u"claim number", u"claim"},
    {u"claim numbers", u"claim"},
    {u"invoice number", u"invoice"},
    {u"invoice numbers", u"invoice"},
    {u"order number", u"order"},
    {u"order numbers", u"order"},
    {u"license number", u"license"},
    {u"license numbers", u"license"},
    {u"driver's license number", u"license"},
    {u"driver's license numbers", u"license"},
    {u"drivers license number", u"license"},
    {u"drivers license numbers", u"license"},
    {u"dl number", u"dl"},
    {u"dl numbers", u"dl"},
    {u"id number", u"id"},
    {u"id numbers", u"id"},
    {u"badge number", u"badge"},
    {u"badge numbers", u"badge"},
    {u"employee id", u"employee"},
    {u"employee ids", u"employee"},
};

constexpr const char16_t* kCommandStopWords[] = {
    u"but",     u"except",  u"leave",    u"visible", u"only",    u"unless",   u"without", u"excluding",
    u"besides", u"however", u"though",   u"although", u"while",  u"whereas",  u"instead", u"rather",
    u"ignore",  u"skip",    u"keep",     u"not",     u"staff",   u"all",
};

const QHash<QString, QString>& aliasByKey()
{
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> t;
        for (const Alias& a : kCategoryAliases)
            t.insert(QString::fromUtf16(a.key), QString::fromUtf16(a.type));
        return t;
    }();
    return table;
}

// Alias keys from the longest to the shortest, for the prefix rule. Two keys
// of one length can never both be a prefix of the same text, so ties do not
// matter.
const std::vector<std::pair<QString, QString>>& aliasesLongestFirst()
{
    static const std::vector<std::pair<QString, QString>> list = [] {
        std::vector<std::pair<QString, QString>> l;
        for (const Alias& a : kCategoryAliases)
            l.emplace_back(QString::fromUtf16(a.key), QString::fromUtf16(a.type));
        std::stable_sort(l.begin(), l.end(),
                         [](const auto& x, const auto& y) { return x.first.size() > y.first.size(); });
        return l;
    }();
    return list;
}

const QSet<QString>& commandStopWords()
{
    static const QSet<QString> set = [] {
        QSet<QString> s;
        for (const char16_t* w : kCommandStopWords)
            s.insert(QString::fromUtf16(w));
        return s;
    }();
    return set;
}

bool isEcmaWhiteSpace(char16_t c)
{
    switch (c) {
    case u'\t':
    case u'\n':
    case u'\v':
    case u'\f':
    case u'\r':
    case u' ':
    case u'\u00A0':
    case u'\u1680':
    case u'\u2028':
    case u'\u2029':
    case u'\u202F':
    case u'\u205F':
    case u'\u3000':
    case u'\uFEFF':
        return true;
    default:
        return c >= u'\u2000' && c <= u'\u200A';
    }
}

// The value of a run of ASCII digits. A number past int's range saturates:
// the command then names a page that does not exist, which the engine
// reports, rather than overflowing into some other page.
int saturatingPageNumber(QStringView digits)
{
    long long value = 0;
    for (QChar c : digits) {
        value = value * 10 + (c.unicode() - u'0');
        if (value > INT_MAX)
            return INT_MAX;
    }
    return static_cast<int>(value);
}

QString removeMatch(const QString& text, const QRegularExpressionMatch& m)
{
    QString out = text;
    out.remove(m.capturedStart(0), m.capturedLength(0));
    return out;
}

bool isQuoteChar(QChar c)
{
    return c == u'"' || c == u'\'';
}

std::optional<RedactionIntent> parse(const QString& rawLine)
{
    const QString line = trimEcmaWhiteSpace(cleanText(rawLine));
    if (line.isEmpty())
        return std::nullopt;

    // Verb: the first group whose expression matches at the start decides.
    RedactionAction action;
    QRegularExpressionMatch verb;
    if ((verb = redactVerbs().match(line)).hasMatch())
        action = RedactionAction::redact;
    else if ((verb = reviewVerbs().match(line)).hasMatch())
        action = RedactionAction::review;
    else if ((verb = revealVerbs().match(line)).hasMatch())
        action = RedactionAction::reveal;
    else
        return std::nullopt;

    QString rest = trimEcmaWhiteSpace(line.mid(verb.capturedEnd(0)));
    if (rest.isEmpty())
        return std::nullopt;

    // Leading fillers, as many as there are: "all the names", "every mention of Jane".
    for (;;) {
        const QRegularExpressionMatch m = fillerPattern().match(rest);
        if (!m.hasMatch())
            break;
        const QString next = trimEcmaWhiteSpace(removeMatch(rest, m));
        if (next == rest)
            break;
        rest = next;
        if (rest.isEmpty())
            return std::nullopt;
    }

    // The page suffix is looked for before the context phrase, so in
    // "John on page 2 in this file" no page is recognised.
    std::optional<int> page;
    if (const QRegularExpressionMatch m = pageSuffix().match(rest); m.hasMatch()) {
        page = saturatingPageNumber(m.capturedView(1));
        rest = trimEcmaWhiteSpace(rest.left(m.capturedStart(0)));
    }

    QString target = rest;
    if (const QRegularExpressionMatch m = trailingContextPattern().match(target); m.hasMatch())
        target = trimEcmaWhiteSpace(removeMatch(target, m));
    if (target.isEmpty())
        return std::nullopt;

    const QString lower = target.toLower();

    // Category and label commands carry no page even when the line had one.
    if (const auto it = aliasByKey().constFind(lower); it != aliasByKey().constEnd())
        return RedactionIntent{action, target, *it, false, std::nullopt};

    for (const auto& [key, type] : aliasesLongestFirst()) {
        if (lower.size() > key.size() && lower.startsWith(key) && lower.at(key.size()) == u' ')
            return RedactionIntent{action, target, type, false, std::nullopt};
    }

    if (possessiveNames().match(target).hasMatch())
        return RedactionIntent{action, target, QStringLiteral("Name"), false, std::nullopt};

    for (const LabelPhrase& l : kLabelPhrases) {
        const QString phrase = QString::fromUtf16(l.phrase);
        if (lower == phrase || lower == QStringLiteral("all ") + phrase)
            return RedactionIntent{action, QString::fromUtf16(l.target), std::nullopt, true, std::nullopt};
    }

    // Quotes are removed only after the alias and label tests, so a quoted
    // "emails" is a search for the word, not the category.
    bool quoted = false;
    if (target.size() >= 2 && isQuoteChar(target.front()) && target.back() == target.front()) {
        target = target.mid(1, target.size() - 2);
        quoted = true;
        // A blank quoted target would box every word (and a reveal of it
        // would switch every box off).
        if (trimEcmaWhiteSpace(target).isEmpty())
            return std::nullopt;
    } else if (target.size() == 1 && isQuoteChar(target.front())) {
        return std::nullopt;
    }

    if (action == RedactionAction::redact) {
        if (const QRegularExpressionMatch m = collisionSuffix().match(target); m.hasMatch()) {
            const QString name = trimEcmaWhiteSpace(target.left(m.capturedStart(0)));
            if (!name.isEmpty())
                return RedactionIntent{action, name, kCollisionType, false, page};
        }
    }

    if (!quoted) {
        const QStringList words = target.split(whiteSpaceRun(), Qt::SkipEmptyParts);
        if (words.size() > kMaxFreeTextWords || target.size() > kMaxFreeTextLength)
            return std::nullopt;
        const QSet<QString>& stop = commandStopWords();
        for (const QString& w : words) {
            if (stop.contains(w.toLower()))
                return std::nullopt;
        }
    }

    return RedactionIntent{action, target, std::nullopt, false, page};
}

} // namespace

QString trimEcmaWhiteSpace(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isEcmaWhiteSpace(text.at(begin).unicode()))
        ++begin;
    while (end > begin && isEcmaWhiteSpace(text.at(end - 1).unicode()))
        --end;
    if (begin == 0 && end == text.size())
        return text;
    return text.mid(begin, end - begin);
}

bool beginsWithRedactVerb(const QString& text)
{
    return redactVerbs().match(cleanText(text)).hasMatch();
}

std::optional<RedactionIntent> parseRedactionIntent(const QString& line)
{
    // Nothing in the rules is meant to throw; an allocation failure on a
    // pathological line still must not reach the chat as an exception.
    try {
        return parse(line);
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace mirvanto
