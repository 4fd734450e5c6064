/*
 * Decides whether a short text is plausibly a person's name, and answers smaller word questions
 * for callers, all from word sets held in function-local statics. Each set is built on its first
 * use and is never changed afterwards, so calls need no setup or order. isLikelyPersonName removes
 * commas, splits the text on whitespace and lower-cases it, then drops an opening salutation and
 * checks the word count. It then refuses candidates that contain place words, form words,
 * capitalised acronyms or, for rule-found text, document words. Finally it requires one known
 * first name, tried as written, accent-folded, or as a hyphen part.
 */
#include "app/lexicon/name_filter.h"

#include "app/lexicon/known_first_names.h"
#include "app/utils/ecma_regex.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>

namespace mirvanto {

using namespace Qt::StringLiterals;

namespace {

// Dropped when they open a candidate ("Dear Smith").
const QSet<QString>& salutationWords()
{
    // isLikelyPersonName only tests the lower-cased first word against this set, so "Dear Smith"
    // and "Attn Smith" lose their opening word before any other test runs.
    static const QSet<QString> words{
        u"dear"_s,       u"sincerely"_s, u"respectfully"_s, u"regards"_s,   u"cordially"_s,
        u"faithfully"_s, u"attn"_s,      u"attention"_s,    u"honorable"_s, u"hon"_s,
    };
    return words;
}

// Name particles: part of a name but not counted toward the word limit.
const QSet<QString>& nameParticles()
{
    // Particles still go through every exclusion and first-name test and only skip the count:
    // "ludwig van der berg" counts two words.
    static const QSet<QString> words{
        u"van"_s, u"von"_s, u"de"_s, u"del"_s, u"der"_s, u"den"_s, u"di"_s,  u"du"_s, u"da"_s, u"dos"_s,
        u"la"_s,  u"le"_s,  u"el"_s, u"al"_s,  u"bin"_s, u"ibn"_s, u"ben"_s, u"ap"_s, u"ab"_s, u"mac"_s,
    };
    return words;
}

// Street, landscape and compass words: any one rules a candidate out.
const QSet<QString>& placeWords()
{
    // Checked for every candidate whatever its NameSource, and before the surname exception, so
    // "Jane Hill" is refused however "jane" is listed.
    static const QSet<QString> words{
        u"street"_s,  u"st"_s,      u"avenue"_s,   u"ave"_s,     u"boulevard"_s, u"blvd"_s,    u"drive"_s,
        u"dr"_s,      u"road"_s,    u"rd"_s,       u"lane"_s,    u"ln"_s,        u"way"_s,     u"court"_s,
        u"ct"_s,      u"place"_s,   u"pl"_s,       u"circle"_s,  u"cir"_s,       u"terrace"_s, u"trail"_s,
        u"parkway"_s, u"pkwy"_s,    u"highway"_s,  u"row"_s,     u"alley"_s,     u"path"_s,    u"run"_s,
        u"walk"_s,    u"mews"_s,    u"creek"_s,    u"lake"_s,    u"river"_s,     u"valley"_s,  u"hill"_s,
        u"hills"_s,   u"ridge"_s,   u"mountain"_s, u"meadow"_s,  u"meadows"_s,   u"springs"_s, u"spring"_s,
        u"falls"_s,   u"canyon"_s,  u"cove"_s,     u"grove"_s,   u"woods"_s,     u"forest"_s,  u"glen"_s,
        u"brook"_s,   u"pond"_s,    u"bay"_s,      u"harbor"_s,  u"point"_s,     u"bend"_s,    u"crossing"_s,
        u"hollow"_s,  u"summit"_s,  u"bluff"_s,    u"knoll"_s,   u"park"_s,      u"city"_s,    u"town"_s,
        u"county"_s,  u"village"_s, u"heights"_s,  u"estates"_s, u"manor"_s,     u"gardens"_s, u"plaza"_s,
        u"center"_s,  u"centre"_s,  u"square"_s,   u"island"_s,  u"beach"_s,     u"oaks"_s,    u"pines"_s,
        u"acres"_s,   u"fort"_s,    u"cape"_s,     u"mount"_s,   u"north"_s,     u"south"_s,   u"east"_s,
        u"west"_s,
    };
    return words;
}

// Organisations, police and court vocabulary, finance, months and weekdays,
// function words and brand names: any one rules a candidate out. Some are
// also first names (may, june, chase, zoe); the exclusion wins.
const QSet<QString>& documentWords()
{
    // Only rule-found candidates and isNonNameDocumentWord consult this set. A word here in first
    // place also blocks the first-name-then-surname exception, so a rule-found "May Johnson" is
    // refused on "may".
    static const QSet<QString> words{
        u"department"_s,  u"bureau"_s,        u"division"_s,      u"office"_s,      u"agency"_s,
        u"commission"_s,  u"committee"_s,     u"council"_s,       u"authority"_s,   u"administration"_s,
        u"services"_s,    u"corporation"_s,   u"company"_s,       u"foundation"_s,  u"institute"_s,
        u"association"_s, u"university"_s,    u"college"_s,       u"hospital"_s,    u"church"_s,
        u"district"_s,    u"school"_s,        u"precinct"_s,      u"police"_s,      u"patrol"_s,
        u"force"_s,       u"enforcement"_s,   u"officer"_s,       u"detective"_s,   u"sergeant"_s,
        u"captain"_s,     u"lieutenant"_s,    u"deputy"_s,        u"chief"_s,       u"commander"_s,
        u"inspector"_s,   u"trooper"_s,       u"marshal"_s,       u"corporal"_s,    u"dispatcher"_s,
        u"warden"_s,      u"constable"_s,     u"domestic"_s,      u"violence"_s,    u"criminal"_s,
        u"protective"_s,  u"juvenile"_s,      u"probable"_s,      u"cause"_s,       u"supplemental"_s,
        u"preliminary"_s, u"additional"_s,    u"incident"_s,      u"statement"_s,   u"interview"_s,
        u"narrative"_s,   u"synopsis"_s,      u"evidence"_s,      u"exhibit"_s,     u"complaint"_s,
        u"petition"_s,    u"affidavit"_s,     u"reference"_s,     u"references"_s,  u"internal"_s,
        u"external"_s,    u"tracking"_s,      u"motion"_s,        u"order"_s,       u"judgment"_s,
        u"decree"_s,      u"warrant"_s,       u"national"_s,      u"federal"_s,     u"international"_s,
        u"municipal"_s,   u"public"_s,        u"general"_s,       u"special"_s,     u"emergency"_s,
        u"superior"_s,    u"investigation"_s, u"circuit"_s,       u"law"_s,         u"attorney"_s,
        u"attorneys"_s,   u"firm"_s,          u"legal"_s,         u"judge"_s,       u"counsel"_s,
        u"closing"_s,     u"disclosure"_s,    u"certification"_s, u"amendment"_s,   u"addendum"_s,
        u"bank"_s,        u"savings"_s,       u"credit"_s,        u"union"_s,       u"trust"_s,
        u"llc"_s,         u"inc"_s,           u"corp"_s,          u"ltd"_s,         u"plc"_s,
        u"group"_s,       u"partners"_s,      u"associates"_s,    u"holdings"_s,    u"enterprises"_s,
        u"industries"_s,  u"solutions"_s,     u"consulting"_s,    u"management"_s,  u"financial"_s,
        u"insurance"_s,   u"investment"_s,    u"salary"_s,        u"base"_s,        u"price"_s,
        u"sale"_s,        u"number"_s,        u"amount"_s,        u"balance"_s,     u"payment"_s,
        u"account"_s,     u"loan"_s,          u"mortgage"_s,      u"premium"_s,     u"deductible"_s,
        u"benefit"_s,     u"contribution"_s,  u"total"_s,         u"gross"_s,       u"net"_s,
        u"annual"_s,      u"monthly"_s,       u"quarterly"_s,     u"january"_s,     u"february"_s,
        u"march"_s,       u"april"_s,         u"may"_s,           u"june"_s,        u"july"_s,
        u"august"_s,      u"september"_s,     u"october"_s,       u"november"_s,    u"december"_s,
        u"monday"_s,      u"tuesday"_s,       u"wednesday"_s,     u"thursday"_s,    u"friday"_s,
        u"saturday"_s,    u"sunday"_s,        u"although"_s,      u"because"_s,     u"since"_s,
        u"however"_s,     u"therefore"_s,     u"regarding"_s,     u"during"_s,      u"between"_s,
        u"through"_s,     u"within"_s,        u"before"_s,        u"after"_s,       u"about"_s,
        u"around"_s,      u"under"_s,         u"above"_s,         u"documents"_s,   u"document"_s,
        u"timeline"_s,    u"vehicle"_s,       u"vehicles"_s,      u"transfers"_s,   u"advances"_s,
        u"coin"_s,        u"coins"_s,         u"receipt"_s,       u"receipts"_s,    u"property"_s,
        u"properties"_s,  u"medical"_s,       u"care"_s,          u"neglect"_s,     u"airport"_s,
        u"detectives"_s,  u"location"_s,      u"residence"_s,     u"information"_s, u"description"_s,
        u"disposition"_s, u"distribution"_s,  u"report"_s,        u"summary"_s,     u"records"_s,
        u"ford"_s,        u"chrysler"_s,      u"chevrolet"_s,     u"toyota"_s,      u"honda"_s,
        u"lexus"_s,       u"infiniti"_s,      u"hyundai"_s,       u"acura"_s,       u"subaru"_s,
        u"nissan"_s,      u"dodge"_s,         u"buick"_s,         u"cadillac"_s,    u"voyager"_s,
        u"dutchman"_s,    u"keystone"_s,      u"fargo"_s,         u"wells"_s,       u"morgan"_s,
        u"chase"_s,       u"citi"_s,          u"citibank"_s,      u"amex"_s,        u"mastercard"_s,
        u"visa"_s,        u"capitol"_s,       u"ally"_s,          u"walmart"_s,     u"costco"_s,
        u"target"_s,      u"safeway"_s,       u"nordstrom"_s,     u"amazon"_s,      u"instacart"_s,
        u"facebook"_s,    u"delta"_s,         u"united"_s,        u"geico"_s,       u"meyer"_s,
        u"maxx"_s,        u"spade"_s,         u"coach"_s,         u"guess"_s,       u"polo"_s,
        u"express"_s,     u"vuitton"_s,       u"vitton"_s,        u"gucci"_s,       u"versace"_s,
        u"prada"_s,       u"fendi"_s,         u"chanel"_s,        u"hermes"_s,      u"dior"_s,
        u"armani"_s,      u"burberry"_s,      u"jacobs"_s,        u"klein"_s,       u"madden"_s,
        u"louboutin"_s,   u"loub"_s,          u"lagerfeld"_s,     u"lagerfelv"_s,   u"moschino"_s,
        u"valentino"_s,   u"simpson"_s,       u"johnson"_s,       u"zoe"_s,         u"dsquared"_s,
        u"dsquared2"_s,   u"bottega"_s,       u"veneta"_s,        u"gabbana"_s,     u"cabana"_s,
        u"dolce"_s,       u"converse"_s,      u"skechers"_s,      u"adidas"_s,      u"nike"_s,
        u"reebok"_s,      u"samsung"_s,       u"apple"_s,         u"meta"_s,        u"quest"_s,
        u"segway"_s,      u"ninebot"_s,       u"kenmore"_s,       u"whirlpool"_s,   u"frigidaire"_s,
        u"alexa"_s,       u"siri"_s,          u"mgmt"_s,          u"assoc"_s,       u"dept"_s,
        u"attn"_s,
    };
    return words;
}

// Document words (brands) that are also common surnames: after a known
// first name they are a surname ("Robert Johnson", "Lisa Simpson").
const QSet<QString>& surnamesAmongDocumentWords()
{
    // All eleven words are also in documentWords. They are spared only as the second of exactly
    // two words after a known first name, and isNonNameDocumentWord never reports them.
    static const QSet<QString> words{
        u"johnson"_s, u"simpson"_s, u"ford"_s,   u"morgan"_s, u"wells"_s, u"chase"_s,
        u"klein"_s,   u"jacobs"_s,  u"madden"_s, u"meyer"_s,  u"dodge"_s,
    };
    return words;
}

// Words of field labels, headings and the roles forms name people by. None
// is a name nor a part of one, however it is capitalised or placed.
const QSet<QString>& formWords()
{
    // Matched after a trailing colon or full stop is stripped and the word is lower-cased, so
    // "Witness:" and "NOTES." match. The check applies to model and rule candidates alike.
    static const QSet<QString> words{
        u"victim"_s,    u"victims"_s,     u"witness"_s,    u"witnesses"_s,    u"suspect"_s,     u"suspects"_s,
        u"subject"_s,   u"complainant"_s, u"claimant"_s,   u"reporting"_s,    u"party"_s,       u"form"_s,
        u"forms"_s,     u"notes"_s,       u"note"_s,       u"room"_s,         u"report"_s,      u"reports"_s,
        u"date"_s,      u"dates"_s,       u"patient"_s,    u"patients"_s,     u"taxpayer"_s,    u"spouse"_s,
        u"applicant"_s, u"guardian"_s,    u"contact"_s,    u"emergency"_s,    u"employee"_s,    u"employer"_s,
        u"member"_s,    u"policy"_s,      u"subscriber"_s, u"insured"_s,      u"beneficiary"_s, u"name"_s,
        u"names"_s,     u"surname"_s,     u"maiden"_s,     u"given"_s,        u"middle"_s,      u"initial"_s,
        u"initials"_s,  u"signature"_s,   u"signed"_s,     u"relationship"_s, u"occupation"_s,  u"phone"_s,
        u"email"_s,     u"address"_s,     u"zip"_s,        u"remarks"_s,      u"comments"_s,    u"comment"_s,
        u"details"_s,   u"diagnosis"_s,   u"treatment"_s,  u"visit"_s,        u"provider"_s,    u"physician"_s,
        u"clinic"_s,    u"pharmacy"_s,    u"medication"_s, u"prescription"_s, u"attachment"_s,  u"appendix"_s,
        u"incident"_s,  u"notary"_s,      u"sworn"_s,      u"dependent"_s,    u"dependents"_s,  u"household"_s,
    };
    return words;
}

// Answers and relationships that fill a person's field without naming one.
const QSet<QString>& formAnswerWords()
{
    // isLikelyPersonName does not read this set; only isFormAnswerWord does, with the same
    // stripping and lower-casing as isFormWord.
    static const QSet<QString> words{
        u"yes"_s,      u"no"_s,           u"none"_s,        u"n/a"_s,         u"unknown"_s,
        u"unk"_s,      u"tbd"_s,          u"self"_s,        u"same"_s,        u"other"_s,       u"see"_s,
        u"above"_s,    u"below"_s,        u"attached"_s,    u"pending"_s,     u"declined"_s,    u"refused"_s,
        u"deceased"_s, u"male"_s,         u"female"_s,      u"single"_s,      u"married"_s,     u"divorced"_s,
        u"widowed"_s,  u"mother"_s,       u"father"_s,      u"parent"_s,      u"parents"_s,     u"son"_s,
        u"daughter"_s, u"sister"_s,       u"brother"_s,     u"wife"_s,        u"husband"_s,     u"spouse"_s,
        u"child"_s,    u"children"_s,     u"friend"_s,      u"aunt"_s,        u"uncle"_s,       u"cousin"_s,
        u"niece"_s,    u"nephew"_s,       u"grandmother"_s, u"grandfather"_s, u"grandparent"_s, u"partner"_s,
        u"stepson"_s,  u"stepdaughter"_s, u"neighbor"_s,    u"neighbour"_s,   u"relative"_s,    u"roommate"_s,
    };
    return words;
}

// Acronyms of forms, compared in lower case but only for words written in
// capitals.
const QSet<QString>& formAcronyms()
{
    // Held in lower case, but isFormAcronym lower-cases a word only after checking that it is
    // written in capitals, so "ID" matches and "Id" does not.
    static const QSet<QString> words{
        u"iban"_s, u"ssn"_s, u"dob"_s, u"zip"_s, u"mrn"_s, u"ein"_s, u"itin"_s, u"tin"_s, u"bic"_s,
        u"vin"_s,  u"npi"_s, u"dea"_s, u"pin"_s, u"id"_s,  u"dl"_s,  u"pob"_s,  u"irs"_s, u"dmv"_s,
        u"icd"_s,  u"cpt"_s, u"icu"_s, u"ems"_s, u"emt"_s, u"rn"_s,  u"md"_s,   u"dds"_s, u"phd"_s,
        u"mri"_s,  u"usa"_s, u"po"_s,  u"apt"_s, u"atm"_s, u"ach"_s, u"aba"_s,  u"hmo"_s, u"ppo"_s,
        u"pcp"_s,  u"rx"_s,  u"dba"_s, u"aka"_s, u"ira"_s, u"hsa"_s, u"fsa"_s,  u"sku"_s, u"upc"_s,
    };
    return words;
}

// A word without the colon or full stop that ends a label ("Victim:").
QString withoutLabelMark(const QString& word)
{
    // Counting back from the end strips every trailing colon and full stop, so "Name.:" becomes
    // "Name" and "..." becomes empty. Marks inside the word stay.
    qsizetype n = word.size();
    while (n > 0 && (word.at(n - 1) == u':' || word.at(n - 1) == u'.'))
        --n;
    return word.left(n);
}

// Compiled on the first call and reused for every split. The "+" makes a run of separators count
// as one, so doubled spaces between two words yield no empty word.
const QRegularExpression& whitespaceRuns()
{
    static const QRegularExpression re = ecmaRegex(u"\\s+"_s);
    return re;
}

// Four or more counted words are a heading or a run of capitalised words,
// not a name.
constexpr int kMaxCountedWords = 3;
// Hyphen parts shorter than this are initials or particles, not looked up
// unless accent folding changes them.
constexpr int kMinHyphenPartLength = 3;

// Tries the word as given, then its folded form only when folding changed it, so "zoë" is also
// looked up as "zoe". The word must already be lower case, because the name set holds lower-case
// entries and the folding maps lower-case letters only.
bool isKnownFirstName(const QString& word)
{
    const QSet<QString>& names = knownFirstNames();
    if (names.contains(word))
        return true;
    const QString folded = lexicon_detail::stripAccentsSimple(word);
    return folded != word && names.contains(folded);
}

} // namespace

namespace lexicon_detail {

// Maps each UTF-16 unit on its own, and two of them expand: "æ" gives "ae" and "ß" gives "ss", so
// "straße" becomes the longer "strasse". The reserve is only a starting capacity. Capitals such as
// "É" pass unchanged, which is why isLikelyPersonName lower-cases its words first.
QString stripAccentsSimple(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar ch : text) {
        switch (ch.unicode()) {
        case u'à':
        case u'á':
        case u'â':
        case u'ã':
        case u'ä':
        case u'å':
            out += u'a';
            break;
        case u'è':
        case u'é':
        case u'ê':
        case u'ë':
            out += u'e';
            break;
        case u'ì':
        case u'í':
        case u'î':
        case u'ï':
            out += u'i';
            break;
        case u'ò':
        case u'ó':
        case u'ô':
        case u'õ':
        case u'ö':
        case u'ø':
            out += u'o';
            break;
        case u'ù':
        case u'ú':
        case u'û':
        case u'ü':
            out += u'u';
            break;
        case u'ý':
        case u'ÿ':
            out += u'y';
            break;
        case u'ñ':
            out += u'n';
            break;
        case u'ð':
            out += u'd';
            break;
        case u'æ':
            out += u"ae"_s;
            break;
        case u'ß':
            out += u"ss"_s;
            break;
        case u'ç':
            out += u'c';
            break;
        // A decomposed accent, a base letter followed by a combining mark, stays as two units here
        // and is not folded.
        default:
            out += ch;
            break;
        }
    }
    return out;
}

} // namespace lexicon_detail

