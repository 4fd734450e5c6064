#include "app/engine/entity_patterns.h"
#include "app/engine/copilot_bridge.h"

#include "app/utils/ecma_regex.h"

namespace mirvanto {

namespace {

struct PatternSource {
    QLatin1String code;
    const char16_t* pattern;
    bool caseInsensitive;
};

// ECMAScript patterns, in the order in which every pattern is tried. The
// character after "@" in the Email class is U+00AE, which recognition
// sometimes reads in place of an at sign. Recognition may space out the dots
// of an address ("example . com"), but a dot written straight after the
// domain and followed by a space ends a sentence ("a@b.com. Is"), so the
// next word is not taken in, unless that word is a common top-level domain
// written in lower case ("john@example. com", as recognition reads it), or
// unless the whole address is in capitals ("ANNA@EXAMPLE. PL"). Nine digits with a letter right before them are
// part of an identifier ("XYZ123456789"), not an SSN; after two or more
// letters they are no passport number either (after one, "C123456789", they
// still are). Dates of birth are also written without leading zeros
// ("2/14/1962"), with slashes only. A phone number may open with its country
// code ("+44 161 496 0753", "+1 (555) 201-9921") or a US "1-", and never
// begins or ends inside a longer number (a card's "930902-5904" of
// "3056-930902-5904", "000000 00009"). Cards come with 13
// to 19 digits: in groups of four, as 4-6-5 or 4-6-4 (American Express,
// Diners), or unbroken; which of them are card numbers is told by their check
// digit (passesValueCheck). A city, state and ZIP line may go without its
// comma when the state is one of the US states, by code or by name ("Dayton
// OH 45402").
const PatternSource kPatternSources[] = {
    {category::email,
     u"[a-zA-Z0-9._%+-]+\\s*[@\u00AE]\\s*(?:[a-zA-Z0-9-]+\\s*\\.\\s*)*[a-zA-Z0-9-]+"
     u"(?:\\.|\\s+\\.\\s*|\\.\\s+(?=(?:com|org|net|edu|gov|mil|info|biz|io|co|us|uk|ca)\\b))[a-zA-Z]{2,}"
     u"|[A-Z0-9._%+-]+\\s*[@\u00AE]\\s*(?:[A-Z0-9-]+\\s*\\.\\s*)*[A-Z0-9-]+\\.\\s+[A-Z]{2,4}\\b",
     false},
    {category::ssn,
     u"(?<!\\d)\\d{3}[-\u2013]\\d{2}[-\u2013]\\d{4,5}(?!\\d)|(?<![\\dA-Za-z])\\d{9}(?!\\d)|(?<!\\d)\\d{3}\\s\\d{2}\\s\\d{4}(?!\\d)",
     false},
    {category::phone,
     u"\\+\\d{1,3}(?:[\\s.-]?\\(\\d{1,4}\\))?(?:[\\s.-]?\\d{1,5}){1,6}(?!\\d)"
     u"|(?<!\\d)(?<!\\d[.-])(?:1[\\s.-])?(?:\\(\\d{3}\\)[\\s.-]?\\d{3}[\\s.-]?\\d{4}|\\d{3}[\\s.-]\\d{3}[\\s.-]?\\d{4}|\\d{3}[\\s.-]?\\d{3}[\\s.-]\\d{4})"
     u"(?:\\s*(?:[Ee]xt\\.?|EXT\\.?|x)\\s*\\d{1,5})?(?!\\d)",
     false},
    {category::date, u"\\b(?:0[1-9]|1[0-2])[/.-](?:0[1-9]|[12]\\d|3[01])[/.-](?:19|20)\\d{2}\\b", false},
    {category::dob,
     u"(?<!\\d)(?:0[1-9]|1[0-2])[/.-](?:0[1-9]|[12]\\d|3[01])[/.-](?:19|20)\\d{2}(?!\\d)"
     u"|(?<!\\d)(?:19|20)\\d{2}-(?:0[1-9]|1[0-2])-(?:0[1-9]|[12]\\d|3[01])(?!\\d)"
     u"|(?:January|February|March|April|May|June|July|August|September|October|November|December)\\s+\\d{1,2},\\s+\\d{4}"
     u"|(?<![\\d/])(?:0?[1-9]|1[0-2])/(?:0?[1-9]|[12]\\d|3[01])/(?:19|20)\\d{2}(?!\\d)",
     true},
    {category::ein, u"(?<!\\d)\\d{2}-\\d{7}(?!\\d)", false},
    {category::card,
     u"(?<!\\d)(?:\\d{4}([- ])\\d{4}\\1\\d{4}\\1\\d{4}\\1\\d{1,3}|\\d{4}[- ]?\\d{4}[- ]?\\d{4}[- ]?\\d{4}"
     u"|\\d{4}([- ])\\d{6}\\2\\d{4,5}|\\d{4}([- ])\\d{4}\\3\\d{4}\\3\\d{1,3}|\\d{13,19})(?!\\d)",
     false},
    {category::passport, u"(?<![A-Z])[A-Z]\\d{8}(?!\\d)|(?<!\\d)(?<![A-Za-z]{2})\\d{9}(?!\\d)", false},
    {category::mrn, u"MRN(?:[- ]|\\s?[:#]\\s?)?\\d{5,10}(?!\\d)", true},
    {category::insuranceId, u"(?<![A-Z])[A-Z]{3}\\d{9}(?!\\d)", false},
    {category::name, u"\\b[A-Z][a-z]+(?:[\\s-]+(?:[A-Z]\\.?\\s+)?[A-Z][a-z]+)+\\b", false},
    {category::capsName, u"\\b[A-Z]{2,},?\\s+[A-Z]{2,}(?:\\s+[A-Z]{2,})*\\b", false},
    {category::address,
     u"\\b\\d{1,5}\\s+[A-Za-z][\\w\\s]{2,30}\\b(?:Street|St\\.?|Avenue|Ave\\.?|Boulevard|Blvd\\.?|Drive|Dr\\.?|Road|Rd\\.?"
     u"|Lane|Ln\\.?|Way|Court|Ct\\.?|Place|Pl\\.?|Row|Circle|Cir\\.?|Terrace|Ter\\.?|Trail|Trl\\.?|Parkway|Pkwy\\.?"
     u"|Highway|Hwy\\.?)\\b(?:\\s*,?\\s*(?:Apt|Suite|Ste|Unit|#)\\.?\\s*\\w+)?"
     u"(?:\\s*,?\\s*[A-Za-z][A-Za-z\\s]{0,25},\\s*[A-Z]{2}\\s+\\d{5}(?:-\\d{4})?)?",
     true},
    {category::cityStateZip,
     u"\\b[A-Z][a-zA-Z\\s]{1,25},\\s*[A-Z]{2}\\s+\\d{5}(?:-\\d{4})?\\b"
     u"|\\b[A-Z][a-zA-Z]+(?:\\s[A-Z][a-zA-Z]+){0,2},?\\s+(?:AL|AK|AZ|AR|CA|CO|CT|DE|DC|FL|GA|HI|ID|IL|IN|IA|KS|KY|LA|ME|MD|MA|MI|MN|MS|MO|MT|NE|NV|NH|"
     u"NJ|NM|NY|NC|ND|OH|OK|OR|PA|PR|RI|SC|SD|TN|TX|UT|VT|VA|WA|WV|WI|WY|"
     u"Alabama|Alaska|Arizona|Arkansas|California|Colorado|Connecticut|Delaware|Florida|"
     u"Georgia|Hawaii|Idaho|Illinois|Indiana|Iowa|Kansas|Kentucky|Louisiana|Maine|"
     u"Maryland|Massachusetts|Michigan|Minnesota|Mississippi|Missouri|Montana|Nebraska|"
     u"Nevada|New\\s+Hampshire|New\\s+Jersey|New\\s+Mexico|New\\s+York|"
     u"North\\s+Carolina|North\\s+Dakota|Ohio|Oklahoma|Oregon|Pennsylvania|"
     u"Rhode\\s+Island|South\\s+Carolina|South\\s+Dakota|Tennessee|Texas|Utah|Vermont|"
     u"Virginia|Washington|West\\s+Virginia|Wisconsin|Wyoming"
     u")\\s+\\d{5}(?:-\\d{4})?(?!\\d)",
     false},
};

} // namespace

namespace {

constexpr int kCardDigitsWithoutCheck = 16;
constexpr int kMinCardDigits = 13;
constexpr int kMaxCardDigits = 19;
// E.164 allows 15 digits with the country code; fewer than 8 is no
// reachable number abroad.
constexpr int kMinInternationalDigits = 8;
constexpr int kMaxInternationalDigits = 15;

QList<int> digitsOf(QStringView text)
{
    QList<int> out;
    for (const QChar c : text) {
        if (c >= u'0' && c <= u'9')
            out.append(c.unicode() - u'0');
    }
    return out;
}

// The Luhn check over every digit, the last one being the check digit.
bool hasValidCheckDigit(const QList<int>& digits)
{
    int sum = 0;
    bool doubled = false;
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        int d = digits.at(i);
        if (doubled) {
            d *= 2;
            if (d > 9)
                d -= 9;
        }
        sum += d;
        doubled = !doubled;
    }
    return sum % 10 == 0;
}

} // namespace

