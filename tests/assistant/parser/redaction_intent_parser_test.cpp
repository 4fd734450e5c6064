#include "app/assistant/redaction_intent_parser.h"

#include <gtest/gtest.h>

#include <QString>

#include <optional>
#include <vector>

using namespace mirvanto;
using namespace Qt::StringLiterals;

namespace mirvanto {
void PrintTo(const RedactionIntent& intent, std::ostream* os) { *os << toString(intent).toStdString(); }
} // namespace mirvanto

namespace {

constexpr auto redact = RedactionAction::redact;
constexpr auto reveal = RedactionAction::reveal;
constexpr auto review = RedactionAction::review;

struct Case {
    QString line;
    std::optional<RedactionIntent> expected;
};

RedactionIntent text(RedactionAction action, const char16_t* target, std::optional<int> page = std::nullopt)
{
    return {action, QString::fromUtf16(target), std::nullopt, false, page};
}

// A target typed between quotes: searched as typed.
RedactionIntent quotedText(RedactionAction action, const QString& target)
{
    RedactionIntent intent{action, target, std::nullopt, false, std::nullopt};
    intent.quoted = true;
    return intent;
}

RedactionIntent quotedText(RedactionAction action, const char16_t* target)
{
    return quotedText(action, QString::fromUtf16(target));
}

RedactionIntent category(RedactionAction action, const char16_t* target, const char* type)
{
    return {action, QString::fromUtf16(target), QString::fromLatin1(type), false, std::nullopt};
}

RedactionIntent labelled(RedactionAction action, const char16_t* word)
{
    return {action, QString::fromUtf16(word), std::nullopt, true, std::nullopt};
}

RedactionIntent collision(const char16_t* name, std::optional<int> page = std::nullopt)
{
    return {redact, QString::fromUtf16(name), QStringLiteral("COLLISION_RESOLVE"), false, page};
}

RedactionIntent onPage(RedactionIntent intent, int page)
{
    intent.page = page;
    return intent;
}

RedactionIntent unclear(RedactionIntent intent, const char16_t* clause)
{
    intent.unclear = QString::fromUtf16(clause);
    return intent;
}

RedactionIntent owned(RedactionIntent intent, const char16_t* owner)
{
    intent.owner = QString::fromUtf16(owner);
    return intent;
}

// A value typed after its category word.
RedactionIntent valueOf(RedactionIntent intent, const char* code)
{
    intent.valueOf = QString::fromLatin1(code);
    return intent;
}

RedactionIntent except(RedactionIntent intent, const QStringList& codes)
{
    intent.except = codes;
    return intent;
}

RedactionIntent list(RedactionIntent intent, std::vector<RedactionIntent> parts)
{
    intent.parts = std::move(parts);
    return intent;
}

RedactionIntent question(const char16_t* target, std::optional<QString> type = std::nullopt)
{
    return {RedactionAction::report, QString::fromUtf16(target), std::move(type), false, std::nullopt};
}

QString describe(const std::optional<RedactionIntent>& intent)
{
    return intent ? toString(*intent) : QStringLiteral("no intent");
}

void expectAll(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        const std::optional<RedactionIntent> got = parseRedactionIntent(c.line);
        EXPECT_EQ(got, c.expected) << "got " << describe(got).toStdString() << ", expected "
                                   << describe(c.expected).toStdString();
    }
}

} // namespace