bool isSurnameAmongDocumentWords(const QString& word) { return surnamesAmongDocumentWords().contains(word); }

bool isNonNameDocumentWord(const QString& word)
{
    // Subtracting the surnames makes "johnson" give false while "walmart" gives true. No case
    // folding happens here, so the caller passes lower case.
    return documentWords().contains(word) && !surnamesAmongDocumentWords().contains(word);
}

// Unlike isPlaceWord and the document-word checks, this takes the word as written: it strips label
// marks and lower-cases the word itself.
bool isFormWord(const QString& word) { return formWords().contains(withoutLabelMark(word).toLower()); }

// An exact lookup: the caller lower-cases the word, and no label mark is stripped.
bool isPlaceWord(const QString& word) { return placeWords().contains(word); }

bool isFormAnswerWord(const QString& word) { return formAnswerWords().contains(withoutLabelMark(word).toLower()); }

bool isFormAcronym(const QString& word)
{
    const QString bare = withoutLabelMark(word);
    // A word shorter than two characters after stripping fails, so "I" never matches. Any
    // lower-case letter fails the comparison, as in "Dob". Digits are unchanged by toUpper and do
    // not spoil the test.
    if (bare.size() < 2 || bare.toUpper() != bare)
        return false;
    return formAcronyms().contains(bare.toLower());
}

