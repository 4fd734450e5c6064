// Name pipeline, third stage: an exempt (officer or roster) name that also
// stands in a civilian role is a collision. Its pages in a civilian context
// are found here; the bridge boxes the name there and reports it.

#include "app/engine/name_pipeline.h"

#include "app/utils/ecma_regex.h"
#include "app/utils/logging.h"

#include <QDebug>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace mirvanto::names {

namespace {

constexpr EcmaFlags kCaseInsensitive{.caseInsensitive = true};

// Both role lists sit in one group, and each match must end in a colon, so "Borrower: Ann Lee"
// matches but "borrower Ann Lee" does not. The regex is built once, on the first call, and the
// same object is returned after that.
const QRegularExpression& civilianLabelRegex()
{
    static const QRegularExpression re = ecmaRegex(
        QStringLiteral("(?:Subject|Arrestee|Suspect|Customer|Applicant|Co-?Applicant|Borrower|Co-?Borrower|"
                       "Account\\s*Holder|Joint\\s*Account|Cardholder|Client|Consumer|Debtor|Complainant|Claimant|"
                       "Patient|Insured|Beneficiary|Respondent)\\s*:"),
        kCaseInsensitive);
    return re;
}

// A civilian noun and a list word with whitespace between them, such as "Client Directory". The
// only caller applies it to the first kHeadingLines lines of a page.
const QRegularExpression& rosterHeadingRegex()
{
    static const QRegularExpression re =
        ecmaRegex(QStringLiteral("(?:Customer|Client|Applicant|Borrower|Consumer|Debtor)\\s+"
                                 "(?:Roster|Directory|List|Schedule|Index|Register|Roll)"),
                  kCaseInsensitive);
    return re;
}

// Unlike the label regex, this needs no colon. Word boundaries keep "client" from matching inside
// a longer word. The expansion pass uses it to accept looser context.
const QRegularExpression& civilianRoleRegex()
{
    static const QRegularExpression re = ecmaRegex(
        QStringLiteral("\\b(?:customer|client|applicant|borrower|consumer|debtor|claimant|complainant|respondent|"
                       "signatory|signer|account\\s*holder|cardholder|insured|beneficiary|mortgagor|grantor|"
                       "petitioner)\\b"),
        kCaseInsensitive);
    return re;
}

// A line that names staff or a sign-off, including "Not Subject", disqualifies the name's line
// during expansion, even when a civilian role word is also on it.
const QRegularExpression& staffRegex()
{
    static const QRegularExpression re = ecmaRegex(
        QStringLiteral("\\b(?:File\\s+Prepared|Prepared\\s+By|Approved\\s+By|Compiled\\s+By|Verified\\s+By|"
                       "Reviewed\\s+By|Processed\\s+By|Clerk|Teller|Manager|Director|Underwriter|Staff|Employee|"
                       "Personnel|Physician|Provider|Coordinator|Nurse\\s+Practitioner|Not\\s+Subject)\\b"),
        kCaseInsensitive);
    return re;
}

// Clamped by page length: on a two-line page, only both of those lines are checked for a roster
// heading.
constexpr qsizetype kHeadingLines = 5;
const QString kBadge = QStringLiteral("badge");

bool finds(const QRegularExpression& re, const QString& text) { return re.match(text).hasMatch(); }

// Names keep the order in which they were first found, and each name's pages keep insertion order.
// Lookup scans the list linearly by exact name.
class CollisionBuilder {
public:
    CollisionList list;

    bool has(const QString& name) const { return indexOf(name) >= 0; }
    bool hasPage(const QString& name, int page) const
    {
        const qsizetype i = indexOf(name);
        return i >= 0 && list.at(i).pages.contains(page);
    }
    // A new name starts with no pages, and a repeated page is ignored, so calling add("X", 2)
    // twice leaves pages {2}.
    void add(const QString& name, int page)
    {
        qsizetype i = indexOf(name);
        if (i < 0) {
            list.append(NameCollision{name, {}});
            i = list.size() - 1;
        }
        if (!list[i].pages.contains(page))
            list[i].pages.append(page);
    }

private:
    qsizetype indexOf(const QString& name) const
    {
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (list.at(i).name == name)
                return i;
        }
        return -1;
    }
};