const QRegularExpression& streetAddressPattern()
{
    static const QRegularExpression re = [] {
        for (const PatternSource& s : kPatternSources) {
            if (s.code == category::address) {
                QRegularExpression r = ecmaRegex(QString::fromUtf16(s.pattern), EcmaFlags{.caseInsensitive = true});
                r.optimize();
                return r;
            }
        }
        return QRegularExpression();
    }();
    return re;
}

bool passesValueCheck(QStringView code, QStringView matched)
{
    if (code == category::card) {
        const QList<int> digits = digitsOf(matched);
        // Four groups of four were always taken as a card, check digit or not.
        if (digits.size() == kCardDigitsWithoutCheck)
            return true;
        return digits.size() >= kMinCardDigits && digits.size() <= kMaxCardDigits && hasValidCheckDigit(digits);
    }
    if (code == category::phone && matched.startsWith(u'+')) {
        const qsizetype n = digitsOf(matched).size();
        return n >= kMinInternationalDigits && n <= kMaxInternationalDigits;
    }
    return true;
}

const QList<TallyCategory>& tallyCategories()
{
    static const QList<TallyCategory> list = {
        {tally::names, QStringLiteral("Name")},
        {tally::ssn, QStringLiteral("SSN")},
        {tally::phone, QStringLiteral("Phone")},
        {tally::email, QStringLiteral("Email")},
        {tally::address, QStringLiteral("Address")},
        {tally::dob, QStringLiteral("DOB")},
        {tally::ein, QStringLiteral("EIN")},
        {tally::card, QStringLiteral("Card")},
        {tally::passport, QStringLiteral("Passport")},
        {tally::mrn, QStringLiteral("MRN")},
        {tally::insuranceId, QStringLiteral("Insurance ID")},
        {tally::accountNumber, QStringLiteral("Account Number")},
        {tally::driversLicense, QStringLiteral("Driver's License")},
        {tally::unclassified, QString()},
    };
    return list;
}

