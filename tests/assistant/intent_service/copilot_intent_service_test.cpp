/*
 * Tests CopilotIntentService::parseWithLlm, which sends a user line to the model under a router
 * prompt and maps the JSON object in the answer onto a RedactionIntent or nothing. route builds a
 * fresh fake runtime and ready service for every answer, queues that answer and waits for the
 * coroutine. After the call, runtime->state() therefore holds only that request. The tests cover
 * the mapping table, blank targets, what may reach the logs, the options sent, and how a timeout
 * or runtime failure switches model use off.
 */
#include "app/assistant/copilot_intent_service.h"

#include "app/model/ai_service.h"
#include "app/utils/logging.h"
#include "support/fake_model_runtime.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <QCoroTask>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <optional>

using namespace mirvanto;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using test::FakeModelRuntime;

namespace mirvanto {
// Lets gtest print an intent through toString when an EXPECT_EQ on intents fails.
void PrintTo(const RedactionIntent& intent, std::ostream* os) { *os << toString(intent).toStdString(); }
} // namespace mirvanto

namespace {

// 100ms limits make the hang answer time out fast.
AiServiceLimits shortLimits()
{
    AiServiceLimits limits;
    limits.commandRouting = 100ms;
    limits.chatAnswer = 100ms;
    return limits;
}

class IntentRouterTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::shared_ptr<FakeModelRuntime> runtime = std::make_shared<FakeModelRuntime>();

    // The router and the service are destroyed on return; the line only matters for tests that
    // inspect the sent message.
    std::optional<RedactionIntent> route(const FakeModelRuntime::Answer& answer, const QString& line = u"hmm"_s)
    {
        runtime = std::make_shared<FakeModelRuntime>();
        auto service = test::makeReadyAiService(runtime, dir.path(), shortLimits());
        runtime->enqueue(answer);
        CopilotIntentService router(*service);
        return QCoro::waitFor(router.parseWithLlm(line));
    }
};

// Builds the expected router intent, which never has a page, so the fifth field is always nullopt.
RedactionIntent intent(RedactionAction action, const QString& target, std::optional<QString> type = std::nullopt,
                       bool label = false)
{
    return {action, target, std::move(type), label, std::nullopt};
}

