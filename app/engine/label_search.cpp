/*
 * Finds the values of form fields on recognised pages from their labels, working on a page's lines
 * (text and box) and its words, each tied to a line by its line index and to that line's text by
 * character offsets. findLabelValues handles the fixed targets (licence, account, address, or any
 * other text) through isLabelLine and then collectAddress or collectRowValues. findFieldValues and
 * findInsuranceIdTexts read person-name and insurance-ID fields through labelHits and valueWords,
 * and findTargetLabelValues reads the value after a label the user typed. When nothing follows a
 * label on its own line, lineBelow finds the line under it. The CopilotBridge methods turn these
 * results into boxes: the words of one value are tied together with joinValues or m_valueOfRect
 * before deliverBatch boxes them under a category.
 */
#include "app/engine/label_search.h"

#include "app/engine/command_replies.h"
#include "app/engine/copilot_bridge.h"

#include "app/lexicon/known_first_names.h"
#include "app/lexicon/name_filter.h"
#include "app/utils/ecma_regex.h"
#include "app/utils/logging.h"

#include <QDebug>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace mirvanto {

using namespace Qt::StringLiterals;

namespace {

// Regular expressions for the fixed label targets, built once by expressions() and shared by every
// search.
struct LabelExpressions {
    QRegularExpression license =
        ecmaRegexI(u"(?:driver'?s?\\s+licen[cs]e|government\\s+id\\s+(?:type|number|no)\\b)"_s);
    // The strict account label needs a number marker after the word ("Acct No.", "Account #",
    // "account:"). The loose one is the bare word "account", which isLabelLine accepts only when a
    // digit stands outside parentheses on the line.
    QRegularExpression accountStrict = ecmaRegexI(u"(?:acct|account)\\s*(?:no\\.?|number|#|:)"_s);
    QRegularExpression accountLoose = ecmaRegexI(u"\\baccount\\b"_s);
    // The optional qualifier, then "address" followed by a colon or an opening parenthesis ("Home
    // address (if different)"). A bare "address" in running text is no label.
    QRegularExpression address =
        ecmaRegexI(u"(?:mailing|home|residential|property|physical|street|business)?\\s*address\\s*[:(]"_s);
    // A line that is itself the next form field ends the address block.
    QRegularExpression addressStop =
        ecmaRegexI(u"(?:phone|email|fax|ssn|social\\s+security|date\\s+of\\s+birth|dob|driver|license|account|employer"
                   u"|occupation|signature|notary|commission|witness|county|state\\s+of)\\b.*:\\s*$"_s);
    // Reported in the log only: addresses that begin without a house number.
    QRegularExpression nonNumericAddressStart = ecmaRegexI(u"^(?:c/o\\b|p\\.?\\s*o\\.?\\s*box\\b|attn:?)"_s);
    // Any digit. For the account and licence targets, a word holding one counts as a value in
    // collectRowValues.
    QRegularExpression value = ecmaRegex(u"\\d"_s);
    QRegularExpression parenthesised = ecmaRegex(u"\\([^)]*\\)"_s);
    QRegularExpression startsWithDigit = ecmaRegex(u"^\\d"_s);
};

// A function-local static, so the expressions are compiled on first use and reused on every later
// call.
const LabelExpressions& expressions()
{
    static const LabelExpressions e;
    return e;
}

// Words of the label line itself that belong to the label, not the address.
const QSet<QString>& addressLabelWords()
{
    // Compared against each word of the label line after lower-casing, so "Address:" and "ADDRESS"
    // match "address:" and "address".
    static const QSet<QString> words{u"address"_s,  u"address:"_s, u"mailing"_s, u"home"_s,    u"residential"_s,
                                     u"property"_s, u"physical"_s, u"street"_s,  u"business"_s};
    return words;
}

// At most this many lines make up one address block.
constexpr int kMaxAddressLines = 3;
// A value beside a label must sit on the label's row: vertical centres at
// most this far apart, in page-image pixels.
constexpr double kMaxRowCentreDistance = 15.0;
// An account number away from a strict label needs this many digits.
constexpr int kMinAccountDigits = 3;

// Counts ASCII digits only. Digits of other scripts add nothing.
int digitCount(const QString& text)
{
    int n = 0;
    for (const QChar c : text) {
        if (c >= u'0' && c <= u'9')
            ++n;
    }
    return n;
}

// The three named targets each have their own pattern. Any other target is a plain substring test
// on the lower-cased line, so it matches only when the target is in lower case, as
// createLabelAdHocRects passes it.
bool isLabelLine(const QString& target, const QString& text)
{
    const LabelExpressions& e = expressions();
    if (target == kLabelTargetLicense)
        return e.license.match(text).hasMatch();
    // A strict label is enough on its own. A loose "account" needs a digit on the line that is not
    // inside parentheses.
    if (target == kLabelTargetAccount) {
        if (e.accountStrict.match(text).hasMatch())
            return true;
        if (!e.accountLoose.match(text).hasMatch() || !e.value.match(text).hasMatch())
            return false;
        // "Account (see note 2)": a digit only inside parentheses is no value.
        QString outsideParens = text;
        // Removes every "( … )" group, so the digit in "Account (see note 2)" is gone and the line
        // is refused.
        outsideParens.remove(e.parenthesised);
        return e.value.match(outsideParens).hasMatch();
    }
    if (target == kLabelTargetAddress)
        return e.address.match(text).hasMatch();
    return text.toLower().contains(target);
}

// Boxes the words of an address written after its label: the rest of the label line, or the lines
// after it when the label line ends at the label. Every box is recorded against label line j.
void collectAddress(int page, int j, const QList<OcrElement>& lines, const QList<OcrElement>& words,
                    LabelValueBoxes& out)
{
    const LabelExpressions& e = expressions();
    const QString& labelText = lines.at(j).text;

    QString afterLabel;
    // Where the value begins on the label line (UTF-16 units); the words
    // before it are the label ("Billing address:").
    qsizetype valueStart = labelText.size();
    // The last colon on the line ends the label, so the value starts just after it.
    const qsizetype colon = labelText.lastIndexOf(u':');
    if (colon >= 0) {
        valueStart = colon + 1;
        afterLabel = labelText.mid(colon + 1).trimmed();
    } else {
        // With no colon, the match ended at the opening parenthesis of the pattern, and the value
        // starts after it.
        const QRegularExpressionMatch m = e.address.match(labelText);
        if (m.hasMatch()) {
            valueStart = m.capturedEnd();
            afterLabel = labelText.mid(m.capturedEnd()).trimmed();
        }
    }

    // Taken by line index, not by position on the page: the value starts on line j when the label
    // line holds text after the label, otherwise on line j + 1.
    const int firstCandidate = afterLabel.isEmpty() ? j + 1 : j;
    QString firstValue = afterLabel;
    // Only read when line j + 1 exists, so a label on the last line with nothing after it leaves
    // firstValue empty and returns below.
    if (firstValue.isEmpty() && firstCandidate < lines.size())
        firstValue = lines.at(firstCandidate).text.trimmed();

    qCDebug(lcContent).nospace() << "AUTO label-search ADDRESS gate: page " << page << " afterLabel=" << afterLabel
                                 << " firstValue=" << firstValue
                                 << " nonNumericStart=" << e.nonNumericAddressStart.match(firstValue).hasMatch();

    // A value that begins with a digit is a street address, which the
    // address pattern finds on its own.
    if (firstValue.isEmpty() || e.startsWithDigit.match(firstValue).hasMatch())
        return;

    QList<int> valueLines;
    if (!afterLabel.isEmpty())
        valueLines.append(j);
    // Looks at no more than kMaxAddressLines lines. An empty line, a line that is another field's
    // label, or a line that is another address label ends the block before that line.
    for (int k = firstCandidate, looked = 0; k < lines.size() && looked < kMaxAddressLines; ++k, ++looked) {
        const QString t = lines.at(k).text.trimmed();
        if (t.isEmpty() || e.addressStop.match(t).hasMatch() || e.address.match(t).hasMatch())
            break;
        valueLines.append(k);
    }

    QStringList listed;
    for (int k : valueLines)
        listed.append(QString::number(k));
    qDebug().noquote()
        << u"AUTO label-search ADDRESS: collecting %1 lines [%2]"_s.arg(valueLines.size()).arg(listed.join(u", "_s));

    // Only words on the collected lines are boxed. On the label line the label's own words are
    // skipped, and so is every word that ends before the value starts.
    for (int k : valueLines) {
        for (const OcrElement& w : words) {
            if (w.lineIndex != k)
                continue;
            const QString t = w.text.trimmed();
            if (t.isEmpty())
                continue;
            if (k == j && addressLabelWords().contains(t.toLower()))
                continue;
            // A word with no end offset cannot be placed against valueStart, so it is kept unless
            // it is one of the label words above.
            if (k == j && w.charEnd && *w.charEnd <= valueStart)
                continue;
            out.rects.append(w.boundingBox);
            out.labels.append(t);
            // All the boxes of one address share label line j, and createLabelAdHocRects uses that
            // to join them into a single value.
            out.labelLines.append(j);
            qCDebug(lcContent).nospace() << "AUTO label-search ADDRESS: page " << page << " line " << k << " value "
                                         << t;
        }
    }
}

// Boxes the digit-bearing words that follow a label. Values on the label line itself win, and only
// when there are none does the search look for words beside the label on the same row anywhere on
// the page.
void collectRowValues(const QString& target, int page, int j, const QList<OcrElement>& lines,
                      const QList<OcrElement>& words, LabelValueBoxes& out)
{
    const LabelExpressions& e = expressions();
    const OcrElement& label = lines.at(j);

    const bool isAccount = target == kLabelTargetAccount;
    // Beside a bare "account" (no "No.", "#" or colon), and beside any
    // account label off its line, a number needs a few digits to be an
    // account number: "Account service notes, set 08" names none.
    const bool strictLabel = isAccount && e.accountStrict.match(label.text).hasMatch();
    // The word written right after "Account" is its number however short
    // ("Account 42"); further along the line it needs the digits.
    const auto isValue = [&](const QString& text, bool onLabelLine, bool rightAfterLabel) {
        if (!e.value.match(text).hasMatch())
            return false;
        return !isAccount || (onLabelLine && (strictLabel || rightAfterLabel)) || digitCount(text) >= kMinAccountDigits;
    };
    QList<const OcrElement*> sameLine;
    bool afterAccountWord = false;
    for (const OcrElement& w : words) {
        if (w.lineIndex != j)
            continue;
        if (isValue(w.text, true, afterAccountWord))
            sameLine.append(&w);
        // Remembers whether this word was "account", so the next word is judged as the one right
        // after it.
        afterAccountWord = isAccount && e.accountLoose.match(w.text).hasMatch();
    }

    if (!sameLine.isEmpty()) {
        for (const OcrElement* w : sameLine) {
            out.rects.append(w->boundingBox);
            out.labels.append(w->text);
            out.labelLines.append(j);
            qCDebug(lcContent).nospace() << "AUTO label-search: page " << page << " line " << j << " value " << w->text
                                         << " on the label line";
        }
        // Found on the label line: the row search below is skipped.
        return;
    }

    const double labelCentre = label.boundingBox.centerY();
    // Every word of the page is tried, not only the words of line j, so a value recognised as part
    // of another line still counts. Example: a label centred at y = 200 accepts a word centred at
    // 212 (distance 12) and refuses one centred at 216.
    for (const OcrElement& w : words) {
        if (!isValue(w.text, false, false))
            continue;
        const double distance = std::abs(w.boundingBox.centerY() - labelCentre);
        // Written so that a NaN distance is refused too.
        if (!(distance <= kMaxRowCentreDistance))
            continue;
        // Only words that start at or to the right of the label's left edge. There is no
        // right-hand limit.
        if (!(w.boundingBox.left >= label.boundingBox.left))
            continue;
        out.rects.append(w.boundingBox);
        out.labels.append(w.text);
        out.labelLines.append(j);
        qCDebug(lcContent).nospace() << "AUTO label-search: page " << page << " line " << j << " value " << w.text
                                     << " beside the label, distance " << QString::number(distance, 'f', 1);
    }
}

// ---- fields whose value is known by its label ----------------------------

struct FieldExpressions {
    // Labels that name the person's name outright ("Last name", "Surname",
    // "Patient name", "Name of insured"): the value needs no colon.
    QRegularExpression strongName =
        ecmaRegexI(u"\\b(?:(?:your|spouse'?s?|patient'?s?|employee'?s?|applicant'?s?|taxpayer'?s?|guardian'?s?"
                   u"|insured'?s?|child'?s?|parent'?s?|member'?s?|subscriber'?s?)\\s+)?"
                   u"(?:(?:first|given|middle|last|family|full|legal|maiden)\\s+name"
                   u"(?:\\s+and\\s+(?:middle\\s+)?initials?)?(?:\\s*\\(s\\))?"
                   u"|middle\\s+initials?|surname"
                   u"|(?:patient|employee|applicant|guardian|insured|subscriber|spouse|taxpayer|member|cardholder"
                   u"|account\\s*holder|policy\\s*holder|beneficiary|emergency\\s+contact|dependent|witness|claimant"
                   u"|driver|passenger|parent|child)\\s+name"
                   u"|name\\s+of\\s+(?:the\\s+)?(?:insured|patient|employee|applicant|guardian|taxpayer|spouse|child"
                   u"|parent|subscriber|member|beneficiary|policy\\s*holder|account\\s*holder|deceased|minor|person"
                   u"|dependent|witness|claimant|driver|passenger))\\b"_s);
    // Labels that name a role whose value is a name ("Patient", "Spouse",
    // "Name"): the value needs a colon, or must read as a person's name.
    QRegularExpression weakName =
        ecmaRegexI(u"\\b(?:name|patient|taxpayer|spouse|applicant|guardian|employee|emergency\\s+contact|dependent"
                   u"|witness|claimant|insured|driver|passenger|parent|beneficiary|policy\\s*holder|cardholder)\\b"_s);
    // A member, policy, group, subscriber or insurance word followed by id, number, no or #. The
    // negative lookahead refuses a match that runs on into more letters: "Policy Identity" and
    // "Member IDs" are no labels.
    QRegularExpression insuranceId =
        ecmaRegexI(u"\\b(?:(?:insurance\\s+)?member\\s*(?:id|number|no\\b\\.?|#)|policy\\s*(?:id|number|no\\b\\.?|#)"
                   u"|group\\s*(?:id|number|no\\b\\.?|#)|subscriber\\s*(?:id|number|no\\b\\.?|#)"
                   u"|insurance\\s*(?:id|number|no\\b\\.?|#))(?![A-Za-z])"_s);
    // A capital, then letters, apostrophes or hyphens; an initial may end
    // with a full stop and any word with a comma ("SMITH, JOHN").
    QRegularExpression nameWord = ecmaRegex(u"^\\p{Lu}[\\p{L}'-]*\\.?,?$"_s, EcmaFlags{.unicode = true});
    // Runs of letters and digits joined by single hyphens, with an optional hyphen at the end.
    // "RFC-88412-09" matches, "A--B" does not.
    QRegularExpression idPiece = ecmaRegex(u"^[A-Za-z0-9]+(?:-[A-Za-z0-9]+)*-?$"_s);
};

// Built once on first use, like expressions().
const FieldExpressions& fieldExpressions()
{
    static const FieldExpressions e;
    return e;
}

// Words before "name" that make it the name of something other than a person.
const QSet<QString>& nonPersonQualifiers()
{
    // Compared with the word just before a name-type label, stripped and lower-cased, so "Company
    // name:" and "Bank Name:" give no hit.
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
    // Checked after bareWord and lower-casing, so "Dr." and "MRS" both match.
    static const QSet<QString> words{u"mr"_s, u"mrs"_s, u"ms"_s, u"miss"_s, u"mx"_s, u"dr"_s};
    return words;
}

// Ranks before a name: the value names an officer, whom the name rules keep
// visible ("Name: Sgt. Linda Park").
const QSet<QString>& officerTitles()
{
    // nameValueWords refuses a value that starts with one of these, while personNameWords skips
    // them and takes the name after.
    static const QSet<QString> words{
        u"sgt"_s,       u"det"_s,       u"lt"_s,       u"capt"_s,    u"cpl"_s,        u"ofc"_s,
        u"off"_s,       u"dep"_s,       u"insp"_s,     u"cmdr"_s,    u"officer"_s,    u"sergeant"_s,
        u"detective"_s, u"deputy"_s,    u"corporal"_s, u"captain"_s, u"lieutenant"_s, u"chief"_s,
        u"commander"_s, u"inspector"_s, u"trooper"_s,  u"marshal"_s,
    };
    return words;
}

// A name value of more than four words is refused outright, not cut short.
constexpr int kMaxNameWords = 4;
// idValueWords stops after five pieces but still keeps what it has taken.
constexpr int kMaxIdPieces = 5;
// An identifier needs at least this many digits across all its pieces.
constexpr int kMinIdDigits = 4;
// The line below a label must start within this many label heights of it.
constexpr double kMaxBelowGap = 2.5;

// Unlike valueText in findings.cpp, this also strips full stops, and it strips repeatedly: "J."
// becomes "J" and "Smith.," becomes "Smith".
QString bareWord(const QString& word)
{
    QString w = word;
    while (!w.isEmpty() && (w.back() == u',' || w.back() == u';' || w.back() == u'.' || w.back() == u':'))
        w.chop(1);
    return w;
}

// One label found on a line. The text between valueStart and the next hit's start is where its
// value is looked for.
struct LabelHit {
    qsizetype start = 0; // UTF-16 offsets into the line text
    qsizetype labelEnd = 0; // end of the label's words
    qsizetype valueStart = 0; // after the colon or hash that may follow
    bool colon = false;
    // True for strongName and insuranceId matches, false for weakName ones.
    bool strong = true;
    QString text;
};

// The whitespace-delimited word that ends before position `before`, skipping spaces first. It is
// empty at the start of a line. For "Company name:" with before = 8 it returns "Company".
QString previousWord(const QString& text, qsizetype before)
{
    qsizetype end = before;
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    qsizetype start = end;
    while (start > 0 && !text.at(start - 1).isSpace())
        --start;
    return text.mid(start, end - start);
}

// All the labels of one kind on a line, ordered by start. Strong patterns are added before weak
// ones, and a later match overlapping an earlier hit's span from its start to its value start is
// dropped. Example: in "Patient name: Rosa", the strong hit covers 0 to 12 with its value starting
// at 13, so the weak "Patient" and "name" inside it are both dropped.
QList<LabelHit> labelHits(FieldKind kind, const QString& text)
{
    const FieldExpressions& e = fieldExpressions();
    QList<LabelHit> hits;
    const auto add = [&](const QRegularExpression& re, bool strong) {
        for (auto it = re.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            LabelHit h;
            h.start = m.capturedStart();
            h.labelEnd = m.capturedEnd();
            h.strong = strong;
            h.text = m.captured(0);
            qsizetype v = h.labelEnd;
            while (v < text.size() && text.at(v).isSpace())
                ++v;
            // Spaces after the label are skipped, and then one colon or hash, if present, is taken
            // as part of the label.
            if (v < text.size() && (text.at(v) == u':' || text.at(v) == u'#')) {
                h.colon = true;
                ++v;
            }
            h.valueStart = v;
            bool overlapsEarlier = false;
            for (const LabelHit& o : std::as_const(hits))
                overlapsEarlier = overlapsEarlier || (h.start < o.valueStart && o.start < h.labelEnd);
            if (overlapsEarlier)
                continue;
            // True when only whitespace comes before the hit, which lets a role word at the start
            // of a line stand as a label without a colon.
            const bool atLineStart = text.left(h.start).trimmed().isEmpty();
            if (kind == FieldKind::personName) {
                const QString before = bareWord(previousWord(text, h.start)).toLower();
                if (nonPersonQualifiers().contains(before))
                    continue;
                // Further along a line a role word is a label only with its
                // colon ("… the patient was seen" is no field).
                if (!atLineStart && !h.colon && !(strong && h.text.contains(u' ')))
                    continue;
            }
            hits.append(h);
        }
    };
    if (kind == FieldKind::personName) {
        add(e.strongName, true);
        add(e.weakName, false);
    } else {
        add(e.insuranceId, true);
    }
    // Sorted so that each hit's value ends where the next hit starts, as findFieldValues reads it.
    std::sort(hits.begin(), hits.end(), [](const LabelHit& a, const LabelHit& b) { return a.start < b.start; });
    return hits;
}

int digitsIn(const QString& text) { return digitCount(text); }

// The leading words of a name value, or none when the words are no
// person's name (a company, a heading, an officer).
std::optional<QList<int>> nameValueWords(const QStringList& texts, bool needPersonName)
{
    const FieldExpressions& e = fieldExpressions();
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
    // Between one and four words. A fifth word refuses the value instead of being cut off.
    if (taken.isEmpty() || taken.size() > kMaxNameWords)
        return std::nullopt;
    bool hasLetters = false;
    // At least one word must keep two or more characters after stripping, so initials alone ("J.
    // K.") are refused.
    for (const QString& w : std::as_const(nameWords))
        hasLetters = hasLetters || w.size() >= 2;
    if (!hasLetters)
        return std::nullopt;
    if (needPersonName && !isLikelyPersonName(nameWords.join(u' ')))
        return std::nullopt;
    return taken;
}

// The leading pieces of an insurance identifier ("RFC-88412-09",
// "XYZ 123 456 789"), or none when they hold fewer than four digits.
std::optional<QList<int>> idValueWords(const QStringList& texts)
{
    const FieldExpressions& e = fieldExpressions();
    QList<int> taken;
    for (int k = 0; k < texts.size() && taken.size() < kMaxIdPieces; ++k) {
        const QString bare = bareWord(texts.at(k));
        if (!e.idPiece.match(bare).hasMatch())
            break;
        const bool digits = digitsIn(bare) > 0;
        const bool prefix = !digits && bare.size() <= 4 && bare.toUpper() == bare;
        if (!digits && !prefix)
            break;
        taken.append(k);
    }
    while (!taken.isEmpty() && digitsIn(texts.at(taken.last())) == 0)
        taken.removeLast();
    int total = 0;
    for (int k : std::as_const(taken))
        total += digitsIn(texts.at(k));
    if (total < kMinIdDigits)
        return std::nullopt;
    return taken;
}

// The value words of a field among candidate word texts, by kind.
std::optional<QList<int>> valueWords(FieldKind kind, const QStringList& texts, const LabelHit& hit)
{
    if (kind == FieldKind::insuranceId)
        return idValueWords(texts);
    return nameValueWords(texts, !hit.strong && !hit.colon);
}

// The length of the horizontal overlap, which is negative when there is a gap. A box from 100 to
// 200 against a range from 150 to 300 gives 50.
double horizontalOverlap(const Rect& r, double left, double right)
{
    return std::min(r.right, right) - std::max(r.left, left);
}

// The nearest line below line j that stands under the label's own extent
// [left, right), within a few label heights. Recognition may report the
// fields of one row as separate lines: of lines at the same height, the one
// most under the label wins.
int lineBelow(const QList<OcrElement>& lines, int j, double left, double right)
{
    const Rect& label = lines.at(j).boundingBox;
    const double height = label.height();
    int best = -1;
    for (int k = 0; k < lines.size(); ++k) {
        if (k == j)
            continue;
        const Rect& r = lines.at(k).boundingBox;
        if (!(r.top >= label.top + height / 2) || !(r.top - label.bottom <= kMaxBelowGap * height))
            continue;
        if (!(horizontalOverlap(r, left, right) > 0))
            continue;
        if (best >= 0) {
            const Rect& b = lines.at(best).boundingBox;
            const bool sameRow = std::abs(r.top - b.top) < height / 2;
            if (sameRow ? horizontalOverlap(r, left, right) <= horizontalOverlap(b, left, right) : r.top >= b.top)
                continue;
        }
        best = k;
    }
    return best;
}

} // namespace

