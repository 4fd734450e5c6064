// Chat lines sent the way the chat sheet sends them (the rules, then the
// router, then the answers, in pattern mode: no model), carried out on an
// intake form: which values the export covers afterwards, whether the screen
// shows the same, and whether the reply counts and lists what was done. A
// form label boxed instead of its value, a line the rules refuse though it
// names one value, and a count of words (or of one line box) instead of
// values are the faults these pin.

#include "app/assistant/assistant_answers.h"
#include "app/assistant/chat_line_flow.h"
#include "app/assistant/copilot_intent_service.h"
#include "app/engine/copilot_bridge.h"
#include "app/model/ai_service.h"
#include "support/await.h"
#include "support/fake_model_runtime.h"
#include "support/page_fixture.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <tuple>

using namespace mirvanto;
using mirvanto::test::OpenDocument;
using mirvanto::test::PageBuilder;

namespace {

// Builds the one-page intake form every intake case runs on. wordBoxes returns the first run of
// words that matches, so each value a case names should appear once here. The phone 555-123-4567
// therefore appears in two written forms, as "555-123-4567" and "(555) 123-4567", and each counts
// as a value of its own. Punctuation stays on its word, so cases write "Sarah Whitaker," with the
// comma.
PageBuilder intakeForm()
{
    PageBuilder page;
    page.line(QStringLiteral("Patient Intake Form"))
        .line(QStringLiteral("Name: John Smith"))
        .line(QStringLiteral("SSN: 123-45-6789 Phone: 555-123-4567"))
        .line(QStringLiteral("Emergency contact: Sarah Whitaker, (555) 201-9921"))
        .line(QStringLiteral("Card: 4111 1111 1111 1111"))
        .line(QStringLiteral("Address: 42 Oak Street, Springfield"))
        .line(QStringLiteral("Guardian: John Jacob Jingleheimer Schmidt"))
        .line(QStringLiteral("Reporting officer: Sgt. Linda Park"))
        .line(QStringLiteral("Home phone: (555) 123-4567"))
        .line(QStringLiteral("This form holds information about the patient."))
        // The signature field prints its label above the signed name.
        .line(QStringLiteral("Signature:            Date:"))
        .line(QStringLiteral("Robert Miles          03/15/2024"));
    return page;
}

// A consent form signed by hand: the recognised text holds the signature's
// label only. It names an account by its IBAN, which no pattern knows.
PageBuilder consentForm()
{
    PageBuilder page;
    // "Maria:" opens a line as a speaker would, and "Signature:" ends the page with no text after
    // it, so the signature has no recognised value to box.
    page.line(QStringLiteral("Consent to treatment"))
        .line(QStringLiteral("Refunds go to IBAN: DE89 3704 0044 0532 0130 00"))
        .line(QStringLiteral("I agree to the treatment described above."))
        .line(QStringLiteral("Maria: I explained the treatment to the patient."))
        .line(QStringLiteral("Signature:"));
    return page;
}

// Chooses which page builder a case runs on; the test turns it into a page when it starts.
enum class Form { intake, consent };

// Wrapped in a struct so that a case can list values in braces as {{"..."}}; the text is split on
// single spaces and matched word by word against the page.
struct Value {
    const char* text; // the value's words, separated by single spaces
};

// Cases are built by aggregate initialisation in field order, so moving or adding a field before
// the last one shifts the values of every case below.
struct ChatLineCase {
    const char* name;
    QStringList before; // lines sent first, unchecked
    const char* line; // the line under test
    // When true, the document is given a full-line style source that always answers true, set
    // before the pages are loaded.
    bool fullLine = false;
    // Every word of each value must overlap at least one export box, even if only partly.
    QList<Value> covered; // values the export must cover
    // No word of these may overlap any export box; a case names labels here to prove that only
    // their values were boxed.
    QList<Value> readable; // values (or labels) that must stay readable
    // Substrings the reply of the line under test must contain; the replies to the earlier lines
    // are never checked.
    QStringList replyHas;
    QStringList replyLacks;
    // The reply lists as many values as its first line counts ("Redacted 3
    // items (Phone):" and three bullets).
    bool listsWhatItCounts = false;
    Form form = Form::intake;
};

// Lets gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const ChatLineCase& c, std::ostream* os) { *os << c.name; }

// Tries each start index s at which all the parts still fit, and compares word texts exactly, case
// and punctuation included. It returns the boxes of the first run that matches, or an empty list.
// Example: "Robert Miles" splits into two parts and matches the two words of the last line, giving
// two boxes.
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

// A word counts as covered if any black rectangle overlaps it; with no rectangles, nothing is
// covered.
bool isCovered(const Rect& word, const QList<Rect>& black)
{
    return std::any_of(black.cbegin(), black.cend(), [&](const Rect& b) { return b.overlaps(word); });
}

// The chat sheet's path for one line: the decision, then the command it names
// or the answer it gives.
class ChatLine {
public:
    // m_dir is declared before m_ai, so the temporary directory already exists when its path goes
    // into the AI options. The router and the answers take m_ai, so they must stay declared after
    // it. The fake runtime means no model is ever called.
    explicit ChatLine(CopilotBridge& bridge)
        : m_bridge(bridge)
        , m_ai(AiServiceOptions{std::make_shared<test::FakeModelRuntime>(), m_dir.path(), {}, {}})
        , m_router(m_ai)
        , m_answers(m_ai)
    {
    }