// Matching is a plain, case-sensitive substring test on each line's text. A page counts when the
// name and a civilian label share a line, or when a label line is directly followed by a line
// holding the name.
void detectOnPage(const QString& n, int j, const QList<OcrElement>& lines, CollisionBuilder& found)
{
    for (const OcrElement& line : lines) {
        if (line.text.contains(n) && finds(civilianLabelRegex(), line.text))
            found.add(n, j);
    }
    for (qsizetype k = 0; k + 1 < lines.size(); ++k) {
        if (finds(civilianLabelRegex(), lines.at(k).text) && lines.at(k + 1).text.contains(n))
            found.add(n, j);
    }
    // has() looks at every page recorded so far, not just this one. Once the name has a civilian
    // page anywhere, the roster test is skipped on later pages.
    if (found.has(n))
        return;
    const qsizetype heading = std::min(kHeadingLines, lines.size());
    bool rosterPage = false;
    for (qsizetype k = 0; k < heading; ++k)
        rosterPage = rosterPage || finds(rosterHeadingRegex(), lines.at(k).text);
    if (!rosterPage)
        return;
    for (const OcrElement& line : lines) {
        if (line.text.contains(n)) {
            found.add(n, j);
            return;
        }
    }
}

// This pass accepts a role noun without a colon, either on the name's own line or on the line just
// before it. It records the page at the first qualifying line and stops.
void expandOnPage(const QString& n, int j, const QList<OcrElement>& lines, CollisionBuilder& found)
{
    for (qsizetype l = 0; l < lines.size(); ++l) {
        const QString& text = lines.at(l).text;
        if (!text.contains(n) || finds(staffRegex(), text))
            continue;
        if (finds(civilianRoleRegex(), text)) {
            found.add(n, j);
            qCDebug(lcContent).noquote() << "Collision page expansion:" << n << "on page" << j << "line" << l
                                         << "(civilian context on same line)";
            return;
        }
        // Only the name's own line is checked against staffRegex. A staff word on the preceding
        // line does not block this case.
        if (l > 0 && finds(civilianRoleRegex(), lines.at(l - 1).text)) {
            found.add(n, j);
            qCDebug(lcContent).noquote() << "Collision page expansion:" << n << "on page" << j << "line" << l
                                         << "(civilian label on preceding line)";
            return;
        }
    }
}

// Output looks like {A: {0, 3}, B: {2}}, using zero-based page numbers in the order they were
// recorded.
QString describe(const CollisionList& list)
{
    QStringList entries;
    for (const NameCollision& c : list) {
        QStringList pages;
        for (int p : c.pages)
            pages.append(QString::number(p));
        entries.append(c.name + QStringLiteral(": {") + pages.join(QStringLiteral(", ")) + QLatin1Char('}'));
    }
    return QLatin1Char('{') + entries.join(QStringLiteral(", ")) + QLatin1Char('}');
}

} // namespace

// The strict pass runs first for every exempt name on every page. The looser expansion then runs
// only for names the strict pass already found, and only on pages not yet recorded for them.
CollisionList detectCollisions(const NameRun& run, const PageLines& pageLines)
{
    CollisionBuilder found;
    for (const QString& n : run.exemptNames.values()) {
        for (int j = 0; j < pageLines.size(); ++j)
            detectOnPage(n, j, pageLines.at(j), found);
    }
    if (found.list.isEmpty())
        return {};
    // Names are copied out first, so the loop does not walk found.list while add() appends pages
    // to its entries.
    QStringList names;
    for (const NameCollision& c : std::as_const(found.list))
        names.append(c.name);
    for (const QString& n : std::as_const(names)) {
        for (int j = 0; j < pageLines.size(); ++j) {
            if (!found.hasPage(n, j))
                expandOnPage(n, j, pageLines.at(j), found);
        }
    }
    qCDebug(lcContent).noquote() << "Full-name collisions confirmed:" << names.join(QStringLiteral(", "));
    qCDebug(lcContent).noquote() << "Collision civilian pages (final):" << describe(found.list);
    qCDebug(lcContent).noquote() << "Collision names will be redacted ONLY on civilian pages:" << describe(found.list);
    return found.list;
}