TEST_F(IntentRouterTest, MapsTheModelsJsonAnswerOntoAnIntent)
{
    constexpr auto redact = RedactionAction::redact;
    constexpr auto reveal = RedactionAction::reveal;
    struct Case {
        QString answer;
        std::optional<RedactionIntent> expected;
    };
    // Pattern categories are looked up case-insensitively: "PHONE" becomes target "phone" with
    // type "Phone". Number categories drop the suffix and set the label flag instead of a type, as
    // "Policy_Number" becomes "policy". An unknown category is a plain word search. The action
    // check is case-sensitive, so "REVEAL" redacts. A numeric value is turned into text. When two
    // objects appear, the first wins. A trailing comma is a parse error and gives nothing.
    const Case cases[] = {
        {uR"({"action":"redact","type":"exact_text","value":"John Smith"})"_s, intent(redact, u"John Smith"_s)},
        {uR"({"action":"reveal","type":"exact_text","value":"Maria"})"_s, intent(reveal, u"Maria"_s)},
        // The category is lower-cased and the lower-cased word is the target.
        {uR"({"action":"reveal","type":"pattern","category":"PHONE"})"_s, intent(reveal, u"phone"_s, u"Phone"_s)},
        {uR"({"action":"redact","type":"pattern","category":"email"})"_s, intent(redact, u"email"_s, u"Email"_s)},
        {uR"({"action":"redact","type":"pattern","category":"ssn"})"_s, intent(redact, u"ssn"_s, u"SSN"_s)},
        {uR"({"action":"redact","type":"pattern","category":"address"})"_s, intent(redact, u"address"_s, u"Address"_s)},
        {uR"({"action":"redact","type":"pattern","category":"name"})"_s, intent(redact, u"name"_s, u"Name"_s)},
        {uR"({"action":"redact","type":"pattern","category":"date"})"_s, intent(redact, u"date"_s, u"Date"_s)},
        {uR"({"action":"redact","type":"pattern","category":"dob"})"_s, intent(redact, u"dob"_s, u"DOB"_s)},
        {uR"({"action":"redact","type":"pattern","category":"account_number"})"_s,
         intent(redact, u"account"_s, std::nullopt, true)},
        {uR"({"action":"redact","type":"pattern","category":"Policy_Number"})"_s,
         intent(redact, u"policy"_s, std::nullopt, true)},
        {uR"({"action":"reveal","type":"pattern","category":"group_number"})"_s,
         intent(reveal, u"group"_s, std::nullopt, true)},
        {uR"({"action":"redact","type":"pattern","category":"reference_number"})"_s,
         intent(redact, u"reference"_s, std::nullopt, true)},
        // No passport type in the router's table: a search for the word.
        {uR"({"action":"redact","type":"pattern","category":"passport"})"_s, intent(redact, u"passport"_s)},
        // Any action but "reveal" redacts.
        {uR"({"action":"hide","type":"exact_text","value":"Maria"})"_s, intent(redact, u"Maria"_s)},
        {uR"({"action":"review","type":"exact_text","value":"Maria"})"_s, intent(redact, u"Maria"_s)},
        {uR"({"action":"REVEAL","type":"exact_text","value":"Maria"})"_s, intent(redact, u"Maria"_s)},
        {uR"({"type":"exact_text","value":"X"})"_s, intent(redact, u"X"_s)},
        {uR"({"action":"redact","type":"exact_text","value":42})"_s, intent(redact, u"42"_s)},
        // Wrapped or surrounded answers.
        {u"```json\n{\"action\":\"redact\",\"type\":\"exact_text\",\"value\":\"Bo Ray\"}\n```"_s,
         intent(redact, u"Bo Ray"_s)},
        {u"```\n{\"action\":\"reveal\",\"type\":\"pattern\",\"category\":\"ssn\"}```"_s,
         intent(reveal, u"ssn"_s, u"SSN"_s)},
        {uR"(Sure! Here is the command: {"action":"redact","type":"exact_text","value":"Ann"} Hope that helps.)"_s,
         intent(redact, u"Ann"_s)},
        {u"`{\"action\":\"redact\",\"type\":\"exact_text\",\"value\":\"Ann\"}`"_s, intent(redact, u"Ann"_s)},
        {uR"({"action":"redact","type":"exact_text","value":"Ann"} {"action":"reveal","type":"exact_text","value":"Bo"})"_s,
         intent(redact, u"Ann"_s)},
        // A nested object is read from the innermost flat object that comes first.
        {uR"({"command":{"action":"reveal","type":"exact_text","value":"Bo"}})"_s, intent(reveal, u"Bo"_s)},
        // Questions, "none" and unusable commands give nothing.
        {uR"({"action":"none","type":"question"})"_s, std::nullopt},
        {uR"({"action":"redact","type":"question"})"_s, std::nullopt},
        {uR"({"action":"none","type":"exact_text","value":"Ann"})"_s, std::nullopt},
        {uR"({"action":"redact","type":"exact_text","value":""})"_s, std::nullopt},
        {uR"({"action":"redact","type":"exact_text"})"_s, std::nullopt},
        {uR"({"action":"redact","type":"exact_text","value":null})"_s, std::nullopt},
        {uR"({"action":"redact","type":"pattern"})"_s, std::nullopt},
        {uR"({"action":"redact","type":"category","category":"ssn"})"_s, std::nullopt},
        {uR"({"action":"redact","value":"Ann"})"_s, std::nullopt},
        // Partial and malformed answers.
        {uR"({"action":"redact","type":"exact_text","value":"Ann")"_s, std::nullopt},
        {uR"({"action":"redact","type":"exact_text","value":"Ann",})"_s, std::nullopt},
        {uR"({action: redact})"_s, std::nullopt},
        {u"I am not sure what you mean."_s, std::nullopt},
        {u"[\"redact\", \"Ann\"]"_s, std::nullopt},
    };
    // The trace names the answer that failed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.toStdString());
        EXPECT_EQ(route(FakeModelRuntime::Answer::text(c.answer)), c.expected);
    }
}

