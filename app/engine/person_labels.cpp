#include "app/engine/person_labels.h"

#include "app/engine/label_layout.h"

#include "app/lexicon/name_filter.h"
#include "app/utils/ecma_regex.h"

namespace mirvanto::labels {

using namespace Qt::StringLiterals;

namespace {

constexpr int kMaxNameWords = 4;

} // namespace

const PersonLabelExpressions& personLabelExpressions()
{
    static const PersonLabelExpressions e{
        .strongName = ecmaRegexI(
            u"\\b(?:(?:your|spouse'?s?|patient'?s?|employee'?s?|applicant'?s?|taxpayer'?s?|guardian'?s?"
            u"|insured'?s?|child'?s?|parent'?s?|member'?s?|subscriber'?s?)\\s+)?"
            u"(?:(?:first|given|middle|last|family|full|legal|maiden)\\s+name"
            u"(?:\\s+and\\s+(?:middle\\s+)?initials?)?(?:\\s*\\(s\\))?"
            u"|middle\\s+initials?|surname"
            u"|(?:patient|employee|applicant|guardian|insured|subscriber|spouse|taxpayer|member|cardholder"
            u"|account\\s*holder|policy\\s*holder|beneficiary|emergency\\s+contact|dependent|witness|claimant"
            u"|driver|passenger|parent|child)\\s+name"
            u"|name\\s+of\\s+(?:the\\s+)?(?:insured|patient|employee|applicant|guardian|taxpayer|spouse|child"
            u"|parent|subscriber|member|beneficiary|policy\\s*holder|account\\s*holder|deceased|minor|person"
            u"|dependent|witness|claimant|driver|passenger))\\b"_s),
        .weakName = ecmaRegexI(
            u"\\b(?:name|patient|taxpayer|spouse|applicant|guardian|employee|emergency\\s+contact|dependent"
            u"|witness|claimant|insured|driver|passenger|parent|beneficiary|policy\\s*holder|cardholder)\\b"_s),
        .nameWord = ecmaRegex(u"^\\p{Lu}[\\p{L}'-]*\\.?,?$"_s, EcmaFlags{.unicode = true}),
    };
    return e;
}

// Words before "name" that make it the name of something other than a person.
const QSet<QString>& nonPersonQualifiers()
{
    static const QSet<QString> words{
        u"company"_s, u"business"_s, u"file"_s,      u"product"_s,  u"street"_s,       u"user"_s,
        u"brand"_s,   u"trade"_s,    u"bank"_s,      u"school"_s,   u"employer"_s,     u"plan"_s,
        u"program"_s, u"drug"_s,     u"facility"_s,  u"hospital"_s, u"practice"_s,     u"pharmacy"_s,
        u"carrier"_s, u"device"_s,   u"project"_s,   u"event"_s,    u"form"_s,         u"document"_s,
        u"field"_s,   u"vendor"_s,   u"store"_s,     u"agency"_s,   u"organization"_s, u"organisation"_s,
        u"firm"_s,    u"city"_s,     u"county"_s,    u"state"_s,    u"country"_s,      u"domain"_s,
        u"host"_s,    u"account"_s,  u"insurance"_s, u"clinic"_s,   u"medication"_s,   u"test"_s,
    };
    return words;
}

// Courtesy titles before a name: not boxed, the name follows.
const QSet<QString>& courtesyTitles()
{
    static const QSet<QString> words{u"mr"_s, u"mrs"_s, u"ms"_s, u"miss"_s, u"mx"_s, u"dr"_s};
    return words;
}

// Ranks before a name: the value names an officer, whom the name rules keep
// visible ("Name: Sgt. Linda Park").
const QSet<QString>& officerTitles()
{
    static const QSet<QString> words{
        u"sgt"_s,       u"det"_s,       u"lt"_s,       u"capt"_s,    u"cpl"_s,        u"ofc"_s,
        u"off"_s,       u"dep"_s,       u"insp"_s,     u"cmdr"_s,    u"officer"_s,    u"sergeant"_s,
        u"detective"_s, u"deputy"_s,    u"corporal"_s, u"captain"_s, u"lieutenant"_s, u"chief"_s,
        u"commander"_s, u"inspector"_s, u"trooper"_s,  u"marshal"_s,
    };
    return words;
}

// The leading words of a name value, or none when the words are no
// person's name (a company, a heading, an officer).
std::optional<QList<int>> nameValueWords(const QStringList& texts, bool needPersonName)
{
    const PersonLabelExpressions& e = personLabelExpressions();
    QList<int> taken;
    QStringList nameWords;
    for (int k = 0; k < texts.size(); ++k) {
        const QString& raw = texts.at(k);
        const QString bare = bareWord(raw);
        const QString lower = bare.toLower();
        if (taken.isEmpty() && nameWords.isEmpty()) {
            if (courtesyTitles().contains(lower))
                continue;
            if (officerTitles().contains(lower))
                return std::nullopt;
        }
        if (raw.endsWith(u':') || !e.nameWord.match(raw).hasMatch() || isFormWord(raw) || isFormAcronym(raw))
            break;
        // "Name of employer: Acme Holdings": a company, not a person.
        if (isNonNameDocumentWord(lower))
            return std::nullopt;
        // "Spouse: None", "Emergency contact: Mother": no name given; a
        // relationship after the name is no part of it.
        if (isFormAnswerWord(bare)) {
            if (taken.isEmpty())
                return std::nullopt;
            break;
        }
        taken.append(k);
        nameWords.append(bare);
        if (raw.endsWith(u',') && !(k + 1 < texts.size() && e.nameWord.match(texts.at(k + 1)).hasMatch()))
            break;
    }
    if (taken.isEmpty() || taken.size() > kMaxNameWords)
        return std::nullopt;
    bool hasLetters = false;
    for (const QString& w : std::as_const(nameWords))
        hasLetters = hasLetters || w.size() >= 2;
    if (!hasLetters)
        return std::nullopt;
    if (needPersonName && !isLikelyPersonName(nameWords.join(u' ')))
        return std::nullopt;
    return taken;
}

} // namespace mirvanto::labels