// Worked case: "Dear Jean-Luc Picard," becomes the words jean-luc and picard once the salutation
// is dropped, which counts 2. With no place, form or document word present, the result is true if
// "jean-luc", "jean" or "luc" is a listed name.
bool isLikelyPersonName(const QString& candidate, NameSource source)
{
    QString withoutCommas = candidate;
    // Commas are removed rather than split on, so "Smith, Jane" becomes two words while
    // "Smith,Jane" becomes the single word "SmithJane".
    withoutCommas.remove(u',');
    // Empty words from a leading or trailing whitespace run stay in the list
    // and count like any other word.
    QStringList words = withoutCommas.split(whitespaceRuns());
    // Lower-casing once lets each set lookup below compare exact strings. The form-word loop
    // re-splits withoutCommas to see the original capitals.
    for (QString& w : words)
        w = w.toLower();

    // Only one salutation is dropped: "Dear Hon Smith" keeps "hon" as a counted word.
    if (!words.isEmpty() && salutationWords().contains(words.first()))
        words.removeFirst();
    // Reached when the candidate held only a salutation, as in "Dear", since a split never returns
    // an empty list.
    if (words.isEmpty())
        return false;

    int counted = 0;
    for (const QString& w : words) {
        if (!nameParticles().contains(w))
            ++counted;
    }
    // "Mary Ann de la Cruz Smith" counts mary, ann, cruz and smith, which is 4, and is refused.
    // Without "Smith" it counts 3 and goes on.
    if (counted > kMaxCountedWords)
        return false;

    // When the inner test holds, it returns true before the place, form, document and first-name
    // tests, so "Dear Hill" passes although "hill" is a place word.
    if (words.size() == 1) {
        // A lone word passes only when a salutation stood before it
        // ("Dear Smith"); a single word is never a name on its own.
        return candidate.split(whitespaceRuns()).size() >= 2;
    }
    // Nor is one word with a particle: "IBAN DE" (an account number's
    // country code) is no "de" surname.
    if (counted < 2)
        return false;

    for (const QString& w : words) {
        if (placeWords().contains(w))
            return false;
    }
    // A label word is never a name nor its second half ("Smith Room",
    // "Jane Witness"), whoever found it; neither is an acronym in capitals.
    for (const QString& w : withoutCommas.split(whitespaceRuns(), Qt::SkipEmptyParts)) {
        // Here the words keep their case and empty parts are skipped, because isFormAcronym must
        // see capitals while isFormWord folds case itself.
        if (isFormWord(w) || isFormAcronym(w))
            return false;
    }
    // Example: "Robert Johnson" has two words, "robert" is no document word, and "johnson" is in
    // the surname set. If "robert" is a listed name, the document-word loop is skipped. "Chase
    // Morgan" fails at once because "chase" is a document word.
    const bool firstNameThenSurname = words.size() == 2 && !documentWords().contains(words.first())
        && isKnownFirstName(words.first()) && surnamesAmongDocumentWords().contains(words.last());
    // A NameSource::model candidate never enters this loop, so for it document words never decide;
    // only the first-name test below does.
    if (source == NameSource::rules && !firstNameThenSurname) {
        for (const QString& w : words) {
            if (documentWords().contains(w))
                return false;
        }
    }

    // Only the first-name test folds accents; the exclusions above compare
    // the word as written.
    for (const QString& w : words) {
        // One known first name anywhere is enough, so "Smith Jane" passes just as "Jane Smith"
        // does.
        if (isKnownFirstName(w))
            return true;
        if (w.contains(u'-')) {
            // Splits on every hyphen. Empty parts from "jean--luc" or a trailing hyphen fail both
            // lookups, because they are short and folding leaves them unchanged.
            const QStringList parts = w.split(u'-');
            for (const QString& p : parts) {
                // The direct lookup needs three characters, so the "al" of "al-amin" is not looked
                // up. The folded lookup below has no length limit: an accented two-letter part
                // such as "lé" is looked up as "le".
                if (p.size() >= kMinHyphenPartLength && knownFirstNames().contains(p))
                    return true;
                const QString folded = lexicon_detail::stripAccentsSimple(p);
                if (folded != p && knownFirstNames().contains(folded))
                    return true;
            }
        }
    }
    // Reached when no word and no hyphen part is a known first name, for example "Smith Jones".
    return false;
}

} // namespace mirvanto