// The no-break space case shows that blanks are judged by Unicode white space, not ASCII alone.
TEST_F(IntentRouterTest, BlankTargetOrCategoryGivesNoCommand)
{
    // A blank target would box every word, and its reveal switch every box off.
    for (const QString& answer : {uR"({"action":"redact","type":"exact_text","value":"   "})"_s,
                                  uR"({"action":"reveal","type":"exact_text","value":"\u00a0"})"_s,
                                  uR"({"action":"reveal","type":"pattern","category":""})"_s,
                                  uR"({"action":"redact","type":"pattern","category":" \t"})"_s}) {
        SCOPED_TRACE(answer.toStdString());
        EXPECT_EQ(route(FakeModelRuntime::Answer::text(answer)), std::nullopt);
    }
}

TEST_F(IntentRouterTest, FailuresAreReportedWithoutTheAnswersText)
{
    struct Case {
        QString answer;
        const char* line;
    };
    // One answer has no brace at all and one fails JSON parsing; both carry the name "Ann Lee" so
    // the log check can catch a leak.
    const Case cases[] = {
        {u"no object here, secret Ann Lee"_s, "CopilotIntentService: No JSON object found"},
        {uR"({"action":"redact","value":"Ann Lee",})"_s, "CopilotIntentService JSON parse error: "},
    };
    for (const Case& c : cases) {
        test::LogCapture log;
        EXPECT_EQ(route(FakeModelRuntime::Answer::text(c.answer)), std::nullopt);
        // Each failure kind has its own log prefix, and neither prints the answer's text.
        EXPECT_TRUE(log.contains(QString::fromLatin1(c.line))) << log.joined().toStdString();
        EXPECT_FALSE(log.contains(u"Ann Lee"_s)) << log.joined().toStdString();
    }
}

// With the content category off by default, the parsed name never reaches the log even though
// parsing succeeds.
TEST_F(IntentRouterTest, UserLineAndRawAnswerAreLoggedOnlyAsContent)
{
    const QString line = u"please hide Ann Lee"_s;
    const auto answer =
        FakeModelRuntime::Answer::text(uR"({"action":"redact","type":"exact_text","value":"Ann Lee"})"_s);
    {
        test::LogCapture log;
        EXPECT_EQ(route(answer, line), intent(RedactionAction::redact, u"Ann Lee"_s));
        EXPECT_FALSE(log.contains(u"Ann Lee"_s)) << log.joined().toStdString();
    }
    // Turned on for this check only, as a developer would with QT_LOGGING_RULES.
    const_cast<QLoggingCategory&>(lcContent()).setEnabled(QtDebugMsg, true);
    test::LogCapture log;
    route(answer, line);
    // Switched off before any check runs, so a failing expectation cannot leave content logging on
    // for later tests.
    const_cast<QLoggingCategory&>(lcContent()).setEnabled(QtDebugMsg, false);
    EXPECT_TRUE(log.contains(u"CopilotIntentService LLM raw: {\"action\":\"redact\""_s)) << log.joined().toStdString();
}