// For each label hit, the candidates are the label line's words that start inside the hit's value
// stretch, or, when that stretch is blank, the words of the line below that fall in the label's
// column. valueWords then keeps the leading value words. The result holds word indices into words
// and the value text.
QList<FieldValue> findFieldValues(FieldKind kind, const QList<OcrElement>& lines, const QList<OcrElement>& words)
{
    QList<FieldValue> out;
    // An index from line to its words. A word with no line index, or one out of range, belongs to
    // no line and is never a candidate.
    QList<QList<int>> wordsOfLine(lines.size());
    for (int w = 0; w < words.size(); ++w) {
        const std::optional<int>& li = words.at(w).lineIndex;
        if (li && *li >= 0 && *li < lines.size())
            wordsOfLine[*li].append(w);
    }
    for (int j = 0; j < lines.size(); ++j) {
        const QString& text = lines.at(j).text;
        const QList<LabelHit> hits = labelHits(kind, text);
        for (int h = 0; h < hits.size(); ++h) {
            const LabelHit& hit = hits.at(h);
            const qsizetype valueEnd = h + 1 < hits.size() ? hits.at(h + 1).start : text.size();
            QList<int> candidates;
            QStringList texts;
            std::optional<double> labelLeft;
            // Starts at the line's right edge and is narrowed to the label words' right edge when
            // any are found.
            double labelRight = lines.at(j).boundingBox.right;
            std::optional<double> nextLabelLeft;
            for (int w : std::as_const(wordsOfLine.at(j))) {
                const OcrElement& word = words.at(w);
                // A word without character offsets cannot be placed against the label and is
                // skipped.
                if (!word.charStart || !word.charEnd)
                    continue;
                if (*word.charStart < hit.labelEnd && hit.start < *word.charEnd) {
                    if (!labelLeft)
                        labelLeft = word.boundingBox.left;
                    labelRight = word.boundingBox.right;
                }
                // The left edge of the next label's first word bounds the column of a value
                // printed below this label.
                if (h + 1 < hits.size() && *word.charStart < hits.at(h + 1).labelEnd
                    && hits.at(h + 1).start < *word.charEnd && !nextLabelLeft)
                    nextLabelLeft = word.boundingBox.left;
                QString t = word.text.trimmed();
                if (*word.charStart >= hit.valueStart && *word.charStart < valueEnd) {
                    candidates.append(w);
                    texts.append(t);
                } else if (kind == FieldKind::insuranceId
                           && *word.charStart<hit.valueStart&& * word.charEnd> hit.valueStart
                           && *word.charEnd <= valueEnd) {
                    // "ID:RFC-88412-09" read as one word: the part after the label.
                    const qsizetype cut = hit.valueStart - *word.charStart;
                    if (cut > 0 && cut < t.size()) {
                        candidates.append(w);
                        texts.append(t.mid(cut));
                    }
                }
            }
            int valueLine = j;
            // The fallback runs only when the line text after the label is blank, not merely when
            // no word could be placed there.
            if (candidates.isEmpty() && text.mid(hit.valueStart, valueEnd - hit.valueStart).trimmed().isEmpty()) {
                // Nothing after the label on its line: the value is printed
                // below it, in its column.
                const double height = lines.at(j).boundingBox.height();
                // Example: a label whose left edge is 100, with height 20 and the next label at
                // 400, gives a column from 80 to 390. With no next label, the column is open to
                // the right.
                const double left = labelLeft.value_or(lines.at(j).boundingBox.left) - height;
                const double right = nextLabelLeft ? *nextLabelLeft - height / 2 : std::numeric_limits<double>::max();
                // The line below is looked for under the label's own span, widened by one height
                // each way, while its words are filtered by the wider column.
                const int below = lineBelow(lines, j, left, labelRight + height);
                if (below >= 0) {
                    valueLine = below;
                    for (int w : std::as_const(wordsOfLine.at(below))) {
                        const Rect& b = words.at(w).boundingBox;
                        if (b.centerX() >= left && b.centerX() < right) {
                            candidates.append(w);
                            texts.append(words.at(w).text.trimmed());
                        }
                    }
                }
            }
            if (candidates.isEmpty())
                continue;
            // Picked indices index into candidates and texts, which are built in step.
            const std::optional<QList<int>> picked = valueWords(kind, texts, hit);
            if (!picked)
                continue;
            FieldValue v;
            v.labelLine = j;
            v.valueLine = valueLine;
            v.label = hit.text;
            QStringList valueTexts;
            for (int k : *picked) {
                v.words.append(candidates.at(k));
                // Names are stored without trailing punctuation. Identifiers keep the text as
                // read, which for a split word is the part after the label.
                valueTexts.append(kind == FieldKind::personName ? bareWord(texts.at(k)) : texts.at(k));
            }
            v.text = valueTexts.join(u' ');
            out.append(v);
        }
    }
    return out;
}

