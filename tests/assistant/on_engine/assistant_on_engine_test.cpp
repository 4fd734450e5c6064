// The router and the answers on the real engine: the Node.js child running llama.cpp with the
// tiny test model, whose tokenizer needs more tokens than a real one for the same text. Lines are
// built on the heap while the test runs, as the chat's input field builds them: a literal's
// static data would hide a read of a line that was already freed.

#include "app/assistant/assistant_answers.h"
#include "app/assistant/chat_line_flow.h"
#include "app/assistant/copilot_intent_service.h"
#include "app/assistant/redaction_intent_parser.h"
#include "app/model/ai_service.h"
#include "app/model/llm_runtime/llama_child_runtime.h"
#include "app/utils/logging.h"
#include "support/await.h"
#include "support/log_capture.h"
#include "support/tiny_model.h"

#include <gtest/gtest.h>

#include <QCoroTask>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace mirvanto {
namespace {

using namespace std::chrono_literals;
using test::TinyModelFiles;

const QString kRouterRawLine = QStringLiteral("CopilotIntentService LLM raw: ");
const QString kDisabledLine = QStringLiteral("AI inference disabled");

// A line as the input field hands it over: grown a character at a time in a string of its own.
QString typed(std::string_view text)
{
    QString line;
    for (const char c : text)
        line.append(QLatin1Char(c));
    return line;
}

// The router's raw answer and the name extraction's are written to the content category only.
class ContentLogOn final {
public:
    ContentLogOn() { const_cast<QLoggingCategory&>(lcContent()).setEnabled(QtDebugMsg, true); }
    ~ContentLogOn() { const_cast<QLoggingCategory&>(lcContent()).setEnabled(QtDebugMsg, false); }
    Q_DISABLE_COPY_MOVE(ContentLogOn)
};

class AssistantOnEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_documents.isValid());
        QString error;
        m_ai = test::bootedServiceOnTinyModel(m_documents.path(), &error);
        ASSERT_TRUE(m_ai) << error.toStdString();
        m_router = std::make_unique<CopilotIntentService>(*m_ai);
        m_answers = std::make_unique<AssistantAnswers>(*m_ai);
    }

    std::optional<ChatLineDecision> decide(QString line, bool documentOpen)
    {
        ChatLineContext context;
        context.hasActiveDocument = documentOpen;
        auto deciding = decideChatLine(std::move(line), std::move(context), *m_ai, *m_router, *m_answers);
        return test::await(std::move(deciding));
    }

    QTemporaryDir m_documents;
    std::unique_ptr<AiService> m_ai;
    std::unique_ptr<CopilotIntentService> m_router;
    std::unique_ptr<AssistantAnswers> m_answers;
};

TEST_F(AssistantOnEngineTest, RouterAsksTheEngineWithItsWholeInstructionAndNameExtractionStillRuns)
{
    test::LogCapture log;
    ContentLogOn content;
    // The verb is not at the start of the line, so the rules refuse it.
    const QString line = typed("please hide every officer on this page");
    ASSERT_FALSE(parseRedactionIntent(line));

    const std::optional<ChatLineDecision> decision = decide(line, true);
    ASSERT_TRUE(decision);
    EXPECT_FALSE(log.contains(kDisabledLine)) << log.joined().toStdString();
    EXPECT_TRUE(m_ai->isReady());

    // The router's answer is the engine's own answer to the router's instruction and the line
    // (greedy decoding answers the same again), and it was read for a command.
    const QStringList raw = log.matching(kRouterRawLine);
    ASSERT_EQ(raw.size(), 1) << log.joined().toStdString();
    auto asking = m_ai->runtime().activeModel(256, true);
    const std::shared_ptr<ModelHandle> handle = test::await(std::move(asking));
    auto answering = runSingleTurn(handle, detail::routerChatOptions(), line);
    const ModelResponse direct = test::await(std::move(answering));
    ASSERT_TRUE(direct.isText());
    EXPECT_FALSE(direct.text.isEmpty());
    EXPECT_EQ(raw.first(), kRouterRawLine + direct.text);
    if (decision->source == ChatLineSource::router)
        EXPECT_TRUE(decision->intent);
    else
        EXPECT_EQ(decision->source, ChatLineSource::answers);

    // Model use stayed on: the next page's name extraction runs on the engine.
    log.clear();
    test::await(m_ai->extractNames(typed("Name of Applicant: John Smith\nApproved by Jane Doe")));
    EXPECT_TRUE(log.contains(QStringLiteral("Gemma NER raw: "))) << log.joined().toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Gemma NER failed"))) << log.joined().toStdString();
    EXPECT_FALSE(m_ai->inferenceDisabled());
}