TEST(RuleParser, VerbGroupsDecideTheAction)
{
    expectAll({
        {u"Redact John Smith"_s, text(redact, u"John Smith")},
        {u"black out Jane"_s, text(redact, u"Jane")},
        {u"blackout Jane"_s, text(redact, u"Jane")},
        {u"hide Jane"_s, text(redact, u"Jane")},
        {u"mask Jane"_s, text(redact, u"Jane")},
        {u"remove Jane"_s, text(redact, u"Jane")},
        {u"censor Jane"_s, text(redact, u"Jane")},
        {u"scrub Jane"_s, text(redact, u"Jane")},
        {u"BLOCK Jane"_s, text(redact, u"Jane")},
        {u"review Jane"_s, text(review, u"Jane")},
        {u"verify Jane"_s, text(review, u"Jane")},
        {u"check names"_s, category(review, u"names", "Name")},
        {u"confirm Jane"_s, text(review, u"Jane")},
        {u"inspect Jane"_s, text(review, u"Jane")},
        {u"validate Jane"_s, text(review, u"Jane")},
        {u"look for Jane"_s, text(review, u"Jane")},
        {u"Unredact Jane"_s, text(reveal, u"Jane")},
        {u"Reveal John Smith"_s, text(reveal, u"John Smith")},
        {u"show Jane"_s, text(reveal, u"Jane")},
        {u"unmask Jane"_s, text(reveal, u"Jane")},
        {u"restore Jane"_s, text(reveal, u"Jane")},
        {u"unblock Jane"_s, text(reveal, u"Jane")},
        {u"unhide Jane"_s, text(reveal, u"Jane")},
        // The verb must stand at the start and end at a word boundary.
        {u"redacting the names"_s, std::nullopt},
        {u"please redact John"_s, std::nullopt},
        {u"lookfor Jane"_s, std::nullopt},
        {u"What is this?"_s, std::nullopt},
        {u"redact"_s, std::nullopt},
        {u"  redact   "_s, std::nullopt},
        {u""_s, std::nullopt},
        {u"   "_s, std::nullopt},
    });
}

TEST(RuleParser, LeadingFillersAreRemovedRepeatedly)
{
    expectAll({
        {u"Redact ALL NAMES"_s, category(redact, u"NAMES", "Name")},
        {u"redact all the names"_s, category(redact, u"names", "Name")},
        {u"redact every mention of Jane"_s, text(redact, u"Jane")},
        {u"redact mentions of Jane"_s, text(redact, u"Jane")},
        {u"redact instances of Jane"_s, text(redact, u"Jane")},
        {u"redact occurrence of Jane"_s, text(redact, u"Jane")},
        {u"redact only the word Jane"_s, text(redact, u"Jane")},
        {u"redact the literal value 42"_s, text(redact, u"42")},
        // A filler needs white space after it, so a lone one is the target.
        {u"redact the"_s, text(redact, u"the")},
        {u"redact theodore"_s, text(redact, u"theodore")},
        // "all" alone is consumed as far as it can be, then is a stop word.
        {u"redact all"_s, std::nullopt},
        {u"redact all all"_s, std::nullopt},
        {u"redact all the"_s, text(redact, u"the")},
    });
}

TEST(RuleParser, PageSuffixLimitsFreeTextOnly)
{
    expectAll({
        {u"redact 123-45-6789 on p. 3"_s, text(redact, u"123-45-6789", 3)},
        {u"redact Jane page 2"_s, text(redact, u"Jane", 2)},
        {u"redact Jane on page 2."_s, text(redact, u"Jane", 2)},
        {u"redact Jane p3"_s, text(redact, u"Jane", 3)},
        {u"redact Jane p.12!?"_s, text(redact, u"Jane", 12)},
        {u"check Jane ON PAGE 007"_s, text(review, u"Jane", 7)},
        {u"Redact John Smith as suspect on page 4"_s, collision(u"John Smith", 4)},
        // Category and label commands keep the page too: they act on it only.
        {u"Redact all emails on page 2"_s, onPage(category(redact, u"emails", "Email"), 2)},
        {u"hide policy numbers on page 5"_s, onPage(labelled(redact, u"policy"), 5)},
        // The page is looked for before the context phrase.
        {u"redact John on page 2 in this file"_s, std::nullopt},
        {u"redact Jane p2 in this file"_s, text(redact, u"Jane p2")},
        // "all on page 2" names the page alone.
        {u"redact all on page 2"_s, text(redact, u"", 2)},
        // A page alone names every box of that page.
        {u"redact page 2"_s, text(redact, u"", 2)},
        {u"unredact page 1"_s, text(reveal, u"", 1)},
        {u"remove the boxes on page 3"_s, text(reveal, u"", 3)},
    });
}

