#include "app/assistant/redaction_intent_parser.h"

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
// A value named after its category word ("the name John Jacob Jingleheimer
// Schmidt", "card 4111 1111 1111 1111") is one value, so it may be longer:
// a name of up to five words, a value with digits (searched as one phrase)
// of up to this many characters.
constexpr qsizetype kMaxNamedValueWords = 5;
constexpr qsizetype kMaxNamedValueLength = 80;

const QString kCollisionType = QStringLiteral("COLLISION_RESOLVE");

const QRegularExpression& redactVerbs()
{
    static const QRegularExpression re =
        ecmaRegexI(QStringLiteral(R"(^(?:redact|black\s*out|hide|mask|remove|censor|scrub|block|take\s+out)\b)"));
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
        ecmaRegexI(QStringLiteral(R"(^(?:unredact|reveal|show|unmask|restore|unblock|unhide|uncover)\b)"));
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

// "remove the box over John", "take the redaction off the SSN": a redact
// verb whose object is the box, not the value, asks for a reveal. Group 1 is
// what the box covers.
const QRegularExpression& removeTheBoxPattern()
{
    static const QRegularExpression re = ecmaRegexI(QStringLiteral(
        R"(^(?:remove|delete|clear|lift|undo|take\s+(?:off|away|down|out))\s+(?:the\s+|all\s+(?:the\s+)?|any\s+)?(?:black\s+)?(?:box(?:es)?|bars?|redactions?|masks?|black\s*outs?|covers?|covering)\s+(?:over|on|from|covering|of|for|around|hiding|off)\s+(.+)$)"));
    return re;
}

// A rest that names only a page: "page 1", "on page 1", "everything on p. 2".
const QRegularExpression& pageOnlyPattern()
{
    static const QRegularExpression re = ecmaRegexI(
        QStringLiteral(R"(^(?:(?:everything|anything|all)\s+)?(?:on\s+|of\s+)?(?:page|p\.?)\s*(\d+)[.!?,;:]*$)"));
    return re;
}

// "names except officers", "everything but names": group 1 the head, group 2
// the connective, group 3 the clause.
const QRegularExpression& exceptionPattern()
{
    static const QRegularExpression re = ecmaRegexI(QStringLiteral(
        R"(^(.+?)\s*,?\s+(except(?:\s+for)?|but\s+not|but|excluding|other\s+than|apart\s+from|besides|save\s+for|without)\s+(.+)$)"));
    return re;
}

// "keep names visible", "leave the names alone": the clause of an exception
// said the long way round; group 1 is what is kept.
const QRegularExpression& keepClausePattern()
{
    static const QRegularExpression re = ecmaRegexI(QStringLiteral(
        R"(^(?:keep|leave)\s+(.+?)(?:\s+(?:visible|alone|readable|unredacted|as\s+(?:is|they\s+are)|showing))?$)"));
    return re;
}

// Separators of a list of categories: "emails, phones and addresses".
const QRegularExpression& listSeparator()
{
    static const QRegularExpression re = ecmaRegexI(
        QStringLiteral(R"(\s*(?:,\s*(?:and\s+|or\s+)?|;\s*|\s&\s|\s\+\s|\s+(?:and|or|plus|as\s+well\s+as)\s+))"));
    return re;
}

// "John's phone number", "John Smith's SSN", "Jones' email": group 1 the
// owner, group 2 the field.
const QRegularExpression& possessiveField()
{
    static const QRegularExpression re = ecmaRegexI(QStringLiteral(R"(^(.+?)(?:'s|’s|(?<=s)'|(?<=s)’)\s+(.+)$)"));
    return re;
}

// Questions about the document's boxes, answered from them.
const QRegularExpression& findingsQuestion()
{
    static const QRegularExpression re = ecmaRegexI(QStringLiteral(
        R"(^(?:so\s+|(?:show|tell)\s+me\s+)?what\s+(?:(?:did|have|has)\s+(?:you|we|i|it)\s+(?:already\s+)?|(?:you|we)\s+(?:have\s+)?|(?:is|was|are|were|has\s+been|have\s+been)\s+|'s\s+|’s\s+)(?:find|found|redact|redacted|hide|hid|hidden|cover|covered|black\s*out|blacked\s*out|detect|detected|mask|masked|box|boxed)\b[^?]*\??$)"));
    return re;
}

// "how many names?", "how many phone numbers are there?": group 1 the things counted.
const QRegularExpression& howManyQuestion()
{
    static const QRegularExpression re = ecmaRegexI(QStringLiteral(
        R"(^how\s+many\s+(.+?)(?:\s+(?:are|were|is|was|did|do|does|have|has|got|can|in|on|did)\b[^?]*)?\s*\??$)"));
    return re;
}

// Things a "how many" question may count without naming a category.
const QSet<QString>& countedThings()
{
    static const QSet<QString> set{QStringLiteral("items"),      QStringLiteral("things"), QStringLiteral("boxes"),
                                   QStringLiteral("redactions"), QStringLiteral("values"), QStringLiteral("pii"),
                                   QStringLiteral("black bars"), QStringLiteral("bars"),   QStringLiteral("entities")};
    return set;
}

// Owners that name nobody in particular: "her phone number" is the phone number.
const QSet<QString>& pronounOwners()
{
    static const QSet<QString> set{QStringLiteral("my"),  QStringLiteral("your"), QStringLiteral("his"),
                                   QStringLiteral("her"), QStringLiteral("our"),  QStringLiteral("their"),
                                   QStringLiteral("its")};
    return set;
}

// Owners that name every person: "everyone's names" are all the names.
const QSet<QString>& everyoneOwners()
{
    static const QSet<QString> set{QStringLiteral("everyone"), QStringLiteral("everybody"),
                                   QStringLiteral("anyone"), QStringLiteral("anybody")};
    return set;
}

// Words after a singular category word that continue the category phrase
// ("name of the patient") rather than give the value ("name John").
const QSet<QString>& phraseWords()
{
    static const QSet<QString> set{QStringLiteral("of"),  QStringLiteral("on"),   QStringLiteral("in"),
                                   QStringLiteral("for"), QStringLiteral("from"), QStringLiteral("with"),
                                   QStringLiteral("at"),  QStringLiteral("by"),   QStringLiteral("to"),
                                   QStringLiteral("and"), QStringLiteral("or")};
    return set;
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
    {u"personal info", u"PII_ALL"},
    {u"personal data", u"PII_ALL"},
    {u"personal details", u"PII_ALL"},
    {u"sensitive info", u"PII_ALL"},
    {u"private info", u"PII_ALL"},
    {u"private data", u"PII_ALL"},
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
    {u"routing number", u"routing"},
    {u"routing numbers", u"routing"},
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
    u"but",     u"except",  u"leave",  u"visible",  u"only",  u"unless",  u"without", u"excluding",
    u"besides", u"however", u"though", u"although", u"while", u"whereas", u"instead", u"rather",
    u"ignore",  u"skip",    u"keep",   u"not",      u"staff", u"all",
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

bool isQuoteChar(QChar c) { return c == u'"' || c == u'\''; }

RedactionIntent makeIntent(RedactionAction action, const QString& target, std::optional<QString> type, bool label,
                           std::optional<int> page)
{
    RedactionIntent intent;
    intent.action = action;
    intent.target = target;
    intent.type = std::move(type);
    intent.label = label;
    intent.page = page;
    return intent;
}

// Removes the leading fillers, as many as there are: "all the names",
// "every mention of Jane". Empty when nothing but fillers is left.
QString withoutFillers(QString rest)
{
    for (;;) {
        const QRegularExpressionMatch m = fillerPattern().match(rest);
        if (!m.hasMatch())
            return rest;
        const QString next = trimEcmaWhiteSpace(removeMatch(rest, m));
        if (next == rest || next.isEmpty())
            return next;
        rest = next;
    }
}

std::optional<QString> aliasType(const QString& lower)
{
    if (const auto it = aliasByKey().constFind(lower); it != aliasByKey().constEnd())
        return *it;
    return std::nullopt;
}

std::optional<QString> labelTarget(const QString& lower)
{
    for (const LabelPhrase& l : kLabelPhrases) {
        const QString phrase = QString::fromUtf16(l.phrase);
        if (lower == phrase || lower == QStringLiteral("all ") + phrase)
            return QString::fromUtf16(l.target);
    }
    // "bank account number", "bank routing number": a plain word or two
    // before a label phrase of two words or more say whose account; the
    // form's label is the phrase's.
    static const QRegularExpression qualified =
        ecmaRegex(QStringLiteral(R"(^(?:all\s+)?(?:[a-z]+\s+){1,2}(\S+\s+\S+(?:\s+\S+)?)$)"));
    if (const QRegularExpressionMatch m = qualified.match(lower); m.hasMatch()) {
        const QString tail = m.captured(1);
        for (const LabelPhrase& l : kLabelPhrases) {
            const QString phrase = QString::fromUtf16(l.phrase);
            if (phrase.contains(u' ') && tail.endsWith(phrase)
                && (tail.size() == phrase.size() || tail.at(tail.size() - phrase.size() - 1) == u' '))
                return QString::fromUtf16(l.target);
        }
    }
    return std::nullopt;
}

bool isQuoted(const QString& target)
{
    return target.size() >= 2 && isQuoteChar(target.front()) && target.back() == target.front();
}

// A plural alias key names the category; a singular one ("name", "phone
// number") may be followed by the value itself.
bool isSingularKey(const QString& key) { return !key.endsWith(u's') || key.endsWith(QStringLiteral("ss")); }

// "John", "555-123-4567", "(555) 222-3333", "a@b.com" after a singular
// category word: the value to act on. "of patients", "ending 4411" continue
// the category phrase instead.
bool looksLikeValue(const QString& remainder)
{
    if (remainder.isEmpty())
        return false;
    const QString firstWord = remainder.section(u' ', 0, 0).toLower();
    if (phraseWords().contains(firstWord))
        return false;
    const QChar first = remainder.front();
    if (first.isUpper() || first.isDigit() || first == u'(' || first == u'+')
        return true;
    return !remainder.contains(u' ') && remainder.contains(u'@');
}

// Unquoted free text the rules accept: at most three words, at most 40
// characters, no command stop word.
bool isAcceptedFreeText(const QString& target)
{
    const QStringList words = target.split(whiteSpaceRun(), Qt::SkipEmptyParts);
    if (words.isEmpty() || words.size() > kMaxFreeTextWords || target.size() > kMaxFreeTextLength)
        return false;
    const QSet<QString>& stop = commandStopWords();
    return std::none_of(words.cbegin(), words.cend(), [&](const QString& w) { return stop.contains(w.toLower()); });
}

// A person's name typed bare, of more words than free text allows ("Willem
// van den Bosch", "Maria de la Cruz Santos"): capitalised words, the first
// and the last, with lower-case particles between them, within the limits
// of a value named after its category word.
bool isTypedPersonName(const QString& target)
{
    static const QSet<QString> particles{
        QStringLiteral("van"), QStringLiteral("von"), QStringLiteral("der"), QStringLiteral("den"),
        QStringLiteral("de"),  QStringLiteral("del"), QStringLiteral("della"), QStringLiteral("di"),
        QStringLiteral("da"),  QStringLiteral("du"),  QStringLiteral("la"),  QStringLiteral("le"),
        QStringLiteral("dos"), QStringLiteral("das"), QStringLiteral("do"),  QStringLiteral("ter"),
        QStringLiteral("ten"), QStringLiteral("bin"), QStringLiteral("ibn"), QStringLiteral("al"),
        QStringLiteral("el"),  QStringLiteral("y"),   QStringLiteral("e"),   QStringLiteral("st."),
    };
    static const QRegularExpression capitalised =
        ecmaRegex(QStringLiteral(R"(^\p{Lu}[\p{L}'’.-]*$)"), EcmaFlags{.unicode = true});
    const QStringList words = target.split(whiteSpaceRun(), Qt::SkipEmptyParts);
    if (words.size() < 2 || words.size() > kMaxNamedValueWords || target.size() > kMaxFreeTextLength)
        return false;
    if (!capitalised.match(words.first()).hasMatch() || !capitalised.match(words.last()).hasMatch())
        return false;
    const QSet<QString>& stop = commandStopWords();
    return std::all_of(words.cbegin(), words.cend(), [&](const QString& w) {
        return !stop.contains(w.toLower()) && (capitalised.match(w).hasMatch() || particles.contains(w));
    });
}

// A value given after its category word: no command stop word, and within
// the limits of one value.
bool isAcceptedNamedValue(const QString& value)
{
    const QStringList words = value.split(whiteSpaceRun(), Qt::SkipEmptyParts);
    if (words.isEmpty() || value.size() > kMaxNamedValueLength)
        return false;
    const bool digits = std::any_of(value.cbegin(), value.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    if (!digits && (words.size() > kMaxNamedValueWords || value.size() > kMaxFreeTextLength))
        return false;
    const QSet<QString>& stop = commandStopWords();
    return std::none_of(words.cbegin(), words.cend(), [&](const QString& w) { return stop.contains(w.toLower()); });
}

// "officers", "the police officers", "officers' names": people the name
// rules keep visible anyway.
bool namesOnlyOfficers(const QString& clause)
{
    static const QRegularExpression re = ecmaRegexI(QStringLiteral(
        R"(^(?:the\s+)?(?:police\s+)?(?:officers?|cops|police)(?:(?:'|’|'s|’s)?\s+names?)?(?:\s+(?:visible|alone|unredacted|readable))?$)"));
    return re.match(clause).hasMatch();
}

// "John's phone number", "Mary Ann's SSN", "the patient's account number":
// the category or label command limited to that person's values.
std::optional<RedactionIntent> possessiveFieldIntent(RedactionAction action, const QString& target,
                                                     std::optional<int> page)
{
    QString owner;
    QString fieldText;
    const QString firstWord = target.section(u' ', 0, 0);
    if (pronounOwners().contains(firstWord.toLower()) && target.size() > firstWord.size() + 1) {
        owner = firstWord;
        fieldText = target.mid(firstWord.size() + 1);
        // "her daughter's name" is the daughter's name.
        if (possessiveField().match(fieldText).hasMatch()) {
            if (std::optional<RedactionIntent> inner = possessiveFieldIntent(action, fieldText, page))
                return inner;
        }
    } else {
        const QRegularExpressionMatch m = possessiveField().match(target);
        if (!m.hasMatch())
            return std::nullopt;
        owner = trimEcmaWhiteSpace(m.captured(1));
        fieldText = m.captured(2);
    }
    if (owner.startsWith(QStringLiteral("the "), Qt::CaseInsensitive))
        owner = trimEcmaWhiteSpace(owner.mid(4));
    const QString field = withoutFillers(trimEcmaWhiteSpace(fieldText));
    QString fieldLower = field.toLower();
    // "his full name" asks for the name.
    if (fieldLower.startsWith(QStringLiteral("full ")))
        fieldLower = fieldLower.mid(5);
    if (owner.isEmpty() || owner.split(whiteSpaceRun(), Qt::SkipEmptyParts).size() > kMaxFreeTextWords)
        return std::nullopt;
    const bool anyone = pronounOwners().contains(owner.toLower());
    // "everyone's names" are all the names, "everybody's phone numbers" all of them.
    if (everyoneOwners().contains(owner.toLower())) {
        if (const std::optional<QString> type = aliasType(fieldLower); type && *type != QStringLiteral("PII_ALL"))
            return makeIntent(action, field, type, false, page);
        if (const std::optional<QString> label = labelTarget(fieldLower))
            return makeIntent(action, *label, std::nullopt, true, page);
        return std::nullopt;
    }

    if (const std::optional<QString> type = aliasType(fieldLower)) {
        if (*type == QStringLiteral("PII_ALL"))
            return std::nullopt;
        if (*type == QStringLiteral("Name")) {
            // "John's name" is John. "the witness's name" is one person, the
            // one the form's label names, and "his name" names nobody: never
            // every name of the document.
            if (!anyone && owner.front().isUpper()) {
                if (!isAcceptedFreeText(owner))
                    return std::nullopt;
                return makeIntent(action, owner, std::nullopt, false, page);
            }
            RedactionIntent intent = makeIntent(action, target, type, false, page);
            intent.owner = anyone ? owner.toLower() : owner;
            return intent;
        }
        RedactionIntent intent = makeIntent(action, target, type, false, page);
        if (!anyone)
            intent.owner = owner;
        return intent;
    }
    if (const std::optional<QString> label = labelTarget(fieldLower)) {
        RedactionIntent intent = makeIntent(action, *label, std::nullopt, true, page);
        if (!anyone)
            intent.owner = owner;
        return intent;
    }
    return std::nullopt;
}

// One item of a list: a category, a label, a person's field, or free text.
std::optional<RedactionIntent> listItemIntent(RedactionAction action, const QString& item, std::optional<int> page)
{
    const QString target = withoutFillers(item);
    if (target.isEmpty())
        return std::nullopt;
    const QString lower = target.toLower();
    if (const std::optional<QString> type = aliasType(lower)) {
        if (*type == QStringLiteral("PII_ALL"))
            return std::nullopt;
        return makeIntent(action, target, type, false, page);
    }
    if (const std::optional<QString> label = labelTarget(lower))
        return makeIntent(action, *label, std::nullopt, true, page);
    if (std::optional<RedactionIntent> owned = possessiveFieldIntent(action, target, page))
        return owned;
    if (!isQuoted(target) && isAcceptedFreeText(target))
        return makeIntent(action, target, std::nullopt, false, page);
    return std::nullopt;
}

// "emails and phone numbers", "SSNs, phones and John Smith": every item, when
// every one is understood and at least one names a category or label.
std::optional<RedactionIntent> listIntent(RedactionAction action, const QString& target, std::optional<int> page)
{
    const QStringList items = target.split(listSeparator(), Qt::SkipEmptyParts);
    if (items.size() < 2)
        return std::nullopt;
    RedactionIntent list = makeIntent(action, target, std::nullopt, false, page);
    bool anyCategory = false;
    // "Ingrid Solberg and Tomasz Nowicki": a list of people, each named whole.
    bool everyItemAPerson = true;
    for (const QString& item : items) {
        const QString itemText = trimEcmaWhiteSpace(item);
        everyItemAPerson = everyItemAPerson && isTypedPersonName(itemText);
        std::optional<RedactionIntent> part = listItemIntent(action, itemText, page);
        if (!part && isTypedPersonName(itemText))
            part = makeIntent(action, itemText, std::nullopt, false, page);
        if (!part)
            return std::nullopt;
        anyCategory = anyCategory || part->type || part->label;
        list.parts.push_back(std::move(*part));
    }
    if (!anyCategory && !everyItemAPerson)
        return std::nullopt;
    return list;
}

// "everything except names" leaves the names out of "Redact all PII";
// "names except officers" names something the rules cannot take out, so the
// command carries the clause and changes nothing.
std::optional<RedactionIntent> exceptionIntent(RedactionAction action, const QString& target, std::optional<int> page)
{
    const QRegularExpressionMatch m = exceptionPattern().match(target);
    if (!m.hasMatch())
        return std::nullopt;
    const QString head = withoutFillers(trimEcmaWhiteSpace(m.captured(1)));
    const QString headLower = head.toLower();
    std::optional<QString> headType = aliasType(headLower);
    if (!headType && (headLower == QStringLiteral("all") || headLower == QStringLiteral("anything")))
        headType = QStringLiteral("PII_ALL");
    if (!headType)
        return std::nullopt;

    QString clause = withoutFillers(trimEcmaWhiteSpace(m.captured(3)));
    if (const QRegularExpressionMatch keep = keepClausePattern().match(clause); keep.hasMatch())
        clause = withoutFillers(trimEcmaWhiteSpace(keep.captured(1)));
    // "names but keep officers": the name rules already leave officers'
    // names visible, so the plain name command does what the line asks.
    if (*headType == QStringLiteral("Name") && namesOnlyOfficers(clause))
        return makeIntent(action, target, headType, false, page);
    QStringList codes;
    bool understood = *headType == QStringLiteral("PII_ALL") && !clause.isEmpty();
    for (const QString& item : clause.split(listSeparator(), Qt::SkipEmptyParts)) {
        const std::optional<QString> code = aliasType(withoutFillers(trimEcmaWhiteSpace(item)).toLower());
        if (!code || *code == QStringLiteral("PII_ALL")) {
            understood = false;
            break;
        }
        if (!codes.contains(*code))
            codes.append(*code);
    }
    if (understood) {
        RedactionIntent intent = makeIntent(action, head, QStringLiteral("PII_ALL"), false, page);
        intent.except = codes;
        return intent;
    }
    RedactionIntent intent = makeIntent(action, head, headType, false, page);
    intent.unclear = trimEcmaWhiteSpace(m.captured(2) + u' ' + m.captured(3));
    return intent;
}

// Questions about what the document's boxes hold.
std::optional<RedactionIntent> questionIntent(const QString& line)
{
    if (const QRegularExpressionMatch m = howManyQuestion().match(line); m.hasMatch()) {
        QString things = withoutFillers(trimEcmaWhiteSpace(m.captured(1)));
        if (things.startsWith(QStringLiteral("of "), Qt::CaseInsensitive))
            things = withoutFillers(trimEcmaWhiteSpace(things.mid(3)));
        const QString lower = things.toLower();
        const std::optional<QString> type = aliasType(lower);
        if (type && *type != QStringLiteral("PII_ALL"))
            return makeIntent(RedactionAction::report, things, type, false, std::nullopt);
        if (type || countedThings().contains(lower))
            return makeIntent(RedactionAction::report, things, std::nullopt, false, std::nullopt);
        return std::nullopt;
    }
    if (findingsQuestion().match(line).hasMatch())
        return makeIntent(RedactionAction::report, line, std::nullopt, false, std::nullopt);
    return std::nullopt;
}

std::optional<RedactionIntent> parse(const QString& rawLine)
{
    const QString line = trimEcmaWhiteSpace(cleanText(rawLine));
    if (line.isEmpty())
        return std::nullopt;

    if (std::optional<RedactionIntent> question = questionIntent(line))
        return question;

    // Verb: the first group whose expression matches at the start decides.
    RedactionAction action;
    QString rest;
    QRegularExpressionMatch verb;
    if (const QRegularExpressionMatch box = removeTheBoxPattern().match(line); box.hasMatch()) {
        action = RedactionAction::reveal;
        rest = trimEcmaWhiteSpace(box.captured(1));
    } else {
        if ((verb = redactVerbs().match(line)).hasMatch())
            action = RedactionAction::redact;
        else if ((verb = reviewVerbs().match(line)).hasMatch())
            action = RedactionAction::review;
        else if ((verb = revealVerbs().match(line)).hasMatch())
            action = RedactionAction::reveal;
        else
            return std::nullopt;
        rest = trimEcmaWhiteSpace(line.mid(verb.capturedEnd(0)));
    }
    if (rest.isEmpty())
        return std::nullopt;

    rest = withoutFillers(rest);
    if (rest.isEmpty())
        return std::nullopt;

    // "unredact page 1": every box of the page; the empty target names no value.
    if (const QRegularExpressionMatch m = pageOnlyPattern().match(rest); m.hasMatch())
        return makeIntent(action, QString(), std::nullopt, false, saturatingPageNumber(m.capturedView(1)));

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

    if (!isQuoted(target)) {
        if (std::optional<RedactionIntent> exception = exceptionIntent(action, target, page))
            return exception;
        if (std::optional<RedactionIntent> list = listIntent(action, target, page))
            return list;
    }

    const QString lower = target.toLower();

    // A command that names a page acts on that page only, whatever it names.
    if (const std::optional<QString> type = aliasType(lower))
        return makeIntent(action, target, type, false, page);

    bool valueAfterCategoryWord = false;
    QString valueCategory;
    for (const auto& [key, type] : aliasesLongestFirst()) {
        if (lower.size() > key.size() && lower.startsWith(key) && lower.at(key.size()) == u' ') {
            const QString remainder = trimEcmaWhiteSpace(target.mid(key.size()));
            // "the name John", "phone number 555-123-4567": the value itself.
            if (type != QStringLiteral("PII_ALL") && isSingularKey(key) && looksLikeValue(remainder)) {
                target = remainder;
                valueAfterCategoryWord = true;
                valueCategory = type;
                break;
            }
            return makeIntent(action, target, type, false, page);
        }
    }

    if (!valueAfterCategoryWord) {
        // Label phrases first: "driver's license numbers" is no driver's field.
        if (const std::optional<QString> label = labelTarget(lower))
            return makeIntent(action, *label, std::nullopt, true, page);

        if (std::optional<RedactionIntent> owned = possessiveFieldIntent(action, target, page))
            return owned;
    }

    // Quotes are removed only after the alias and label tests, so a quoted
    // "emails" is a search for the word, not the category.
    bool quoted = false;
    if (isQuoted(target)) {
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
                return makeIntent(action, name, kCollisionType, false, page);
        }
    }

    if (!quoted && !(valueAfterCategoryWord ? isAcceptedNamedValue(target) : isAcceptedFreeText(target))
        && !isTypedPersonName(target))
        return std::nullopt;

    RedactionIntent intent = makeIntent(action, target, std::nullopt, false, page);
    intent.quoted = quoted;
    if (valueAfterCategoryWord)
        intent.valueOf = valueCategory;
    return intent;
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

bool beginsWithRedactVerb(const QString& text) { return redactVerbs().match(cleanText(text)).hasMatch(); }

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