// True only when every space-separated piece is taken. "XYZ 123 456 789 Main" is refused because
// "Main" stops the run, and so is any text of more than five pieces.
bool isInsuranceIdValue(const QString& text)
{
    const QStringList pieces = text.split(u' ', Qt::SkipEmptyParts);
    const std::optional<QList<int>> picked = idValueWords(pieces);
    return picked && picked->size() == pieces.size();
}

// Works on line text alone and returns character ranges instead of word indices: for each
// insurance label, its value on the same line, or on the line below when the label's stretch is
// blank.
QList<FieldText> findInsuranceIdTexts(const QList<OcrElement>& lines)
{
    QList<FieldText> out;
    // The value's pieces in a stretch of a line text, with their offsets.
    const auto valueIn = [](const QString& text, qsizetype from, qsizetype to) -> std::optional<std::pair<int, int>> {
        QStringList pieces;
        QList<std::pair<qsizetype, qsizetype>> ranges;
        qsizetype i = from;
        while (i < to) {
            while (i < to && text.at(i).isSpace())
                ++i;
            qsizetype end = i;
            while (end < to && !text.at(end).isSpace())
                ++end;
            if (end > i) {
                pieces.append(text.mid(i, end - i));
                ranges.append({i, end});
            }
            i = end;
        }
        const std::optional<QList<int>> picked = idValueWords(pieces);
        if (!picked)
            return std::nullopt;
        // idValueWords takes a run starting at the first piece, so the range runs from the first
        // piece's start to the last picked piece's end.
        return std::pair<int, int>{int(ranges.at(picked->first()).first), int(ranges.at(picked->last()).second)};
    };
    // Each found value is recorded against its label line and the line it was read from, with the
    // value's start and end offsets in that line's text.
    for (int j = 0; j < lines.size(); ++j) {
        const QString& text = lines.at(j).text;
        const QList<LabelHit> hits = labelHits(FieldKind::insuranceId, text);
        for (int h = 0; h < hits.size(); ++h) {
            const LabelHit& hit = hits.at(h);
            const qsizetype valueEnd = h + 1 < hits.size() ? hits.at(h + 1).start : text.size();
            if (const auto v = valueIn(text, hit.valueStart, valueEnd)) {
                out.append(FieldText{j, j, v->first, v->second, hit.text});
                continue;
            }
            if (!text.mid(hit.valueStart, valueEnd - hit.valueStart).trimmed().isEmpty())
                continue;
            // Here the column is the whole label line's box, and the line below is read in full.
            const Rect& box = lines.at(j).boundingBox;
            const int below = lineBelow(lines, j, box.left, box.right);
            if (below < 0)
                continue;
            const QString& belowText = lines.at(below).text;
            if (const auto v = valueIn(belowText, 0, belowText.size()))
                out.append(FieldText{j, below, v->first, v->second, hit.text});
        }
    }
    return out;
}

