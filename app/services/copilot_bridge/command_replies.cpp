/*
 * Builds the chat replies sent after a redaction command and counts how often its target occurs in
 * page texts. Counting uses the pattern passed in when there is one, otherwise the target escaped
 * and wrapped in word boundaries. Every reply names the target through describeTarget and
 * pluralises its counts through plural.
 */
#include "app/services/copilot_bridge/command_replies.h"

#include "app/utils/ecma_regex.h"

namespace mirvanto {

using namespace Qt::StringLiterals;

namespace {

// Bullets shown in a confirmation; the rest are summarised in one line.
constexpr int kMaxListedTerms = 6;

// Only exactly one takes the singular, so a count of 0 reads "0 instances".
QString plural(qint64 n)
{
    return n == 1 ? QString() : u"s"_s;
}

// Adds up every match that globalMatch yields in each text, so two hits in one page and one in
// another give 3; empty texts are skipped without running the expression.
int countIn(const QRegularExpression& re, const QStringList& texts)
{
    int n = 0;
    for (const QString& text : texts) {
        if (text.isEmpty())
            continue;
        for (auto it = re.globalMatch(text); it.hasNext(); it.next())
            ++n;
    }
    return n;
}

} // namespace

// A category type, when the intent has one, is shown bare; a literal target is quoted so the reply
// shows exactly what was searched for.
QString describeTarget(const RedactionIntent& intent)
{
    if (intent.type)
        return *intent.type;
    return u"\""_s + intent.target + u"\""_s;
}

int countMatchesInTexts(const QStringList& pageTexts, const RedactionIntent& intent, const QRegularExpression* pattern)
{
    if (pattern)
        return countIn(*pattern, pageTexts);
    // A blank target counts as zero instead of being turned into a pattern of little more than
    // word boundaries.
    if (intent.target.trimmed().isEmpty())
        return 0;
    const QRegularExpression word = ecmaRegexI(u"\\b"_s + escapeRegex(intent.target) + u"\\b"_s);
    // An expression that fails to compile gives a count of zero instead of an error.
    return word.isValid() ? countIn(word, pageTexts) : 0;
}

QString offScreenMatchesReply(const RedactionIntent& intent, int rawCount)
{
    return u"Found "_s + QString::number(rawCount) + u" instance"_s + plural(rawCount) + u" of "_s
        + describeTarget(intent) + u" across all pages. Scroll to each page and re-run the command."_s;
}

QString alreadyRedactedReply(const RedactionIntent& intent, int values)
{
    return u"Already redacted: "_s + QString::number(values) + u" instance"_s + plural(values) + u" of "_s
        + describeTarget(intent) + u" found, all covered by black bars already. Nothing new to cover."_s;
}

// A zero count gets a sentence worded by action; otherwise up to kMaxListedTerms terms are
// bulleted, so nine terms give six bullets and "…and 3 more".
QString confirmationReply(const RedactionIntent& intent, int count, int total, const QStringList& terms)
{
    if (count == 0) {
        if (intent.action == RedactionAction::redact)
            return u"I couldn't find any instances of "_s + describeTarget(intent) + u" in the document."_s;
        return u"No matching redactions found for "_s + describeTarget(intent) + u"."_s;
    }
    QString reply = intent.action == RedactionAction::redact ? u"Redacted"_s : u"Revealed"_s;
    reply += u' ' + QString::number(count) + u" item"_s + plural(count);
    if (intent.type)
        reply += u" ("_s + *intent.type + u")"_s;
    reply += u':';
    for (int i = 0; i < terms.size() && i < kMaxListedTerms; ++i)
        reply += u"\n\u2022 "_s + terms.at(i);
    if (terms.size() > kMaxListedTerms)
        reply += u"\n\u2022 \u2026and "_s + QString::number(terms.size() - kMaxListedTerms) + u" more"_s;
    if (total > 0)
        reply += u"\n\n"_s + QString::fromUtf16(kBarsUpdatedLine);
    return reply;
}

QString emptyTargetReply(const RedactionIntent& intent)
{
    // Any action other than reveal is worded as redact.
    const QString verb = intent.action == RedactionAction::reveal ? u"reveal"_s : u"redact"_s;
    return u"The command names nothing to "_s + verb + u", so nothing was changed."_s;
}

} // namespace mirvanto
