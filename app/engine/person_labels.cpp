#include "app/engine/person_labels.h"

#include "app/engine/label_layout.h"

#include "app/lexicon/known_first_names.h"
#include "app/lexicon/name_filter.h"
#include "app/utils/ecma_regex.h"

namespace mirvanto::labels {

using namespace Qt::StringLiterals;

namespace {

constexpr int kMaxNameWords = 4;

} // namespace

// Nouns that name the role a person plays in a document: a label made of one
// of them, perhaps after a qualifier ("Charge nurse:", "Co-signer:",
// "Parent/Guardian:"), introduces that person's name, and so does the noun
// in running text ("the tenant Babajide Okonjo"). Singular, lower case; the
// plural is the noun with an s. Officers' ranks are not among them: the name
// rules keep officers readable.
const QSet<QString>& personRoleNouns()
{
    static const QSet<QString> words{
        // households and families
        u"parent"_s,
        u"guardian"_s,
        u"mother"_s,
        u"father"_s,
        u"son"_s,
        u"daughter"_s,
        u"child"_s,
        u"spouse"_s,
        u"husband"_s,
        u"wife"_s,
        u"partner"_s,
        u"sibling"_s,
        u"brother"_s,
        u"sister"_s,
        u"aunt"_s,
        u"uncle"_s,
        u"niece"_s,
        u"nephew"_s,
        u"cousin"_s,
        u"grandmother"_s,
        u"grandfather"_s,
        u"grandparent"_s,
        u"grandson"_s,
        u"granddaughter"_s,
        u"stepson"_s,
        u"stepdaughter"_s,
        u"stepmother"_s,
        u"stepfather"_s,
        u"fiance"_s,
        u"fiancee"_s,
        u"dependent"_s,
        u"dependant"_s,
        u"relative"_s,
        u"roommate"_s,
        u"neighbor"_s,
        u"neighbour"_s,
        u"friend"_s,
        u"caregiver"_s,
        u"householder"_s,
        u"resident"_s,
        u"occupant"_s,
        // schools
        u"student"_s,
        u"pupil"_s,
        u"teacher"_s,
        u"instructor"_s,
        u"tutor"_s,
        u"principal"_s,
        u"counselor"_s,
        u"counsellor"_s,
        u"advisor"_s,
        u"adviser"_s,
        u"mentor"_s,
        u"coach"_s,
        // housing and contracts
        u"tenant"_s,
        u"landlord"_s,
        u"landlady"_s,
        u"lessee"_s,
        u"lessor"_s,
        u"owner"_s,
        u"homeowner"_s,
        u"buyer"_s,
        u"seller"_s,
        u"borrower"_s,
        u"cosigner"_s,
        u"signer"_s,
        u"signatory"_s,
        u"guarantor"_s,
        u"applicant"_s,
        u"coapplicant"_s,
        u"client"_s,
        u"customer"_s,
        u"agent"_s,
        u"broker"_s,
        u"realtor"_s,
        // care
        u"patient"_s,
        u"nurse"_s,
        u"physician"_s,
        u"doctor"_s,
        u"surgeon"_s,
        u"dentist"_s,
        u"therapist"_s,
        u"pharmacist"_s,
        u"technician"_s,
        u"clinician"_s,
        u"practitioner"_s,
        u"paramedic"_s,
        u"midwife"_s,
        u"psychologist"_s,
        u"psychiatrist"_s,
        u"caseworker"_s,
        u"aide"_s,
        // work and reports
        u"employee"_s,
        u"supervisor"_s,
        u"manager"_s,
        u"interviewer"_s,
        u"interviewee"_s,
        u"reviewer"_s,
        u"examiner"_s,
        u"adjuster"_s,
        u"assessor"_s,
        u"auditor"_s,
        u"preparer"_s,
        u"recruiter"_s,
        u"representative"_s,
        u"volunteer"_s,
        u"contractor"_s,
        u"worker"_s,
        u"author"_s,
        u"translator"_s,
        u"interpreter"_s,
        u"notary"_s,
        u"attendee"_s,
        u"participant"_s,
        u"member"_s,
        u"sponsor"_s,
        u"recipient"_s,
        u"sender"_s,
        u"payee"_s,
        u"insured"_s,
        u"policyholder"_s,
        u"cardholder"_s,
        u"beneficiary"_s,
        u"subscriber"_s,
        u"taxpayer"_s,
        u"claimant"_s,
        u"complainant"_s,
        u"caller"_s,
        u"reporter"_s,
        u"witness"_s,
        u"victim"_s,
        u"suspect"_s,
        u"driver"_s,
        u"passenger"_s,
        u"pedestrian"_s,
        u"visitor"_s,
        u"guest"_s,
        u"contact"_s,
        u"plaintiff"_s,
        u"defendant"_s,
        u"petitioner"_s,
        u"respondent"_s,
        u"decedent"_s,
        u"deceased"_s,
        u"minor"_s,
        u"person"_s,
    };
    return words;
}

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
    static const QSet<QString> words{
        u"mr"_s,  u"mrs"_s,  u"ms"_s,  u"miss"_s, u"mx"_s,  u"dr"_s,   u"prof"_s, u"professor"_s, u"fr"_s,
        u"rev"_s, u"revd"_s, u"mme"_s, u"mlle"_s, u"sra"_s, u"srta"_s, u"herr"_s, u"frau"_s,
    };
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
        // "Name of employer: Acme Holdings": a company, not a person. After
        // a known first name the word is a surname that documents also use
        // ("Dependent: Nora Judge", "Spouse: Kevin May").
        if (isNonNameDocumentWord(lower)) {
            const bool surname = nameWords.size() == 1 && knownFirstNames().contains(nameWords.first().toLower());
            if (!surname)
                return std::nullopt;
            taken.append(k);
            nameWords.append(bare);
            break;
        }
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
