// Chat lines as a user types them, on an intake form and a medical record in
// pattern mode (no model): after each line, which values the export covers
// and what the reply says. A reply of success while the value stays readable,
// or a command that boxes far more than it names, is the fault these pin.

#include "app/assistant/redaction_intent_parser.h"
#include "app/engine/copilot_bridge.h"
#include "support/page_fixture.h"

#include "support/await.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

using namespace mirvanto;
using mirvanto::test::OpenDocument;
using mirvanto::test::PageBuilder;

namespace {

PageBuilder intakeForm()
{
    PageBuilder page;
    page.line(QStringLiteral("Patient Intake Form"))
        .line(QStringLiteral("Name: John Smith"))
        .line(QStringLiteral("Phone: 555-123-4567"))
        .line(QStringLiteral("SSN: 123-45-6789"))
        .line(QStringLiteral("Email: john.smith@example.com"))
        .line(QStringLiteral("Emergency Contact: Mary Ann Smith"))
        .line(QStringLiteral("Phone: 555-987-6543"))
        .line(QStringLiteral("Email: mary.smith@example.com"))
        .line(QStringLiteral("Guarantor: Paul Reed 987-65-4321"));
    return page;
}

PageBuilder medicalRecord()
{
    PageBuilder page;
    page.line(QStringLiteral("Medical Record"))
        .line(QStringLiteral("Patient: Jonathan Doe"))
        .line(QStringLiteral("Phone: (555) 222-3333"))
        .line(QStringLiteral("Card: 4111 1111 1111 1111"))
        .line(QStringLiteral("Insurance ID: ABC123456789"));
    return page;
}

// A value on a page: the words it was recognised as, in order.
struct Value {
    int page;
    const char* text;
};

struct ChatCase {
    const char* name;
    QStringList before; // lines run first, unchecked
    const char* line; // the line under test
    QList<int> shown = {0, 1}; // pages on screen while the lines run
    bool fullLine = false;
    QList<Value> covered; // values the export must cover
    QList<Value> readable; // values (or labels) that must stay readable
    QStringList replyHas; // texts the reply must contain
    QStringList replyLacks; // texts the reply must not contain
    bool summaryAddsUp = false; // the reply's item count is the sum of its category lines
};

void PrintTo(const ChatCase& c, std::ostream* os) { *os << c.name; }

// The words of `v` on its page: consecutive words whose texts are the value's
// space-separated parts.
QList<Rect> wordBoxes(const PageBuilder& page, const QString& text)
{
    const QStringList parts = text.split(u' ');
    for (qsizetype s = 0; s + parts.size() <= page.words.size(); ++s) {
        bool match = true;
        for (qsizetype k = 0; k < parts.size() && match; ++k)
            match = page.words.at(s + k).text == parts.at(k);
        if (!match)
            continue;
        QList<Rect> boxes;
        for (qsizetype k = 0; k < parts.size(); ++k)
            boxes.append(page.words.at(s + k).boundingBox);
        return boxes;
    }
    return {};
}

bool isCovered(const Rect& word, const QList<Rect>& black)
{
    return std::any_of(black.cbegin(), black.cend(), [&](const Rect& b) { return b.overlaps(word); });
}

class ChatCommands : public ::testing::TestWithParam<ChatCase> {
protected:
    void checkValues(const ChatCase& c, const QList<PageBuilder>& pages, OpenDocument& doc, const char* when)
    {
        for (const Value& v : c.covered) {
            const QList<Rect> words = wordBoxes(pages.at(v.page), QString::fromUtf8(v.text));
            ASSERT_FALSE(words.isEmpty()) << v.text;
            const QList<Rect> black = doc.bridge.exportBoxes(v.page).rects;
            for (const Rect& w : words)
                EXPECT_TRUE(isCovered(w, black))
                    << when << ": \"" << v.text << "\" on page " << v.page + 1 << " is readable";
        }
        for (const Value& v : c.readable) {
            const QList<Rect> words = wordBoxes(pages.at(v.page), QString::fromUtf8(v.text));
            ASSERT_FALSE(words.isEmpty()) << v.text;
            const QList<Rect> black = doc.bridge.exportBoxes(v.page).rects;
            for (const Rect& w : words)
                EXPECT_FALSE(isCovered(w, black))
                    << when << ": \"" << v.text << "\" on page " << v.page + 1 << " is boxed";
        }
    }
};

IntentResult say(OpenDocument& doc, const QString& line)
{
    const std::optional<RedactionIntent> intent = parseRedactionIntent(line);
    if (!intent) {
        ADD_FAILURE() << "\"" << line.toStdString() << "\" is no command";
        return {};
    }
    return test::await(doc.bridge.executeIntent(*intent, {}));
}

TEST_P(ChatCommands, DoesWhatTheReplySays)
{
    const ChatCase& c = GetParam();
    const QList<PageBuilder> pages{intakeForm(), medicalRecord()};
    OpenDocument doc(int(pages.size()));
    if (c.fullLine)
        doc.bridge.setFullLineStyleSource([] { return true; });
    doc.setPages(pages);
    for (int p : c.shown)
        doc.show(p);

    for (const QString& line : c.before)
        say(doc, line);
    const IntentResult r = say(doc, QString::fromUtf8(c.line));
    const std::string reply = r.message.toStdString();
    for (const QString& t : c.replyHas)
        EXPECT_TRUE(r.message.contains(t)) << "reply lacks \"" << t.toStdString() << "\":\n" << reply;
    for (const QString& t : c.replyLacks)
        EXPECT_FALSE(r.message.contains(t)) << "reply has \"" << t.toStdString() << "\":\n" << reply;
    if (c.summaryAddsUp) {
        static const QRegularExpression header(QStringLiteral("(\\d+) items? across (\\d+) categories:"));
        static const QRegularExpression line(QStringLiteral("\n• [^:\n]+: (\\d+)"));
        const QRegularExpressionMatch h = header.match(r.message);
        ASSERT_TRUE(h.hasMatch()) << reply;
        int sum = 0;
        int lines = 0;
        for (auto it = line.globalMatch(r.message); it.hasNext(); ++lines)
            sum += it.next().captured(1).toInt();
        EXPECT_EQ(h.captured(1).toInt(), sum) << reply;
        EXPECT_EQ(h.captured(2).toInt(), lines) << reply;
    }
    checkValues(c, pages, doc, "after the line");

    // Every page comes on screen: what it shows black is what it exports,
    // and the values are as they were.
    for (int p = 0; p < pages.size(); ++p)
        doc.show(p);
    for (int p = 0; p < pages.size(); ++p) {
        QList<Rect> shownBlack = doc.canvases[std::size_t(p)]->activeAiRects();
        QList<Rect> exported = doc.bridge.exportBoxes(p).rects;
        const auto byEdges = [](const Rect& a, const Rect& b) {
            return std::tie(a.left, a.top, a.right, a.bottom) < std::tie(b.left, b.top, b.right, b.bottom);
        };
        std::sort(shownBlack.begin(), shownBlack.end(), byEdges);
        std::sort(exported.begin(), exported.end(), byEdges);
        EXPECT_EQ(shownBlack, exported) << "page " << p + 1 << " shows other boxes than it exports";
    }
    checkValues(c, pages, doc, "with every page shown");
}

const QStringList kRedactAll{QStringLiteral("Redact all PII")};

INSTANTIATE_TEST_SUITE_P(
    PossessiveField, ChatCommands,
    ::testing::Values(ChatCase{"PhoneOfTheFirstPerson",
                               {},
                               "Redact John's phone number",
                               {0, 1},
                               false,
                               {{0, "555-123-4567"}},
                               {{0, "Phone:"}, {0, "John"}, {0, "555-987-6543"}, {1, "(555) 222-3333"}},
                               {QStringLiteral("Redacted 1 item"), QStringLiteral("555-123-4567")}},
                      ChatCase{"PhoneOfTheSecondPerson",
                               {},
                               "Redact Mary's phone number",
                               {0, 1},
                               false,
                               {{0, "555-987-6543"}},
                               {{0, "555-123-4567"}, {0, "Mary"}, {1, "(555) 222-3333"}},
                               {QStringLiteral("Redacted 1 item")}},
                      ChatCase{"SsnOfAFullName",
                               {},
                               "hide John Smith's SSN",
                               {0, 1},
                               false,
                               {{0, "123-45-6789"}},
                               {{0, "SSN:"}, {0, "John"}, {0, "Smith"}, {0, "987-65-4321"}},
                               {QStringLiteral("Redacted 1 item")}},
                      ChatCase{"ValueReadAsTwoWords",
                               {},
                               "Redact Jonathan's phone",
                               {0, 1},
                               false,
                               {{1, "(555) 222-3333"}},
                               {{1, "Phone:"}, {1, "Jonathan"}, {0, "555-123-4567"}},
                               {QStringLiteral("Redacted 1 item")}},
                      ChatCase{"PersonNotInTheDocument",
                               {},
                               "Redact Peter's phone number",
                               {0, 1},
                               false,
                               {},
                               {{0, "Phone:"}, {0, "555-123-4567"}, {0, "555-987-6543"}},
                               {QStringLiteral("Peter"), QStringLiteral("nothing was redacted")},
                               {QStringLiteral("Redacted")}}),
    [](const ::testing::TestParamInfo<ChatCase>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(ListsAndGenericTargets, ChatCommands,
                         ::testing::Values(ChatCase{"EmailsAndPhoneNumbers",
                                                    {},
                                                    "redact all emails and phone numbers",
                                                    {0, 1},
                                                    false,
                                                    {{0, "555-123-4567"},
                                                     {0, "555-987-6543"},
                                                     {1, "(555) 222-3333"},
                                                     {0, "john.smith@example.com"},
                                                     {0, "mary.smith@example.com"}},
                                                    {{0, "Phone:"}, {0, "John"}, {0, "123-45-6789"}},
                                                    {QStringLiteral("Phone: 3"), QStringLiteral("Email: 2")},
                                                    {},
                                                    true},
                                           ChatCase{"ALetter",
                                                    {},
                                                    "redact a",
                                                    {0, 1},
                                                    false,
                                                    {},
                                                    {{0, "Patient"}, {0, "John"}, {0, "555-123-4567"}},
                                                    {QStringLiteral("nothing was changed"),
                                                     QStringLiteral("• \"Redact all phone numbers\"")}},
                                           ChatCase{"AnArticle",
                                                    {},
                                                    "redact the",
                                                    {0, 1},
                                                    false,
                                                    {},
                                                    {{0, "Patient"}, {0, "Intake"}},
                                                    {QStringLiteral("nothing was changed")}},
                                           ChatCase{"OnlyAPage",
                                                    {},
                                                    "redact on page 2",
                                                    {0, 1},
                                                    false,
                                                    {},
                                                    {{1, "Medical"}, {1, "Jonathan"}},
                                                    {QStringLiteral("nothing was changed"),
                                                     QStringLiteral("• \"Redact John Smith on page 2\"")}},
                                           ChatCase{"GenericNumbers",
                                                    {},
                                                    "hide numbers",
                                                    {0, 1},
                                                    false,
                                                    {},
                                                    {{0, "Phone:"}, {0, "Name:"}, {0, "555-123-4567"}},
                                                    {QStringLiteral("nothing was changed")}},
                                           ChatCase{"PersonalInfoIsAllPii",
                                                    {},
                                                    "redact all personal info",
                                                    {0, 1},
                                                    false,
                                                    {{0, "555-123-4567"}, {0, "123-45-6789"}, {1, "ABC123456789"}},
                                                    {{0, "Phone:"}, {0, "Patient"}, {1, "Medical"}},
                                                    {QStringLiteral("across")}},
                                           ChatCase{"PersonalDataIsAllPii",
                                                    {},
                                                    "redact all personal data",
                                                    {0, 1},
                                                    false,
                                                    {{0, "555-987-6543"}, {0, "john.smith@example.com"}},
                                                    {{0, "Email:"}, {0, "Intake"}},
                                                    {QStringLiteral("across")}}),
                         [](const ::testing::TestParamInfo<ChatCase>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Exceptions, ChatCommands,
    ::testing::Values(
        ChatCase{"EverythingExceptNames",
                 {},
                 "redact everything except names",
                 {0, 1},
                 false,
                 {{0, "555-123-4567"}, {0, "123-45-6789"}, {0, "john.smith@example.com"}, {1, "4111 1111 1111 1111"}},
                 {{0, "John"}, {0, "Smith"}, {0, "Mary"}, {1, "Jonathan"}, {1, "Doe"}},
                 {QStringLiteral("Phone:")},
                 {QStringLiteral("Name:")}},
        ChatCase{"ExceptSomethingTheRulesCannotTakeOut",
                 {},
                 "redact names except the doctors",
                 {0, 1},
                 false,
                 {},
                 {{0, "John"}, {0, "Mary"}, {1, "Jonathan"}},
                 {QStringLiteral("except the doctors"), QStringLiteral("nothing was redacted")}}),
    [](const ::testing::TestParamInfo<ChatCase>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(RevealWords, ChatCommands,
                         ::testing::Values(ChatCase{"RemoveTheBoxOver",
                                                    kRedactAll,
                                                    "remove the box over John",
                                                    {0, 1},
                                                    false,
                                                    {{0, "Smith"}, {0, "john.smith@example.com"}, {0, "555-123-4567"}},
                                                    {{0, "John"}},
                                                    {QStringLiteral("Revealed 1 item")}},
                                           ChatCase{"Uncover",
                                                    kRedactAll,
                                                    "uncover John",
                                                    {0, 1},
                                                    false,
                                                    {{0, "Smith"}, {0, "john.smith@example.com"}},
                                                    {{0, "John"}},
                                                    {QStringLiteral("Revealed 1 item")}},
                                           ChatCase{"RemoveTheRedactionOn",
                                                    kRedactAll,
                                                    "remove the redaction on the SSN",
                                                    {0, 1},
                                                    false,
                                                    {{0, "555-123-4567"}, {0, "John"}},
                                                    {{0, "123-45-6789"}, {0, "987-65-4321"}},
                                                    {QStringLiteral("Revealed 2 items")}},
                                           ChatCase{"TakeOutIsARedaction",
                                                    {},
                                                    "take out the phone number",
                                                    {0, 1},
                                                    false,
                                                    {{0, "555-123-4567"}, {1, "(555) 222-3333"}},
                                                    {{0, "Phone:"}},
                                                    {QStringLiteral("Redacted")}},
                                           ChatCase{"RemoveTheNameAlreadyBoxed",
                                                    {QStringLiteral("Redact all names")},
                                                    "remove the name John",
                                                    {0, 1},
                                                    false,
                                                    {{0, "John"}},
                                                    {},
                                                    {QStringLiteral("Already redacted"), QStringLiteral("\"John\"")},
                                                    {QStringLiteral("couldn't find")}},
                                           ChatCase{"RemoveANameNotOnThePage",
                                                    {},
                                                    "remove the name John on page 2",
                                                    {0, 1},
                                                    false,
                                                    {},
                                                    {{1, "Jonathan"}, {1, "Doe"}, {0, "John"}, {0, "Mary"}},
                                                    {QStringLiteral("I couldn't find any instances of \"John\"")}}),
                         [](const ::testing::TestParamInfo<ChatCase>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Pages, ChatCommands,
                         ::testing::Values(ChatCase{"UnredactAPage",
                                                    kRedactAll,
                                                    "unredact page 1",
                                                    {0, 1},
                                                    false,
                                                    {{1, "(555) 222-3333"}, {1, "Jonathan"}},
                                                    {{0, "555-123-4567"}, {0, "John"}, {0, "123-45-6789"}},
                                                    {QStringLiteral("Revealed")},
                                                    {QStringLiteral("No matching")}},
                                           ChatCase{"RevealOnAPageNotShown",
                                                    kRedactAll,
                                                    "unredact all phone numbers on page 1",
                                                    {1},
                                                    false,
                                                    {{1, "(555) 222-3333"}, {0, "123-45-6789"}},
                                                    {{0, "555-123-4567"}, {0, "555-987-6543"}},
                                                    {QStringLiteral("Revealed 2 items")},
                                                    {QStringLiteral("Scroll")}},
                                           ChatCase{"RedactOnOnePageOnly",
                                                    {},
                                                    "redact all names on page 2",
                                                    {0, 1},
                                                    false,
                                                    {{1, "Jonathan Doe"}},
                                                    {{0, "John"}, {0, "Mary"}},
                                                    {QStringLiteral("Redacted")}},
                                           ChatCase{"RevealWithoutAPageActsOnEveryPage",
                                                    kRedactAll,
                                                    "reveal all phone numbers",
                                                    {1},
                                                    false,
                                                    {{0, "123-45-6789"}, {1, "4111 1111 1111 1111"}},
                                                    {{0, "555-123-4567"}, {0, "555-987-6543"}, {1, "(555) 222-3333"}},
                                                    {QStringLiteral("Revealed 3 items")}}),
                         [](const ::testing::TestParamInfo<ChatCase>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    RevealAndCounts, ChatCommands,
    ::testing::Values(
        ChatCase{
            "RevealAllPii",
            kRedactAll,
            "Reveal all PII",
            {0, 1},
            false,
            {},
            {{0, "555-123-4567"}, {0, "John"}, {1, "(555) 222-3333"}, {1, "4111 1111 1111 1111"}, {1, "ABC123456789"}},
            {QStringLiteral("Revealed"), QStringLiteral("Phone: 3")},
            {QStringLiteral("No PII")},
            true},
        ChatCase{"FullLineRevealKeepsOtherCategories",
                 {QStringLiteral("Redact Paul Reed"), QStringLiteral("Redact all SSNs")},
                 "reveal all SSNs",
                 {0, 1},
                 true,
                 {{0, "Paul"}, {0, "Reed"}},
                 {{0, "123-45-6789"}},
                 {QStringLiteral("still")}},
        ChatCase{"SummaryCountsValues",
                 {},
                 "Redact all PII",
                 {0, 1},
                 false,
                 {{0, "Mary Ann Smith"}, {1, "4111 1111 1111 1111"}},
                 {},
                 {QStringLiteral("Name: 4"), QStringLiteral("Phone: 3"), QStringLiteral("Card: 1"),
                  QStringLiteral("SSN: 2")},
                 {},
                 true},
        ChatCase{"WhatDidYouFind",
                 kRedactAll,
                 "what did you find?",
                 {0, 1},
                 false,
                 {{0, "555-123-4567"}},
                 {},
                 {QStringLiteral("Phone: 3"), QStringLiteral("Email: 2")},
                 {QStringLiteral("I'm your")},
                 true},
        ChatCase{"HowManyNames",
                 kRedactAll,
                 "how many names?",
                 {0, 1},
                 false,
                 {{0, "John"}},
                 {},
                 {QStringLiteral("4 names")}},
        ChatCase{"NoInternalNames",
                 {},
                 "Redact all insurance IDs",
                 {0, 1},
                 false,
                 {{1, "ABC123456789"}},
                 {},
                 {QStringLiteral("insurance ID")},
                 {QStringLiteral("InsuranceID")}}),
    [](const ::testing::TestParamInfo<ChatCase>& info) { return std::string(info.param.name); });

} // namespace
