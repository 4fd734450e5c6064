// A person's name is boxed whole: the words the name stages found on a page
// grow to the name they stand in on their line (first, middle and last
// names, initials, particles between capitalised parts), up to punctuation or
// a word that is no part of a name. Half a name tells the reader who it is.

#include "app/engine/name_pipeline.h"

#include "app/engine/english_words.h"
#include "app/lexicon/name_filter.h"
#include "app/utils/ecma_regex.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <optional>

namespace mirvanto::names {

namespace {

constexpr EcmaFlags kUnicode{.unicode = true};

// A capital, then letters with apostrophes or hyphens inside ("O'Neil",
// "Smith-Jones", "LINDQVIST"), or a particle joined to the capitalised part
// ("al-Farsi", "d'Angelo").
const QRegularExpression& nameShapeRegex()
{
    static const QRegularExpression re = ecmaRegex(
        QStringLiteral(
            "^(?:\\p{Lu}|(?:al|el|ul|bin|ibn|abu|ben|bint|d)[-'\\x{2019}]\\p{Lu})(?:[\\p{L}'\\x{2019}-]*\\p{L})?$"),
        kUnicode);
    return re;
}

// Particles between the capitalised parts of a name ("Lucia de la Cruz").
const QSet<QString>& particles()
{
    static const QSet<QString> words{
        QStringLiteral("van"), QStringLiteral("von"),  QStringLiteral("de"),    QStringLiteral("del"),
        QStringLiteral("der"), QStringLiteral("den"),  QStringLiteral("di"),    QStringLiteral("du"),
        QStringLiteral("da"),  QStringLiteral("dos"),  QStringLiteral("la"),    QStringLiteral("le"),
        QStringLiteral("el"),  QStringLiteral("al"),   QStringLiteral("bin"),   QStringLiteral("ibn"),
        QStringLiteral("ben"), QStringLiteral("bint"), QStringLiteral("della"), QStringLiteral("delle"),
        QStringLiteral("das"), QStringLiteral("do"),   QStringLiteral("las"),   QStringLiteral("los"),
        QStringLiteral("ter"), QStringLiteral("ten"),  QStringLiteral("af"),    QStringLiteral("av"),
        QStringLiteral("zu"),
    };
    return words;
}

// Words that stand before a name without being part of it: courtesy titles,
// ranks written short, salutations and closings.
const QSet<QString>& wordsBeforeAName()
{
    static const QSet<QString> words{
        QStringLiteral("mr"),        QStringLiteral("mrs"),          QStringLiteral("ms"),
        QStringLiteral("miss"),      QStringLiteral("mx"),           QStringLiteral("dr"),
        QStringLiteral("prof"),      QStringLiteral("sgt"),          QStringLiteral("det"),
        QStringLiteral("lt"),        QStringLiteral("capt"),         QStringLiteral("cpl"),
        QStringLiteral("ofc"),       QStringLiteral("off"),          QStringLiteral("dep"),
        QStringLiteral("insp"),      QStringLiteral("cmdr"),         QStringLiteral("dear"),
        QStringLiteral("sincerely"), QStringLiteral("regards"),      QStringLiteral("respectfully"),
        QStringLiteral("cordially"), QStringLiteral("faithfully"),   QStringLiteral("attn"),
        QStringLiteral("attention"), QStringLiteral("honorable"),    QStringLiteral("hon"),
        QStringLiteral("thank"),     QStringLiteral("thanks"),       QStringLiteral("hello"),
        QStringLiteral("hi"),        QStringLiteral("undersheriff"),
    };
    return words;
}

// A name has a few words; a longer run of capitalised words is a heading.
constexpr int kMaxRunWords = 5;
// Words of one name stand a word space apart: a wider gap (in units of the
// words' height) is a column of a table or form.
constexpr double kMaxGapHeights = 1.0;

bool isClosingMark(QChar c)
{
    return c == u',' || c == u';' || c == u':' || c == u'.' || c == u'!' || c == u'?' || c == u')' || c == u']'
        || c == u'"' || c == u'\u201D';
}

struct RunWord {
    enum class Kind { none, name, initial, particle };
    Kind kind = Kind::none;
    bool known = false; // a known first name or a word of a confirmed name
    // An ordinary English word that is neither: no part of a name unless the
    // name stages found it ("Presented By Maria Lopez", "Welcome Maria").
    bool ordinary = false;
    bool endsRun = false; // punctuation after it ends the name
    bool endsSentence = false;
    bool opensBracket = false;
};

class PageRuns {
public:
    PageRuns(const QList<OcrElement>& words, const PropagationSets& sets)
        : m_words(words)
        , m_sets(sets)
        , m_protected(findRosterProtectedIndices(words, sets.exemptPhrases))
    {
        m_kinds.reserve(words.size());
        for (int i = 0; i < words.size(); ++i)
            m_kinds.append(classify(i));
    }