// The result holds word indices into words, not page numbers. A word counts when its cleaned text
// equals a name part of at least two characters.
QList<int> civilianPageIndices(const QList<OcrElement>& words, const QString& name)
{
    QStringList parts = nameParts(name);
    parts.removeIf([](const QString& p) { return p.size() < 2; });
    QList<int> indices;
    for (int k = 0; k < words.size(); ++k) {
        const QString c = cleanWord(words.at(k).text);
        if (!c.isEmpty() && parts.contains(c))
            indices.append(k);
    }
    return indices;
}

// A word is kept only if it matches a long name part and no other word on its row is a rank word
// or contains "badge".
QList<int> collisionResolveIndices(const QList<OcrElement>& words, const QString& name)
{
    const QStringList parts = longParts(name);
    QStringList cleaned;
    cleaned.reserve(words.size());
    for (const OcrElement& w : words)
        cleaned.append(cleanWord(w.text));
    QList<int> indices;
    for (int j = 0; j < words.size(); ++j) {
        if (cleaned.at(j).size() < kLongPart || !parts.contains(cleaned.at(j)))
            continue;
        const Rect& box = words.at(j).boundingBox;
        bool officerRow = false;
        for (int k = 0; k < words.size() && !officerRow; ++k) {
            // Two words share a row when their vertical centres differ by at most this word's
            // height. With height 10 and centre 100, a word centred at 108 counts, but one at 112
            // does not.
            if (k == j || std::abs(words.at(k).boundingBox.centerY() - box.centerY()) > box.height())
                continue;
            // Lower-casing first lets "Badge" and "BADGE#" match as well.
            officerRow = isRankWord(cleaned.at(k)) || words.at(k).text.toLower().contains(kBadge);
        }
        if (!officerRow)
            indices.append(j);
    }
    return indices;
}

// An empty list yields an empty string, so callers can test the result for emptiness.
QString buildCollisionWarningText(const CollisionList& collisions)
{
    if (collisions.isEmpty())
        return {};
    QStringList lines{QStringLiteral("-- Name collision detected --")};
    for (const NameCollision& c : collisions) {
        QList<int> pages = c.pages;
        // Pages are sorted, then shown one-based: stored {3, 0} prints as "1, 4".
        std::sort(pages.begin(), pages.end());
        QStringList shown;
        for (int p : std::as_const(pages))
            shown.append(QString::number(p + 1));
        const QString quoted = QLatin1Char('"') + c.name + QLatin1Char('"');
        lines.append(quoted
                     + QStringLiteral(" appears as both a sworn officer and a civilian (suspect/arrestee) in this "
                                      "document."));
        lines.append(QStringLiteral("Civilian context found on page(s): ") + shown.join(QStringLiteral(", "))
                     + QLatin1Char('.'));
        // What the run really did: the name's words were boxed on the
        // civilian pages above; on every other page the officer's name was
        // left visible.
        lines.append(QStringLiteral("The officer's roster appearances on the other pages are left visible; on the "
                                    "civilian page(s) above, every occurrence of the name was redacted."));
        lines.append(QString());
        lines.append(QStringLiteral("To redact the civilian's occurrences, type:"));
        lines.append(QStringLiteral("  Redact ") + quoted);
    }
    QString text = lines.join(QLatin1Char('\n'));
    // Trailing whitespace is trimmed so the text ends on its last printed character.
    while (!text.isEmpty() && text.back().isSpace())
        text.chop(1);
    return text;
}

} // namespace mirvanto::names