TEST(RuleParser, HugePageNumbersNeitherOverflowNorThrow)
{
    // A page past int's range names a page no document has; it must never
    // wrap round to a real page.
    expectAll({
        {u"redact Jane on page 99999999999999"_s, text(redact, u"Jane", INT_MAX)},
        {u"redact Jane on page 2147483647"_s, text(redact, u"Jane", INT_MAX)},
        {u"redact Jane on page 2147483648"_s, text(redact, u"Jane", INT_MAX)},
        {u"redact Jane on page 4294967298"_s, text(redact, u"Jane", INT_MAX)},
        {QStringLiteral("redact Jane on page ") + QString(5000, u'9'), text(redact, u"Jane", INT_MAX)},
        {u"redact Jane on page 0"_s, text(redact, u"Jane", 0)},
    });
}

TEST(RuleParser, TrailingContextPhraseIsDropped)
{
    expectAll({
        {u"Black out the social security numbers in this document"_s,
         category(redact, u"social security numbers", "SSN")},
        {u"redact Jane in this document."_s, text(redact, u"Jane")},
        {u"redact Jane throughout my pages"_s, text(redact, u"Jane")},
        {u"redact Jane from the scans!"_s, text(redact, u"Jane")},
        // Determiner followed by entire/whole/full, as people say it.
        {u"redact names across the entire file"_s, category(redact, u"names", "Name")},
        {u"redact Jane in this whole document"_s, text(redact, u"Jane")},
        {u"redact Jane throughout the full report"_s, text(redact, u"Jane")},
        {u"redact Jane across entire file"_s, text(redact, u"Jane")},
        // Not a context phrase: a third word before the noun.
        {u"redact Jane in this very long file"_s, std::nullopt},
    });
}

TEST(RuleParser, CategoryAliasesExactAndAsPrefix)
{
    expectAll({
        {u"remove everything"_s, category(redact, u"everything", "PII_ALL")},
        {u"Redact all PII"_s, category(redact, u"PII", "PII_ALL")},
        {u"redact personally identifiable information"_s,
         category(redact, u"personally identifiable information", "PII_ALL")},
        {u"hide email addresses"_s, category(redact, u"email addresses", "Email")},
        {u"hide phone numbers"_s, category(redact, u"phone numbers", "Phone")},
        {u"hide ss numbers"_s, category(redact, u"ss numbers", "SSN")},
        {u"hide mailing address"_s, category(redact, u"mailing address", "Address")},
        {u"hide dates"_s, category(redact, u"dates", "Date")},
        {u"hide dates of birth"_s, category(redact, u"dates of birth", "DOB")},
        {u"hide birthdays"_s, category(redact, u"birthdays", "DOB")},
        {u"hide tax ids"_s, category(redact, u"tax ids", "EIN")},
        {u"hide debit card"_s, category(redact, u"debit card", "Card")},
        {u"hide passport numbers"_s, category(redact, u"passport numbers", "Passport")},
        {u"hide medical records"_s, category(redact, u"medical records", "MRN")},
        {u"hide insurance member ids"_s, category(redact, u"insurance member ids", "InsuranceID")},
        // An alias wins over the label table.
        {u"redact member ids"_s, category(redact, u"member ids", "InsuranceID")},
        {u"reveal all ssns"_s, category(reveal, u"ssns", "SSN")},
        // Prefix: the longest key that the target begins with, then a space.
        {u"redact names of patients"_s, category(redact, u"names of patients", "Name")},
        {u"redact card ending 4411"_s, category(redact, u"card ending 4411", "Card")},
        {u"redact date of birth fields"_s, category(redact, u"date of birth fields", "DOB")},
        {u"redact credit card numbers please"_s, category(redact, u"credit card numbers please", "Card")},
        // The name rules keep officers visible: the exception is what they do anyway.
        {u"redact names but keep officers"_s, category(redact, u"names but keep officers", "Name")},
        // An exception the rules cannot honour is carried, not dropped.
        {u"redact names but keep the doctors"_s, unclear(category(redact, u"names", "Name"), u"but keep the doctors")},
        // A key must be followed by a space, not run into another word.
        {u"redact namesake"_s, text(redact, u"namesake")},
    });
}

