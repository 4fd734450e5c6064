// Name pipeline, first stage: names that no first-name list holds, found by
// the evidence their page gives. A run of capitalised words is a person's
// name when a courtesy title opens it ("Dr. Ignacy Wróbel"), when a role
// stands before it as a label or a noun ("Tenant: Babajide Okonjo", "her son
// Callum"), when a verb of speech, signing or residence follows it ("Yaw
// Boateng lives with …"), when it is written "Last, First" ("Halloran,
// Bridget;"), or when its words are no ordinary English words at all. Each
// name found joins the confirmed names, so every other instance of it in the
// document is boxed too, and its own words are boxed where it was found.

#include "app/engine/name_pipeline.h"

#include "app/engine/english_words.h"
#include "app/engine/person_labels.h"

#include "app/lexicon/name_filter.h"
#include "app/utils/ecma_regex.h"
#include "app/utils/logging.h"

#include <QDebug>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <optional>

namespace mirvanto::names {

namespace {

using namespace Qt::StringLiterals;

constexpr EcmaFlags kUnicode{.unicode = true};

// A capital, then letters with apostrophes or hyphens inside ("O'Neil",
// "Smith-Jones", "LINDQVIST"), or a particle joined to the capitalised part
// by a hyphen or an apostrophe ("al-Farsi", "d'Angelo").
const QRegularExpression& nameShapeRegex()
{
    static const QRegularExpression re = ecmaRegex(
        u"^(?:\\p{Lu}|(?:al|el|ul|bin|ibn|abu|ben|bint|d)[-'\\x{2019}]\\p{Lu})(?:[\\p{L}'\\x{2019}-]*\\p{L})?$"_s,
        kUnicode);
    return re;
}

// Particles between the parts of a name, written in lower case ("Lucia de la
// Cruz", "Jan van den Berg", "Mateo de los Reyes").
const QSet<QString>& lowerParticles()
{
    static const QSet<QString> words{
        u"van"_s, u"von"_s, u"de"_s,  u"del"_s,  u"della"_s, u"delle"_s, u"der"_s, u"den"_s, u"di"_s, u"du"_s,
        u"da"_s,  u"dos"_s, u"das"_s, u"do"_s,   u"la"_s,    u"le"_s,    u"las"_s, u"los"_s, u"el"_s, u"al"_s,
        u"bin"_s, u"ibn"_s, u"ben"_s, u"bint"_s, u"ter"_s,   u"ten"_s,   u"af"_s,  u"av"_s,  u"zu"_s, u"y"_s,
    };
    return words;
}

// Verbs that follow a person's name in a narrative: speech, writing,
// signing, residence and presence ("Babajide Okonjo signed the lease").
const QSet<QString>& verbsAfterAName()
{
    static const QSet<QString> words{
        u"said"_s,      u"says"_s,      u"stated"_s,    u"states"_s,    u"told"_s,      u"tells"_s,     u"signed"_s,
        u"signs"_s,     u"called"_s,    u"calls"_s,     u"reported"_s,  u"reports"_s,   u"wrote"_s,     u"writes"_s,
        u"testified"_s, u"testifies"_s, u"explained"_s, u"explains"_s,  u"asked"_s,     u"asks"_s,      u"answered"_s,
        u"replied"_s,   u"replies"_s,   u"confirmed"_s, u"confirms"_s,  u"denied"_s,    u"denies"_s,    u"agreed"_s,
        u"agrees"_s,    u"admitted"_s,  u"claimed"_s,   u"claims"_s,    u"recalled"_s,  u"described"_s, u"describes"_s,
        u"lives"_s,     u"lived"_s,     u"resides"_s,   u"resided"_s,   u"works"_s,     u"worked"_s,    u"attends"_s,
        u"attended"_s,  u"arrived"_s,   u"visited"_s,   u"phoned"_s,    u"emailed"_s,   u"texted"_s,    u"complained"_s,
        u"requested"_s, u"requests"_s,  u"received"_s,  u"submitted"_s, u"paid"_s,      u"moved"_s,     u"stayed"_s,
        u"declined"_s,  u"refused"_s,   u"presented"_s, u"appeared"_s,  u"witnessed"_s, u"saw"_s,       u"heard"_s,
        u"noticed"_s,   u"approved"_s,  u"initialed"_s,
    };
    return words;
}

// Verbs whose object is a person ("we interviewed Babajide Okonjo"), and the
// verbs of a "… by" that names one ("signed by", "prepared by").
const QSet<QString>& verbsBeforeAName()
{
    static const QSet<QString> words{
        u"interviewed"_s, u"contacted"_s,   u"visited"_s,  u"met"_s,      u"married"_s,    u"thanked"_s,
        u"introduced"_s,  u"accompanied"_s, u"informed"_s, u"notified"_s, u"telephoned"_s, u"phoned"_s,
        u"emailed"_s,     u"paged"_s,       u"referred"_s, u"examined"_s, u"treated"_s,    u"evaluated"_s,
    };
    return words;
}

const QSet<QString>& verbsBeforeBy()
{
    static const QSet<QString> words{
        u"signed"_s,      u"prepared"_s,  u"presented"_s, u"witnessed"_s,  u"reviewed"_s,   u"approved"_s,
        u"submitted"_s,   u"completed"_s, u"written"_s,   u"sent"_s,       u"issued"_s,     u"referred"_s,
        u"accompanied"_s, u"received"_s,  u"verified"_s,  u"authorized"_s, u"authorised"_s, u"certified"_s,
        u"interviewed"_s, u"examined"_s,  u"seen"_s,      u"raised"_s,     u"adopted"_s,    u"employed"_s,
    };
    return words;
}

// Words after a run of capitalised words that make it the name of a street,
// a company or an institution ("Ignacy Wróbel Clinic", "Okonjo Street").
bool namesAPlaceOrBody(const QString& clean)
{
    static const QSet<QString> bodies{u"co"_s,         u"practice"_s,       u"academy"_s, u"clinic"_s, u"surgery"_s,
                                      u"pharmacy"_s,   u"limited"_s,        u"lp"_s,      u"llp"_s,    u"fund"_s,
                                      u"society"_s,    u"club"_s,           u"library"_s, u"museum"_s, u"studio"_s,
                                      u"studios"_s,    u"medical"_s,        u"health"_s,  u"dental"_s, u"realty"_s,
                                      u"properties"_s, u"pharmaceuticals"_s};
    return isPlaceWord(clean) || isNonNameDocumentWord(clean) || isFormWord(clean) || bodies.contains(clean);
}

constexpr int kMaxNameWords = 5;
// Words of one name stand a word space apart: a wider gap (in units of the
// words' height) is a column of a table or form.
constexpr double kMaxGapHeights = 1.0;
// Words in capitals this short are acronyms ("ACH", "POS"), not names,
// unless they are known first names.
constexpr qsizetype kMinCapitalsName = 4;

bool isClosingMark(QChar c)
{
    return c == u',' || c == u';' || c == u':' || c == u'.' || c == u'!' || c == u'?' || c == u')' || c == u']'
        || c == u'"' || c == u'\u201D' || c == u'\u2019';
}

bool isOpeningMark(QChar c)
{
    return c == u'(' || c == u'[' || c == u'"' || c == u'\u201C' || c == u'\'' || c == u'\u2018';
}

struct Word {
    enum class Kind { other, name, initial, bareInitial, particle };
    int index = -1; // among the page's words
    QString core; // without opening and closing marks
    QString closing;
    QString clean; // as the name words compare
    Kind kind = Kind::other;
    bool known = false; // a known first name
    bool unknown = false; // no known first name and no ordinary English word
    bool ordinary = false; // an ordinary English word, no known first name
    bool soft = false; // a word of documents or places that may still be a surname
    bool stem = false; // a particle written with a capital ("Van Houten")
    bool capitals = false;
    bool lowerCase = false; // opens with a lower-case letter
};

bool isNameWord(const Word& w) { return w.kind == Word::Kind::name; }

class LineWords {
public:
    LineWords(const QList<OcrElement>& pageWords, const QList<int>& indices, const NameRun& run)
        : m_page(pageWords)
    {
        for (int i : indices)
            m_words.append(read(i, run));
    }