// The line's extra spaces show it is sent exactly as typed, not trimmed or collapsed.
TEST_F(IntentRouterTest, AsksWithTheRouterPromptAndGreedyOptions)
{
    const QString line = u"  black out   the   cops "_s;
    route(FakeModelRuntime::Answer::text(uR"({"action":"none","type":"question"})"_s), line);

    ASSERT_EQ(runtime->state().messages.size(), 1);
    const auto& sent = runtime->state().messages.front();
    EXPECT_EQ(sent.text, line); // unchanged
    EXPECT_EQ(sent.contextTokens, 256);
    // The model was also requested with the router's 256-token context.
    EXPECT_EQ(runtime->state().activeModelRequests.back(), 256);
    EXPECT_EQ(sent.options.maxOutputTokens, 128);
    EXPECT_EQ(sent.options.topK, 1);
    // topK 1 with temperature 0 is greedy decoding, so the same line gives the same answer.
    EXPECT_EQ(sent.options.temperature, 0.0);
    EXPECT_EQ(sent.options.randomSeed, 1);
    ASSERT_TRUE(sent.options.systemInstruction.has_value());
    const QString& prompt = *sent.options.systemInstruction;
    // Length, both ends and the category list of the router prompt are pinned; any prompt edit
    // changes these checks.
    EXPECT_EQ(prompt.size(), 1443);
    EXPECT_TRUE(prompt.startsWith(u"You are a JSON command router. Output ONLY a valid JSON object."_s));
    EXPECT_TRUE(prompt.endsWith(uR"("is this HIPAA compliant?" → {"action":"none","type":"question"})"_s));
    EXPECT_TRUE(prompt.contains(u"\n\nCATEGORIES: email, ssn, phone, address, name, date, dob, policy_number, "
                                u"group_number, account_number, reference_number\n\n"_s));
}

// A non-text answer and an empty text both give nothing without logging any CopilotIntentService
// line.
TEST_F(IntentRouterTest, NoTextOrAnEmptyTextGivesNothing)
{
    for (const auto& answer : {FakeModelRuntime::Answer::other(), FakeModelRuntime::Answer::text(QString())}) {
        test::LogCapture log;
        EXPECT_EQ(route(answer), std::nullopt);
        EXPECT_FALSE(log.contains(u"CopilotIntentService"_s)) << log.joined().toStdString();
    }
}

// Hang and failure alike disable inference, and the queued JSON answer is never used.
TEST_F(IntentRouterTest, TimeOutOrRuntimeFailureSwitchesModelUseOff)
{
    for (const auto& answer :
         {FakeModelRuntime::Answer::hang(), FakeModelRuntime::Answer::fail(u"decoder crashed"_s)}) {
        runtime = std::make_shared<FakeModelRuntime>();
        auto service = test::makeReadyAiService(runtime, dir.path(), shortLimits());
        runtime->enqueue(answer);
        runtime->enqueue(FakeModelRuntime::Answer::text(uR"({"action":"redact","type":"exact_text","value":"Ann"})"_s));
        CopilotIntentService router(*service);

        test::LogCapture log;
        EXPECT_EQ(QCoro::waitFor(router.parseWithLlm(u"hide Ann"_s)), std::nullopt);
        EXPECT_TRUE(log.contains(u"CopilotIntentService LLM error: "_s)) << log.joined().toStdString();
        EXPECT_TRUE(service->inferenceDisabled());

        // The next line is not sent to the model at all.
        EXPECT_EQ(QCoro::waitFor(router.parseWithLlm(u"hide Ann"_s)), std::nullopt);
        EXPECT_TRUE(log.contains(u"CopilotIntentService: LLM not ready, skipping."_s));
        // Only the failing request reached the runtime.
        EXPECT_EQ(runtime->state().messages.size(), 1);
    }
}

// A service that never became ready is skipped with the same log line, but is not marked disabled;
// not ready and disabled are separate states.
TEST_F(IntentRouterTest, WithoutALoadedModelTheModelIsNotAsked)
{
    auto service = std::make_unique<AiService>(
        AiServiceOptions{runtime, dir.path(), [] { return static_cast<SupabaseClient*>(nullptr); }, shortLimits()});
    CopilotIntentService router(*service);
    test::LogCapture log;
    EXPECT_EQ(QCoro::waitFor(router.parseWithLlm(u"hide Ann"_s)), std::nullopt);
    EXPECT_TRUE(log.contains(u"CopilotIntentService: LLM not ready, skipping."_s));
    EXPECT_TRUE(runtime->state().messages.isEmpty());
    // Skipping does not disable inference.
    EXPECT_FALSE(service->inferenceDisabled());
}

} // namespace