TEST(RuleParser, LabelPhrasesGiveTheLabelWord)
{
    expectAll({
        {u"hide policy numbers"_s, labelled(redact, u"policy")},
        {u"hide group number"_s, labelled(redact, u"group")},
        {u"hide account numbers"_s, labelled(redact, u"account")},
        {u"hide reference number"_s, labelled(redact, u"reference")},
        {u"hide case numbers"_s, labelled(redact, u"case")},
        {u"hide patient ids"_s, labelled(redact, u"patient")},
        {u"hide claim number"_s, labelled(redact, u"claim")},
        {u"hide invoice numbers"_s, labelled(redact, u"invoice")},
        {u"hide order number"_s, labelled(redact, u"order")},
        {u"hide license numbers"_s, labelled(redact, u"license")},
        {u"Redact all driver's license numbers"_s, labelled(redact, u"license")},
        {u"redact drivers license number"_s, labelled(redact, u"license")},
        {u"redact dl numbers"_s, labelled(redact, u"dl")},
        {u"redact ID Numbers"_s, labelled(redact, u"id")},
        {u"reveal badge number"_s, labelled(reveal, u"badge")},
        {u"check employee ids"_s, labelled(review, u"employee")},
        // Only the exact phrase: anything after it is free text.
        {u"redact policy number 7"_s, text(redact, u"policy number 7")},
    });
}

TEST(RuleParser, QuotedTargetsSkipTheFreeTextLimits)
{
    expectAll({
        {u"redact \"but\""_s, quotedText(redact, u"but")},
        {u"redact but"_s, std::nullopt},
        // Quotes are removed after the alias test: a search for the word.
        {u"redact \"emails\""_s, quotedText(redact, u"emails")},
        {u"redact 'Jane Doe'"_s, quotedText(redact, u"Jane Doe")},
        {u"redact \"keep all of these four words\""_s, quotedText(redact, u"keep all of these four words")},
        // A common word between quotes is meant as typed.
        {u"redact \"information\""_s, quotedText(redact, u"information")},
        {u"redact \"Jane'"_s, text(redact, u"\"Jane'")},
        {u"redact \""_s, std::nullopt},
        {u"redact '"_s, std::nullopt},
        {u"redact \"\""_s, std::nullopt},
    });
}

TEST(RuleParser, BlankQuotedTargetGivesNoCommand)
{
    // Boxing a blank target would box every word; revealing it would switch
    // every box off.
    expectAll({
        {u"redact \" \""_s, std::nullopt},
        {u"reveal '   '"_s, std::nullopt},
        {u"reveal \"\u00A0\u3000\""_s, std::nullopt},
        {u"redact \" Jane \""_s, quotedText(redact, u" Jane ")},
    });
}

TEST(RuleParser, CollisionSuffixOnlyForRedact)
{
    expectAll({
        {u"Redact John Smith as suspect"_s, collision(u"John Smith")},
        {u"redact Jane Roe as civilians."_s, collision(u"Jane Roe")},
        {u"redact Jane Roe AS ARRESTEE!"_s, collision(u"Jane Roe")},
        // The collision rule bypasses the free-text limits.
        {u"redact everyone but officers as suspects"_s, collision(u"everyone but officers")},
        // Reveal keeps the whole target, which has four words.
        {u"Reveal John Smith as suspect"_s, std::nullopt},
        {u"check Jane as suspect"_s, text(review, u"Jane as suspect")},
        // Nothing before the suffix: the whole target goes on as free text.
        {u"redact \" as suspect\""_s, quotedText(redact, u" as suspect")},
    });
}