const QList<EntityPattern>& CopilotBridge::entityPatterns()
{
    static const QList<EntityPattern> table = [] {
        QList<EntityPattern> out;
        for (const PatternSource& s : kPatternSources) {
            QRegularExpression re =
                ecmaRegex(QString::fromUtf16(s.pattern), EcmaFlags{.caseInsensitive = s.caseInsensitive});
            Q_ASSERT_X(re.isValid(), "entityPatterns", qPrintable(re.errorString()));
            re.optimize();
            out.append(EntityPattern{QString(s.code), re});
        }
        return out;
    }();
    return table;
}

const QRegularExpression* CopilotBridge::entityPattern(QAnyStringView code)
{
    for (const EntityPattern& p : entityPatterns()) {
        if (QAnyStringView::equal(p.code, code))
            return &p.regex;
    }
    return nullptr;
}

QList<QRegularExpression> CopilotBridge::patternSetFor(const std::optional<QString>& type)
{
    QList<QRegularExpression> out;
    if (!type)
        return out;
    if (const QRegularExpression* own = entityPattern(*type))
        out.append(*own);
    if (*type == category::name)
        out.append(*entityPattern(category::capsName));
    else if (*type == category::address)
        out.append(*entityPattern(category::cityStateZip));
    return out;
}

QString CopilotBridge::tallyCategory(const RedactionIntent& intent)
{
    if (intent.label) {
        if (intent.target == QLatin1String("license"))
            return tally::driversLicense;
        if (intent.target == QLatin1String("account") || intent.target == QLatin1String("routing"))
            return tally::accountNumber;
        if (intent.target == QLatin1String("address"))
            return tally::address;
        return tally::unclassified;
    }
    static const QHash<QString, QString> byType = {
        {category::name, tally::names},
        {category::ssn, tally::ssn},
        {category::phone, tally::phone},
        {category::email, tally::email},
        {category::dob, tally::dob},
        {category::address, tally::address},
        {category::ein, tally::ein},
        {category::card, tally::card},
        {category::passport, tally::passport},
        {category::mrn, tally::mrn},
        {category::insuranceId, tally::insuranceId},
    };
    if (intent.type) {
        if (const auto it = byType.constFind(*intent.type); it != byType.constEnd())
            return *it;
        return tally::names;
    }
    // Free text with digits is a value typed out ("redact 123-45-6789",
    // "redact card 4111 1111 1111 1111"): it counts under the category it
    // has the shape of, not as a name.
    if (std::any_of(intent.target.cbegin(), intent.target.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; })) {
        if (const std::optional<QString> shaped = tallyOfValueText(intent.target))
            return *shaped;
    }
    return tally::names;
}

