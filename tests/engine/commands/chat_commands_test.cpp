// Chat lines as a user types them, on an intake form and a medical record in
// pattern mode (no model): after each line, which values the export covers
// and what the reply says. A reply of success while the value stays readable,
// or a command that boxes far more than it names, is the fault these pin.

#include "app/assistant/assistant_answers.h"
#include "app/assistant/chat_line_flow.h"
#include "app/assistant/copilot_intent_service.h"
#include "app/engine/copilot_bridge.h"
#include "app/model/ai_service.h"
#include "support/page_fixture.h"

#include "support/await.h"
#include "support/fake_model_runtime.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>

using namespace mirvanto;
using mirvanto::test::OpenDocument;
using mirvanto::test::PageBuilder;

namespace {

// Page 1 of the default document. It holds two people, each with a Phone and an Email line, so
// those labels repeat, plus a guarantor line holding a name and an SSN together. wordBoxes takes
// the first match, so a Value of "Phone:" or "Smith" on this page means the one on John Smith's
// lines.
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

// Page 2 of the default document. It holds a phone written with a parenthesised area code, checked
// as the two words "(555)" and "222-3333", a card in four groups, and an insurance ID.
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
    // An index into the test's pages, counted from 0; failure messages print it plus one.
    int page;
    // The text is split on single spaces, and each part must equal a word's text exactly, trailing
    // punctuation included, as in "lyer," or "Haddad.".
    const char* text;
};

// Every instantiation below fills this positionally, so the field order is part of each case. A
// new field must go at the end, with a default, or every case shifts. Cases stop after the last
// field they need, and the rest take their defaults.
struct ChatCase {
    // Becomes the gtest name of the case through the instantiation lambdas, so it must be unique
    // within its suite and made only of letters and digits.
    const char* name;
    QStringList before; // lines run first, unchecked
    const char* line; // the line under test
    // Indices past the document's last page are skipped. An empty list puts no page on screen
    // before the lines run.
    QList<int> shown = {0, 1}; // pages on screen while the lines run
    // When true, the bridge's full-line style source is set to always report true, before the
    // pages are given to it.
    bool fullLine = false;
    QList<Value> covered; // values the export must cover
    QList<Value> readable; // values (or labels) that must stay readable
    QStringList replyHas; // texts the reply must contain
    QStringList replyLacks; // texts the reply must not contain
    bool summaryAddsUp = false; // the reply's item count is the sum of its category lines
    QList<QStringList> document = {}; // the lines of each page; empty: the intake form and the medical record
    bool beforeStillRunning = false; // the last line of `before` still runs when the line is sent
};

// Prints a case by its name in gtest output.
void PrintTo(const ChatCase& c, std::ostream* os) { *os << c.name; }

// The words of `v` on its page: consecutive words whose texts are the value's
// space-separated parts.
QList<Rect> wordBoxes(const PageBuilder& page, const QString& text)
{
    // The value's parts; for example, "(555) 222-3333" gives "(555)" and "222-3333".
    const QStringList parts = text.split(u' ');
    // Tries each start word in page order and returns the first run that matches, so with repeated
    // text the earliest run is the one checked. On the intake form, "Phone:" is John Smith's
    // label, never Mary's.
    for (qsizetype s = 0; s + parts.size() <= page.words.size(); ++s) {
        bool match = true;
        for (qsizetype k = 0; k < parts.size() && match; ++k)
            match = page.words.at(s + k).text == parts.at(k);
        if (!match)
            continue;
        // The boxes are returned in the value's word order, one per part.
        QList<Rect> boxes;
        for (qsizetype k = 0; k < parts.size(); ++k)
            boxes.append(page.words.at(s + k).boundingBox);
        return boxes;
    }
    // No run matched. The empty list makes checkValues stop with a fatal failure for that value.
    return {};
}

// Any overlap with any black box counts, so a word only partly under a box counts as covered. The
// readable check uses the same test, so it fails on a single touching box.
bool isCovered(const Rect& word, const QList<Rect>& black)
{
    return std::any_of(black.cbegin(), black.cend(), [&](const Rect& b) { return b.overlaps(word); });
}