TEST(RuleParser, FreeTextLimits)
{
    const QString forty = QString(40, u'x');
    const QString fortyOne = QString(41, u'x');
    expectAll({
        {u"redact everyone but officers"_s, std::nullopt},
        {u"redact everyone except the officers"_s, std::nullopt},
        {u"redact Jane not John"_s, std::nullopt},
        {u"redact STAFF"_s, std::nullopt},
        {u"redact Mary Jane Watson"_s, text(redact, u"Mary Jane Watson")},
        // A person's name of more words is still one person.
        {u"redact Mary Jane Watson Parker"_s, text(redact, u"Mary Jane Watson Parker")},
        {u"redact Willem van den Bosch"_s, text(redact, u"Willem van den Bosch")},
        {u"redact Mary jane watson parker"_s, std::nullopt},
        // A stop word is a whole word: "allison" and "butler" are fine.
        {u"redact Allison Butler"_s, text(redact, u"Allison Butler")},
        {QStringLiteral("redact ") + forty, RedactionIntent{redact, forty, std::nullopt, false, std::nullopt}},
        {QStringLiteral("redact ") + fortyOne, std::nullopt},
        {QStringLiteral("redact \"") + fortyOne + u'"', quotedText(redact, fortyOne)},
    });
}

TEST(RuleParser, WhiteSpaceIsEcmaScriptWhiteSpace)
{
    // Text pasted from documents carries no-break and other Unicode spaces.
    expectAll({
        {u"\u00A0Redact\u00A0all\u00A0names\u00A0"_s, category(redact, u"names", "Name")},
        {u"\uFEFFredact Jane\u3000"_s, text(redact, u"Jane")},
        {u"redact Jane\u202Fon\u2009page\u00A03"_s, text(redact, u"Jane", 3)},
        {u"redact names\u00A0in\u00A0this\u00A0document"_s, category(redact, u"names", "Name")},
        {u"look\u00A0for Jane"_s, text(review, u"Jane")},
        {u"black\u2003out Jane"_s, text(redact, u"Jane")},
        {u"redact red\u00A0blue\u00A0green\u00A0yellow"_s, std::nullopt},
        {u"\u00A0\u2028\u3000"_s, std::nullopt},
    });
}

TEST(RuleParser, LoneSurrogatesDoNotDefeatTheRules)
{
    const QString line = QStringLiteral("redact all names") + QChar(0xD800);
    EXPECT_EQ(parseRedactionIntent(QStringLiteral("redact Jane ") + QChar(0xDC00)), text(redact, u"Jane \uFFFD"));
    EXPECT_EQ(parseRedactionIntent(QStringLiteral("redact names ") + QChar(0xD800)),
              category(redact, u"names \uFFFD", "Name"));
    EXPECT_TRUE(beginsWithRedactVerb(line));
}

TEST(RuleParser, ChatSuggestionsAreAllAccepted)
{
    expectAll({
        {u"Redact all PII"_s, category(redact, u"PII", "PII_ALL")},
        {u"Redact all names"_s, category(redact, u"names", "Name")},
        {u"Redact all SSNs"_s, category(redact, u"SSNs", "SSN")},
        {u"Redact all phone numbers"_s, category(redact, u"phone numbers", "Phone")},
        {u"Redact all emails"_s, category(redact, u"emails", "Email")},
        {u"Redact all addresses"_s, category(redact, u"addresses", "Address")},
        {u"Redact all DOBs"_s, category(redact, u"DOBs", "DOB")},
        {u"Redact all EINs"_s, category(redact, u"EINs", "EIN")},
        {u"Redact all MRNs"_s, category(redact, u"MRNs", "MRN")},
        {u"Redact all insurance IDs"_s, category(redact, u"insurance IDs", "InsuranceID")},
        {u"Redact card numbers"_s, category(redact, u"card numbers", "Card")},
        {u"Redact passports"_s, category(redact, u"passports", "Passport")},
        {u"Redact all account numbers"_s, labelled(redact, u"account")},
        {u"Redact all driver's license numbers"_s, labelled(redact, u"license")},
    });
}