std::optional<QString> CopilotBridge::tallyOfValueText(const QString& text, qsizetype* length)
{
    static const QHash<QString, QString> byCode = {
        {category::ssn, tally::ssn},
        {category::phone, tally::phone},
        {category::email, tally::email},
        {category::dob, tally::dob},
        {category::address, tally::address},
        {category::cityStateZip, tally::address},
        {category::ein, tally::ein},
        {category::card, tally::card},
        {category::passport, tally::passport},
        {category::mrn, tally::mrn},
        {category::insuranceId, tally::insuranceId},
    };
    // Leading white space is part of neither the value nor its length.
    qsizetype lead = 0;
    while (lead < text.size() && text.at(lead).isSpace())
        ++lead;
    const QString value = text.mid(lead);
    std::optional<QString> best;
    qsizetype bestEnd = 0;
    for (const EntityPattern& p : entityPatterns()) {
        const auto tally = byCode.constFind(p.code);
        if (tally == byCode.constEnd())
            continue;
        const QRegularExpressionMatch m = p.regex.match(value);
        // Strictly longer wins, so the table's order breaks ties (a nine-digit
        // number is an SSN before it is a passport number).
        if (m.hasMatch() && m.capturedStart() == 0 && m.capturedEnd() > bestEnd) {
            best = *tally;
            bestEnd = m.capturedEnd();
        }
    }
    if (best && length)
        *length = lead + bestEnd;
    return best;
}

} // namespace mirvanto
