/*
 * Exercises decideChatLine, which turns one chat line into a decision from the keyword rules, the
 * model router or the answers, using a fake model runtime that records every message sent.
 * answerBySystem tells the two model roles apart by the router's system instruction, so each test
 * can count router and persona calls. The tests expect rules to decide before any model call, and
 * the router to run only with a document open. A routed question goes to the answers, a closed
 * sheet stops the flow between steps, and a loading model is waited on only up to a poll limit.
 */
#include "app/assistant/chat_line_flow.h"

#include "app/assistant/assistant_answers.h"
#include "app/assistant/copilot_intent_service.h"
#include "app/model/ai_service.h"
#include "support/fake_model_runtime.h"

#include <gtest/gtest.h>

#include <QCoroTask>
#include <QTemporaryDir>

#include <algorithm>

using namespace mirvanto;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using test::FakeModelRuntime;

namespace mirvanto {
// Lets gtest print RedactionIntent values in failure messages through toString.
void PrintTo(const RedactionIntent& intent, std::ostream* os) { *os << toString(intent).toStdString(); }
} // namespace mirvanto

namespace {

// Scripted router replies: a redact command for exact text, and a none action typed as a question.
const QString kRoutedHide = uR"({"action":"redact","type":"exact_text","value":"the cops"})"_s;
const QString kRoutedQuestion = uR"({"action":"none","type":"question"})"_s;
const QString kPersonaReply = u"A persona reply."_s;

// A message counts as a router call only when its system instruction starts with the router
// prompt; any other message counts as a persona call.
bool isRouterMessage(const FakeModelRuntime::SentMessage& m)
{
    return m.options.systemInstruction && m.options.systemInstruction->startsWith(u"You are a JSON command router"_s);
}

// Answers each chat by its system instruction: the router with `routed`, the
// persona with a fixed reply.
void answerBySystem(FakeModelRuntime& runtime, QString routed)
{
    runtime.setResponder([routed](const FakeModelRuntime::SentMessage& m) {
        return FakeModelRuntime::Answer::text(isRouterMessage(m) ? routed : kPersonaReply);
    });
}

class ChatLineFlowTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::shared_ptr<FakeModelRuntime> runtime = std::make_shared<FakeModelRuntime>();
    std::unique_ptr<AiService> service;

    // Builds a ready service on the current runtime, so it must run after the runtime is replaced.
    void makeReady() { service = test::makeReadyAiService(runtime, dir.path()); }

    // Builds a fresh router and answers object on the current service for each call and blocks
    // until the coroutine finishes.
    std::optional<ChatLineDecision> decide(const QString& line, ChatLineContext context)
    {
        CopilotIntentService router(*service);
        AssistantAnswers answers(*service);
        return QCoro::waitFor(decideChatLine(line, std::move(context), *service, router, answers));
    }

    int routerCalls() const
    {
        return static_cast<int>(
            std::count_if(runtime->state().messages.begin(), runtime->state().messages.end(), isRouterMessage));
    }
    int personaCalls() const { return static_cast<int>(runtime->state().messages.size()) - routerCalls(); }
};