TEST(RuleParser, RedactVerbTestMatchesTheParsersVerbs)
{
    EXPECT_TRUE(beginsWithRedactVerb(QStringLiteral("Black out everyone except me")));
    EXPECT_TRUE(beginsWithRedactVerb(QStringLiteral("SCRUB it")));
    EXPECT_FALSE(beginsWithRedactVerb(QStringLiteral("reveal Jane")));
    EXPECT_FALSE(beginsWithRedactVerb(QStringLiteral("hidden text")));
    EXPECT_FALSE(beginsWithRedactVerb(QStringLiteral(" redact Jane")));
}

// Lines a person redacting a document types, read as they most likely mean them.
TEST(RuleParser, ReadsOwnersListsExceptionsRevealWordsAndQuestions)
{
    expectAll({
        // A person's field: that person's value of the category or label.
        {u"Redact John's phone number"_s, owned(category(redact, u"John's phone number", "Phone"), u"John")},
        {u"hide John Smith\u2019s SSN"_s, owned(category(redact, u"John Smith\u2019s SSN", "SSN"), u"John Smith")},
        {u"redact the patient's account number"_s, owned(labelled(redact, u"account"), u"patient")},
        {u"redact Jones' email"_s, owned(category(redact, u"Jones' email", "Email"), u"Jones")},
        // Nobody in particular: the category.
        {u"redact her phone number"_s, category(redact, u"her phone number", "Phone")},
        // "John's name" is John.
        {u"redact John's name"_s, text(redact, u"John")},
        // A role's name is the one person the role names; a pronoun names nobody.
        {u"reveal the witness's name"_s, owned(category(reveal, u"witness's name", "Name"), u"witness")},
        {u"redact the emergency contact's name"_s,
         owned(category(redact, u"emergency contact's name", "Name"), u"emergency contact")},
        {u"redact his full name"_s, owned(category(redact, u"his full name", "Name"), u"his")},
        {u"reveal her name"_s, owned(category(reveal, u"her name", "Name"), u"her")},
        // Lists: every category named.
        {u"redact all emails and phone numbers"_s,
         list(text(redact, u"emails and phone numbers"),
              {category(redact, u"emails", "Email"), category(redact, u"phone numbers", "Phone")})},
        {u"hide SSNs, emails and account numbers"_s,
         list(text(redact, u"SSNs, emails and account numbers"),
              {category(redact, u"SSNs", "SSN"), category(redact, u"emails", "Email"), labelled(redact, u"account")})},
        // Two names are one free-text command, as before.
        {u"redact John and Mary"_s, text(redact, u"John and Mary")},
        // People named whole are each a part.
        {u"redact Ingrid Solberg and Tomasz Nowicki"_s,
         list(text(redact, u"Ingrid Solberg and Tomasz Nowicki"),
              {text(redact, u"Ingrid Solberg"), text(redact, u"Tomasz Nowicki")})},
        // Everyone's values are all of them; a pronoun's role is the role.
        {u"redact everyone's names"_s, category(redact, u"names", "Name")},
        {u"redact everybody's phone numbers"_s, category(redact, u"phone numbers", "Phone")},
        {u"redact her daughter's name"_s, owned(category(redact, u"daughter's name", "Name"), u"daughter")},
        // Words before a label phrase say whose; the label is the phrase's.
        {u"redact the bank account number"_s, labelled(redact, u"account")},
        {u"redact the bank routing number"_s, labelled(redact, u"routing")},
        {u"redact John's bank account number"_s, owned(labelled(redact, u"account"), u"John")},
        // Exceptions.
        {u"redact everything except names"_s, except(category(redact, u"everything", "PII_ALL"), {u"Name"_s})},
        {u"redact all PII but keep the names visible"_s, except(category(redact, u"PII", "PII_ALL"), {u"Name"_s})},
        {u"redact names except officers"_s, category(redact, u"names except officers", "Name")},
        {u"redact all names except the police officers' names"_s,
         category(redact, u"names except the police officers' names", "Name")},
        {u"redact names except John"_s, unclear(category(redact, u"names", "Name"), u"except John")},
        // Generic words for everything.
        {u"redact all personal info"_s, category(redact, u"personal info", "PII_ALL")},
        {u"redact all personal data"_s, category(redact, u"personal data", "PII_ALL")},
        // Words for the box, not the value, ask for a reveal.
        {u"remove the box over John"_s, text(reveal, u"John")},
        {u"remove the redaction on the SSN"_s, category(reveal, u"SSN", "SSN")},
        {u"uncover John"_s, text(reveal, u"John")},
        {u"remove John"_s, text(redact, u"John")},
        {u"take out the phone number"_s, category(redact, u"phone number", "Phone")},
        // A singular category word followed by the value is the value.
        {u"remove the name John"_s, valueOf(text(redact, u"John"), "Name")},
        {u"redact phone number 555-123-4567 on page 2"_s, valueOf(text(redact, u"555-123-4567", 2), "Phone")},
        {u"redact name of the patient"_s, category(redact, u"name of the patient", "Name")},
        // Questions about the boxes.
        {u"what did you find?"_s, question(u"what did you find?")},
        {u"What have you redacted"_s, question(u"What have you redacted")},
        {u"show me what you found"_s, question(u"show me what you found")},
        {u"how many names?"_s, question(u"names", u"Name"_s)},
        {u"How many phone numbers are there?"_s, question(u"phone numbers", u"Phone"_s)},
        {u"how many items did you redact?"_s, question(u"items")},
        {u"how many cups of coffee?"_s, std::nullopt},
    });
}