// The fixture only adds the value checks that the test runs at its two points of inspecting the
// export.
class ChatCommands : public ::testing::TestWithParam<ChatCase> {
protected:
    // Both loops read the export boxes of each value's page. An ASSERT here ends only checkValues,
    // not the test, so the caller's later checks still run after a value is not found.
    void checkValues(const ChatCase& c, const QList<PageBuilder>& pages, OpenDocument& doc, const char* when)
    {
        // A covered value needs every one of its words under some box. For example, "Mary Ann
        // Smith" fails if "Ann" alone is left readable.
        for (const Value& v : c.covered) {
            // The text is looked up on the value's own page, so a value given with the wrong page
            // fails, with its text as the message.
            const QList<Rect> words = wordBoxes(pages.at(v.page), QString::fromUtf8(v.text));
            ASSERT_FALSE(words.isEmpty()) << v.text;
            // The boxes are read again for each value, so values on different pages each see their
            // own page's boxes.
            const QList<Rect> black = doc.bridge.exportBoxes(v.page).rects;
            // Each word is checked and reported on its own, and `when` tells which pass failed.
            for (const Rect& w : words)
                EXPECT_TRUE(isCovered(w, black))
                    << when << ": \"" << v.text << "\" on page " << v.page + 1 << " is readable";
        }
        // A readable value fails if any of its words touches any export box, so a box that spills
        // onto a label fails the case.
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

// The chat of the application in pattern mode: the model service has no
// model, so a line goes through the rules, then the router (which declines),
// then the answers, as a typed line does.
class PatternModeChat {
public:
    // Members are initialised in declaration order. The temporary directory exists before the
    // service takes its path, and the router and the answers receive the service after it is
    // built. Reordering the fields would hand them objects that are not yet constructed.
    PatternModeChat()
        : m_ai(AiServiceOptions{std::make_shared<test::FakeModelRuntime>(), m_dir.path(), {}, {}})
        , m_router(m_ai)
        , m_answers(m_ai)
    {
    }

    // The service that the bridge is given, so commands and chat use one instance.
    AiService& ai() { return m_ai; }

    // What the chat makes of the line: a command to carry out, or none when
    // the line is answered (its answer then in `answer`).
    std::optional<RedactionIntent> decide(const QString& line, QString& answer)
    {
        // The chat is told that a document is open; no other context is given.
        ChatLineContext context;
        context.hasActiveDocument = true;
        // Awaited to completion, so the rules, the router and the answers have all run before this
        // returns.
        const std::optional<ChatLineDecision> decision =
            test::await(decideChatLine(line, std::move(context), m_ai, m_router, m_answers));
        // With no decision there is no intent, and `answer` is left untouched, so say then reports
        // an empty message.
        if (!decision)
            return std::nullopt;
        // The answer is copied even when an intent follows; say uses it only for lines that are
        // answered.
        answer = decision->answer;
        // This may itself be empty, meaning the line was answered rather than turned into a
        // command.
        return decision->intent;
    }

    // Runs one line to its end. An answered line comes back as a result whose message is the
    // answer, with nothing executed. A command is carried out on the document and its result
    // awaited.
    IntentResult say(OpenDocument& doc, const QString& line)
    {
        QString answer;
        const std::optional<RedactionIntent> intent = decide(line, answer);
        // The empty optional and the empty list mark that nothing was done; the answer becomes the
        // message that the test checks.
        if (!intent)
            return IntentResult{answer, std::nullopt, {}};
        // The intent is executed with default options, and the await finishes only when the
        // command does.
        return test::await(doc.bridge.executeIntent(*intent, {}));
    }

private:
    // Holds the service's files. It is declared first, so it is constructed before m_ai uses its
    // path and destroyed after m_ai.
    QTemporaryDir m_dir;
    AiService m_ai;
    CopilotIntentService m_router;
    AssistantAnswers m_answers;
};

// A page with one line per string, in order, for cases that bring their own document.
PageBuilder pageOf(const QStringList& lines)
{
    PageBuilder page;
    for (const QString& l : lines)
        page.line(l);
    return page;
}

// One case end to end. It builds the pages, opens them, puts the listed pages on screen, runs the
// earlier lines and sends the line under test. It then checks the reply and checks the export
// twice: once as things stand, and once after every page has been shown.
TEST_P(ChatCommands, DoesWhatTheReplySays)
{
    const ChatCase& c = GetParam();
    // The default document, replaced wholesale when the case brings its own pages.
    QList<PageBuilder> pages{intakeForm(), medicalRecord()};
    if (!c.document.isEmpty()) {
        pages.clear();
        // Each of the case's pages is built from its lines alone.
        for (const QStringList& lines : c.document)
            pages.append(pageOf(lines));
    }
    // A new chat for every case, with its own temporary directory, so no state crosses from one
    // case to the next.
    PatternModeChat chat;
    // The document is opened with its page count before the pages are set.
    OpenDocument doc(int(pages.size()));
    // The bridge uses the chat's own service, so both read the same model state.
    doc.bridge.setAiService(&chat.ai());
    // Set before the pages and before any line, so every box the case makes is made in full-line
    // style.
    if (c.fullLine)
        doc.bridge.setFullLineStyleSource([] { return true; });
    // Pages are set after the service and the style source, and before any page is shown.
    doc.setPages(pages);
    for (int p : c.shown) {
        // Indices beyond the document are skipped, so the default {0, 1} also works for one-page
        // cases.
        if (p < pages.size())
            doc.show(p);
    }

    // Holds the earlier command when the case sends the line under test while that command still
    // runs. In EveryPageWhileAPageLimitedBatchRuns, the page-2 batch of all PII is still running
    // when "redact all SSNs" arrives. Both SSNs on page 1 must then be covered, and the page-2
    // phone too, while page 1's phone and names stay readable.
    std::optional<QCoro::Task<IntentResult>> stillRunning;
    for (qsizetype i = 0; i < c.before.size(); ++i) {
        // Every earlier line is run to completion, its result unchecked, except the last line of a
        // still-running case.
        if (!c.beforeStillRunning || i + 1 < c.before.size()) {
            // The result is dropped; only the state after the line under test is judged.
            chat.say(doc, c.before.at(i));
            continue;
        }
        // Sent and not awaited: the command runs up to its first wait, and
        // the line under test is sent while it is still busy.
        QString answer;
        const std::optional<RedactionIntent> intent = chat.decide(c.before.at(i), answer);
        // The last earlier line must be a command, since an answered line could not still be
        // running.
        ASSERT_TRUE(intent) << c.before.at(i).toStdString();
        // The task is started and kept, not awaited, so the command runs to its first suspension
        // and waits there.
        stillRunning.emplace(doc.bridge.executeIntent(*intent, {}));
        // If the command finished without suspending, the case would not test two commands at
        // once, so the test stops here.
        ASSERT_TRUE(doc.bridge.isExecuting()) << "the first command ended before the line was sent";
    }
    // The reply checked below is this line's result only, never that of the earlier lines.
    const IntentResult r = chat.say(doc, QString::fromUtf8(c.line));
    // The earlier command is finished before any check, so its boxes are in the export and its
    // page limit can be judged.
    if (stillRunning)
        test::await(std::move(*stillRunning));
    const std::string reply = r.message.toStdString();
    // QString::contains is case-sensitive here. A reply saying "nothing was redacted" therefore
    // does not clash with a case that forbids "Redacted".
    for (const QString& t : c.replyHas)
        EXPECT_TRUE(r.message.contains(t)) << "reply lacks \"" << t.toStdString() << "\":\n" << reply;
    for (const QString& t : c.replyLacks)
        EXPECT_FALSE(r.message.contains(t)) << "reply has \"" << t.toStdString() << "\":\n" << reply;
    // Checks the reply's summary against itself. For "Redacted 5 items across 2 categories:"
    // followed by "• Phone: 3" and "• Email: 2", the bullets sum to 5 and there are 2 of them,
    // matching the header.
    if (c.summaryAddsUp) {
        // Accepts "item" or "items" and "category" or "categories". The verb before the count is
        // not matched, so redact and reveal summaries both pass.
        static const QRegularExpression header(QStringLiteral("(\\d+) items? across (\\d+) categor(?:y|ies):"));
        // A bullet line: a label without a colon or line break, then a colon and a count. Every
        // such line in the message is counted, not only those right under the header.
        static const QRegularExpression line(QStringLiteral("\n• [^:\n]+: (\\d+)"));
        const QRegularExpressionMatch h = header.match(r.message);
        // A missing summary header is a fatal failure, since there is nothing to add up.
        ASSERT_TRUE(h.hasMatch()) << reply;
        // The bullet counts and the number of bullet lines, gathered over the whole message.
        int sum = 0;
        int lines = 0;
        // `lines` is incremented after each match is consumed, so it ends as the number of bullet
        // lines.
        for (auto it = line.globalMatch(r.message); it.hasNext(); ++lines)
            sum += it.next().captured(1).toInt();
        // The header's item count must equal the sum of the bullets: a header of 5 with bullets 3
        // and 2 passes, and with bullets 3 and 1 it fails.
        EXPECT_EQ(h.captured(1).toInt(), sum) << reply;
        EXPECT_EQ(h.captured(2).toInt(), lines) << reply;
    }
    // The first pass, before any further page is shown, so a command that acted only on the pages
    // on screen is seen now.
    checkValues(c, pages, doc, "after the line");

    // Every page comes on screen: what it shows black is what it exports,
    // and the values are as they were.
    for (int p = 0; p < pages.size(); ++p)
        doc.show(p);
    // With every page shown, each canvas's AI boxes must be exactly the export's boxes for that
    // page. They are compared as sorted lists, so order is ignored but a duplicate or missing box
    // is not.
    for (int p = 0; p < pages.size(); ++p) {
        // Copies, since both lists are sorted in place below.
        QList<Rect> shownBlack = doc.canvases[std::size_t(p)]->activeAiRects();
        QList<Rect> exported = doc.bridge.exportBoxes(p).rects;
        // Orders boxes by left, then top, right and bottom, which makes the comparison independent
        // of insertion order.
        const auto byEdges = [](const Rect& a, const Rect& b) {
            return std::tie(a.left, a.top, a.right, a.bottom) < std::tie(b.left, b.top, b.right, b.bottom);
        };
        std::sort(shownBlack.begin(), shownBlack.end(), byEdges);
        std::sort(exported.begin(), exported.end(), byEdges);
        EXPECT_EQ(shownBlack, exported) << "page " << p + 1 << " shows other boxes than it exports";
    }
    // The second pass: showing the pages must not have covered or uncovered any value. An example
    // is page 1 in RevealOnAPageNotShown, which was off screen while the reveal ran.
    checkValues(c, pages, doc, "with every page shown");
}

// The usual earlier line for reveal cases. Every value is boxed first, so a reveal's effect is
// what stays readable afterwards.
const QStringList kRedactAll{QStringLiteral("Redact all PII")};

// Possessive commands name a person and a field, and each must box that person's value only.
// John's phone is the first Phone line and Mary's is the second, while the label, the name and the
// other phones stay readable. A person absent from the pages changes nothing, and the reply names
// them. "nothing was redacted" passes the "Redacted" exclusion because the check is
// case-sensitive.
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

// "emails and phone numbers" boxes three phones, two on page 1 and one on page 2, and both emails;
// its summary must add up, "Phone: 3" plus "Email: 2". A lone letter, an article, only a page
// number, or bare "numbers" changes nothing, and the reply says so, in two cases with a suggested
// command. "personal info" and "personal data" both act as all PII, and their replies count
// categories ("across").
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

// "everything except names" boxes phones, SSNs, emails and the card while every name word stays
// readable; its reply lists Phone but no Name line. An exception the rules cannot take out, "the
// doctors", leaves every name readable. The reply then quotes that exception and says nothing was
// redacted.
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

// Reveal verbs after all PII is boxed. "remove the box over John" and "uncover John" reveal that
// one word, while the first "Smith" on page 1, the email and the phone stay covered. "remove the
// redaction on the SSN" reveals both SSNs, two items. "take out" and "remove the name" redact
// instead: after names are boxed John is reported as already redacted, and asked for on page 2,
// where he is absent, he is reported as not found.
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

// Commands number pages from 1 and Values from 0. "unredact page 1" reveals page 1 only, so page
// 2's phone and name stay covered. A page-limited reveal works on a page that is not on screen
// (shown {1}), and the reply does not ask to scroll. "names on page 2" boxes Jonathan Doe only. A
// reveal that names no page reveals the three phones on both pages, while the SSN and the card
// stay covered.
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

// After all PII is boxed, "Reveal all PII" leaves every value readable, and its summary must add
// up. In full-line style, revealing SSNs after boxing Paul Reed leaves Paul Reed covered, since he
// shares a line with the guarantor's SSN, and the reply contains "still". A fresh all-PII summary
// counts values, not words: four names (John Smith, Mary Ann Smith, Paul Reed, Jonathan Doe),
// three phones, one card and two SSNs. Questions are answered from the boxes, and replies use the
// readable name "insurance ID".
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

// A third page with no values, so "all PII on page 3" can find nothing on a page that exists. The
// cases below expect exact page-count replies, such as "The document has 2 pages, so there is no
// page 99.", and never the reply for a value that was not found.
const QStringList kNotesPage{QStringLiteral("Visit notes"), QStringLiteral("Follow up in two weeks")};

// The default two pages rebuilt as lines from each builder's recognised lines, with the notes page
// appended, for cases that need a three-page document.
QList<QStringList> withNotesPage()
{
    QList<QStringList> pages;
    // intakeForm and medicalRecord are built afresh here, so the first two pages hold the same
    // lines as the default document.
    for (const PageBuilder& p : {intakeForm(), medicalRecord()}) {
        QStringList lines;
        // Each recognised line's text becomes one line of the rebuilt page.
        for (const OcrElement& l : p.lines)
            lines.append(l.text);
        pages.append(lines);
    }
    pages.append(kNotesPage);
    return pages;
}

// A page the document does not have changes nothing and says how many there
// are; a reply about one page names it.
INSTANTIATE_TEST_SUITE_P(
    PagesOfTheDocument, ChatCommands,
    ::testing::Values(
        ChatCase{"AllPiiOnAPageTheDocumentLacks",
                 {},
                 "Redact all PII on page 99",
                 {0, 1},
                 false,
                 {},
                 {{0, "John"}, {0, "123-45-6789"}, {1, "(555) 222-3333"}},
                 {QStringLiteral("The document has 2 pages, so there is no page 99. Nothing was changed.")},
                 {QStringLiteral("No PII detected")}},
        ChatCase{"SsnsOnAPageTheDocumentLacks",
                 {},
                 "redact all SSNs on page 99",
                 {0, 1},
                 false,
                 {},
                 {{0, "123-45-6789"}, {0, "987-65-4321"}},
                 {QStringLiteral("The document has 2 pages, so there is no page 99.")},
                 {QStringLiteral("couldn't find")}},
        ChatCase{"RevealOnAPageTheDocumentLacks",
                 kRedactAll,
                 "reveal all names on page 3",
                 {0, 1},
                 false,
                 {{0, "John"}, {1, "Jonathan"}},
                 {},
                 {QStringLiteral("The document has 2 pages, so there is no page 3.")},
                 {QStringLiteral("No matching")}},
        ChatCase{"NothingFoundOnThePageNamed",
                 {},
                 "redact all SSNs on page 2",
                 {0, 1},
                 false,
                 {},
                 {{0, "123-45-6789"}},
                 {QStringLiteral("I couldn't find any instances of SSN on page 2.")},
                 {QStringLiteral("in the document")}},
        ChatCase{"NoPiiOnThePageNamed",
                 {},
                 "Redact all PII on page 3",
                 {0, 1, 2},
                 false,
                 {},
                 {{0, "John"}, {2, "Visit"}},
                 {QStringLiteral("No PII detected on page 3.")},
                 {QStringLiteral("in the document")},
                 false,
                 withNotesPage()},
        ChatCase{"PersonNotOnThePageNamed",
                 {},
                 "redact Mary's phone number on page 2",
                 {0, 1},
                 false,
                 {},
                 {{0, "555-987-6543"}},
                 {QStringLiteral("I couldn't find \"Mary\" on page 2")},
                 {QStringLiteral("in the document")}}),
    [](const ::testing::TestParamInfo<ChatCase>& info) { return std::string(info.param.name); });

// A command sent while a page-limited one still runs acts on the pages it
// names itself, and the running one keeps to its page.
INSTANTIATE_TEST_SUITE_P(CommandsSentMeanwhile, ChatCommands,
                         ::testing::Values(ChatCase{"EveryPageWhileAPageLimitedBatchRuns",
                                                    {QStringLiteral("Redact all PII on page 2")},
                                                    "redact all SSNs",
                                                    {0, 1},
                                                    false,
                                                    {{0, "123-45-6789"}, {0, "987-65-4321"}, {1, "(555) 222-3333"}},
                                                    {{0, "555-123-4567"}, {0, "John"}, {0, "Mary"}},
                                                    {QStringLiteral("Redacted 2 items (SSN)")},
                                                    {QStringLiteral("couldn't find")},
                                                    false,
                                                    {},
                                                    true},
                                           ChatCase{"OnePageWhileABatchOfEveryPageRuns",
                                                    {QStringLiteral("Redact all PII")},
                                                    "redact all names on page 2",
                                                    {0, 1},
                                                    false,
                                                    {{0, "123-45-6789"},
                                                     {0, "555-123-4567"},
                                                     {0, "john.smith@example.com"},
                                                     {0, "John"},
                                                     {1, "Jonathan"},
                                                     {1, "(555) 222-3333"}},
                                                    {},
                                                    {},
                                                    {QStringLiteral("couldn't find")},
                                                    false,
                                                    {},
                                                    true}),
                         [](const ::testing::TestParamInfo<ChatCase>& info) { return std::string(info.param.name); });

// One person with an SSN and one without, on one page. "reveal Mary's SSN" after SSNs are boxed
// must keep John's covered and say nothing was revealed, and "redact Mary's SSN" must box nothing.
// The suite's other cases bring their own pages. There, a card read as "4111 1111 11111111" is
// never Sarah's phone in either style, while a phone on her own line is. The nearest phone below
// Marguerite is hers, not the physician's, and with two people on one line Henri's phone stays
// readable.
const QList<QStringList> kJohnHasTheSsn{{QStringLiteral("Name: John Smith"), QStringLiteral("SSN: 123-45-6789"),
                                         QStringLiteral("Emergency contact: Mary Smith"),
                                         QStringLiteral("Relation: sister")}};

// A person's value is on their own line or block, never somebody else's,
// and never a piece of a value of another category.
INSTANTIATE_TEST_SUITE_P(
    OtherPeoplesValues, ChatCommands,
    ::testing::Values(ChatCase{"RevealOfAValueThePersonLacks",
                               {QStringLiteral("redact all SSNs")},
                               "reveal Mary's SSN",
                               {0},
                               false,
                               {{0, "123-45-6789"}},
                               {},
                               {QStringLiteral("\"Mary\""), QStringLiteral("nothing was revealed")},
                               {QStringLiteral("Revealed")},
                               false,
                               kJohnHasTheSsn},
                      ChatCase{"RedactOfAValueThePersonLacks",
                               {},
                               "redact Mary's SSN",
                               {0},
                               false,
                               {},
                               {{0, "123-45-6789"}},
                               {QStringLiteral("\"Mary\""), QStringLiteral("nothing was redacted")},
                               {QStringLiteral("Redacted")},
                               false,
                               kJohnHasTheSsn},
                      ChatCase{"CardDigitsAreNoPhone",
                               {},
                               "redact Sarah's phone number",
                               {0},
                               false,
                               {},
                               {{0, "4111 1111 11111111"}},
                               {QStringLiteral("I couldn't find a phone number for \"Sarah\"")},
                               {QStringLiteral("Redacted")},
                               false,
                               {{QStringLiteral("Emergency contact: Sarah Whitaker"),
                                 QStringLiteral("Insurance member ID: RFC-88412-09"),
                                 QStringLiteral("Card on file: 4111 1111 11111111")}}},
                      ChatCase{"CardDigitsAreNoPhoneInFullLineStyle",
                               {},
                               "redact Sarah's phone number",
                               {0},
                               true,
                               {},
                               {{0, "4111 1111 11111111"}, {0, "Card"}},
                               {QStringLiteral("I couldn't find a phone number for \"Sarah\"")},
                               {QStringLiteral("Redacted")},
                               false,
                               {{QStringLiteral("Emergency contact: Sarah Whitaker"),
                                 QStringLiteral("Insurance member ID: RFC-88412-09"),
                                 QStringLiteral("Card on file: 4111 1111 11111111")}}},
                      ChatCase{"PhoneOnTheLineNamingThePerson",
                               {},
                               "redact Sarah's phone number",
                               {0},
                               false,
                               {{0, "(555) 201-9921"}},
                               {{0, "4111 1111 11111111"}, {0, "Sarah"}},
                               {QStringLiteral("Redacted 1 item (Phone)")},
                               {},
                               false,
                               {{QStringLiteral("Emergency contact: Sarah Whitaker, (555) 201-9921"),
                                 QStringLiteral("Insurance member ID: RFC-88412-09"),
                                 QStringLiteral("Card on file: 4111 1111 11111111")}}},
                      ChatCase{"NearestPhoneBelowThePerson",
                               {},
                               "redact Marguerite's phone number",
                               {0},
                               false,
                               {{0, "555-111-2222"}},
                               {{0, "555-333-4444"}},
                               {QStringLiteral("Redacted 1 item (Phone)"), QStringLiteral("555-111-2222")},
                               {QStringLiteral("555-333-4444")},
                               false,
                               {{QStringLiteral("Marguerite Dubois"), QStringLiteral("Phone: 555-111-2222"),
                                 QStringLiteral("Physician: Dr. Okafor"), QStringLiteral("Phone: 555-333-4444")}}},
                      ChatCase{
                          "TwoPeopleOnOneLine",
                          {},
                          "redact Marguerite's phone number",
                          {0},
                          false,
                          {{0, "555-111-2222,"}},
                          {{0, "555-333-4444"}, {0, "Henri"}},
                          {QStringLiteral("Redacted 1 item (Phone)")},
                          {},
                          false,
                          {{QStringLiteral("Contacts: Marguerite Dubois 555-111-2222, Henri Dubois 555-333-4444")}}}),
    [](const ::testing::TestParamInfo<ChatCase>& info) { return std::string(info.param.name); });

// Boxes keep the category they were made for through a later batch that
// leaves that category out.
INSTANTIATE_TEST_SUITE_P(CategoriesThroughBatches, ChatCommands,
                         ::testing::Values(ChatCase{"BatchWithoutNamesAfterNames",
                                                    {QStringLiteral("redact all names")},
                                                    "Redact all PII except names",
                                                    {0, 1},
                                                    false,
                                                    {{0, "John"}, {0, "555-123-4567"}, {1, "Jonathan"}},
                                                    {},
                                                    {QStringLiteral("Phone: 3")},
                                                    {QStringLiteral("Other:")},
                                                    true},
                                           ChatCase{"RevealEverythingButNamesAfterTheBatch",
                                                    {QStringLiteral("redact all names"),
                                                     QStringLiteral("Redact all PII except names")},
                                                    "reveal everything except names",
                                                    {0, 1},
                                                    false,
                                                    {{0, "John"}, {0, "Smith"}, {0, "Mary"}, {1, "Jonathan"}},
                                                    {{0, "555-123-4567"}, {0, "123-45-6789"}, {1, "(555) 222-3333"}},
                                                    {QStringLiteral("Revealed")},
                                                    {QStringLiteral("Other:"), QStringLiteral("Name:")}}),
                         [](const ::testing::TestParamInfo<ChatCase>& info) { return std::string(info.param.name); });

// Found again, all black already: a name command says so, as the other
// categories do, rather than that it found nothing.
INSTANTIATE_TEST_SUITE_P(FoundAgain, ChatCommands,
                         ::testing::Values(ChatCase{"NamesAlreadyBlack",
                                                    {QStringLiteral("redact all names")},
                                                    "redact all names on page 2",
                                                    {0, 1},
                                                    false,
                                                    {{1, "Jonathan"}, {1, "Doe"}},
                                                    {},
                                                    {QStringLiteral("Already redacted: 1 instance of Name")},
                                                    {QStringLiteral("couldn't find")}}),
                         [](const ::testing::TestParamInfo<ChatCase>& info) { return std::string(info.param.name); });

// The name as recognised with a lower-case l in place of the capital I, with the comma attached.
// After "redact all names", "redact Meera Iyer" must box "Meera" and "lyer,", name the recognised
// form "lyer" in its reply, and claim neither that it was already redacted nor that part is not
// covered. In the same suite, "J0hn" is found for John, while "Lan" is never taken for "Ian".
const QList<QStringList> kIyerReadAsLyer{
    {QStringLiteral("Emergency contact: Meera lyer, (555) 410-2290"), QStringLiteral("Room 12, Notes: none")}};
// The name recognised as "Lyar", which is not taken as a form of Iyer. With only "Meera" boxed,
// the reply says only part is covered and that "Iyer" is not; a fresh command boxes one item and
// gives the same warning. Once "redact all names" has boxed "Lyar," as a name, the command says it
// is already redacted and claims no uncovered word.
const QList<QStringList> kIyerReadAsLyar{
    {QStringLiteral("Emergency contact: Meera Lyar, (555) 410-2290"), QStringLiteral("Room 12, Notes: none")}};

// A typed name finds its recognised form across the usual glyph confusions,
// and a reply says a name is covered only when all of it is.
INSTANTIATE_TEST_SUITE_P(RecognisedForms, ChatCommands,
                         ::testing::Values(ChatCase{"CapitalIReadAsLowerL",
                                                    {QStringLiteral("redact all names")},
                                                    "redact Meera Iyer",
                                                    {0},
                                                    false,
                                                    {{0, "Meera"}, {0, "lyer,"}},
                                                    {{0, "(555)"}},
                                                    {QStringLiteral("lyer")},
                                                    {QStringLiteral("Already redacted"), QStringLiteral("not covered")},
                                                    false,
                                                    kIyerReadAsLyer},
                                           ChatCase{"ZeroBetweenLetters",
                                                    {},
                                                    "redact John Smith",
                                                    {0},
                                                    false,
                                                    {{0, "J0hn"}, {0, "Smith"}},
                                                    {{0, "Patient:"}},
                                                    {QStringLiteral("J0hn")},
                                                    {QStringLiteral("not covered")},
                                                    false,
                                                    {{QStringLiteral("Patient: J0hn Smith")}}},
                                           ChatCase{"AnotherNameIsNoConfusion",
                                                    {},
                                                    "redact Ian Nguyen",
                                                    {0},
                                                    false,
                                                    {{0, "Nguyen"}},
                                                    {{0, "Lan"}},
                                                    {QStringLiteral("\"Ian\" is not covered in the document")},
                                                    {},
                                                    false,
                                                    {{QStringLiteral("Patient: Lan Nguyen")}}},
                                           ChatCase{"WordNotFoundIsNotClaimedCovered",
                                                    {QStringLiteral("redact Meera")},
                                                    "redact Meera Iyer",
                                                    {0},
                                                    false,
                                                    {{0, "Meera"}},
                                                    {{0, "Lyar,"}},
                                                    {QStringLiteral("Only part of \"Meera Iyer\" is covered"),
                                                     QStringLiteral("\"Iyer\" is not covered in the document")},
                                                    {QStringLiteral("Already redacted")},
                                                    false,
                                                    kIyerReadAsLyar},
                                           ChatCase{"NewBoxesWithAWordNotFound",
                                                    {},
                                                    "redact Meera Iyer",
                                                    {0},
                                                    false,
                                                    {{0, "Meera"}},
                                                    {{0, "Lyar,"}},
                                                    {QStringLiteral("Redacted 1 item"),
                                                     QStringLiteral("\"Iyer\" is not covered")},
                                                    {},
                                                    false,
                                                    kIyerReadAsLyar},
                                           ChatCase{"RecognisedFormBoxedByTheNameStep",
                                                    {QStringLiteral("redact all names")},
                                                    "redact Meera Iyer",
                                                    {0},
                                                    false,
                                                    {{0, "Meera"}, {0, "Lyar,"}},
                                                    {},
                                                    {QStringLiteral("Already redacted")},
                                                    {QStringLiteral("not covered")},
                                                    false,
                                                    kIyerReadAsLyar}),
                         [](const ::testing::TestParamInfo<ChatCase>& info) { return std::string(info.param.name); });

} // namespace

namespace {

// A claim form with the people named by their roles, and a police report page.
const QList<QStringList> kClaimForm{
    {QStringLiteral("Claim Form"), QStringLiteral("Claimant: Daniel Reyes"), QStringLiteral("Witness: Thomas Grant"),
     QStringLiteral("Adjuster: Helen Voss"), QStringLiteral("Passenger: Omar Haddad"),
     QStringLiteral("Field adjuster report attached")},
    {QStringLiteral("Police Report"), QStringLiteral("Sgt. Karen Oduya took the statement."),
     QStringLiteral("Subject: Mark Bellamy")}};

// A clinic registration; the patient's name is misread on the second page.
const QList<QStringList> kClinic{{QStringLiteral("Clinic Registration"), QStringLiteral("Patient: Meera Iyer"),
                                  QStringLiteral("Emergency contact: Rosa lbarra"),
                                  QStringLiteral("Emergency phone: (555) 410-2290"),
                                  QStringLiteral("Guarantor: Paul Reed")},
                                 {QStringLiteral("Visit Summary"), QStringLiteral("Patient: Meera Lyar")}};

// A report whose officers carry the abbreviated ranks "Sgt." and "Ofc". "redact names but keep
// officers" boxes Mark Bellamy only and says that officers' names were left visible. On the clinic
// pages, which have no officer, that sentence must not appear while the names are still boxed.
const QList<QStringList> kPoliceReport{
    {QStringLiteral("Police Report"), QStringLiteral("Sgt. Karen Oduya took the statement."),
     QStringLiteral("Ofc Dana Whitfield assisted."), QStringLiteral("Subject: Mark Bellamy")}};

} // namespace

// A person named by their role is the value of the label naming that role:
// never every name, never the label.
INSTANTIATE_TEST_SUITE_P(
    PeopleByRole, ChatCommands,
    ::testing::Values(
        ChatCase{"RevealTheWitnessesName",
                 kRedactAll,
                 "reveal the witness's name",
                 {0, 1},
                 false,
                 {{0, "Daniel Reyes"}, {0, "Helen Voss"}, {1, "Mark Bellamy"}},
                 {{0, "Thomas Grant"}},
                 {QStringLiteral("Revealed 1 item"), QStringLiteral("Thomas Grant")},
                 {QStringLiteral("Daniel")},
                 false,
                 kClaimForm},
        ChatCase{"RedactTheAdjustersName",
                 {},
                 "redact the adjuster's name",
                 {0, 1},
                 false,
                 {{0, "Helen Voss"}},
                 {{0, "Adjuster:"}, {0, "Daniel Reyes"}, {0, "Thomas Grant"}, {1, "Mark Bellamy"}},
                 {QStringLiteral("Redacted 1 item"), QStringLiteral("Helen Voss")},
                 {},
                 false,
                 kClaimForm},
        ChatCase{"RedactTheAdjuster",
                 {},
                 "redact the adjuster",
                 {0, 1},
                 false,
                 {{0, "Helen Voss"}},
                 {{0, "Adjuster:"}, {0, "Field adjuster report"}, {0, "Daniel Reyes"}},
                 {QStringLiteral("Redacted 1 item"), QStringLiteral("Helen Voss")},
                 {},
                 false,
                 kClaimForm},
        ChatCase{"RedactThePassenger",
                 {},
                 "redact the passenger",
                 {0, 1},
                 false,
                 {{0, "Omar Haddad"}},
                 {{0, "Passenger:"}, {0, "Thomas Grant"}},
                 {QStringLiteral("Redacted 1 item"), QStringLiteral("Omar Haddad")},
                 {},
                 false,
                 kClaimForm},
        ChatCase{"RedactTheEmergencyContactsName",
                 {},
                 "redact the emergency contact's name",
                 {0, 1},
                 false,
                 {{0, "Rosa lbarra"}},
                 {{0, "Emergency contact:"}, {0, "Emergency phone:"}, {0, "(555) 410-2290"}, {0, "Meera Iyer"}},
                 {QStringLiteral("Redacted 1 item"), QStringLiteral("Rosa lbarra")},
                 {},
                 false,
                 kClinic},
        ChatCase{"UnredactThePatientsName",
                 kRedactAll,
                 "unredact the patient's name",
                 {0, 1},
                 false,
                 {{0, "(555) 410-2290"}, {0, "Paul Reed"}},
                 {{0, "Meera Iyer"}, {1, "Meera Lyar"}},
                 {QStringLiteral("Revealed 2 items")},
                 {},
                 false,
                 kClinic},
        ChatCase{"RoleNoLabelNames",
                 {},
                 "redact the witness's name",
                 {0, 1},
                 false,
                 {},
                 {{0, "Meera Iyer"}, {0, "Rosa lbarra"}, {1, "Meera Lyar"}},
                 {QStringLiteral("I couldn't find who the witness is in this document. Nothing was changed.")},
                 {},
                 false,
                 kClinic},
        ChatCase{"RolesFieldWithoutTheRolesLabel",
                 {},
                 "redact the patient's phone",
                 {0, 1},
                 false,
                 {},
                 {{0, "Daniel Reyes"}, {0, "Claimant:"}},
                 {QStringLiteral("I couldn't find who the patient is in this document. Nothing was changed.")},
                 {},
                 false,
                 kClaimForm},
        ChatCase{"LowerCaseNameIsThePerson",
                 {},
                 "redact john's name",
                 {0, 1},
                 false,
                 {{0, "John"}},
                 {{0, "Mary"}, {0, "Paul"}, {1, "Jonathan"}},
                 {QStringLiteral("Redacted 1 item")}},
        ChatCase{"PronounRevealsNothing",
                 kRedactAll,
                 "reveal his name",
                 {0, 1},
                 false,
                 {{0, "Daniel Reyes"}, {0, "Thomas Grant"}, {0, "Helen Voss"}},
                 {},
                 {QStringLiteral("Nothing was changed"), QStringLiteral("Whose name")},
                 {QStringLiteral("Revealed")},
                 false,
                 kClaimForm},
        ChatCase{"PronounRedactsNothing",
                 {},
                 "redact her name",
                 {0, 1},
                 false,
                 {},
                 {{0, "Daniel Reyes"}, {0, "Thomas Grant"}},
                 {QStringLiteral("Nothing was changed"), QStringLiteral("Whose name")},
                 {QStringLiteral("Redacted")},
                 false,
                 kClaimForm}),
    [](const ::testing::TestParamInfo<ChatCase>& info) { return std::string(info.param.name); });

// Covered is said instance by instance: a misread instance that stays
// readable is named with its page.
INSTANTIATE_TEST_SUITE_P(InstanceByInstance, ChatCommands,
                         ::testing::Values(ChatCase{"MisreadInstanceOnAnotherPage",
                                                    {},
                                                    "redact Meera Iyer",
                                                    {0, 1},
                                                    false,
                                                    {{0, "Meera Iyer"}, {1, "Meera"}},
                                                    {},
                                                    {QStringLiteral("\"Lyar\" on page 2")},
                                                    {},
                                                    false,
                                                    kClinic},
                                           ChatCase{"SentAgainWhileAnInstanceStaysReadable",
                                                    {QStringLiteral("redact Meera Iyer")},
                                                    "redact Meera Iyer",
                                                    {0, 1},
                                                    false,
                                                    {{0, "Meera Iyer"}, {1, "Meera"}},
                                                    {},
                                                    {QStringLiteral("\"Lyar\" on page 2")},
                                                    {QStringLiteral("Already redacted"), QStringLiteral("all covered")},
                                                    false,
                                                    kClinic}),
                         [](const ::testing::TestParamInfo<ChatCase>& info) { return std::string(info.param.name); });

// Officers named by an abbreviated rank stay visible, and the reply says so
// only when an officer's name was left visible.
INSTANTIATE_TEST_SUITE_P(Officers, ChatCommands,
                         ::testing::Values(ChatCase{"AbbreviatedRanks",
                                                    {},
                                                    "redact names but keep officers",
                                                    {0},
                                                    false,
                                                    {{0, "Mark Bellamy"}},
                                                    {{0, "Karen Oduya"}, {0, "Dana Whitfield"}},
                                                    {QStringLiteral("Officers' names were left visible")},
                                                    {},
                                                    false,
                                                    kPoliceReport},
                                           ChatCase{"NoOfficerOnThePage",
                                                    {},
                                                    "redact names but keep officers",
                                                    {0, 1},
                                                    false,
                                                    {{0, "Meera"}},
                                                    {},
                                                    {},
                                                    {QStringLiteral("Officers' names were left visible")},
                                                    false,
                                                    kClinic}),
                         [](const ::testing::TestParamInfo<ChatCase>& info) { return std::string(info.param.name); });

// A value after its category word is one value, boxed whole.
INSTANTIATE_TEST_SUITE_P(ValueAfterItsCategoryWord, ChatCommands,
                         ::testing::Values(ChatCase{"NameWithParticles",
                                                    {},
                                                    "redact the name Lucia de la Cruz",
                                                    {0},
                                                    false,
                                                    {{0, "Lucia de la Cruz"}},
                                                    {{0, "Tenant:"}, {0, "Unit"}},
                                                    {QStringLiteral("Redacted 1 item:\n• Lucia de la Cruz\n")},
                                                    {},
                                                    false,
                                                    {{QStringLiteral("Tenant: Lucia de la Cruz"),
                                                      QStringLiteral("Unit 4B")}}},
                                           ChatCase{"PartOfAnAddress",
                                                    {},
                                                    "redact address 42 Oak Street, Springfield",
                                                    {0},
                                                    false,
                                                    {{0, "42 Oak Street, Springfield, IL 62704"}},
                                                    {{0, "Address:"}, {0, "555-201-3344"}},
                                                    {QStringLiteral("Redacted 1 item:")},
                                                    {},
                                                    false,
                                                    {{QStringLiteral("Address: 42 Oak Street, Springfield, IL 62704"),
                                                      QStringLiteral("Phone: 555-201-3344")}}}),
                         [](const ::testing::TestParamInfo<ChatCase>& info) { return std::string(info.param.name); });

namespace {

// Two people with a phone each on one line, and one of them named again below.
const QList<QStringList> kTwoContactsOnALine{
    {QStringLiteral("Contacts: Ana Ferreira 312-555-0100, Omar Haddad 630-555-0142"),
     QStringLiteral("Signed by Omar Haddad.")}};

// A phone number recognised as two words.
const QList<QStringList> kPhoneOfTwoWords{{QStringLiteral("Patient: Lena Brandt"), QStringLiteral("Phone: (617) 555-0163")}};

// Two witnesses after one label, the first name ending in a comma. Revealing Ingrid Solberg after
// "redact the witnesses" leaves Tomasz Nowicki covered, and naming both people boxes the four
// words as two items. "redact the witnesses" also counts two items, one per person, while the
// label stays readable.
const QList<QStringList> kTwoWitnesses{
    {QStringLiteral("Incident Report"), QStringLiteral("Witnesses: Ingrid Solberg, Tomasz Nowicki")}};

} // namespace

// A reveal of one person's value reveals that value, whole, and nothing of
// anybody else's; where its box also covers other values, nothing is
// revealed and the reply says why.
INSTANTIATE_TEST_SUITE_P(
    OnePersonsValue, ChatCommands,
    ::testing::Values(ChatCase{"FullLineRevealKeepsTheOtherPersonsValues",
                               kRedactAll,
                               "reveal Ana Ferreira's phone",
                               {0},
                               true,
                               {{0, "Omar Haddad"}, {0, "630-555-0142"}, {0, "Haddad."}},
                               {},
                               {QStringLiteral("stays covered"), QStringLiteral("precision style")},
                               {QStringLiteral("Revealed")},
                               false,
                               kTwoContactsOnALine},
                      ChatCase{"FullLineRevealOnAPageNotShown",
                               kRedactAll,
                               "reveal Ana Ferreira's phone",
                               {},
                               true,
                               {{0, "Omar Haddad"}, {0, "630-555-0142"}, {0, "Haddad."}},
                               {},
                               {QStringLiteral("stays covered")},
                               {QStringLiteral("Revealed")},
                               false,
                               kTwoContactsOnALine},
                      ChatCase{"PrecisionRevealOfOnePersonsPhone",
                               kRedactAll,
                               "reveal Ana Ferreira's phone",
                               {0},
                               false,
                               {{0, "Ana Ferreira"}, {0, "Omar Haddad"}, {0, "630-555-0142"}, {0, "Haddad."}},
                               {{0, "312-555-0100,"}},
                               {QStringLiteral("Revealed 1 item (Phone)")},
                               {},
                               false,
                               kTwoContactsOnALine},
                      ChatCase{"PhoneOfTwoWordsRevealedWhole",
                               kRedactAll,
                               "reveal Lena Brandt's phone",
                               {0},
                               false,
                               {{0, "Lena Brandt"}},
                               {{0, "(617) 555-0163"}},
                               {QStringLiteral("Revealed 1 item (Phone)")},
                               {},
                               false,
                               kPhoneOfTwoWords},
                      ChatCase{"PhoneOfTwoWordsRevealedWholeInFullLineStyle",
                               kRedactAll,
                               "reveal Lena Brandt's phone",
                               {0},
                               true,
                               {{0, "Lena Brandt"}},
                               {{0, "(617) 555-0163"}},
                               {QStringLiteral("Revealed 1 item (Phone)")},
                               {},
                               false,
                               kPhoneOfTwoWords},
                      ChatCase{"PhoneOfTwoWordsCountsOnce",
                               {},
                               "redact Lena Brandt's phone",
                               {0},
                               false,
                               {{0, "(617) 555-0163"}},
                               {{0, "Lena Brandt"}, {0, "Phone:"}},
                               {QStringLiteral("Redacted 1 item (Phone)")},
                               {},
                               false,
                               kPhoneOfTwoWords},
                      ChatCase{"PhoneOfTwoWordsCountsOnceInFullLineStyle",
                               {},
                               "redact Lena Brandt's phone",
                               {0},
                               true,
                               {{0, "(617) 555-0163"}},
                               {{0, "Lena Brandt"}},
                               {QStringLiteral("Redacted 1 item (Phone)")},
                               {},
                               false,
                               kPhoneOfTwoWords},
                      ChatCase{"RevealOneOfTwoPeopleOnALine",
                               {QStringLiteral("redact the witnesses")},
                               "reveal Ingrid Solberg",
                               {0},
                               false,
                               {{0, "Tomasz Nowicki"}},
                               {{0, "Ingrid Solberg,"}, {0, "Witnesses:"}},
                               {QStringLiteral("Revealed 1 item")},
                               {},
                               false,
                               kTwoWitnesses},
                      ChatCase{"AnotherPersonsDoubleSurname",
                               {},
                               "redact Grace Adeyemi",
                               {0},
                               false,
                               {},
                               {{0, "Amara Okafor-Adeyemi"}, {0, "nurse:"}},
                               {QStringLiteral("I couldn't find any instances of \"Grace Adeyemi\"")},
                               {QStringLiteral("Redacted")},
                               false,
                               {{QStringLiteral("Reporting nurse: Amara Okafor-Adeyemi"), QStringLiteral("Room 4")}}}),
    [](const ::testing::TestParamInfo<ChatCase>& info) { return std::string(info.param.name); });

// Names typed bare are redacted whole however many words they have, and a
// list of people is each of them.
INSTANTIATE_TEST_SUITE_P(
    NamesTypedBare, ChatCommands,
    ::testing::Values(ChatCase{"NameOfFourWords",
                               {},
                               "redact Willem van den Bosch",
                               {0},
                               false,
                               {{0, "Willem van den Bosch"}},
                               {{0, "Tenant:"}, {0, "4B"}},
                               {QStringLiteral("Redacted 1 item")},
                               {QStringLiteral("I'm your")},
                               false,
                               {{QStringLiteral("Tenant: Willem van den Bosch"), QStringLiteral("Unit 4B")}}},
                      ChatCase{"TwoPeopleByName",
                               {},
                               "redact Ingrid Solberg and Tomasz Nowicki",
                               {0},
                               false,
                               {{0, "Ingrid Solberg, Tomasz Nowicki"}},
                               {{0, "Witnesses:"}, {0, "Incident"}},
                               {QStringLiteral("Redacted 2 items")},
                               {QStringLiteral("I'm your"), QStringLiteral("categories")},
                               false,
                               kTwoWitnesses},
                      ChatCase{"EveryonesNames",
                               {},
                               "redact everyone's names",
                               {0, 1},
                               false,
                               {{0, "John Smith"}, {0, "Mary Ann Smith"}, {1, "Jonathan Doe"}},
                               {{0, "Name:"}, {0, "555-123-4567"}},
                               {QStringLiteral("Redacted")},
                               {QStringLiteral("couldn't find who")}}),
    [](const ::testing::TestParamInfo<ChatCase>& info) { return std::string(info.param.name); });

// A reply counts values, names every category it boxed, and says when
// nothing changed.
INSTANTIATE_TEST_SUITE_P(
    RepliesThatCountValues, ChatCommands,
    ::testing::Values(ChatCase{"TypedAddressWarnsOfNoOtherWord",
                               {},
                               "redact address 42 Oak Street",
                               {0},
                               false,
                               {{0, "42 Oak Street, Springfield, IL 62704"}},
                               {{0, "Oak tree"}, {0, "Address:"}},
                               {QStringLiteral("Redacted 1 item")},
                               {QStringLiteral("read for"), QStringLiteral("not covered")},
                               false,
                               {{QStringLiteral("Address: 42 Oak Street, Springfield, IL 62704"),
                                 QStringLiteral("Notes: Oak tree near the driveway")}}},
                      ChatCase{"SecondRedactAllChangesNothing",
                               kRedactAll,
                               "Redact all PII",
                               {0, 1},
                               false,
                               {{0, "555-123-4567"}, {0, "John"}},
                               {},
                               {QStringLiteral("Nothing new to cover")},
                               {QStringLiteral("Redacted ")}},
                      ChatCase{"OneItemOfOneCategory",
                               {},
                               "Redact all PII",
                               {0},
                               false,
                               {{0, "555-201-3344"}},
                               {{0, "Phone:"}},
                               {QStringLiteral("Redacted 1 item across 1 category:")},
                               {QStringLiteral("categories")},
                               true,
                               {{QStringLiteral("Phone: 555-201-3344")}}},
                      ChatCase{"TwoPeopleOnALineCountTwice",
                               {},
                               "Redact all PII",
                               {0},
                               false,
                               {{0, "Ingrid Solberg, Omar Haddad"}},
                               {{0, "Witnesses:"}},
                               {QStringLiteral("Name: 2")},
                               {},
                               true,
                               {{QStringLiteral("Witnesses: Ingrid Solberg, Omar Haddad")}}}),
    [](const ::testing::TestParamInfo<ChatCase>& info) { return std::string(info.param.name); });

namespace {

// An interview transcript whose speakers are labelled by surname.
const QList<QStringList> kTranscript{
    {QStringLiteral("Interview Transcript"), QStringLiteral("Witness: Maeve Hartigan"),
     QStringLiteral("Interviewer: Grace Mbeki"), QStringLiteral("MBEKI: Where were you at nine?"),
     QStringLiteral("HARTIGAN: I was at the corner."), QStringLiteral("MBEKI: Did you see the car?")}};

// A deposit form whose labels share words. "bank account number" must box the account digits only,
// not the routing digits or any label word, and "bank routing number" boxes the routing digits
// only. "Daughter's name:" is a label, so "her daughter's name" boxes Sofia Costa. The adjuster
// appears only in a sentence, so "redact the adjuster" finds no one and Rui Tavares stays
// readable.
const QList<QStringList> kDepositForm{
    {QStringLiteral("Direct Deposit Form"), QStringLiteral("Bank: First Harbor Credit Union"),
     QStringLiteral("Routing number: 021000021"), QStringLiteral("Account number: 4402 8817 3301"),
     QStringLiteral("Daughter's name: Sofia Costa"), QStringLiteral("The field adjuster Rui Tavares called.")}};

// The spouse's name shares a line with an SSN: the command boxes "Henrik Aalto," and leaves "SSN"
// and its digits readable. The driver's field holds "Self", which is no name, so "the driver's
// name" boxes nothing and the reply quotes the label.
const QList<QStringList> kSpouseAndDriver{{QStringLiteral("Tax Form"),
                                           QStringLiteral("Spouse: Henrik Aalto, SSN 604-17-2290"),
                                           QStringLiteral("Driver: Self")}};

// One label naming two roles with a slash, a name and a phone on one line, and an office phone
// below. "the parent's phone" and "the guardian's phone" both box (971) 555-0148 only. "the
// parent" boxes the name and not the phone. The office phone stays readable each time.
const QList<QStringList> kParentOrGuardian{
    {QStringLiteral("Student Record"), QStringLiteral("Parent/Guardian: Marisol Quintero   Phone: (971) 555-0148"),
     QStringLiteral("Office phone: 555-201-3344")}};

// A numbered section heading and a date field whose label begins with the same word. "redact the
// employee ID" boxes 4471-22 only, leaving "1." and the date readable. After that redaction,
// "reveal the employee ID" reveals the same single value.
const QList<QStringList> kEmployeeRecord{{QStringLiteral("Section 1. Employee Information"),
                                          QStringLiteral("Employee ID: 4471-22"),
                                          QStringLiteral("Employee signature date: 03/14/2024")}};

} // namespace

// A word typed in lower case is a person where the page names one by it,
// and a role only where a label names the role.
INSTANTIATE_TEST_SUITE_P(
    SurnameOrRole, ChatCommands,
    ::testing::Values(ChatCase{"LowerCaseSurnameThatIsASpeakerLabel",
                               {},
                               "redact hartigan",
                               {0},
                               false,
                               {{0, "Hartigan"}, {0, "HARTIGAN:"}},
                               {{0, "I was at the corner."}, {0, "Maeve"}},
                               {QStringLiteral("Redacted")},
                               {QStringLiteral("the value of")},
                               false,
                               kTranscript},
                      ChatCase{"RevealOfALowerCaseSurname",
                               kRedactAll,
                               "reveal mbeki",
                               {0},
                               false,
                               {{0, "Maeve Hartigan"}},
                               {{0, "Mbeki"}, {0, "Where were you at nine?"}},
                               {QStringLiteral("Revealed")},
                               {QStringLiteral("No matching")},
                               false,
                               kTranscript},
                      ChatCase{"RoleNamedOnlyInASentence",
                               {},
                               "redact the adjuster",
                               {0},
                               false,
                               {},
                               {{0, "adjuster"}, {0, "Rui Tavares"}},
                               {QStringLiteral("I couldn't find who the adjuster is in this document. Nothing was changed.")},
                               {QStringLiteral("Redacted")},
                               false,
                               kDepositForm}),
    [](const ::testing::TestParamInfo<ChatCase>& info) { return std::string(info.param.name); });

// A field named by a phrase, a role's name and a role's value: the value the
// form's label gives, whole, and never the label's words or the next field.
INSTANTIATE_TEST_SUITE_P(
    FieldsAndRoles, ChatCommands,
    ::testing::Values(ChatCase{"BankAccountNumber",
                               {},
                               "redact the bank account number",
                               {0},
                               false,
                               {{0, "4402 8817 3301"}},
                               {{0, "Bank:"}, {0, "Account number:"}, {0, "Routing number:"}, {0, "021000021"}},
                               {QStringLiteral("Redacted 1 item")},
                               {},
                               false,
                               kDepositForm},
                      ChatCase{"BankRoutingNumber",
                               {},
                               "redact the bank routing number",
                               {0},
                               false,
                               {{0, "021000021"}},
                               {{0, "Bank:"}, {0, "Routing number:"}, {0, "4402 8817 3301"}},
                               {QStringLiteral("Redacted 1 item")},
                               {},
                               false,
                               kDepositForm},
                      ChatCase{"HerDaughtersName",
                               {},
                               "redact her daughter's name",
                               {0},
                               false,
                               {{0, "Sofia Costa"}},
                               {{0, "Daughter's name:"}, {0, "Rui Tavares"}},
                               {QStringLiteral("Redacted 1 item"), QStringLiteral("Sofia Costa")},
                               {},
                               false,
                               kDepositForm},
                      ChatCase{"DaughterNoLabelNames",
                               {},
                               "redact her daughter's name",
                               {0, 1},
                               false,
                               {},
                               {{0, "Daniel Reyes"}, {0, "Helen Voss"}},
                               {QStringLiteral("I couldn't find who the daughter is in this document. Nothing was changed.")},
                               {},
                               false,
                               kClaimForm},
                      ChatCase{"SpousesNameEndsBeforeTheNextField",
                               {},
                               "redact the spouse's name",
                               {0},
                               false,
                               {{0, "Henrik Aalto,"}},
                               {{0, "SSN"}, {0, "604-17-2290"}, {0, "Spouse:"}},
                               {QStringLiteral("Redacted 1 item")},
                               {},
                               false,
                               kSpouseAndDriver},
                      ChatCase{"AnAnswerInPlaceOfAName",
                               {},
                               "redact the driver's name",
                               {0},
                               false,
                               {},
                               {{0, "Self"}, {0, "Driver:"}},
                               {QStringLiteral("I found the label \"Driver:\" but no name beside it")},
                               {QStringLiteral("Redacted")},
                               false,
                               kSpouseAndDriver},
                      ChatCase{"FirstRoleOfASlashedLabel",
                               {},
                               "redact the parent's phone",
                               {0},
                               false,
                               {{0, "(971) 555-0148"}},
                               {{0, "Marisol Quintero"}, {0, "Parent/Guardian:"}, {0, "555-201-3344"}},
                               {QStringLiteral("Redacted 1 item (Phone)")},
                               {},
                               false,
                               kParentOrGuardian},
                      ChatCase{"SecondRoleOfASlashedLabel",
                               {},
                               "redact the guardian's phone",
                               {0},
                               false,
                               {{0, "(971) 555-0148"}},
                               {{0, "Marisol Quintero"}, {0, "555-201-3344"}},
                               {QStringLiteral("Redacted 1 item (Phone)")},
                               {},
                               false,
                               kParentOrGuardian},
                      ChatCase{"PersonOfASlashedLabel",
                               {},
                               "redact the parent",
                               {0},
                               false,
                               {{0, "Marisol Quintero"}},
                               {{0, "Parent/Guardian:"}, {0, "(971) 555-0148"}},
                               {QStringLiteral("Redacted 1 item")},
                               {},
                               false,
                               kParentOrGuardian},
                      ChatCase{"LabelPhraseBoxesItsOwnValueOnly",
                               {},
                               "redact the employee ID",
                               {0},
                               false,
                               {{0, "4471-22"}},
                               {{0, "1."}, {0, "03/14/2024"}, {0, "Employee ID:"}},
                               {QStringLiteral("Redacted 1 item")},
                               {},
                               false,
                               kEmployeeRecord},
                      ChatCase{"RevealOfALabelPhrase",
                               {QStringLiteral("redact the employee ID")},
                               "reveal the employee ID",
                               {0},
                               false,
                               {},
                               {{0, "4471-22"}},
                               {QStringLiteral("Revealed 1 item")},
                               {QStringLiteral("No matching")},
                               false,
                               kEmployeeRecord}),
    [](const ::testing::TestParamInfo<ChatCase>& info) { return std::string(info.param.name); });

// The boxes of a value count once, under the category of the value, however
// many steps found them.
INSTANTIATE_TEST_SUITE_P(
    ValuesOfBatches, ChatCommands,
    ::testing::Values(ChatCase{"AddressAgainCountsAsTheSummaryDid",
                               kRedactAll,
                               "Redact all addresses",
                               {0},
                               false,
                               {{0, "42 Oak Street, Springfield, IL 62704"}},
                               {{0, "Address:"}},
                               {QStringLiteral("Already redacted: 1 instance of Address found")},
                               {},
                               false,
                               {{QStringLiteral("Address: 42 Oak Street, Springfield, IL 62704"),
                                 QStringLiteral("Phone: 555-201-3344")}}},
                      ChatCase{"AddressBlockEndsAtTheNextField",
                               {},
                               "Redact all PII",
                               {0},
                               false,
                               {{0, "PO Box 12"}, {0, "Springfield, IL 62701"}, {0, "ZX-448812-07"}},
                               {{0, "Insurance ID:"}, {0, "Home Address:"}},
                               {QStringLiteral("Insurance ID: 1"), QStringLiteral("Address: 1")},
                               {},
                               true,
                               {{QStringLiteral("Home Address:"), QStringLiteral("PO Box 12"),
                                 QStringLiteral("Springfield, IL 62701"),
                                 QStringLiteral("Insurance ID: ZX-448812-07")}}}),
    [](const ::testing::TestParamInfo<ChatCase>& info) { return std::string(info.param.name); });

// A label's value in full-line style: revealed with its line box when the
// box covers nothing else; else nothing is revealed and the reply says so.
INSTANTIATE_TEST_SUITE_P(
    LabelValuesInFullLineStyle, ChatCommands,
    ::testing::Values(ChatCase{"RevealTheWholeLineOfTheValue",
                               kRedactAll,
                               "reveal the emergency contact",
                               {0},
                               true,
                               {{0, "Daniel Reyes"}},
                               {{0, "Sarah Whitaker, (555) 201-9921"}},
                               {QStringLiteral("Revealed")},
                               {QStringLiteral("No matching")},
                               false,
                               {{QStringLiteral("Claimant: Daniel Reyes"),
                                 QStringLiteral("Emergency contact: Sarah Whitaker, (555) 201-9921")}}},
                      ChatCase{"ValueSharingItsLineWithAnotherField",
                               kRedactAll,
                               "reveal the emergency contact",
                               {0},
                               true,
                               {{0, "123-45-6789"}, {0, "Sarah Whitaker"}},
                               {},
                               {QStringLiteral("Nothing was revealed"), QStringLiteral("stays covered")},
                               {QStringLiteral("No matching"), QStringLiteral("Revealed")},
                               false,
                               {{QStringLiteral("Claimant: Daniel Reyes"),
                                 QStringLiteral("Emergency contact: Sarah Whitaker   SSN: 123-45-6789")}}},
                      ChatCase{"TwoPeopleOfOneRoleCountTwice",
                               {},
                               "redact the witnesses",
                               {0},
                               false,
                               {{0, "Ingrid Solberg, Tomasz Nowicki"}},
                               {{0, "Witnesses:"}},
                               {QStringLiteral("Redacted 2 items")},
                               {},
                               false,
                               kTwoWitnesses}),
    [](const ::testing::TestParamInfo<ChatCase>& info) { return std::string(info.param.name); });