    QList<int> grow(const QList<int>& found) const
    {
        QSet<int> boxed(found.cbegin(), found.cend());
        for (int k : found) {
            int start = k;
            int end = k;
            while (end - start + 1 < kMaxRunWords && growRight(end, boxed)) {}
            while (end - start + 1 < kMaxRunWords && growLeft(start, boxed)) {}
            for (int i = start; i <= end; ++i)
                boxed.insert(i);
        }
        QList<int> out(boxed.cbegin(), boxed.cend());
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    bool adjacent(int left, int right) const
    {
        if (left < 0 || right >= m_words.size())
            return false;
        const OcrElement& a = m_words.at(left);
        const OcrElement& b = m_words.at(right);
        if (!a.lineIndex || !b.lineIndex || *a.lineIndex != *b.lineIndex)
            return false;
        const double height = std::max(a.boundingBox.height(), b.boundingBox.height());
        return b.boundingBox.left - a.boundingBox.right <= kMaxGapHeights * height;
    }

    bool isNameWord(int i) const
    {
        const RunWord::Kind k = m_kinds.at(i).kind;
        return k == RunWord::Kind::name || k == RunWord::Kind::initial;
    }

    // Extends the run [.., end] by the next word, or by particles and the
    // capitalised part after them; false when the name ends at `end`.
    bool growRight(int& end, const QSet<int>& boxed) const
    {
        if (m_kinds.at(end).endsRun)
            return false;
        int i = end + 1;
        if (!adjacent(end, i))
            return false;
        if (boxed.contains(i)) {
            end = i;
            return true;
        }
        while (m_kinds.at(i).kind == RunWord::Kind::particle && !m_kinds.at(i).endsRun && adjacent(i, i + 1))
            ++i;
        if (!isNameWord(i) || m_kinds.at(i).opensBracket || m_kinds.at(i).ordinary)
            return false;
        end = i;
        return true;
    }

    bool growLeft(int& start, const QSet<int>& boxed) const
    {
        if (m_kinds.at(start).opensBracket)
            return false;
        int i = start - 1;
        if (!adjacent(i, start) || m_kinds.at(i).endsRun)
            return false;
        if (boxed.contains(i)) {
            start = i;
            return true;
        }
        while (m_kinds.at(i).kind == RunWord::Kind::particle && adjacent(i - 1, i) && !m_kinds.at(i - 1).endsRun)
            --i;
        if (!isNameWord(i))
            return false;
        // An ordinary word that opens a sentence ("Yesterday Mila Lindqvist
        // …") or stands before a name ("Welcome Mila …") is no part of it; a
        // word that is no English word is, sentence opener or not ("Ottilie
        // Lindqvist called").
        if (m_kinds.at(i).ordinary)
            return false;
        start = i;
        return true;
    }

    RunWord classify(int i) const
    {
        RunWord w;
        const QString raw = readNameGlyphs(m_words.at(i).text.trimmed());
        if (raw.isEmpty())
            return w;
        w.opensBracket = raw.front() == u'(' || raw.front() == u'[';
        QString core = raw;
        while (!core.isEmpty()
               && (core.front() == u'"' || core.front() == u'\u201C' || core.front() == u'(' || core.front() == u'['))
            core.remove(0, 1);
        QString closing;
        while (!core.isEmpty() && isClosingMark(core.back())) {
            closing.prepend(core.back());
            core.chop(1);
        }
        // A word before a colon is a label or a speaker ("SMITH:"): the name
        // ends there, and the word is no part of a name beside it.
        if (core.isEmpty() || closing.contains(u':')) {
            w.endsRun = true;
            return w;
        }
        // Recognition reads a middle initial O as a zero ("BENEDICT 0. ADAMU").
        const bool initial = core.size() == 1 && (core.front().isUpper() || (core.front() == u'0' && closing == u'.'));
        const bool abbreviation = initial || wordsBeforeAName().contains(core.toLower());
        w.endsSentence = (closing.contains(u'.') && !abbreviation) || closing.contains(u'!') || closing.contains(u'?');
        w.endsRun = closing.contains(u',') || closing.contains(u';') || closing.contains(u')') || w.endsSentence;
        if (initial) {
            // "R." is an initial; a bare capital letter only between two
            // names ("John A Smith"), which the propagation already boxes.
            w.kind = closing.startsWith(u'.') ? RunWord::Kind::initial : RunWord::Kind::none;
            w.known = true;
            return w;
        }
        // "Marie St. Germain": the saint of a surname, between its parts.
        if (core == QStringLiteral("St") && closing == QStringLiteral(".")) {
            w.kind = RunWord::Kind::particle;
            w.endsSentence = false;
            w.endsRun = false;
            return w;
        }
        const bool particle = particles().contains(core.toLower());
        if (particle && core.front().isLower()) {
            w.kind = RunWord::Kind::particle;
            return w;
        }
        if (!nameShapeRegex().match(core).hasMatch())
            return w;
        const QString c = cleanWord(m_words.at(i).text);
        if (c.isEmpty() || isNotAName(i, core, c))
            return w;
        w.kind = RunWord::Kind::name;
        w.known = isKnownFirstName(c) || matchesConfirmedName(c, m_sets.confirmedTokens);
        // A word this document also writes in lower case is an ordinary
        // word that opens a sentence or a heading.
        if (!w.known && !particle && m_sets.lowerCaseWords.contains(c))
            w.kind = RunWord::Kind::none;
        w.ordinary = !w.known && !particle && isEnglishWord(c);
        return w;
    }

    bool isNotAName(int i, const QString& core, const QString& c) const
    {
        if (isFormWord(core) || isFormAcronym(core) || isFormAnswerWord(core) || m_sets.documentLabels.contains(c))
            return true;
        if (isNameStopToken(c) || isNonNameDocumentWord(c) || isPlaceWord(c) || isRankWord(c)
            || wordsBeforeAName().contains(c))
            return true;
        // What the name stages keep readable stays readable: an officer's
        // or a roster's name, a company's name.
        if (m_sets.officerOnlyTokens.contains(c) || m_sets.surnameCollisionWords.contains(c) || m_protected.contains(i))
            return true;
        return isPartOfBusinessEntity(m_words, i);
    }

    const QList<OcrElement>& m_words;
    const PropagationSets& m_sets;
    QSet<int> m_protected;
    QList<RunWord> m_kinds;
};

} // namespace

bool isNameParticle(const QString& lowerWord) { return particles().contains(lowerWord); }

QList<int> wholeNameIndices(const QList<OcrElement>& words, const QList<int>& found, const PropagationSets& sets)
{
    if (found.isEmpty())
        return found;
    return PageRuns(words, sets).grow(found);
}

QList<QList<int>> wholeNameIndicesOfEach(const QList<OcrElement>& words, const QList<QList<int>>& found,
                                         const PropagationSets& sets)
{
    QList<QList<int>> out;
    out.reserve(found.size());
    std::optional<PageRuns> runs;
    for (const QList<int>& f : found) {
        if (f.isEmpty()) {
            out.append(f);
            continue;
        }
        if (!runs)
            runs.emplace(words, sets);
        out.append(runs->grow(f));
    }
    return out;
}

} // namespace mirvanto::names
