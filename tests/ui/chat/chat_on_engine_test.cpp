// A chat session on the real engine: the sheet over the workspace's own chat engine (rules,
// router, answers, the detection bridge), the Node.js child running llama.cpp with the tiny test
// model, and every line typed into the sheet's input field, so each is the field's own string on
// the heap. Lines the rules refuse go to the router, questions to the persona, and "redact all
// names" runs the name pipeline with the model's name extraction; model use stays on throughout.

#include "app/assistant/assistant_answers.h"
#include "app/engine/copilot_bridge.h"
#include "app/model/ai_service.h"
#include "app/model/llm_runtime/llama_child_runtime.h"
#include "app/ui/chat/copilot_chat_sheet.h"
#include "app/ui/kit/theme.h"
#include "app/utils/logging.h"
#include "support/await.h"
#include "support/log_capture.h"
#include "support/page_fixture.h"
#include "support/tiny_model.h"
#include "support/ui_harness.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMainWindow>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <memory>

using namespace mirvanto;
using namespace std::chrono_literals;
namespace tui = mirvanto::test::ui;

namespace {

// The engine answers in seconds; a loaded machine (or a sanitizer build) takes longer.
constexpr int kAnswerWaitMs = 240000;

class ChatOnEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_documents.isValid());
        QString error;
        m_ai = test::bootedServiceOnTinyModel(m_documents.path(), &error);
        ASSERT_TRUE(m_ai) << error.toStdString();

        m_bridge.setAiService(m_ai.get());
        const test::FixturePage page =
            test::makePage({QStringLiteral("Name: Peter Hall"), QStringLiteral("Officer Dana Reyes took the report.")});
        m_bridge.setCanvasKeys({});
        m_bridge.setPageTexts({page.text});
        m_bridge.setPageOcrElements({page.words});
        m_bridge.setPageOcrLines({page.lines});

        ui::applyTheme();
        m_window.setCentralWidget(new QWidget);
        m_window.resize(1280, 800);
        m_window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_window));
        m_sheet = CopilotChatSheet::open(m_window.centralWidget(), *m_ai, m_bridge);
        ASSERT_TRUE(tui::waitUntil([&] { return m_sheet && m_sheet->isVisible(); }));
        const_cast<QLoggingCategory&>(lcContent()).setEnabled(QtDebugMsg, true);
    }

    void TearDown() override { const_cast<QLoggingCategory&>(lcContent()).setEnabled(QtDebugMsg, false); }

    // Types the line into the input field, sends it and answers the reply.
    QString say(const char* line)
    {
        auto* input = tui::find<QLineEdit>(m_sheet, QStringLiteral("chat.input"));
        if (!input || !tui::typeInto(input, QString::fromUtf8(line)))
            return {};
        const qsizetype before = m_sheet->controller().messages().size();
        tui::pressKey(input, Qt::Key_Return);
        const bool answered = tui::waitUntil(
            [&] {
                return m_sheet && !m_sheet->controller().isBusy()
                    && m_sheet->controller().messages().size() == before + 2;
            },
            kAnswerWaitMs);
        EXPECT_TRUE(answered) << line;
        if (!answered)
            return {};
        const auto& messages = m_sheet->controller().messages();
        EXPECT_EQ(messages[before].text, QString::fromUtf8(line));
        return messages.last().text;
    }

    QTemporaryDir m_documents;
    std::unique_ptr<AiService> m_ai;
    CopilotBridge m_bridge;
    QMainWindow m_window;
    QPointer<CopilotChatSheet> m_sheet;
};

TEST_F(ChatOnEngineTest, RefusedLinesAndQuestionsThenRedactAllNamesKeepTheModelOn)
{
    test::LogCapture log;
    // The rules refuse each of these; no topic rule answers them, so after the router finds no
    // command in the tiny model's answer, the persona answers on the engine.
    const char* const questions[] = {
        "please hide every officer on this page",
        "tell me a joke",
        "who are you",
    };
    for (const char* line : questions) {
        SCOPED_TRACE(line);
        const QString reply = say(line);
        EXPECT_NE(reply, QString::fromLatin1(kChatErrorReply));
        EXPECT_FALSE(AssistantAnswers::isDefaultAnswer(reply)) << reply.toStdString();
        EXPECT_TRUE(m_ai->isReady());
    }
    // Each line was asked of the router, whose answer the engine wrote and the router read.
    EXPECT_EQ(log.count(QStringLiteral("CopilotIntentService LLM raw: ")), 3) << log.joined().toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Copilot inference error"))) << log.joined().toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("AI inference disabled"))) << log.joined().toStdString();

    log.clear();
    const QString summary = say("redact all names");
    EXPECT_NE(summary, QString::fromLatin1(kChatErrorReply));
    EXPECT_TRUE(summary.startsWith(QStringLiteral("Redacted"))) << summary.toStdString();
    // The name pipeline asked the model for the page's names, and the rules' labelled name is boxed.
    EXPECT_TRUE(log.contains(QStringLiteral("Gemma NER raw: "))) << log.joined().toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Gemma NER failed"))) << log.joined().toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("skipping NER"))) << log.joined().toStdString();
    const QStringList labels = m_bridge.consumePendingRects(0).labels;
    EXPECT_TRUE(labels.contains(QStringLiteral("Peter")) && labels.contains(QStringLiteral("Hall")))
        << labels.join(QLatin1Char(',')).toStdString();

    EXPECT_FALSE(log.contains(QStringLiteral("AI inference disabled"))) << log.joined().toStdString();
    EXPECT_TRUE(m_ai->isReady());
}

} // namespace