bool mayNameAFormLabel(const QString& target)
{
    // A person's name before a colon is a speaker ("John: I saw him"), not a
    // field: "redact John" boxes John. A single word is read as a label only
    // when forms use it as one ("signature", "employer", "IBAN"). Typed with
    // its colon ("redact Phone:"), the label is the text meant.
    const QString typed = target.simplified();
    const QStringList targetWords = typed.split(u' ', Qt::SkipEmptyParts);
    if (targetWords.isEmpty() || typed.endsWith(u':') || isLikelyPersonName(typed))
        return false;
    // Any digit rules out a label, so "redact 555" never searches for "555:".
    if (std::any_of(typed.cbegin(), typed.cend(), [](QChar c) { return c.isDigit(); }))
        return false;
    // A role typed in lower case ("the adjuster", "the passenger") names
    // the person a label of that role introduces, whatever the role word; a
    // first name typed in lower case is still a speaker ("redact maria").
    const QString& single = targetWords.first();
    // The first word is never empty, because empty parts are skipped and the list was checked to
    // be non-empty.
    const bool role = single.front().isLower() && !knownFirstNames().contains(single.toLower());
    return targetWords.size() > 1 || role || isFormWord(single) || isFormAcronym(single.toUpper());
}

// Builds a pattern from the typed words, joined by any whitespace and followed by a colon, and not
// preceded by a letter or digit: "patient name" finds "Patient  Name :" but not "Outpatient
// name:". Each match gives one result, with its value words taken from the same line or from the
// line below. A match with no value words is still returned.
QList<TargetLabelValue> findTargetLabelValues(const QString& target, const QList<OcrElement>& lines,
                                              const QList<OcrElement>& words)
{
    QList<TargetLabelValue> out;
    QString typed = target.trimmed();
    // The pattern adds its own colon, so any typed ones are dropped.
    while (typed.endsWith(u':'))
        typed.chop(1);
    QStringList parts;
    for (const QString& piece : typed.split(u' ', Qt::SkipEmptyParts))
        parts.append(escapeRegex(piece.trimmed()));
    parts.removeAll(QString());
    // A target of only spaces and colons searches for nothing.
    if (parts.isEmpty())
        return out;
    const QRegularExpression label = ecmaRegexI(u"(?<![A-Za-z0-9])"_s + parts.join(u"\\s+"_s) + u"\\s*:"_s);
    if (!label.isValid())
        return out;

    QList<QList<int>> wordsOfLine(lines.size());
    for (int w = 0; w < words.size(); ++w) {
        const std::optional<int>& li = words.at(w).lineIndex;
        if (li && *li >= 0 && *li < lines.size())
            wordsOfLine[*li].append(w);
    }
    const auto endsLabel = [](const QString& text) { return text.trimmed().endsWith(u':'); };

    for (int j = 0; j < lines.size(); ++j) {
        const QString& text = lines.at(j).text;
        for (auto it = label.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            TargetLabelValue v;
            v.labelLine = j;
            v.valueLine = j;
            v.label = m.captured(0).simplified();
            std::optional<double> labelLeft;
            std::optional<double> labelRight;
            std::optional<double> nextLabelLeft;
            bool valueEnded = false;
            for (int w : std::as_const(wordsOfLine.at(j))) {
                const OcrElement& word = words.at(w);
                if (!word.charStart || !word.charEnd)
                    continue;
                // Words overlapping the label's characters mark its extent and are never part of
                // the value.
                if (*word.charStart < m.capturedEnd() && m.capturedStart() < *word.charEnd) {
                    if (!labelLeft)
                        labelLeft = word.boundingBox.left;
                    labelRight = word.boundingBox.right;
                    continue;
                }
                // Words before the label, and every word after the next label on the row, are
                // skipped.
                if (*word.charStart < m.capturedEnd() || valueEnded)
                    continue;
                // The next label of the row ends the value ("Relationship:").
                if (endsLabel(word.text)) {
                    valueEnded = true;
                    nextLabelLeft = word.boundingBox.left;
                    continue;
                }
                v.words.append(w);
            }
            if (v.words.isEmpty()) {
                // Nothing after the label on its line: the value is printed
                // below it, in its column.
                const Rect& box = lines.at(j).boundingBox;
                const double height = box.height();
                const double left = labelLeft.value_or(box.left) - height;
                // The same column geometry as in findFieldValues, with the label's right edge
                // falling back to the line's right edge.
                const double right = nextLabelLeft ? *nextLabelLeft - height / 2 : std::numeric_limits<double>::max();
                const int below = lineBelow(lines, j, left, labelRight.value_or(box.right) + height);
                if (below >= 0) {
                    for (int w : std::as_const(wordsOfLine.at(below))) {
                        const Rect& b = words.at(w).boundingBox;
                        if (!(b.centerX() >= left && b.centerX() < right))
                            continue;
                        // A label word in the column ends the value on the line below too.
                        if (endsLabel(words.at(w).text))
                            break;
                        v.words.append(w);
                    }
                    // valueLine moves only when the line below gave words.
                    if (!v.words.isEmpty())
                        v.valueLine = below;
                }
            }
            // Kept even when it has no value, so callers can tell that the label exists.
            out.append(v);
        }
    }
    return out;
}