TEST_F(AssistantOnEngineTest, PersonaAnswersAQuestionNoRuleAnswers)
{
    struct Case {
        const char* line;
        bool documentOpen; // with a document the router is asked first and finds no command
    };
    const Case cases[] = {
        {"tell me a joke", false},
        {"who are you", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        test::LogCapture log;
        const QString line = typed(c.line);
        ASSERT_TRUE(AssistantAnswers::isDefaultAnswer(AssistantAnswers::fallbackResponse(line)));
        const std::optional<ChatLineDecision> decision = decide(line, c.documentOpen);
        ASSERT_TRUE(decision);
        EXPECT_EQ(decision->source, ChatLineSource::answers);
        EXPECT_FALSE(log.contains(QStringLiteral("Copilot inference error"))) << log.joined().toStdString();
        EXPECT_FALSE(log.contains(kDisabledLine)) << log.joined().toStdString();
        EXPECT_TRUE(m_ai->isReady());

        // The reply is the engine's answer under the persona (the same seed answers the same).
        auto asking = m_ai->runtime().activeModel(2048, true);
        const std::shared_ptr<ModelHandle> handle = test::await(std::move(asking));
        auto answering = runSingleTurn(handle, detail::personaChatOptions(), line);
        const ModelResponse direct = test::await(std::move(answering));
        ASSERT_TRUE(direct.isText());
        QString expected = direct.text;
        expected.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
        EXPECT_EQ(decision->answer, trimEcmaWhiteSpace(expected));
        EXPECT_FALSE(decision->answer.isEmpty());
        EXPECT_FALSE(AssistantAnswers::isDefaultAnswer(decision->answer));
    }
}

// A line no context of the engine holds is refused by the router and by the persona alone: the
// chat gives its default answer and the next line is answered by the model again.
TEST_F(AssistantOnEngineTest, LineTooLongForAnyContextGetsTheDefaultAnswerAndModelUseStaysOn)
{
    test::LogCapture log;
    std::string words;
    for (int i = 0; i < 2500; ++i)
        words += "hello world ";
    const QString line = typed(words);
    ASSERT_TRUE(AssistantAnswers::isDefaultAnswer(AssistantAnswers::fallbackResponse(line)));

    const std::optional<ChatLineDecision> refused = decide(line, true);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->source, ChatLineSource::answers);
    EXPECT_TRUE(AssistantAnswers::isDefaultAnswer(refused->answer));
    EXPECT_EQ(log.count(QStringLiteral("AI inference refused this prompt; model use stays on: The prompt needs")), 2)
        << log.joined().toStdString();
    EXPECT_FALSE(log.contains(kDisabledLine)) << log.joined().toStdString();
    EXPECT_TRUE(m_ai->isReady());

    const std::optional<ChatLineDecision> next = decide(typed("tell me a joke"), true);
    ASSERT_TRUE(next);
    EXPECT_FALSE(AssistantAnswers::isDefaultAnswer(next->answer)) << next->answer.toStdString();
    EXPECT_TRUE(m_ai->isReady());
}

} // namespace
} // namespace mirvanto