    const QList<Word>& words() const { return m_words; }

    bool adjacent(qsizetype a, qsizetype b) const
    {
        if (a < 0 || b >= m_words.size())
            return false;
        const Rect& left = m_page.at(m_words.at(a).index).boundingBox;
        const Rect& right = m_page.at(m_words.at(b).index).boundingBox;
        const double height = std::max(left.height(), right.height());
        return right.left - left.right <= kMaxGapHeights * height;
    }

private:
    static Word read(int index, const QList<OcrElement>& page, const NameRun& run);
    Word read(int index, const NameRun& run) const { return read(index, m_page, run); }

    const QList<OcrElement>& m_page;
    QList<Word> m_words;
};

bool isHardBlocked(const QString& core, const QString& clean, const NameRun& run)
{
    if (isFormWord(core) || isFormAcronym(core) || isFormAnswerWord(core) || run.documentLabels.contains(clean))
        return true;
    if (isRankWord(clean) || labels::courtesyTitles().contains(clean) || labels::personRoleNouns().contains(clean))
        return true;
    static const QSet<QString> beforeAName{
        u"dear"_s,    u"sincerely"_s, u"regards"_s, u"respectfully"_s, u"attn"_s,   u"attention"_s,
        u"hon"_s,     u"honorable"_s, u"hello"_s,   u"hi"_s,           u"thanks"_s, u"thank"_s,
        u"welcome"_s, u"sir"_s,       u"madam"_s,   u"jr"_s,           u"sr"_s};
    return beforeAName.contains(clean);
}

Word LineWords::read(int index, const QList<OcrElement>& page, const NameRun& run)
{
    Word w;
    w.index = index;
    QString core = page.at(index).text.trimmed();
    while (!core.isEmpty() && isOpeningMark(core.front()))
        core.remove(0, 1);
    while (!core.isEmpty() && isClosingMark(core.back())) {
        w.closing.prepend(core.back());
        core.chop(1);
    }
    // A possessive belongs to the word ("Okonjo's").
    if (core.endsWith(u"'s"_s) || core.endsWith(u"\u2019s"_s)) {
        core.chop(2);
    }
    w.core = core;
    if (core.isEmpty())
        return w;
    w.lowerCase = core.front().isLower();
    w.clean = cleanWord(core);
    const bool oneLetter = core.size() == 1 && (core.front().isUpper() || core.front() == u'0');
    if (oneLetter) {
        w.kind = w.closing.startsWith(u'.') ? Word::Kind::initial : Word::Kind::bareInitial;
        return w;
    }
    if (core == u"St"_s && w.closing == u"."_s) {
        w.kind = Word::Kind::particle;
        return w;
    }
    if (lowerParticles().contains(core)) {
        w.kind = Word::Kind::particle;
        return w;
    }
    if (w.clean.isEmpty() || !nameShapeRegex().match(core).hasMatch())
        return w;
    if (isHardBlocked(core, w.clean, run))
        return w;
    w.kind = Word::Kind::name;
    w.capitals = core.toUpper() == core;
    w.known = isKnownFirstName(w.clean);
    w.stem = lowerParticles().contains(w.clean);
    w.ordinary = !w.known && !w.stem && isEnglishWord(w.clean);
    w.unknown = !w.known && !w.ordinary && !w.stem;
    w.soft = isNonNameDocumentWord(w.clean) || isNameStopToken(w.clean) || isPlaceWord(w.clean)
        || isSurnameAmongDocumentWords(w.clean);
    if (w.soft) {
        w.unknown = false;
        w.known = w.known && !isNonNameDocumentWord(w.clean) && !isNameStopToken(w.clean);
    }
    // Capitals too short for a name are acronyms of statements and forms.
    if (w.capitals && core.size() < kMinCapitalsName && !w.known)
        w.unknown = false;
    return w;
}

// A run of name words on one line: [first, last] indices into the line's
// words, holding name words, initials and particles between them.
struct Run {
    qsizetype first = 0;
    qsizetype last = 0;
};

// The runs of one line, left to right, each as long as the words allow.
QList<Run> runsOf(const LineWords& line)
{
    const QList<Word>& w = line.words();
    QList<Run> runs;
    qsizetype i = 0;
    while (i < w.size()) {
        if (!isNameWord(w.at(i))) {
            ++i;
            continue;
        }
        Run r{i, i};
        int names = 1;
        while (names < kMaxNameWords) {
            const Word& end = w.at(r.last);
            if (!end.closing.isEmpty() && !(end.kind == Word::Kind::initial && end.closing == u"."_s)
                && !(end.kind == Word::Kind::particle && end.core == u"St"_s))
                break;
            qsizetype j = r.last + 1;
            if (!line.adjacent(r.last, j))
                break;
            // Particles, an initial or a bare capital letter count only
            // before a further name word.
            qsizetype k = j;
            while (k < w.size() && w.at(k).kind != Word::Kind::name && w.at(k).kind != Word::Kind::other
                   && line.adjacent(k - 1, k) && (w.at(k).closing.isEmpty() || w.at(k).closing == u"."_s) && k - j < 3)
                ++k;
            if (k >= w.size() || !isNameWord(w.at(k)) || !line.adjacent(k - 1, k)) {
                // A middle initial may end the name ("Mwangi, Peter M.;").
                if (j < w.size() && w.at(j).kind == Word::Kind::initial && line.adjacent(r.last, j))
                    r.last = j;
                break;
            }
            r.last = k;
            ++names;
        }
        runs.append(r);
        i = r.last + 1;
    }
    return runs;
}

struct Found {
    QList<int> words; // page word indices
    QString name;
};

// What the words of a run are, with a leading ordinary word dropped
// ("Yesterday Mila Okonjo", "Welcome Babajide Okonjo").
struct RunReading {
    qsizetype first = 0;
    qsizetype last = 0;
    int names = 0;
    int known = 0;
    int unknown = 0;
    int soft = 0;
    int stems = 0;
    bool softOnlyLast = true; // every soft word is the run's last
    bool firstKnown = false;
};

// An ordinary word that opens a run and cannot be a first name: a word of
// documents, a common function word, an adverb ("Yesterday", "Then",
// "Reportedly"). Any other ordinary word before an unknown surname may be a
// first name ("Yaw Boateng").
bool opensNoName(const Word& x)
{
    static const QSet<QString> adverbs{
        u"yesterday"_s,  u"today"_s,     u"tomorrow"_s, u"tonight"_s, u"then"_s,    u"later"_s,   u"earlier"_s,
        u"meanwhile"_s,  u"here"_s,      u"there"_s,    u"now"_s,     u"once"_s,    u"also"_s,    u"still"_s,
        u"perhaps"_s,    u"maybe"_s,     u"again"_s,    u"instead"_s, u"thus"_s,    u"hence"_s,   u"though"_s,
        u"if"_s,         u"so"_s,        u"both"_s,     u"either"_s,  u"neither"_s, u"please"_s,  u"dear"_s,
        u"our"_s,        u"their"_s,     u"his"_s,      u"her"_s,     u"my"_s,      u"your"_s,    u"this"_s,
        u"that"_s,       u"these"_s,     u"those"_s,    u"every"_s,   u"each"_s,    u"no"_s,      u"mrs"_s,
        u"afterwards"_s, u"overnight"_s, u"upon"_s,     u"on"_s,      u"in"_s,      u"at"_s,      u"to"_s,
        u"for"_s,        u"with"_s,      u"from"_s,     u"by"_s,      u"of"_s,      u"as"_s,      u"an"_s,
        u"a"_s,          u"the"_s,       u"we"_s,       u"they"_s,    u"he"_s,      u"she"_s,     u"it"_s,
        u"i"_s,          u"you"_s,       u"new"_s,      u"see"_s,     u"call"_s,    u"contact"_s, u"send"_s,
    };
    if (!x.ordinary)
        return false;
    return adverbs.contains(x.clean) || x.clean.endsWith(u"ly"_s) || isNameStopToken(x.clean)
        || isNonNameDocumentWord(x.clean);
}

std::optional<RunReading> readRun(const QList<Word>& w, Run r, bool stripOrdinary = true)
{
    while (stripOrdinary && r.first < r.last && isNameWord(w.at(r.first))
           && (opensNoName(w.at(r.first)) || (w.at(r.first).ordinary && !w.at(r.first + 1).unknown)))
        ++r.first;
    while (r.first < r.last && !isNameWord(w.at(r.first)))
        ++r.first;
    RunReading out;
    out.first = r.first;
    out.last = r.last;
    for (qsizetype i = r.first; i <= r.last; ++i) {
        const Word& x = w.at(i);
        if (!isNameWord(x))
            continue;
        ++out.names;
        out.known += x.known ? 1 : 0;
        out.unknown += x.unknown ? 1 : 0;
        out.stems += x.stem ? 1 : 0;
        if (x.soft) {
            ++out.soft;
            out.softOnlyLast = out.softOnlyLast && i == r.last && i != r.first;
        }
    }
    if (out.names == 0)
        return std::nullopt;
    out.firstKnown = w.at(out.first).known;
    return out;
}

// Strong evidence (a title, a role, "Last, First") takes a name of words the
// lexicon refuses as long as it reads as one: a known first name or a word
// that is no ordinary English word, and a word of documents or places only
// as the surname after a known first name ("Kevin May", "Nora Judge").
bool acceptsStrong(const RunReading& r)
{
    if (r.soft > 0 && !(r.softOnlyLast && r.firstKnown))
        return false;
    return r.known > 0 || r.unknown > 0;
}

// Without a title or a role, the words must not be ordinary words at all.
bool acceptsWeak(const QList<Word>& w, const RunReading& r)
{
    if (r.soft > 0 || r.unknown == 0 || r.names < 2 || r.names > 3)
        return false;
    for (qsizetype i = r.first; i <= r.last; ++i) {
        if (isNameWord(w.at(i)) && !w.at(i).known && !w.at(i).unknown)
            return false;
    }
    return true;
}

Found foundOf(const QList<Word>& w, const RunReading& r)
{
    Found f;
    QStringList parts;
    for (qsizetype i = r.first; i <= r.last; ++i) {
        f.words.append(w.at(i).index);
        if (isNameWord(w.at(i)))
            parts.append(w.at(i).core);
    }
    f.name = parts.join(u' ');
    return f;
}

bool isRoleLabel(const Word& w)
{
    if (!w.closing.startsWith(u':'))
        return false;
    // "Parent/Guardian:", "Co-signer:", "Charge nurse:".
    const QString lower = w.core.toLower();
    if (labels::personRoleNouns().contains(QString(lower).remove(u'-')))
        return true;
    const QStringList pieces = lower.split(QRegularExpression(u"[/-]"_s), Qt::SkipEmptyParts);
    for (const QString& p : pieces) {
        QString singular = p;
        if (singular.endsWith(u's') && !labels::personRoleNouns().contains(singular))
            singular.chop(1);
        if (labels::personRoleNouns().contains(singular))
            return true;
    }
    return false;
}

bool isRoleNoun(const Word& w)
{
    if (!w.closing.isEmpty())
        return false;
    const QString lower = w.core.toLower();
    return labels::personRoleNouns().contains(lower);
}

bool isTitle(const Word& w)
{
    return labels::courtesyTitles().contains(w.core.toLower()) && (w.closing.isEmpty() || w.closing == u"."_s);
}

// The evidence before a run, by the word or two that stand before its first
// word: a title or a role names whoever follows, even by one word ("Mr.
// Bello", "her son Callum"); a verb names a person only by more than one.
enum class Before { nothing, verb, titleOrRole };

Before evidenceBefore(const QList<Word>& w, qsizetype first, const LineWords& line)
{
    if (first <= 0)
        return Before::nothing;
    const Word& prev = w.at(first - 1);
    if (isTitle(prev)) {
        // "Oak Dr. Springfield": a title after a capitalised word is a street's.
        if (prev.core.toLower() == u"dr"_s && first >= 2 && isNameWord(w.at(first - 2)))
            return Before::nothing;
        return Before::titleOrRole;
    }
    if (isRoleLabel(prev))
        return Before::titleOrRole;
    if (isRoleNoun(prev) && line.adjacent(first - 1, first))
        return Before::titleOrRole;
    const QString lower = prev.core.toLower();
    if (prev.closing.isEmpty() && verbsBeforeAName().contains(lower))
        return Before::verb;
    const bool signedBy = lower == u"by"_s && prev.closing.isEmpty() && first >= 2 && w.at(first - 2).closing.isEmpty()
        && verbsBeforeBy().contains(w.at(first - 2).core.toLower());
    return signedBy ? Before::verb : Before::nothing;
}

bool verbAfter(const QList<Word>& w, qsizetype last)
{
    if (!w.at(last).closing.isEmpty() || last + 1 >= w.size())
        return false;
    const Word& next = w.at(last + 1);
    return next.lowerCase && verbsAfterAName().contains(next.core);
}

bool bodyAfter(const QList<Word>& w, qsizetype last)
{
    if (!w.at(last).closing.isEmpty() || last + 1 >= w.size())
        return false;
    const Word& next = w.at(last + 1);
    return !next.lowerCase && !next.clean.isEmpty() && namesAPlaceOrBody(next.clean);
}

bool touchesAnOfficer(const QString& name, const NameRun& run)
{
    const QString folded = fold(name);
    if (run.foldedExempt.contains(folded) || isOcrFuzzyExempt(folded, run.foldedExempt))
        return true;
    for (const QString& p : longParts(name)) {
        if (run.officerTokens.contains(p))
            return true;
    }
    return false;
}

// "Halloran, Bridget;", "Mwangi, Peter M.", "FORD, DENISE A.": a surname
// run that ends in a comma, then the given names up to the end of the entry.
std::optional<Found> lastFirst(const QList<Word>& w, const Run& surname, const Run& given, bool listed)
{
    if (given.first != surname.last + 1 || w.at(surname.last).closing != u","_s)
        return std::nullopt;
    const std::optional<RunReading> s = readRun(w, surname, false);
    const std::optional<RunReading> g = readRun(w, given, false);
    if (!s || !g || s->first != surname.first || g->first != given.first || g->names > 2 || s->names > 3)
        return std::nullopt;
    const QString end = w.at(given.last).closing;
    const bool entryEnds = end.startsWith(u';') || end.startsWith(u'.') || given.last + 1 == w.size();
    const bool initialEnds = w.at(given.last).kind == Word::Kind::initial;
    if (!entryEnds && !initialEnds)
        return std::nullopt;
    // A number after it is an address ("Dayton, Ohio 45402").
    if (given.last + 1 < w.size()
        && std::any_of(w.at(given.last + 1).core.cbegin(), w.at(given.last + 1).core.cend(),
                       [](QChar c) { return c.isDigit(); }))
        return std::nullopt;
    const bool givenKnown = g->firstKnown;
    const bool bothUnknown =
        s->unknown > 0 && s->unknown + s->stems == s->names && g->unknown > 0 && w.at(given.first).unknown;
    const bool surnameFits = s->soft == 0 || givenKnown;
    if (!surnameFits || !(givenKnown || bothUnknown))
        return std::nullopt;
    // "Paris, France.", "Dayton, Ohio": a place and its country or state
    // read the same; a name needs an initial, a list of entries or a line in
    // capitals of its own.
    if (!initialEnds && !listed)
        return std::nullopt;
    Found f;
    QStringList given_;
    QStringList family;
    for (qsizetype i = given.first; i <= given.last; ++i) {
        f.words.append(w.at(i).index);
        if (isNameWord(w.at(i)))
            given_.append(w.at(i).core);
    }
    for (qsizetype i = surname.first; i <= surname.last; ++i) {
        f.words.append(w.at(i).index);
        if (isNameWord(w.at(i)))
            family.append(w.at(i).core);
    }
    std::sort(f.words.begin(), f.words.end());
    f.name = (given_ + family).join(u' ');
    return f;
}

QList<Found> namesOfLine(const LineWords& line)
{
    QList<Found> out;
    const QList<Word>& w = line.words();
    const QList<Run> runs = runsOf(line);
    // Entries of a list of people end in semicolons.
    const bool list = std::any_of(w.cbegin(), w.cend(), [](const Word& x) { return x.closing.contains(u';'); });
    const bool capitals = std::all_of(w.cbegin(), w.cend(), [](const Word& x) { return x.core.toUpper() == x.core; });
    QSet<qsizetype> taken;
    for (qsizetype k = 0; k + 1 < runs.size(); ++k) {
        if (const std::optional<Found> f = lastFirst(w, runs.at(k), runs.at(k + 1), list || capitals)) {
            out.append(*f);
            taken.insert(k);
            taken.insert(k + 1);
            ++k;
        }
    }
    for (qsizetype k = 0; k < runs.size(); ++k) {
        if (taken.contains(k))
            continue;
        // A title or a role right before the run vouches for all its words.
        const Before direct = evidenceBefore(w, runs.at(k).first, line);
        const std::optional<RunReading> r = readRun(w, runs.at(k), direct != Before::titleOrRole);
        if (!r || bodyAfter(w, r->last))
            continue;
        const Before before = r->first == runs.at(k).first ? direct : evidenceBefore(w, r->first, line);
        const bool verb = verbAfter(w, r->last);
        const bool strong = before == Before::titleOrRole || ((before == Before::verb || verb) && r->names >= 2);
        if (strong && acceptsStrong(*r)) {
            out.append(foundOf(w, *r));
            continue;
        }
        if (acceptsWeak(w, *r))
            out.append(foundOf(w, *r));
    }
    return out;
}

} // namespace

void addEvidenceNames(const PageLines& pageLines, const PageWords& pageWords, NameRun& run)
{
    for (int p = 0; p < pageLines.size() && p < pageWords.size(); ++p) {
        const QList<OcrElement>& words = pageWords.at(p);
        QList<QList<int>> wordsOfLine(pageLines.at(p).size());
        for (int i = 0; i < words.size(); ++i) {
            const std::optional<int>& li = words.at(i).lineIndex;
            if (li && *li >= 0 && *li < wordsOfLine.size())
                wordsOfLine[*li].append(i);
        }
        for (const QList<int>& indices : std::as_const(wordsOfLine)) {
            if (indices.isEmpty())
                continue;
            const LineWords line(words, indices, run);
            for (const Found& f : namesOfLine(line)) {
                if (f.name.isEmpty() || touchesAnOfficer(f.name, run))
                    continue;
                qCDebug(lcContent).noquote() << "Name by evidence: page" << p << ":" << f.name;
                run.confirmedNames.insert(f.name);
                run.labelledNames.append(LabelledName{p, f.name, f.words});
                run.evidencedNames.insert(f.name);
            }
        }
    }
}

} // namespace mirvanto::names