TEST_F(ChatLineFlowTest, RulesFirstThenTheRouterWithADocumentThenTheAnswers)
{
    struct Case {
        const char* label;
        QString line;
        bool document;
        QString routed;
        ChatLineSource source;
        std::optional<RedactionIntent> intent;
        QString answer;
        int routerCalls;
        int personaCalls;
    };
    // In the canned-topic row the router is asked and replies question, but the line matches a
    // canned answer, so the persona is never called and the answer equals fallbackResponse for
    // that line.
    const Case cases[] = {
        {"rules", u"Redact all names"_s, true, kRoutedHide, ChatLineSource::rules,
         RedactionIntent{RedactionAction::redact, u"names"_s, u"Name"_s, false, std::nullopt}, QString(), 0, 0},
        {"router", u"get rid of the cops"_s, true, kRoutedHide, ChatLineSource::router,
         RedactionIntent{RedactionAction::redact, u"the cops"_s, std::nullopt, false, std::nullopt}, QString(), 1, 0},
        {"router finds a question", u"get rid of the cops"_s, true, kRoutedQuestion, ChatLineSource::answers,
         std::nullopt, kPersonaReply, 1, 1},
        {"no document: never the router", u"get rid of the cops"_s, false, kRoutedHide, ChatLineSource::answers,
         std::nullopt, kPersonaReply, 0, 1},
        {"canned topic", u"Is this HIPAA compliant?"_s, true, kRoutedQuestion, ChatLineSource::answers, std::nullopt,
         AssistantAnswers::fallbackResponse(u"Is this HIPAA compliant?"_s), 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh runtime per case, so the router and persona counts start from zero.
        runtime = std::make_shared<FakeModelRuntime>();
        makeReady();
        answerBySystem(*runtime, c.routed);
        // The second context field is the check used to stop the flow in
        // ClosedSheetStopsBeforeTheNextStep. It is left empty here, so nothing stops it.
        const auto decision = decide(c.line, ChatLineContext{c.document, {}});
        ASSERT_TRUE(decision.has_value());
        EXPECT_EQ(decision->source, c.source);
        EXPECT_EQ(decision->intent, c.intent);
        EXPECT_EQ(decision->answer, c.answer);
        EXPECT_EQ(routerCalls(), c.routerCalls);
        EXPECT_EQ(personaCalls(), c.personaCalls);
    }
}

TEST_F(ChatLineFlowTest, BlankLineGivesNoDecision)
{
    makeReady();
    // Spaces, a no-break space and a tab all count as blank, and no model is called.
    EXPECT_FALSE(decide(u" \u00A0\t"_s, ChatLineContext{true, {}}).has_value());
    EXPECT_TRUE(runtime->state().messages.isEmpty());
}

TEST_F(ChatLineFlowTest, ClosedSheetStopsBeforeTheNextStep)
{
    makeReady();
    answerBySystem(*runtime, kRoutedHide);
    // Closed while the router was asked: its command must not be run.
    const auto closedAfterRouter = [this] { return runtime->state().messages.isEmpty(); };
    // The check reads true while no message has been sent and false once the router message is
    // recorded, so the flow ends right after the router replies.
    EXPECT_FALSE(decide(u"get rid of the cops"_s, ChatLineContext{true, closedAfterRouter}).has_value());
    EXPECT_EQ(routerCalls(), 1);

    // Closed during the router's question: the persona is not asked.
    answerBySystem(*runtime, kRoutedQuestion);
    // Messages carry over from the first decide, so the count starts at 1. The check holds at 1
    // and fails once this call's router message makes 2, before the persona can be asked.
    const auto closedNow = [this] { return runtime->state().messages.size() < 2; };
    EXPECT_FALSE(decide(u"get rid of the cops"_s, ChatLineContext{true, closedNow}).has_value());
    EXPECT_EQ(routerCalls(), 2);
    EXPECT_EQ(personaCalls(), 0);
}

TEST_F(ChatLineFlowTest, RouterWaitsForALoadingModel)
{
    test::placeUsableModelFile(dir.path());
    // The fake load takes 150 ms, and polling every 20 ms up to 100 times allows about 2 s, well
    // past it.
    runtime->setLoadDelay(150ms);
    service = std::make_unique<AiService>(
        AiServiceOptions{runtime, dir.path(), [] { return static_cast<SupabaseClient*>(nullptr); }, {}});
    answerBySystem(*runtime, kRoutedHide);
    // The boot task is kept and awaited at the end so the load finishes before the fixture is torn
    // down.
    auto boot = service->initEngine();
    ASSERT_EQ(service->status(), EngineStatus::loading);

    ChatLineContext context{true, {}};
    context.loadingPollInterval = 20ms;
    context.loadingPollLimit = 100;
    const auto decision = decide(u"get rid of the cops"_s, context);
    ASSERT_TRUE(decision.has_value());
    EXPECT_EQ(decision->source, ChatLineSource::router);
    EXPECT_EQ(routerCalls(), 1);
    QCoro::waitFor(std::move(boot));
}

TEST_F(ChatLineFlowTest, WaitForALoadingModelIsBounded)
{
    test::placeUsableModelFile(dir.path());
    runtime->setLoadDelay(400ms);
    service = std::make_unique<AiService>(
        AiServiceOptions{runtime, dir.path(), [] { return static_cast<SupabaseClient*>(nullptr); }, {}});
    answerBySystem(*runtime, kRoutedHide);
    auto boot = service->initEngine();

    ChatLineContext context{true, {}};
    context.loadingPollInterval = 10ms;
    // Three polls 10 ms apart give about 30 ms, far short of the 400 ms load, so the wait gives up
    // while the model is still loading.
    context.loadingPollLimit = 3;
    const auto decision = decide(u"get rid of the cops"_s, context);
    // The router refuses while the model loads; the line is answered by default.
    ASSERT_TRUE(decision.has_value());
    EXPECT_EQ(service->status(), EngineStatus::loading);
    EXPECT_EQ(decision->source, ChatLineSource::answers);
    EXPECT_TRUE(AssistantAnswers::isDefaultAnswer(decision->answer));
    // No message at all: neither the router nor the persona is called while loading, and the
    // default answer comes without the model.
    EXPECT_TRUE(runtime->state().messages.isEmpty());
    QCoro::waitFor(std::move(boot));
}

} // namespace
