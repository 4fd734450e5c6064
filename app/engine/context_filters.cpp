/*
 * Builds the negative-context filters of CopilotBridge. Each category code with a listed pattern
 * gets a case-insensitive regex, compiled once, and a predicate that refuses a match whose context
 * text matches that regex. Otherwise the predicate accepts the match only if the value passes its
 * category's value check. For dates of birth, that check is a plausibility test instead: the first
 * date found in the matched text is parsed in one of three forms and compared with a cutoff ten
 * years before the bridge's today. A missing or unlisted type gets an empty filter.
 */
#include "app/engine/copilot_bridge.h"

#include "app/utils/ecma_regex.h"

namespace mirvanto {

namespace {

// One table row: a category code and its refusal pattern as static UTF-16 text.
struct FilterSource {
    QLatin1String type;
    const char16_t* pattern;
};

// Context (previous, current and next line) that marks a number as something
// other than the personal value its shape suggests. All case-insensitive.
const FilterSource kFilterSources[] = {
    {category::phone, u"EVD-"},
    {category::ssn,
     u"(?:Case\\s*(?:No\\.?|Number|#)|EVD-|Internal\\s+Refer(?:ence|ral)|Refer(?:ence|ral)\\s*(?:No\\.?|Number|#|ID)\\b"
     u"|Commission\\s*(?:No\\.?|Number|#|ID)\\b|Routing\\s*(?:No\\.?|Number|#)\\b|(?:ABA|ACH)\\s*(?:No\\.?|Number|#)\\b"
     u"|not\\s+an?\\s+SSN|SSN[\\s-]*shaped)"},
    {category::ein, u"not\\s+an?\\s+EIN|EIN[\\s-]*shaped|batch\\s*code|loan[\\s-]*origination"},
    {category::card, u"not\\s+a\\s+card|card[\\s-]*shaped|discount\\s*code|promotional"},
    {category::passport,
     u"not\\s+a\\s+passport|passport[\\s-]*shaped|badge\\s*code|sign[\\s-]*in\\s*badge|visitor"
     u"|Routing\\s*(?:No\\.?|Number|#|:)|(?:ABA|ACH)\\s*(?:No\\.?|Number|#|:)|Internal\\s+Refer(?:ence|ral)"
     u"|Refer(?:ence|ral)\\s*(?:No\\.?|Number|#|ID)|Case\\s*(?:No\\.?|Number|#)|not\\s+(?:customer\\s+)?PII|institutional"},
    {category::mrn, u"sample|reference|example|form.completion|not\\s+a\\s+patient|demo(?:nstration)?"},
    {category::insuranceId,
     u"prior\\s+authorization|reference\\s+number|not\\s+a\\s+member\\s+ID|not\\s+an?\\s+insurance|authorization\\s+ref"},
    {category::dob, u"(?:revision|filing|effective|issued?|expir|created?|form)\\s*(?:date|on)"},
};

// Built on the first call, with the category code as key. optimize() compiles each pattern up
// front rather than on its first match.
const QHash<QString, QRegularExpression>& filterRegexes()
{
    static const QHash<QString, QRegularExpression> table = [] {
        QHash<QString, QRegularExpression> t;
        for (const FilterSource& s : kFilterSources) {
            QRegularExpression re = ecmaRegexI(QString::fromUtf16(s.pattern));
            re.optimize();
            t.insert(QString(s.type), re);
        }
        return t;
    }();
    return table;
}

struct DateForm {
    QRegularExpression regex;
    enum class Order { monthDayYear, yearMonthDay, monthNameDayYear } order;
};

const QList<DateForm>& dateForms()
{
    // The forms are tried in this order, and the first form that matches anywhere in the text
    // decides. Numeric dates read month first: "12/05/2010" is 5 December 2010.
    static const QList<DateForm> forms = {
        {ecmaRegex(QStringLiteral("(\\d{1,2})[/.-](\\d{1,2})[/.-](\\d{4})")), DateForm::Order::monthDayYear},
        {ecmaRegex(QStringLiteral("(\\d{4})-(\\d{2})-(\\d{2})")), DateForm::Order::yearMonthDay},
        {ecmaRegexI(
             QStringLiteral("(January|February|March|April|May|June|July|August|September|October|November|December)"
                            "\\s+(\\d{1,2}),\\s+(\\d{4})")),
         DateForm::Order::monthNameDayYear},
    };
    return forms;
}

int monthFromName(const QString& name)
{
    static const QStringList months = {
        QStringLiteral("january"),   QStringLiteral("february"), QStringLiteral("march"),    QStringLiteral("april"),
        QStringLiteral("may"),       QStringLiteral("june"),     QStringLiteral("july"),     QStringLiteral("august"),
        QStringLiteral("september"), QStringLiteral("october"),  QStringLiteral("november"), QStringLiteral("december"),
    };
    // The third date form captures only the twelve names, case-insensitively, so lowering the name
    // always finds it and the result lies in 1..12.
    return int(months.indexOf(name.toLower())) + 1;
}

// A calendar date with normalisation: months and days beyond their range roll
// over (31 February 1980 is 2 March 1980, month 13 is January of the next year).
QDate normalisedDate(int year, int month, int day)
{
    const int monthIndex = month - 1;
    // Floor division keeps months below 1 correct. For month 0, monthIndex is -1, so y is year-1
    // and m is 12 (December of the previous year). For month 13, y is year+1 and m is 1.
    const int y = year + (monthIndex >= 0 ? monthIndex / 12 : (monthIndex - 11) / 12);
    const int m = ((monthIndex % 12) + 12) % 12 + 1;
    if (y < 1) // QDate has no year 0; such a date lies long before any cutoff
        return QDate(1, 1, 1);
    // Days roll over through addDays. Day 31 of February 1980 is 1 February plus 30 days, which is
    // 2 March. Day 0 is the last day of the previous month.
    return QDate(y, m, 1).addDays(day - 1);
}

} // namespace

// True when the first date found in the text lies strictly before today's
// date ten years ago: a date of birth of someone at least ten years old.
bool CopilotBridge::isDobPlausible(const QString& text, const QDate& today)
{
    // Normalising keeps a leap-day today valid: 29 February 2024 gives 2014-02-29, which rolls
    // over to 1 March 2014.
    const QDate cutoff = normalisedDate(today.year() - 10, today.month(), today.day());
    for (const DateForm& form : dateForms()) {
        const QRegularExpressionMatch m = form.regex.match(text);
        if (!m.hasMatch())
            continue;
        QDate date;
        switch (form.order) {
        case DateForm::Order::monthDayYear:
            date = normalisedDate(m.captured(3).toInt(), m.captured(1).toInt(), m.captured(2).toInt());
            break;
        case DateForm::Order::yearMonthDay:
            date = normalisedDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
            break;
        case DateForm::Order::monthNameDayYear:
            date = normalisedDate(m.captured(3).toInt(), monthFromName(m.captured(1)), m.captured(2).toInt());
            break;
        }
        // Only the first matching form is judged; later forms are not tried. A date equal to the
        // cutoff is not plausible.
        return date.isValid() && date < cutoff;
    }
    return false;
}

CopilotBridge::ContextFilter CopilotBridge::contextFilterFor(const std::optional<QString>& type) const
{
    if (!type)
        return {};
    const auto it = filterRegexes().constFind(*type);
    if (it == filterRegexes().constEnd())
        return {};
    const QRegularExpression refuse = *it;
    if (*type == category::dob) {
        // The date is taken once, when the filter is built, so a filter kept past midnight still
        // tests against that day.
        const QDate now = today();
        return [refuse, now](const QString& matched, const QString& context) {
            return !refuse.match(context).hasMatch() && isDobPlausible(matched, now);
        };
    }
    // The code is copied because the lambda must not keep a reference into the caller's optional.
    const QString code = *type;
    return [refuse, code](const QString& matched, const QString& context) {
        return !refuse.match(context).hasMatch() && passesValueCheck(code, matched);
    };
}

} // namespace mirvanto