// Returns three lists kept in step: each box, the text of its word, and the line of the label it
// belongs to.
LabelValueBoxes findLabelValues(const QString& target, int page, const QList<OcrElement>& lines,
                                const QList<OcrElement>& words)
{
    LabelValueBoxes out;
    // An empty target would be "contained" in every line and box every
    // number on the page.
    if (target.trimmed().isEmpty())
        return out;

    int labelLines = 0;
    for (int j = 0; j < lines.size(); ++j) {
        const QString& text = lines.at(j).text;
        if (text.trimmed().isEmpty() || !isLabelLine(target, text))
            continue;
        ++labelLines;
        qCDebug(lcContent).nospace() << "AUTO label-search: page " << page << " line " << j << " label " << text;
        if (target == kLabelTargetAddress)
            collectAddress(page, j, lines, words, out);
        else
            collectRowValues(target, page, j, lines, words, out);
    }
    qDebug().noquote() << u"AUTO label-search page %1: %2 boxes from %3 label lines, %4 lines, %5 words"_s.arg(page)
                              .arg(out.rects.size())
                              .arg(labelLines)
                              .arg(lines.size())
                              .arg(words.size());
    return out;
}

int CopilotBridge::createLabelAdHocRects(const RedactionIntent& intent, OrderedStringSet& terms)
{
    // Lower-cased because isLabelLine's fallback compares against the lower-cased line text.
    const QString target = intent.target.toLower();
    const QString category = tallyCategory(intent);
    int delivered = 0;
    for (int p = 0; p < m_pageOcrElements.size(); ++p) {
        if (!actsOnPage(p))
            continue;
        const QList<OcrElement> noLines;
        // A page with no recognised lines finds no labels.
        const QList<OcrElement>& lines = p < m_pageOcrLines.size() ? m_pageOcrLines.at(p) : noLines;
        const LabelValueBoxes found = findLabelValues(target, p, lines, m_pageOcrElements.at(p));
        QHash<int, QString> valueOfLabel;
        for (qsizetype k = 0; k < found.rects.size() && k < found.labelLines.size(); ++k) {
            const QString key = rectKey(p, found.rects.at(k));
            const QString value = valueOfLabel.value(found.labelLines.at(k), key);
            valueOfLabel.insert(found.labelLines.at(k), value);
            joinValues(key, value);
        }
        if (!found.rects.isEmpty())
            delivered += deliverBatch(p, found.rects, found.labels, category, &terms);
    }
    return delivered;
}

