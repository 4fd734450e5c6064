// Name pipeline, first stage: the names that must stay visible (officers
// named with a title, sworn-staff and not-subject rosters, not-subject
// paragraphs) and the confirmed names to redact (model answers and rules).

#include "app/engine/name_pipeline.h"

#include "app/engine/english_words.h"
#include "app/engine/label_search.h"
#include "app/engine/person_labels.h"

#include "app/lexicon/known_first_names.h"
#include "app/lexicon/name_filter.h"
#include "app/utils/ecma_regex.h"
#include "app/utils/logging.h"
#include "app/utils/typographic_quotes.h"

#include <QDebug>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <optional>

namespace mirvanto::names {

namespace {

const QStringList& titleWords()
{
    static const QStringList words{
        QStringLiteral("deputy"),       QStringLiteral("sergeant"), QStringLiteral("detective"),
        QStringLiteral("corporal"),     QStringLiteral("officer"),  QStringLiteral("captain"),
        QStringLiteral("lieutenant"),   QStringLiteral("chief"),    QStringLiteral("commander"),
        QStringLiteral("inspector"),    QStringLiteral("trooper"),  QStringLiteral("marshal"),
        QStringLiteral("undersheriff"), QStringLiteral("sgt"),      QStringLiteral("ofc"),
        QStringLiteral("lt"),           QStringLiteral("det"),      QStringLiteral("cpl"),
        QStringLiteral("capt"),
    };
    return words;
}

constexpr EcmaFlags kUnicode{.unicode = true};

const QRegularExpression& officerTitleRegex()
{
    static const QRegularExpression re =
        // Ranks are written out or abbreviated, with or without the period
        // ("Sgt. Karen Oduya", "Ofc Dana Whitfield").
        ecmaRegex(
            QStringLiteral("\\b(?:Deputy|Sergeant|Detective|Corporal|Officer|Captain|Lieutenant|Chief|Commander|"
                           "Inspector|Trooper|Marshal|(?:Sgt|Ofc|Lt|Det|Cpl|Capt)\\.?)[:\\s]\\s*"
                           "(\\p{Lu}[\\p{L}'-]+\\s+(?:\\p{Lu}\\.?\\s+)?\\p{Lu}[\\p{L}'-]+(?:-\\p{Lu}[\\p{L}'-]+)?)"),
            kUnicode);
    return re;
}

const QRegularExpression& dispatcherRegex()
{
    static const QRegularExpression re =
        ecmaRegex(QStringLiteral("\\bDispatcher[:\\s]\\s*(\\p{Lu}[\\p{L}\\s.-]+)"), kUnicode);
    return re;
}

const QRegularExpression& rosterLineRegex()
{
    static const QRegularExpression re = ecmaRegex(
        QStringLiteral("^(\\p{Lu}[\\p{L}0-9]+(?:\\s+\\p{Lu}\\.?\\s+|\\s+)\\p{Lu}[\\p{L}]+(?:-\\p{Lu}[\\p{L}]+)?)\\s*$"),
        kUnicode);
    return re;
}

const QRegularExpression& exemptionParagraphRegex()
{
    static const QRegularExpression re =
        ecmaRegex(QStringLiteral("(?:Dr\\.?\\s+)?(\\p{Lu}[\\p{L}'-]+(?:\\s+\\p{Lu}[\\p{L}'-]+)+)"), kUnicode);
    return re;
}

const QRegularExpression& particleNameRegex()
{
    static const QRegularExpression re = ecmaRegex(
        QStringLiteral("(?:\\b|\\s)(\\p{Lu}[\\p{L}'-]+(?:[\\s-]+(?:\\p{Lu}\\.?\\s+)?(?:(?:van|von|de|del|der|den|di|du|"
                       "da|dos|la|le|el|al|bin|ibn|St)\\.?\\s+)*\\p{Lu}[\\p{L}'-]+)+)"),
        kUnicode);
    return re;
}

const QRegularExpression& capitalsRegex()
{
    static const QRegularExpression re = ecmaRegex(QStringLiteral("\\b[A-Z]{2,},?\\s+[A-Z]{2,}(?:\\s+[A-Z]{2,})*\\b"));
    return re;
}

const QRegularExpression& lineEndFirstNameRegex()
{
    static const QRegularExpression re = ecmaRegex(QStringLiteral("\\b([A-Z][a-z]{2,}[a-zA-Z]*)\\s*$"));
    return re;
}

const QRegularExpression& lineStartSurnameRegex()
{
    static const QRegularExpression re =
        ecmaRegex(QStringLiteral("^([A-Z][a-z]{2,}[a-zA-Z]*(?:-[A-Z][a-z]{2,}[a-zA-Z]*)*)"));
    return re;
}

const QRegularExpression& lineStartFullNameRegex()
{
    static const QRegularExpression re =
        ecmaRegex(QStringLiteral("^\\p{Lu}[\\p{L}'-]+\\s+\\p{Lu}[\\p{L}'-]+"), kUnicode);
    return re;
}

const QRegularExpression& capitalisedWordRegex()
{
    static const QRegularExpression re = ecmaRegex(QStringLiteral("^\\p{Lu}[\\p{L}'-]+$"), kUnicode);
    return re;
}

const QRegularExpression& nameSplitRegex()
{
    static const QRegularExpression re = ecmaRegex(QStringLiteral("[\\s-]+"), kUnicode);
    return re;
}

const QRegularExpression& whiteSpaceRegex()
{
    static const QRegularExpression re = ecmaRegex(QStringLiteral("\\s+"), kUnicode);
    return re;
}

const QString kNotSubject = QStringLiteral("not subject to redaction");
const QString kSworn = QStringLiteral("sworn");
const QString kStaff = QStringLiteral("staff");

QString firstWordLower(const QString& text)
{
    const QStringList words = text.split(whiteSpaceRegex(), Qt::SkipEmptyParts);
    return words.isEmpty() ? QString() : words.first().toLower();
}

bool touchesDispatcher(const QString& name, const NameRun& run)
{
    for (const QString& d : run.dispatcherNames.values()) {
        if (name.contains(d) || d.contains(name))
            return true;
    }
    return false;
}

bool isTrimmedEmpty(const QString& s) { return s.trimmed().isEmpty(); }

QString rightTrimmed(const QString& s)
{
    qsizetype end = s.size();
    while (end > 0 && s.at(end - 1).isSpace())
        --end;
    return s.left(end);
}

QString leftTrimmed(const QString& s)
{
    qsizetype start = 0;
    while (start < s.size() && s.at(start).isSpace())
        ++start;
    return s.mid(start);
}

void exemptOfficerTitles(const QList<OcrElement>& lines, NameRun& run)
{
    for (const OcrElement& line : lines) {
        auto it = officerTitleRegex().globalMatch(line.text);
        while (it.hasNext()) {
            const QString n = it.next().captured(1);
            if (titleWords().contains(firstWordLower(n)))
                continue;
            run.addExempt(n);
        }
    }
}

void collectDispatchers(const QList<OcrElement>& lines, NameRun& run)
{
    for (const OcrElement& line : lines) {
        const QRegularExpressionMatch m = dispatcherRegex().match(line.text);
        if (m.hasMatch())
            run.dispatcherNames.insert(m.captured(1).trimmed());
    }
}

// Where an exemption block ends. Recognition never reports blank lines, so a
// block that ended only at one would run to the end of the page and keep the
// victims and suspects of the narrative below it readable.

// A break of paragraph: the next line starts clearly further down than the
// page's usual line pitch (the median step between line tops, in page-image
// pixels).
constexpr double kParagraphGapFactor = 1.6;

double linePitch(const QList<OcrElement>& lines)
{
    QList<double> steps;
    for (qsizetype k = 0; k + 1 < lines.size(); ++k) {
        const double step = lines.at(k + 1).boundingBox.top - lines.at(k).boundingBox.top;
        if (step > 0)
            steps.append(step);
    }
    if (steps.isEmpty())
        return 0;
    // The lower middle: on a short page one paragraph break is half the steps.
    std::sort(steps.begin(), steps.end());
    return steps.at((steps.size() - 1) / 2);
}

bool paragraphBreakBefore(const QList<OcrElement>& lines, qsizetype k, double pitch)
{
    if (k <= 0 || !(pitch > 0))
        return false;
    return lines.at(k).boundingBox.top - lines.at(k - 1).boundingBox.top > kParagraphGapFactor * pitch;
}

bool isAllCapitals(const QString& text)
{
    int letters = 0;
    for (const QChar c : text) {
        if (c.isLower())
            return false;
        if (c.isLetter())
            ++letters;
    }
    return letters >= 3;
}

// "WITNESSES", "SUSPECT INFORMATION", "Witnesses:".
constexpr int kMaxHeadingWords = 6;
constexpr int kMaxLabelHeadingWords = 3;

bool isHeadingLine(const QString& trimmed)
{
    const qsizetype words = trimmed.split(whiteSpaceRegex(), Qt::SkipEmptyParts).size();
    if (isAllCapitals(trimmed) && words <= kMaxHeadingWords)
        return true;
    return trimmed.endsWith(QLatin1Char(':')) && words <= kMaxLabelHeadingWords;
}

const QRegularExpression& titledNameRegex()
{
    static const QRegularExpression re = ecmaRegex(
        QStringLiteral("^(?:(?:Sgt|Det|Lt|Capt|Cpl|Ofc|Off|Dep|Insp|Cmdr|Dr|Mr|Mrs|Ms|Chief|Deputy|Sergeant|Detective|"
                       "Corporal|Officer|Captain|Lieutenant|Commander|Inspector|Trooper|Marshal)\\.?\\s+)?"
                       "\\p{Lu}[\\p{L}'-]+(?:\\s+\\p{Lu}\\.?)?(?:\\s+\\p{Lu}[\\p{L}'-]+)+$"),
        kUnicode);
    return re;
}

const QRegularExpression& entrySeparatorRegex()
{
    static const QRegularExpression re = ecmaRegex(QStringLiteral(",\\s*|\\s+and\\s+"));
    return re;
}

// An entry of a list of names: names alone on their line, each perhaps after
// a rank, separated by commas or "and" ("Dr. Helen Ward, Peter Grant.").
bool hasEntryShape(const QString& trimmed)
{
    QString bare = trimmed;
    while (!bare.isEmpty() && (bare.back() == u'.' || bare.back() == u',' || bare.back() == u';'))
        bare.chop(1);
    if (rosterLineRegex().match(bare).hasMatch())
        return true;
    const QStringList pieces = bare.split(entrySeparatorRegex(), Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return false;
    for (const QString& piece : pieces) {
        if (!titledNameRegex().match(piece.trimmed()).hasMatch())
            return false;
    }
    return true;
}

const QSet<QString>& abbreviations()
{
    static const QSet<QString> words{
        QStringLiteral("sgt"),  QStringLiteral("det"),  QStringLiteral("lt"),  QStringLiteral("capt"),
        QStringLiteral("cpl"),  QStringLiteral("ofc"),  QStringLiteral("off"), QStringLiteral("dep"),
        QStringLiteral("insp"), QStringLiteral("cmdr"), QStringLiteral("dr"),  QStringLiteral("mr"),
        QStringLiteral("mrs"),  QStringLiteral("ms"),   QStringLiteral("st"),  QStringLiteral("jr"),
        QStringLiteral("sr"),   QStringLiteral("no"),   QStringLiteral("vs"),
    };
    return words;
}

// The end (one past the mark) of the first sentence that ends at or after
// `from`, or -1. A full stop after an initial or a rank ("Sgt.") ends none.
qsizetype sentenceEnd(const QString& text, qsizetype from)
{
    for (qsizetype i = std::max<qsizetype>(from, 0); i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != u'.' && c != u'!' && c != u'?')
            continue;
        if (i + 1 < text.size() && !text.at(i + 1).isSpace())
            continue;
        if (c == u'.') {
            qsizetype start = i;
            while (start > 0 && text.at(start - 1).isLetter())
                --start;
            const QString word = text.mid(start, i - start);
            if (word.size() == 1 || abbreviations().contains(word.toLower()))
                continue;
        }
        return i + 1;
    }
    return -1;
}

void exemptRosterBlocks(const QList<OcrElement>& lines, NameRun& run)
{
    const double pitch = linePitch(lines);
    bool inBlock = false;
    bool notSubjectBlock = false;
    std::optional<bool> capitalEntries; // the block's first entry was written in capitals
    for (qsizetype k = 0; k < lines.size(); ++k) {
        const OcrElement& line = lines.at(k);
        const QString t = line.text.toLower();
        if (t.contains(kNotSubject)) {
            inBlock = true;
            notSubjectBlock = true;
            capitalEntries.reset();
            continue;
        }
        if (t.contains(kSworn) && t.contains(kStaff)) {
            notSubjectBlock = false;
            inBlock = true;
            capitalEntries.reset();
            continue;
        }
        const QString trimmed = line.text.trimmed();
        if (!inBlock)
            continue;
        // A blank line, a new paragraph, a heading or a line that is no
        // entry of the list ends the block.
        if (trimmed.isEmpty() || paragraphBreakBefore(lines, k, pitch)) {
            inBlock = false;
            continue;
        }
        const bool capitals = isAllCapitals(trimmed);
        if (isHeadingLine(trimmed) && !(capitals && capitalEntries.value_or(false) && hasEntryShape(trimmed))) {
            inBlock = false;
            continue;
        }
        if (!hasEntryShape(trimmed)) {
            inBlock = false;
            continue;
        }
        if (!capitalEntries)
            capitalEntries = capitals;
        const QRegularExpressionMatch m = rosterLineRegex().match(trimmed);
        if (!m.hasMatch())
            continue;
        const QString n = m.captured(1);
        if (run.exemptNames.contains(n) || touchesDispatcher(n, run))
            continue;
        if (!notSubjectBlock) {
            bool knownOfficer = false;
            for (const QString& p : longParts(n))
                knownOfficer = knownOfficer || run.officerTokens.contains(p);
            if (!knownOfficer)
                continue;
        }
        run.addExempt(n);
    }
}

void exemptNotSubjectParagraphs(const QList<OcrElement>& lines, NameRun& run)
{
    const double pitch = linePitch(lines);
    for (qsizetype k = 0; k < lines.size(); ++k) {
        const qsizetype keyword = lines.at(k).text.toLower().indexOf(kNotSubject);
        if (keyword < 0)
            continue;
        // After a colon at its line's end the sentence lists names, one entry
        // a line; otherwise the exemption ends with its sentence.
        const bool list = lines.at(k).text.trimmed().endsWith(QLatin1Char(':'));
        QString paragraph = lines.at(k).text;
        for (qsizetype i = k + 1; i < lines.size(); ++i) {
            const QString next = lines.at(i).text.trimmed();
            if (sentenceEnd(paragraph, keyword) >= 0 || next.isEmpty() || paragraphBreakBefore(lines, i, pitch)
                || isHeadingLine(next) || (list && !hasEntryShape(next)))
                break;
            paragraph += QLatin1Char(' ') + lines.at(i).text;
        }
        if (const qsizetype end = sentenceEnd(paragraph, keyword); end >= 0)
            paragraph.truncate(end);
        auto it = exemptionParagraphRegex().globalMatch(paragraph);
        while (it.hasNext()) {
            const QString n = it.next().captured(1);
            if (run.exemptNames.contains(n))
                continue;
            if (!isKnownFirstName(firstWordLower(n)))
                continue;
            if (touchesDispatcher(n, run))
                continue;
            run.addExempt(n);
        }
    }
}

// The text one line is scanned in: a line ending in a hyphen is joined to a
// next line that opens with anything but a lower-case letter, so a surname
// broken as "Smith-" / "Jones" reads "Smith-Jones".
QString scanText(const QList<OcrElement>& lines, qsizetype k)
{
    const QString& text = lines.at(k).text;
    const QString right = rightTrimmed(text);
    if (right.endsWith(QLatin1Char('-')) && k + 1 < lines.size()) {
        const QString next = leftTrimmed(lines.at(k + 1).text);
        if (!next.isEmpty() && next.at(0).toUpper() == next.at(0))
            return right + next;
    }
    return text;
}

// A run of capitalised words that opens with ordinary English words
// ("Welcome Maria Lopez", "Presented By Maria Lopez") names the person after
// them: the ordinary words are no part of the name.
QString withoutOrdinaryOpening(const QString& candidate)
{
    const QStringList words = candidate.split(whiteSpaceRegex(), Qt::SkipEmptyParts);
    qsizetype from = 0;
    while (from + 1 < words.size()) {
        const QString c = cleanWord(words.at(from));
        if (c.isEmpty() || isKnownFirstName(c) || !isEnglishWord(c) || words.at(from).front().isLower())
            break;
        ++from;
    }
    return from == 0 ? candidate : words.mid(from).join(QLatin1Char(' '));
}

// A salutation before a term of address or a role ("Dear Sir", "Dear
// Tenant", "Dear Valued Customer") greets no one by name.
bool addressesNoOne(const QString& candidate)
{
    static const QSet<QString> salutations{QStringLiteral("dear"), QStringLiteral("hello"), QStringLiteral("hi"),
                                           QStringLiteral("attn"), QStringLiteral("attention")};
    static const QSet<QString> terms{
        QStringLiteral("sir"),        QStringLiteral("sirs"),    QStringLiteral("madam"),
        QStringLiteral("madame"),     QStringLiteral("all"),     QStringLiteral("everyone"),
        QStringLiteral("team"),       QStringLiteral("family"),  QStringLiteral("friends"),
        QStringLiteral("colleagues"), QStringLiteral("valued"),  QStringLiteral("members"),
        QStringLiteral("residents"),  QStringLiteral("parents"), QStringLiteral("customers")};
    const QStringList words = candidate.split(whiteSpaceRegex(), Qt::SkipEmptyParts);
    if (words.size() < 2 || !salutations.contains(cleanWord(words.first())))
        return false;
    for (qsizetype k = 1; k < words.size(); ++k) {
        const QString c = cleanWord(words.at(k));
        if (!terms.contains(c) && !labels::personRoleNouns().contains(c))
            return false;
    }
    return true;
}

void considerRuleCandidate(const QString& match, NameRun& run)
{
    // The particle pattern's leading alternative consumes the white space
    // before a name that does not open the text. That space is not part of
    // the name: kept, it would count as an empty extra word in the
    // plausibility test and drop every three-word name after a label
    // ("Victim: Mary Ann Smith").
    const QString c = withoutOrdinaryOpening(withoutLabelWords(match.trimmed(), run));
    if (c.isEmpty() || addressesNoOne(c))
        return;
    const QString folded = fold(c);
    if (run.foldedExempt.contains(folded) || isOcrFuzzyExempt(folded, run.foldedExempt))
        return;
    if (run.confirmedNames.contains(c))
        return;
    if (isLikelyPersonName(c))
        run.confirmedNames.insert(c);
}

void addCrossLinePairs(const QList<OcrElement>& lines, NameRun& run)
{
    for (qsizetype k = 0; k + 1 < lines.size(); ++k) {
        const QString a = rightTrimmed(lines.at(k).text);
        const QString b = leftTrimmed(lines.at(k + 1).text);
        if (b.isEmpty())
            continue;
        const QRegularExpressionMatch first = lineEndFirstNameRegex().match(a);
        if (!first.hasMatch() || !isKnownFirstName(first.captured(1).toLower()))
            continue;
        const QRegularExpressionMatch surname = lineStartSurnameRegex().match(b);
        if (!surname.hasMatch())
            continue;
        // A capitalised word followed by a colon opens a form label
        // ("Physician:"), not the rest of a name.
        if (b.mid(surname.capturedEnd(1)).trimmed().startsWith(QLatin1Char(':')))
            continue;
        if (lineStartFullNameRegex().match(b.trimmed()).hasMatch())
            continue;
        // "Smith" / "Room 4": a label word opening the next line is no surname.
        if (run.isLabelWord(first.captured(1)) || run.isLabelWord(surname.captured(1)))
            continue;
        // A line that ends in a whole name ("Witness Paul Brennan") does not
        // go on into the next line's first word ("Keys were handed …").
        const QStringList before = a.left(first.capturedStart(1)).split(whiteSpaceRegex(), Qt::SkipEmptyParts);
        if (!before.isEmpty() && capitalisedWordRegex().match(before.last()).hasMatch()
            && !run.isLabelWord(before.last()))
            continue;
        const QString candidate = first.captured(1) + QLatin1Char(' ') + surname.captured(1);
        if (run.foldedExempt.contains(fold(candidate)) || run.confirmedNames.contains(candidate))
            continue;
        if (isLikelyPersonName(candidate))
            run.confirmedNames.insert(candidate);
    }
}

bool everyLongPartFuzzilyContained(const QString& exempt, const OrderedStringSet& candidateParts)
{
    const QStringList parts = longParts(exempt);
    OrderedStringSet e;
    for (const QString& p : parts)
        e.insert(p);
    if (e.size() < 2)
        return false;
    for (const QString& p : e.values()) {
        if (!ocrFuzzyContains(candidateParts, p))
            return false;
    }
    return true;
}

OrderedStringSet longPartSet(const QString& name)
{
    OrderedStringSet set;
    for (const QString& p : longParts(name))
        set.insert(p);
    return set;
}

// ---- recognition's confusions in a name --------------------------------

bool isVowel(QChar c) { return QStringLiteral("aeiouyAEIOUY").contains(c); }

bool isOpeningMark(QChar c)
{
    return c == u'(' || c == u'[' || c == u'"' || c == u'\'' || c == u'\u201C' || c == u'\u2018';
}

bool isNameInnerMark(QChar c) { return c == u'\'' || c == u'\u2019' || c == u'-'; }

// The letters of [from, to) with apostrophes and hyphens between them, up to
// closing punctuation: the part of a word that must read as a name.
qsizetype nameLettersEnd(const QString& w, qsizetype from, qsizetype to)
{
    qsizetype e = from;
    while (e < to && (w.at(e).isLetter() || w.at(e) == u'0' || isNameInnerMark(w.at(e))))
        ++e;
    return e;
}

// Rewrites the word in [start, end) of `text` in place (same length).
void readWordGlyphs(QString& text, qsizetype start, qsizetype end)
{
    qsizetype first = start;
    while (first < end && isOpeningMark(text.at(first)))
        ++first;
    if (first >= end)
        return;
    const qsizetype lettersEnd = nameLettersEnd(text, first, end);
    // Anything but closing punctuation after the letters (a digit, a slash)
    // makes the word no name: left alone.
    for (qsizetype k = lettersEnd; k < end; ++k) {
        const QChar c = text.at(k);
        if (c.isLetterOrNumber() || c == u'/' || c == u'@')
            return;
    }
    // The letters after the first one, up to an apostrophe or a hyphen.
    qsizetype partEnd = first + 1;
    while (partEnd < lettersEnd && text.at(partEnd).isLetter())
        ++partEnd;
    const QString part = text.mid(first + 1, partEnd - first - 1);
    const QChar opening = text.at(first);
    // A short part is an abbreviation ("lbs", "ltd"), not a surname.
    constexpr qsizetype kMinPart = 3;
    if (opening == u'l' && part.size() >= kMinPart && std::any_of(part.cbegin(), part.cend(), isVowel)) {
        const bool capitals = std::all_of(part.cbegin(), part.cend(), [](QChar c) { return c.isUpper(); });
        const bool small = std::all_of(part.cbegin(), part.cend(), [](QChar c) { return c.isLower(); });
        const QChar next = part.at(0);
        // An English word never opens with an l before a consonant.
        if (capitals || (small && !isVowel(next) && next != u'l'))
            text[first] = u'I';
    } else if (opening == u'0' && first + 1 < lettersEnd && text.at(first + 1).isLetter()) {
        text[first] = u'O';
    }
    // A zero between two letters of a word that opens with a capital.
    if (!text.at(first).isUpper())
        return;
    for (qsizetype k = first + 1; k + 1 < lettersEnd; ++k) {
        if (text.at(k) != u'0' || !text.at(k - 1).isLetter() || !text.at(k + 1).isLetter())
            continue;
        text[k] = text.at(k - 1).isUpper() && text.at(k + 1).isUpper() ? u'O' : u'o';
    }
}

} // namespace

QString readNameGlyphs(const QString& text)
{
    QString out = text;
    qsizetype i = 0;
    while (i < out.size()) {
        while (i < out.size() && out.at(i).isSpace())
            ++i;
        qsizetype end = i;
        while (end < out.size() && !out.at(end).isSpace())
            ++end;
        readWordGlyphs(out, i, end);
        i = end;
    }
    return out;
}

QList<QList<OcrElement>> withNameGlyphsRead(const QList<QList<OcrElement>>& pages)
{
    QList<QList<OcrElement>> read = pages;
    for (QList<OcrElement>& elements : read) {
        for (OcrElement& e : elements)
            e.text = readNameGlyphs(e.text);
    }
    return read;
}

QString fold(const QString& text) { return NameWordForms::stripAccents(readNameGlyphs(text)).toLower(); }

QString cleanWord(const QString& text) { return NameWordForms::cleanOcrWord(readNameGlyphs(text)); }

QStringList nameParts(const QString& name)
{
    QStringList parts;
    for (const QString& piece : name.split(nameSplitRegex(), Qt::SkipEmptyParts)) {
        const QString c = cleanWord(piece);
        if (!c.isEmpty())
            parts.append(c);
    }
    return parts;
}

QStringList longParts(const QString& name)
{
    QStringList parts = nameParts(name);
    parts.removeIf([](const QString& p) { return p.size() < kLongPart; });
    return parts;
}

QString cleanedPhrase(const QString& name)
{
    QStringList words;
    for (const QString& piece : name.split(whiteSpaceRegex(), Qt::SkipEmptyParts)) {
        const QString c = cleanWord(piece);
        if (!c.isEmpty())
            words.append(c);
    }
    return words.join(QLatin1Char(' '));
}

bool isKnownFirstName(const QString& lowerWord) { return knownFirstNames().contains(lowerWord); }

bool NameRun::isLabelWord(const QString& word) const
{
    if (isFormWord(word) || isFormAcronym(word) || isFormAnswerWord(word))
        return true;
    return documentLabels.contains(cleanWord(word));
}

void collectDocumentLabels(const PageLines& pageLines, NameRun& run)
{
    QSet<QString> beforeColon;
    QSet<QString> afterFirstName;
    for (const auto& lines : pageLines) {
        for (const OcrElement& line : lines) {
            const QStringList words = line.text.split(whiteSpaceRegex(), Qt::SkipEmptyParts);
            for (qsizetype k = 0; k < words.size(); ++k) {
                const QString c = cleanWord(words.at(k));
                if (c.isEmpty())
                    continue;
                const bool colonFollows = words.at(k).endsWith(QLatin1Char(':'))
                    || (k + 1 < words.size() && words.at(k + 1).startsWith(QLatin1Char(':')));
                if (colonFollows && !isKnownFirstName(c))
                    beforeColon.insert(c);
                // A surname right after a first name, perhaps with an initial
                // between ("Jonathan A. Whitaker").
                qsizetype before = k - 1;
                if (before >= 1 && cleanWord(words.at(before)).size() == 1)
                    --before;
                if (before >= 0 && before < k && isKnownFirstName(cleanWord(words.at(before))))
                    afterFirstName.insert(c);
            }
        }
    }
    for (const QString& w : std::as_const(beforeColon)) {
        if (!afterFirstName.contains(w))
            run.documentLabels.insert(w);
    }
}

QString withoutLabelWords(const QString& candidate, const NameRun& run)
{
    const QStringList words = candidate.split(whiteSpaceRegex(), Qt::SkipEmptyParts);
    qsizetype from = 0;
    while (from < words.size() && run.isLabelWord(words.at(from)))
        ++from;
    qsizetype to = from;
    while (to < words.size() && !run.isLabelWord(words.at(to)))
        ++to;
    if (from == 0 && to == words.size())
        return candidate;
    return words.mid(from, to - from).join(QLatin1Char(' '));
}

void NameRun::addExempt(const QString& name)
{
    exemptNames.insert(name);
    for (const QString& p : longParts(name))
        officerTokens.insert(p);
}

void NameRun::freezeExemptions()
{
    for (const QString& e : exemptNames.values()) {
        foldedExempt.insert(fold(e));
        const QString phrase = cleanedPhrase(e);
        if (!phrase.isEmpty())
            exemptPhrases.insert(phrase);
    }
}

void collectExemptions(const PageLines& pageLines, NameRun& run)
{
    for (const auto& lines : pageLines)
        exemptOfficerTitles(lines, run);
    for (const auto& lines : pageLines)
        collectDispatchers(lines, run);
    for (const auto& lines : pageLines)
        exemptRosterBlocks(lines, run);
    for (const auto& lines : pageLines)
        exemptNotSubjectParagraphs(lines, run);
}

void addModelNames(int page, const QStringList& answered, NameRun& run)
{
    QStringList kept;
    QStringList rejected;
    // The model may answer with curled apostrophes whatever the page holds.
    for (const QString& answer : answered) {
        const QString n = withoutLabelWords(foldTypographicQuotes(answer).trimmed(), run);
        if (n.isEmpty())
            continue;
        (isLikelyPersonName(n, NameSource::model) ? kept : rejected).append(n);
    }
    if (kept.isEmpty())
        return;
    if (!rejected.isEmpty())
        qCDebug(lcContent).noquote() << "Gemma NER page" << page << ": rejected" << rejected.size()
                                     << "implausible name(s):" << rejected.join(QStringLiteral(", "));
    qCDebug(lcContent).noquote() << "Gemma NER page" << page << ": found" << kept.size()
                                 << "name(s):" << kept.join(QStringLiteral(", "));
    for (const QString& n : std::as_const(kept)) {
        const QStringList parts = longParts(n);
        if (parts.size() == 1) {
            bool partOfExempt = false;
            for (const QString& e : run.exemptNames.values())
                partOfExempt = partOfExempt || nameParts(e).contains(parts.first());
            if (partOfExempt) {
                qCDebug(lcContent).noquote()
                    << "NER: skipped partial officer name" << ('"' + n + '"') << "(component of exempt full name)";
                continue;
            }
        }
        run.confirmedNames.insert(n);
    }
}

PageLines withColumnGapsMarked(const PageLines& pageLines, const PageWords& pageWords)
{
    // Wider than this many word heights, the space between two words of a
    // line parts two columns of a form or a table.
    constexpr double kColumnGapHeights = 1.5;
    PageLines marked = pageLines;
    for (qsizetype p = 0; p < marked.size() && p < pageWords.size(); ++p) {
        QList<QList<const OcrElement*>> wordsOfLine(marked.at(p).size());
        for (const OcrElement& w : pageWords.at(p)) {
            if (w.lineIndex && *w.lineIndex >= 0 && *w.lineIndex < wordsOfLine.size() && w.charStart && w.charEnd)
                wordsOfLine[*w.lineIndex].append(&w);
        }
        for (qsizetype l = 0; l < wordsOfLine.size(); ++l) {
            QString& text = marked[p][l].text;
            const QList<const OcrElement*>& ws = wordsOfLine.at(l);
            // From the line's end, so that earlier offsets still hold.
            for (qsizetype k = ws.size() - 1; k > 0; --k) {
                const OcrElement& a = *ws.at(k - 1);
                const OcrElement& b = *ws.at(k);
                const double height = std::max(a.boundingBox.height(), b.boundingBox.height());
                const qsizetype from = *a.charEnd;
                const qsizetype to = *b.charStart;
                if (!(b.boundingBox.left - a.boundingBox.right > kColumnGapHeights * height) || from < 0 || to < from
                    || to > text.size() || !text.mid(from, to - from).trimmed().isEmpty())
                    continue;
                text.replace(from, to - from, QStringLiteral(" | "));
            }
        }
    }
    return marked;
}

void addRuleCandidates(const PageLines& pageLines, NameRun& run)
{
    for (const auto& lines : pageLines) {
        for (qsizetype k = 0; k < lines.size(); ++k) {
            if (isTrimmedEmpty(lines.at(k).text))
                continue;
            const QString text = scanText(lines, k);
            for (const QRegularExpression* re : {&particleNameRegex(), &capitalsRegex()}) {
                auto it = re->globalMatch(text);
                while (it.hasNext())
                    considerRuleCandidate(it.next().captured(0), run);
            }
        }
    }
    for (const auto& lines : pageLines)
        addCrossLinePairs(lines, run);
}

void addLabelledNames(const PageLines& pageLines, const PageWords& pageWords, NameRun& run)
{
    for (int p = 0; p < pageLines.size() && p < pageWords.size(); ++p) {
        QList<FieldValue> values = findFieldValues(FieldKind::personName, pageLines.at(p), pageWords.at(p));
        values.append(findNameColumnValues(pageWords.at(p)));
        for (const FieldValue& v : std::as_const(values)) {
            const QString folded = fold(v.text);
            if (run.foldedExempt.contains(folded) || isOcrFuzzyExempt(folded, run.foldedExempt))
                continue;
            qCDebug(lcContent).noquote() << "Name field: page" << p << "after" << ('"' + v.label + '"') << ":"
                                         << v.text;
            run.confirmedNames.insert(v.text);
            run.labelledNames.append(LabelledName{p, v.text, v.words});
        }
    }
}

void removeExemptCandidates(NameRun& run)
{
    removeWhere(run.confirmedNames, [&run](const QString& n) {
        if (run.exemptNames.contains(n))
            return true;
        const OrderedStringSet parts = longPartSet(n);
        for (const QString& e : run.exemptNames.values()) {
            if (everyLongPartFuzzilyContained(e, parts))
                return true;
        }
        return false;
    });
}

bool isOcrFuzzyExempt(const QString& foldedCandidate, const OrderedStringSet& foldedExempt)
{
    const OrderedStringSet p = longPartSet(foldedCandidate);
    if (p.size() <= 1)
        return false;
    for (const QString& e : foldedExempt.values()) {
        if (everyLongPartFuzzilyContained(e, p)) {
            qCDebug(lcContent).noquote() << "OCR fuzzy exempt (full-name):" << ('"' + foldedCandidate + '"')
                                         << QStringLiteral("≈") << ('"' + e + '"');
            return true;
        }
    }
    return false;
}

bool ocrFuzzyContains(const OrderedStringSet& words, const QString& w)
{
    if (words.contains(w))
        return true;
    if (w.size() < 4)
        return false;
    for (const QString& x : words.values()) {
        const qsizetype d = x.size() - w.size();
        if ((d == 1 || d == 2) && x.startsWith(w)) {
            qCDebug(lcContent).noquote() << "OCR fuzzy exempt match:" << ('"' + x + '"') << QStringLiteral("≈")
                                         << ('"' + w + '"') << QStringLiteral("(+%1 trailing char(s))").arg(d);
            return true;
        }
    }
    return false;
}

} // namespace mirvanto::names