    // Returns what the chat sheet would show for one line. With no decision the result is an empty
    // string. A decision without an intent gives its own answer text. Otherwise the intent runs on
    // the bridge and the command's message is returned.
    QString send(const QString& line)
    {
        ChatLineContext context;
        context.hasActiveDocument = m_bridge.hasActiveDocument();
        context.loadingPollLimit = 0;
        const std::optional<ChatLineDecision> decision =
            test::await(decideChatLine(line, context, m_ai, m_router, m_answers));
        if (!decision)
            return QString();
        if (!decision->intent)
            return decision->answer;
        // The intent runs to completion here, so the export and canvas reads that follow see its
        // effect.
        return test::await(m_bridge.executeIntent(*decision->intent, {})).message;
    }

private:
    // A reference, so a ChatLine must not outlive the document whose bridge it drives; in the
    // test, chat is declared after doc and is therefore destroyed first.
    CopilotBridge& m_bridge;
    QTemporaryDir m_dir;
    AiService m_ai;
    CopilotIntentService m_router;
    AssistantAnswers m_answers;
};

class ChatLineReplies : public ::testing::TestWithParam<ChatLineCase> {
protected:
    // Reads the export boxes of page 0 at the time of the call, so the same check is valid both
    // after the line and after the page is built again.
    static void checkValues(const ChatLineCase& c, const PageBuilder& page, OpenDocument& doc, const char* when)
    {
        const QList<Rect> black = doc.bridge.exportBoxes(0).rects;
        for (const Value& v : c.covered) {
            const QList<Rect> words = wordBoxes(page, QString::fromUtf8(v.text));
            // If a value's text is missing from the page, the word loop would pass without
            // checking anything, so the case fails here instead. ASSERT leaves only checkValues,
            // and the caller goes on.
            ASSERT_FALSE(words.isEmpty()) << v.text;
            for (const Rect& w : words)
                EXPECT_TRUE(isCovered(w, black)) << when << ": \"" << v.text << "\" is readable";
        }
        for (const Value& v : c.readable) {
            const QList<Rect> words = wordBoxes(page, QString::fromUtf8(v.text));
            ASSERT_FALSE(words.isEmpty()) << v.text;
            for (const Rect& w : words)
                EXPECT_FALSE(isCovered(w, black)) << when << ": \"" << v.text << "\" is boxed";
        }
    }
};

// The order is: build the page, set the full-line source, load and show the page, send the earlier
// lines, then send the line under test. The reply and the boxes are checked, and then checked
// again after a second show.
TEST_P(ChatLineReplies, DoWhatTheReplySays)
{
    const ChatLineCase& c = GetParam();
    const PageBuilder page = c.form == Form::intake ? intakeForm() : consentForm();
    OpenDocument doc(1);
    if (c.fullLine)
        doc.bridge.setFullLineStyleSource([] { return true; });
    doc.setPages({page});
    doc.show(0);
    // The page is shown before the ChatLine exists, so hasActiveDocument is read from a document
    // that is already shown.
    ChatLine chat(doc.bridge);

    for (const QString& line : c.before)
        chat.send(line);
    const QString reply = chat.send(QString::fromUtf8(c.line));
    const std::string shown = reply.toStdString();
    for (const QString& t : c.replyHas)
        EXPECT_TRUE(reply.contains(t)) << "reply lacks \"" << t.toStdString() << "\":\n" << shown;
    for (const QString& t : c.replyLacks)
        EXPECT_FALSE(reply.contains(t)) << "reply has \"" << t.toStdString() << "\":\n" << shown;
    // Checked only when a case asks, because summary replies such as "• Name: 4" list categories
    // as bullets, not values.
    if (c.listsWhatItCounts) {
        // Anchored at the start and accepting "item" or "items". For "Redacted 3 items (Phone):"
        // it captures 3.
        static const QRegularExpression counted(QStringLiteral("^(?:Redacted|Revealed) (\\d+) items?"));
        const QRegularExpressionMatch m = counted.match(reply);
        ASSERT_TRUE(m.hasMatch()) << shown;
        // Counts every "\n• " in the whole reply. Three phone bullets give 3, which must equal the
        // captured number, so a reply that counted words would fail: "(555) 201-9921" is two words
        // but one bullet.
        EXPECT_EQ(reply.count(QStringLiteral("\n• ")), m.captured(1).toInt()) << shown;
    }
    checkValues(c, page, doc, "after the line");

    // The page built again: what it shows black is what it exports.
    doc.show(0);
    // The canvas and the export may list the same boxes in different orders, so both lists are
    // sorted before they are compared.
    QList<Rect> shownBlack = doc.canvases[0]->activeAiRects();
    QList<Rect> exported = doc.bridge.exportBoxes(0).rects;
    const auto byEdges = [](const Rect& a, const Rect& b) {
        // Compares the edges in order (left, then top, right, bottom), which gives one strict
        // order for sorting; equal rectangles tie.
        return std::tie(a.left, a.top, a.right, a.bottom) < std::tie(b.left, b.top, b.right, b.bottom);
    };
    std::sort(shownBlack.begin(), shownBlack.end(), byEdges);
    std::sort(exported.begin(), exported.end(), byEdges);
    EXPECT_EQ(shownBlack, exported) << "the page shows other boxes than it exports";
    // A second value check, so a box that appears only after the page is redrawn also fails the
    // case.
    checkValues(c, page, doc, "with the page shown again");
}

// Sent before the reveal cases, so there are covered values for the line under test to reveal.
const QStringList kRedactAll{QStringLiteral("Redact all PII")};

// Cases that name a field by its label: the value next to it or below it is boxed and the label
// stays readable. "Sarah Whitaker, (555) 201-9921" is four words but two items. A signature the
// recognised text does not hold must not be reported as redacted. A name before a colon in the
// consent form is a speaker, so "Maria:" itself is boxed. The name generator uses each case's
// name, so names must be unique identifiers.
INSTANTIATE_TEST_SUITE_P(
    LabelsAsTargets, ChatLineReplies,
    ::testing::Values(
        ChatLineCase{"ValueOnTheLabelsLine",
                     {},
                     "redact the emergency contact",
                     false,
                     {{"Sarah Whitaker, (555) 201-9921"}},
                     {{"Emergency contact:"}, {"Name:"}, {"555-123-4567"}},
                     {QStringLiteral("Redacted 2 items, the value of \"Emergency contact:\" (the label stays "
                                     "readable):\n• Sarah Whitaker\n• (555) 201-9921\n\n")}},
        ChatLineCase{"ValueInTheLabelsColumnBelow",
                     {},
                     "redact the signature",
                     false,
                     {{"Robert Miles"}},
                     {{"Signature:"}, {"Date:"}, {"03/15/2024"}},
                     {QStringLiteral("Redacted 1 item, the value of \"Signature:\""), QStringLiteral("• Robert Miles")},
                     {},
                     true},
        ChatLineCase{"ValueInFullLineStyle",
                     {},
                     "redact the emergency contact",
                     true,
                     {{"Sarah Whitaker, (555) 201-9921"}},
                     {{"Emergency contact:"}},
                     {QStringLiteral("Redacted 2 items")},
                     {},
                     true},
        ChatLineCase{"EachValueUnderItsOwnCategory",
                     {QStringLiteral("redact the emergency contact")},
                     "what did you find?",
                     false,
                     {{"Sarah Whitaker, (555) 201-9921"}},
                     {{"Emergency contact:"}},
                     {QStringLiteral("• Name: 1"), QStringLiteral("• Phone: 1")},
                     {QStringLiteral("Other")}},
        ChatLineCase{
            "HandwrittenValueIsNotText",
            {},
            "redact the signature",
            false,
            {},
            {{"Signature:"}, {"Consent to treatment"}},
            {QStringLiteral("\"Signature:\""), QStringLiteral("nothing was redacted"), QStringLiteral("drawing a box")},
            {QStringLiteral("Redacted")},
            false,
            Form::consent},
        ChatLineCase{"RevealTheLabelsValue",
                     kRedactAll,
                     "reveal the emergency contact",
                     false,
                     {{"John Smith"}, {"555-123-4567"}, {"Robert Miles"}},
                     {{"Sarah Whitaker, (555) 201-9921"}},
                     {QStringLiteral("Revealed 2 items:"), QStringLiteral("\n• Sarah Whitaker"),
                      QStringLiteral("\n• (555) 201-9921")},
                     {QStringLiteral("No matching")},
                     true},
        // A name before a colon is a speaker, not a field: the name is boxed.
        ChatLineCase{"SpeakerIsNoLabel",
                     {},
                     "redact Maria",
                     false,
                     {{"Maria:"}},
                     {{"I explained the treatment to the patient."}},
                     {QStringLiteral("Redacted 1 item")},
                     {QStringLiteral("the value of")},
                     false,
                     Form::consent},
        // The name of the person a label names, not the rest of its value.
        ChatLineCase{"RolesNameLeavesTheirPhone",
                     {},
                     "redact the emergency contact's name",
                     false,
                     {{"Sarah Whitaker,"}},
                     {{"Emergency contact:"}, {"(555) 201-9921"}, {"John Smith"}},
                     {QStringLiteral("Redacted 1 item (Name), the value of \"Emergency contact:\"")},
                     {},
                     true},
        // Typed in lower case, a first name is still the speaker, not a role.
        ChatLineCase{"LowerCaseSpeakerIsNoLabel",
                     {},
                     "redact maria",
                     false,
                     {{"Maria:"}},
                     {{"I explained the treatment to the patient."}},
                     {QStringLiteral("Redacted 1 item")},
                     {QStringLiteral("the value of")},
                     false,
                     Form::consent}),
    [](const ::testing::TestParamInfo<ChatLineCase>& info) { return std::string(info.param.name); });

// Cases where the value follows a category word or is quoted, and where the rules must still act.
// Quoted text is matched as the page holds it: "about the patient" boxes and lists "about the
// patient." with its dot. The IBAN case runs on the consent form, where only the quoted words are
// boxed and the label before them stays readable. Readable neighbours such as "Card:" and
// "Address:" show that the category word did not box its label.
INSTANTIATE_TEST_SUITE_P(
    LinesTheRulesAccept, ChatLineReplies,
    ::testing::Values(ChatLineCase{"CardNumberAfterItsCategoryWord",
                                   {},
                                   "redact card 4111 1111 1111 1111",
                                   false,
                                   {{"4111 1111 1111 1111"}},
                                   {{"Card:"}, {"555-123-4567"}, {"123-45-6789"}},
                                   {QStringLiteral("Redacted 1 item:\n• 4111 1111 1111 1111\n\n")}},
                      ChatLineCase{"AddressAfterItsCategoryWord",
                                   {},
                                   "redact address 42 Oak Street, Springfield",
                                   false,
                                   {{"42 Oak Street, Springfield"}},
                                   {{"Address:"}, {"John Smith"}},
                                   {QStringLiteral("Redacted 1 item:\n• 42 Oak Street, Springfield\n\n")}},
                      ChatLineCase{"NameOfFourWordsAfterItsCategoryWord",
                                   {},
                                   "redact the name John Jacob Jingleheimer Schmidt",
                                   false,
                                   {{"John Jacob Jingleheimer Schmidt"}},
                                   {{"Guardian:"}, {"Sarah Whitaker,"}, {"Linda Park"}},
                                   {QStringLiteral("• John Jacob Jingleheimer Schmidt")},
                                   {QStringLiteral("I'm your")}},
                      ChatLineCase{
                          "NamesButKeepOfficers",
                          {},
                          "redact names but keep officers",
                          false,
                          {{"John Smith"}, {"Sarah Whitaker,"}, {"John Jacob Jingleheimer Schmidt"}, {"Robert Miles"}},
                          {{"Sgt. Linda Park"}, {"Reporting officer:"}},
                          {QStringLiteral("Redacted 4 items (Name):"),
                           QStringLiteral("Officers' names were left visible: the name rules keep them unredacted.")},
                          {QStringLiteral("nothing was redacted")},
                          true},
                      ChatLineCase{"QuotedCommonWord",
                                   {},
                                   "redact \"information\"",
                                   false,
                                   {{"information"}},
                                   {{"This form holds"}, {"about the patient."}},
                                   {QStringLiteral("Redacted 1 item:\n• information\n\n")}},
                      ChatLineCase{"QuotedPhraseAsTyped",
                                   {},
                                   "redact \"about the patient\"",
                                   false,
                                   {{"about the patient."}},
                                   {{"Patient Intake Form"}, {"This form holds information"}},
                                   {QStringLiteral("Redacted 1 item:\n• about the patient.\n\n")}},
                      // What the README tells a user to do for an identifier no pattern knows.
                      ChatLineCase{"QuotedIbanAsTyped",
                                   {},
                                   "Redact \"DE89 3704 0044 0532 0130 00\"",
                                   false,
                                   {{"DE89 3704 0044 0532 0130 00"}},
                                   {{"Refunds go to IBAN:"}},
                                   {QStringLiteral("Redacted 1 item:\n• DE89 3704 0044 0532 0130 00\n\n")},
                                   {},
                                   false,
                                   Form::consent}),
    [](const ::testing::TestParamInfo<ChatLineCase>& info) { return std::string(info.param.name); });

// Cases that count values rather than words or boxes. Three phones give "3 items" even though two
// of them are read as two words. In full-line style, the box over the SSN and phone line still
// counts as two values: the summary totals 4 + 1 + 3 + 1 + 1 = 10 across five categories.
// Revealing phones there leaves the one that shares that box covered, so 2 are revealed and 1 is
// reported as still covered. A value typed on its own is counted under SSN, not Name.
INSTANTIATE_TEST_SUITE_P(
    CountsOfValues, ChatLineReplies,
    ::testing::Values(
        ChatLineCase{
            "PhoneReadAsTwoWordsIsOneValue",
            {},
            "Redact all phone numbers",
            false,
            {{"555-123-4567"}, {"(555) 201-9921"}, {"(555) 123-4567"}},
            {{"Phone:"}, {"123-45-6789"}},
            {QStringLiteral("Redacted 3 items (Phone):\n• 555-123-4567\n• (555) 201-9921\n• (555) 123-4567\n\n")},
            {},
            true},
        ChatLineCase{
            "FullLinePhonesCountOncePerValue",
            {},
            "Redact all phone numbers",
            true,
            {{"555-123-4567"}, {"(555) 201-9921"}, {"(555) 123-4567"}},
            {{"Card: 4111 1111 1111 1111"}},
            {QStringLiteral("Redacted 3 items (Phone):\n• 555-123-4567\n• (555) 201-9921\n• (555) 123-4567\n\n")},
            {},
            true},
        ChatLineCase{"FullLineBoxOfTwoValuesInTheSummary",
                     {},
                     "Redact all PII",
                     true,
                     {{"SSN: 123-45-6789 Phone: 555-123-4567"}, {"Robert Miles"}},
                     {{"Patient Intake Form"}, {"Sgt. Linda Park"}},
                     {QStringLiteral("Redacted 10 items across 5 categories:"), QStringLiteral("• Name: 4"),
                      QStringLiteral("• SSN: 1"), QStringLiteral("• Phone: 3"), QStringLiteral("• Address: 1"),
                      QStringLiteral("• Card: 1")},
                     {QStringLiteral("Other")}},
        ChatLineCase{"FullLineRevealCountsWhatIsReadable",
                     kRedactAll,
                     "reveal all phone numbers",
                     true,
                     {{"SSN: 123-45-6789 Phone: 555-123-4567"}, {"Sarah Whitaker,"}},
                     {{"(555) 201-9921"}, {"(555) 123-4567"}},
                     {QStringLiteral("Revealed 2 items (Phone):"), QStringLiteral("\n• (555) 201-9921\n"),
                      QStringLiteral("\n• (555) 123-4567\n"), QStringLiteral("1 value stays covered")},
                     {},
                     true},
        ChatLineCase{"NamesListedByName",
                     {},
                     "Redact all names",
                     false,
                     {{"John Smith"}, {"Sarah Whitaker,"}, {"John Jacob Jingleheimer Schmidt"}, {"Robert Miles"}},
                     {{"Sgt. Linda Park"}},
                     {QStringLiteral("Redacted 4 items (Name):\n• John Smith\n• Sarah Whitaker\n"
                                     "• John Jacob Jingleheimer Schmidt\n• Robert Miles\n\n")},
                     {},
                     true},
        ChatLineCase{"TypedValueCountsUnderItsCategory",
                     {QStringLiteral("redact 123-45-6789")},
                     "what did you find?",
                     false,
                     {{"123-45-6789"}},
                     {{"555-123-4567"}},
                     {QStringLiteral("• SSN: 1")},
                     {QStringLiteral("Name")}}),
    [](const ::testing::TestParamInfo<ChatLineCase>& info) { return std::string(info.param.name); });

} // namespace
