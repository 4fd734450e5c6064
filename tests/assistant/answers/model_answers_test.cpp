/*
 * Tests that AssistantAnswers answers some lines from its own topic answers without asking the
 * model, and passes every other line to the model under a persona prompt. They also check that a
 * hung or failing model yields the default answer and switches model use off for later lines. Each
 * test builds an AiService over a FakeModelRuntime that hands out queued answers one per request
 * and records every message sent. The tests read that record to prove whether the model was asked.
 */
#include "app/assistant/assistant_answers.h"

#include "app/model/ai_service.h"
#include "support/fake_model_runtime.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <QCoroTask>
#include <QTemporaryDir>

using namespace mirvanto;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using test::FakeModelRuntime;

namespace {

// readyService reads the runtime member when it is called, so replacing runtime first gives a
// service bound to the new fake.
class ModelAnswersTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::shared_ptr<FakeModelRuntime> runtime = std::make_shared<FakeModelRuntime>();

    // 100ms for both limits lets a hanging answer time out quickly instead of stalling the test.
    static AiServiceLimits shortLimits()
    {
        AiServiceLimits limits;
        limits.commandRouting = 100ms;
        limits.chatAnswer = 100ms;
        return limits;
    }
    std::unique_ptr<AiService> readyService() { return test::makeReadyAiService(runtime, dir.path(), shortLimits()); }
};

const QString kOffTopic = u"What's the weather?"_s;

TEST_F(ModelAnswersTest, TopicAnswersNeverAskTheModel)
{
    auto service = readyService();
    AssistantAnswers answers(*service);
    for (const QString& line : {u"Is this HIPAA compliant?"_s, u"redact everyone except the officers"_s}) {
        const QString reply = QCoro::waitFor(answers.getResponse(line));
        EXPECT_EQ(reply, AssistantAnswers::fallbackResponse(line));
        EXPECT_FALSE(AssistantAnswers::isDefaultAnswer(reply));
    }
    // Both topic lines together sent nothing to the runtime.
    EXPECT_TRUE(runtime->state().messages.isEmpty());
}

TEST_F(ModelAnswersTest, OtherQuestionsGetThePersonasAnswer)
{
    auto service = readyService();
    AssistantAnswers answers(*service);
    struct Case {
        FakeModelRuntime::Answer answer;
        QString expected;
    };
    // The cases share one service and run in order, and each enqueued answer is used by the next
    // getResponse. Blank text gives an empty string rather than the default answer. A non-text
    // answer gives a fixed apology.
    const Case cases[] = {
        {FakeModelRuntime::Answer::text(u"It looks sunny."_s), u"It looks sunny."_s},
        // The escape sequence the model wrote becomes a line break; the ends are trimmed.
        {FakeModelRuntime::Answer::text(u"\n  Step one.\\nStep two.\\n \u00A0"_s), u"Step one.\nStep two."_s},
        {FakeModelRuntime::Answer::text(u"   "_s), QString()},
        {FakeModelRuntime::Answer::other(), u"I wasn't able to generate a response."_s},
    };
    for (const Case& c : cases) {
        runtime->enqueue(c.answer);
        EXPECT_EQ(QCoro::waitFor(answers.getResponse(kOffTopic)), c.expected);
    }

    // Only the first request is inspected; it must carry the persona's context size, sampling
    // options and system instruction.
    ASSERT_FALSE(runtime->state().messages.isEmpty());
    const auto& sent = runtime->state().messages.front();
    EXPECT_EQ(sent.text, kOffTopic);
    EXPECT_EQ(sent.contextTokens, 2048);
    EXPECT_EQ(sent.options.maxOutputTokens, 512);
    EXPECT_EQ(sent.options.topK, 5);
    EXPECT_EQ(sent.options.temperature, 0.4);
    EXPECT_EQ(sent.options.randomSeed, 1);
    ASSERT_TRUE(sent.options.systemInstruction.has_value());
    // The length and both ends of the persona prompt are pinned, so any edit to that prompt
    // changes these checks.
    EXPECT_EQ(sent.options.systemInstruction->size(), 653);
    EXPECT_TRUE(sent.options.systemInstruction->startsWith(u"You are Mirvanto AI Copilot, a privacy assistant"_s));
    EXPECT_TRUE(sent.options.systemInstruction->endsWith(
        u"7. Tap Fax to securely transmit\n\nBe concise. Give practical answers, not theory."_s));
    // None of the four answers counts as a failure, so inference stays enabled.
    EXPECT_FALSE(service->inferenceDisabled());
}

TEST_F(ModelAnswersTest, ModelFailureGivesTheDefaultAnswerAndSwitchesTheModelOff)
{
    // Each failure gets a fresh runtime and service, so the disabled state from the first pass
    // cannot carry into the second.
    for (const auto& failure : {FakeModelRuntime::Answer::hang(), FakeModelRuntime::Answer::fail(u"out of memory"_s)}) {
        runtime = std::make_shared<FakeModelRuntime>();
        auto service = readyService();
        AssistantAnswers answers(*service);
        runtime->enqueue(failure);
        runtime->enqueue(FakeModelRuntime::Answer::text(u"late answer"_s));

        test::LogCapture log;
        const QString reply = QCoro::waitFor(answers.getResponse(kOffTopic));
        EXPECT_TRUE(AssistantAnswers::isDefaultAnswer(reply)) << reply.toStdString();
        EXPECT_TRUE(log.contains(u"Copilot inference error: "_s)) << log.joined().toStdString();
        EXPECT_TRUE(service->inferenceDisabled());

        // Later questions get the default answer without the model.
        EXPECT_TRUE(AssistantAnswers::isDefaultAnswer(QCoro::waitFor(answers.getResponse(u"Tell me a joke"_s))));
        EXPECT_EQ(runtime->state().messages.size(), 1);
    }
}

// Built directly rather than through makeReadyAiService, so no model is loaded and the service
// never becomes ready.
TEST_F(ModelAnswersTest, WithoutAModelTheDefaultAnswerIsGiven)
{
    AiService service(
        AiServiceOptions{runtime, dir.path(), [] { return static_cast<SupabaseClient*>(nullptr); }, shortLimits()});
    AssistantAnswers answers(service);
    test::LogCapture log;
    EXPECT_EQ(QCoro::waitFor(answers.getResponse(kOffTopic)), AssistantAnswers::fallbackResponse(kOffTopic));
    EXPECT_TRUE(AssistantAnswers::isDefaultAnswer(AssistantAnswers::fallbackResponse(kOffTopic)));
    EXPECT_TRUE(runtime->state().messages.isEmpty());
    // Nothing was attempted, so no inference error is logged.
    EXPECT_FALSE(log.contains(u"Copilot inference error"_s));
}

} // namespace