// A value named after its category word is one value: the free-text limit of
// three words would refuse a card number read as four groups, an address or a
// long name.
TEST(RuleParser, ValueAfterItsCategoryWordMayBeLonger)
{
    expectAll({
        {u"redact card 4111 1111 1111 1111"_s, valueOf(text(redact, u"4111 1111 1111 1111"), "Card")},
        {u"redact address 42 Oak Street, Springfield"_s,
         valueOf(text(redact, u"42 Oak Street, Springfield"), "Address")},
        {u"redact the name John Jacob Jingleheimer Schmidt"_s,
         valueOf(text(redact, u"John Jacob Jingleheimer Schmidt"), "Name")},
        {u"redact name Maria de la Cruz Santos"_s, valueOf(text(redact, u"Maria de la Cruz Santos"), "Name")},
        {u"redact address 1200 North Lake Shore Drive, Apt 12, Chicago, IL 60610"_s,
         valueOf(text(redact, u"1200 North Lake Shore Drive, Apt 12, Chicago, IL 60610"), "Address")},
        // Past one value's limits, or a condition inside it: refused as before.
        {u"redact the name John Jacob Jingleheimer Schmidt Junior Senior"_s, std::nullopt},
        {u"redact the name John but not Mary"_s, std::nullopt},
        // Without a category word a name is one person up to the same limit;
        // other free text keeps its limits.
        {u"redact John Jacob Jingleheimer Schmidt"_s, text(redact, u"John Jacob Jingleheimer Schmidt")},
        {u"redact John Jacob Jingleheimer Schmidt Junior Senior"_s, std::nullopt},
        {u"redact the old blue car door"_s, std::nullopt},
    });
}