// Splits one label's value into pieces. tallyOfValueText tries to read a shaped value starting at
// each word not already claimed, and every word starting inside the length it reports takes its
// category. Runs of words with the same category form pieces. Unshaped pieces become names when
// they read as a person's name, and unclassified otherwise.
QList<LabelValuePiece> CopilotBridge::splitLabelValue(const QList<OcrElement>& words, const QList<int>& valueWords)
{
    QString text;
    QList<std::pair<qsizetype, qsizetype>> spans;
    for (int w : valueWords) {
        if (!text.isEmpty())
            text += u' ';
        const QString t = words.at(w).text.trimmed();
        // Each word's offsets in the rebuilt text, where words are joined by single spaces.
        spans.append({text.size(), text.size() + t.size()});
        text += t;
    }
    QList<QString> categoryOf(valueWords.size());
    QList<bool> startsValue(valueWords.size(), false);
    for (qsizetype k = 0; k < spans.size(); ++k) {
        // A word inside an earlier shaped value is not tried again, so the middle digits of a card
        // number cannot start a value of their own.
        if (!categoryOf.at(k).isEmpty())
            continue;
        qsizetype length = 0;
        const std::optional<QString> shaped = tallyOfValueText(text.mid(spans.at(k).first), &length);
        if (!shaped)
            continue;
        startsValue[k] = true;
        const qsizetype end = spans.at(k).first + length;
        for (qsizetype i = k; i < spans.size() && spans.at(i).first < end; ++i)
            categoryOf[i] = *shaped;
    }
    QList<LabelValuePiece> pieces;
    for (qsizetype k = 0; k < valueWords.size(); ++k) {
        // A word that starts a shaped value always opens a new piece, even after a piece of the
        // same category, so two phone numbers side by side stay two values.
        const bool continues = !pieces.isEmpty() && !startsValue.at(k) && pieces.last().category == categoryOf.at(k);
        if (continues) {
            pieces.last().words.append(valueWords.at(k));
        } else {
            LabelValuePiece piece;
            piece.words = {valueWords.at(k)};
            piece.category = categoryOf.at(k);
            piece.shaped = !piece.category.isEmpty();
            pieces.append(piece);
        }
    }
    for (LabelValuePiece& piece : pieces) {
        if (piece.shaped)
            continue;
        QStringList bare;
        for (int w : std::as_const(piece.words))
            bare.append(bareWord(words.at(w).text.trimmed()));
        // The trailing comma of "Whitaker," is stripped before the name test.
        piece.category = isLikelyPersonName(bare.join(u' ')) ? QString(tally::names) : QString(tally::unclassified);
    }
    return pieces;
}

// Boxes the values after every label the typed target names. Each piece of a value is delivered
// under its own category. There is no result when the target cannot be a label or no acting page
// has it.
std::optional<IntentResult> CopilotBridge::redactLabelValues(const RedactionIntent& intent)
{
    if (!mayNameAFormLabel(intent.target))
        return std::nullopt;

    bool anyLabel = false;
    QString firstLabel;
    int count = 0;
    OrderedStringSet terms;
    // Zeroed before the loop and passed to the reply.
    m_alreadyCovered = 0;
    for (int p = 0; p < m_pageOcrElements.size(); ++p) {
        if (!actsOnPage(p))
            continue;
        const QList<OcrElement> words = m_pageOcrElements.at(p);
        const QList<OcrElement> lines = m_pageOcrLines.value(p);
        for (const TargetLabelValue& v : findTargetLabelValues(intent.target, lines, words)) {
            anyLabel = true;
            if (firstLabel.isEmpty())
                firstLabel = v.label;
            // A label with no value still counts as found, so the reply can name it even when
            // nothing was boxed.
            if (v.words.isEmpty())
                continue;
            // A value may hold several ("Sarah Whitaker, (555) 201-9921"):
            // each is boxed and counted under its own category.
            const QList<LabelValuePiece> pieces = splitLabelValue(words, v.words);
            QString text;
            for (int w : v.words)
                text += (text.isEmpty() ? QString() : u" "_s) + words.at(w).text.trimmed();
            for (const LabelValuePiece& piece : pieces) {
                QList<Rect> rects;
                QStringList labels;
                for (int w : piece.words) {
                    rects.append(words.at(w).boundingBox);
                    labels.append(words.at(w).text.trimmed());
                }
                // Every word of a piece is joined to the piece's first box, so each piece counts
                // as one value.
                const QString first = rectKey(p, rects.first());
                for (const Rect& r : std::as_const(rects))
                    joinValues(rectKey(p, r), first);
                count += deliverBatch(p, rects, labels, piece.category, &terms);
            }
            qCDebug(lcContent).nospace() << "AUTO label-search TEXT: page " << p << " line " << v.valueLine << " after "
                                         << v.label << " value " << text;
        }
    }
    if (!anyLabel)
        return std::nullopt;
    return IntentResult{labelValueReply(intent, firstLabel, count, m_alreadyCovered, terms.values()), intent.target,
                        terms.values()};
}

int CopilotBridge::createInsuranceFieldRects(OrderedStringSet& terms)
{
    // The filter may be empty, in which case every value found is kept.
    const ContextFilter filter = contextFilterFor(QString(category::insuranceId));
    int delivered = 0;
    for (int p = 0; p < m_pageOcrElements.size(); ++p) {
        const QList<OcrElement> words = m_pageOcrElements.at(p);
        const QList<OcrElement> lines = m_pageOcrLines.value(p);
        QList<Rect> rects;
        QStringList labels;
        for (const FieldValue& v : findFieldValues(FieldKind::insuranceId, lines, words)) {
            // Out-of-range neighbours read as empty, so a label on the first or last line gets a
            // shorter context.
            const auto lineText = [&lines](int i) { return i >= 0 && i < lines.size() ? lines.at(i).text : QString(); };
            const QString context =
                lineText(v.labelLine - 1) + u' ' + lineText(v.labelLine) + u' ' + lineText(v.labelLine + 1);
            if (filter && !filter(v.text, context))
                continue;
            QString first;
            for (int w : v.words) {
                const Rect& box = words.at(w).boundingBox;
                const QString key = rectKey(p, box);
                if (first.isEmpty())
                    first = key;
                // Each word of a value maps to that value's first box. A mapping that is already
                // there is left as it is.
                if (!m_valueOfRect.contains(key))
                    m_valueOfRect.insert(key, first);
                rects.append(box);
                labels.append(words.at(w).text);
            }
            qCDebug(lcContent).nospace() << "AUTO label-search INSURANCE: page " << p << " line " << v.valueLine
                                         << " after " << v.label << " value " << v.text;
        }
        // All the values of a page go out in one batch under the insurance ID tally.
        if (!rects.isEmpty())
            delivered += deliverBatch(p, rects, labels, QString(tally::insuranceId), &terms);
    }
    return delivered;
}

namespace {

// The label forms a role typed in a command takes on a form: "witness" is
// "Witness:", "victims" is "Victim:", and a name may stand after "Patient
// name:" as well as after "Patient:".
QStringList roleLabelForms(const QString& role)
{
    const QString typed = role.simplified();
    QStringList forms{typed};
    if (typed.endsWith(u"es"_s) && typed.size() > 4)
        forms.append(typed.chopped(2));
    if (typed.endsWith(u's') && !typed.endsWith(u"ss"_s) && typed.size() > 3)
        forms.append(typed.chopped(1));
    // Only the forms present before this loop get a " name" form.
    const qsizetype bare = forms.size();
    for (qsizetype i = 0; i < bare; ++i)
        forms.append(forms.at(i) + u" name"_s);
    return forms;
}

// The words of a label's value that make up the person's name: the value's
// first piece of no other shape, after a courtesy title or a rank, when it
// reads as a name (a capital first, then words of letters). "Rosa lbarra"
// is a name whatever recognition made of the surname's first letter.
// Particles included ("Maria de la Cruz Santos").
constexpr int kMaxRoleNameWords = 5;

// Only the first piece without a shape decides, and shaped pieces before it are passed over. A
// leading title or rank is skipped, and the first word that is not made of letters ends the name.
// The result is empty when no word is taken, when there are more than five words, or when the
// first word is not capitalised. "Sgt. Linda Park" gives the words of "Linda Park".
QList<int> personNameWords(const QList<OcrElement>& words, const QList<LabelValuePiece>& pieces)
{
    // A letter, then letters, apostrophes, full stops or hyphens, with an optional comma at the
    // end. Unlike nameWord, the first letter may be lower case here.
    static const QRegularExpression letters = ecmaRegex(u"^[\\p{L}][\\p{L}'’.-]*,?$"_s, EcmaFlags{.unicode = true});
    for (const LabelValuePiece& piece : pieces) {
        if (piece.shaped)
            continue;
        QList<int> name;
        for (int w : piece.words) {
            const QString t = words.at(w).text.trimmed();
            const QString lower = bareWord(t).toLower();
            if (name.isEmpty() && (courtesyTitles().contains(lower) || officerTitles().contains(lower)))
                continue;
            if (!letters.match(t).hasMatch())
                break;
            name.append(w);
        }
        if (name.isEmpty() || name.size() > kMaxRoleNameWords)
            return {};
        if (!words.at(name.first()).text.trimmed().front().isUpper())
            return {};
        return name;
    }
    return {};
}

} // namespace

// Every label of the role on each acting page, in the order of the forms. With nameOnly, the value
// words are cut down to the person's name, which may leave them empty.
QList<CopilotBridge::RoleValue> CopilotBridge::roleValues(const QString& role, bool nameOnly) const
{
    QList<RoleValue> out;
    const QStringList forms = roleLabelForms(role);
    for (int p = 0; p < m_pageOcrElements.size(); ++p) {
        if (!actsOnPage(p))
            continue;
        const QList<OcrElement> words = m_pageOcrElements.at(p);
        const QList<OcrElement> lines = m_pageOcrLines.value(p);
        QSet<std::pair<int, int>> seen;
        for (const QString& form : forms) {
            for (const TargetLabelValue& v : findTargetLabelValues(form, lines, words)) {
                // "Patient:" is found once, by the first form that names it.
                const std::pair<int, int> at{v.labelLine, v.words.isEmpty() ? -1 : v.words.first()};
                if (seen.contains(at))
                    continue;
                seen.insert(at);
                RoleValue value;
                value.page = p;
                value.label = v.label;
                value.words = nameOnly ? personNameWords(words, splitLabelValue(words, v.words)) : v.words;
                out.append(value);
            }
        }
    }
    return out;
}

bool CopilotBridge::roleNamedOnAPage(const QString& role) const
{
    // Any value counts here, name-shaped or not.
    const QList<RoleValue> found = roleValues(role, false);
    return std::any_of(found.cbegin(), found.cend(), [](const RoleValue& v) { return !v.words.isEmpty(); });
}

// Three replies come before any boxing: the role has no label, its labels hold no name, or, when
// revealing, none of its names was redacted. Otherwise every name is boxed as a name, or its boxes
// are revealed.
IntentResult CopilotBridge::executeRoleName(const RedactionIntent& intent)
{
    const QString role = intent.owner.value_or(QString());
    const QList<RoleValue> found = roleValues(role, true);
    if (found.isEmpty())
        return IntentResult{unknownRoleReply(intent, role), intent.target, {}};
    QString firstLabel = found.first().label;
    QList<RoleValue> named;
    for (const RoleValue& v : found) {
        if (!v.words.isEmpty())
            named.append(v);
    }
    if (named.isEmpty())
        return IntentResult{roleWithoutNameReply(firstLabel), intent.target, {}};
    firstLabel = named.first().label;

    OrderedStringSet terms;
    if (intent.action == RedactionAction::reveal) {
        QSet<QString> keys;
        for (const RoleValue& v : std::as_const(named)) {
            // v.page came from the loop over m_pageOcrElements in roleValues, so it is in range.
            const QList<OcrElement>& words = m_pageOcrElements.at(v.page);
            for (int w : v.words)
                keys.insert(rectKey(v.page, words.at(w).boundingBox));
        }
        RevealOutcome outcome = revealBoxes(intent, &keys);
        int count = 0;
        for (const auto& [page, rects] : outcome.revealed) {
            // Revealed boxes that another black box still covers are dropped first. coveredValues
            // then counts whole values, so a two-word name counts once.
            const QList<CoveredValue> values = coveredValues(page, withoutStillCovered(page, rects));
            count += int(values.size());
            addValueTerms(values, terms);
            for (const Rect& r : rects)
                m_rectSources.remove(rectKey(page, r));
        }
        if (count == 0)
            return IntentResult{roleNotRedactedReply(firstLabel), intent.target, {}};
        return IntentResult{confirmationReply(intent, count, count, terms.values()), intent.target, terms.values()};
    }

    m_alreadyCovered = 0;
    int count = 0;
    for (const RoleValue& v : std::as_const(named)) {
        const QList<OcrElement>& words = m_pageOcrElements.at(v.page);
        QList<Rect> rects;
        QStringList labels;
        for (int w : v.words) {
            rects.append(words.at(w).boundingBox);
            labels.append(words.at(w).text.trimmed());
        }
        // Entries in named always have words, so rects is never empty here.
        const QString first = rectKey(v.page, rects.first());
        for (const Rect& r : std::as_const(rects))
            joinValues(rectKey(v.page, r), first);
        count += deliverBatch(v.page, rects, labels, QString(tally::names), &terms);
    }
    return IntentResult{labelValueReply(intent, firstLabel, count, m_alreadyCovered, terms.values()), intent.target,
                        terms.values()};
}

} // namespace mirvanto
