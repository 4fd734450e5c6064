// The model pass of the name command over the fake model runtime: names it
// answers are boxed however their punctuation differs from the page words,
// and an empty, malformed or timed-out answer leaves the rules to do the work.

#include "name_pipeline_fixture.h"

#include "app/model/ai_service.h"
#include "support/fake_model_runtime.h"
#include "support/log_capture.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>

namespace mirvanto::test {
namespace {

using namespace std::chrono_literals;
using Answer = FakeModelRuntime::Answer;

struct ModelCase {
    const char* name;
    Pages pages;
    QList<Answer> answers; // one per page sent to the model, in order
    PageLabels boxed;
    int pagesSent;
    QStringList progress;
};

void PrintTo(const ModelCase& c, std::ostream* os) { *os << c.name; }

// Lower-case page text that no rule reads as a name, so only the model can
// confirm these names.
const Pages kClinicNote{
    {"seen today: mary O’Brien.", "referred by jonathan smith.", "smith's notes attached"},
};
// A labelled name the rules find on their own, on two pages.
const Pages kLabelledForm{{"Name: Peter Hall", "peter hall paid in cash"}, {"Received from Hall."}};

const ModelCase kModelCases[] = {
    {"curly_apostrophe_and_full_stop_in_answered_names",
     kClinicNote,
     {Answer::text(QStringLiteral("[\"Mary O’Brien\", \"Jonathan Smith.\"]"))},
     // Box labels carry the page's words with their apostrophes straightened.
     {{"mary", "O'Brien.", "jonathan", "smith.", "smith's"}},
     1,
     {"Detecting names (page 1/1)"}},
    {"implausible_answers_are_dropped",
     {{"maple street and police department", "visited on monday"}},
     {Answer::text(QStringLiteral("[\"Maple Street\", \"Police Department\"]"))},
     {{}},
     1,
     {"Detecting names (page 1/1)"}},
    {"empty_answer_leaves_the_rules",
     kLabelledForm,
     {Answer::text(QStringLiteral("[]")), Answer::text(QStringLiteral("[]"))},
     {{"Peter", "Hall", "peter", "hall"}, {"Hall."}},
     2,
     {"Detecting names (page 1/2)", "Detecting names (page 2/2)"}},
    {"malformed_answer_leaves_the_rules",
     kLabelledForm,
     {Answer::text(QStringLiteral("Sure! The names are Peter Hall")), Answer::text(QStringLiteral("[\"Peter"))},
     {{"Peter", "Hall", "peter", "hall"}, {"Hall."}},
     2,
     {"Detecting names (page 1/2)", "Detecting names (page 2/2)"}},
    {"time_out_stops_the_model_pass_and_leaves_the_rules",
     kLabelledForm,
     {Answer::hang()},
     {{"Peter", "Hall", "peter", "hall"}, {"Hall."}},
     1,
     {"Detecting names (page 1/2)"}},
};

class ModelNamesTest : public ::testing::TestWithParam<ModelCase> {};

TEST_P(ModelNamesTest, BoxesModelAndRuleNames)
{
    const ModelCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto runtime = std::make_shared<FakeModelRuntime>();
    AiServiceLimits limits;
    limits.nameExtraction = 100ms;
    const std::unique_ptr<AiService> service = makeReadyAiService(runtime, dir.path(), limits);
    for (const Answer& a : c.answers)
        runtime->enqueue(a);

    CopilotBridge bridge;
    bridge.setAiService(service.get());
    loadPages(bridge, c.pages);
    QStringList progress;
    CopilotBridgeTestAccess::runNames(bridge, [&progress](const QString& text) { progress.append(text); });

    EXPECT_EQ(takeLabels(bridge, c.pages.size()), c.boxed);
    EXPECT_EQ(runtime->state().messages.size(), c.pagesSent);
    EXPECT_EQ(progress, c.progress);
}

INSTANTIATE_TEST_SUITE_P(Answers, ModelNamesTest, ::testing::ValuesIn(kModelCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NameLoggingTest, NamesStayOutOfTheConsoleWhileContentLoggingIsOff)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto runtime = std::make_shared<FakeModelRuntime>();
    const std::unique_ptr<AiService> service = makeReadyAiService(runtime, dir.path());
    runtime->enqueue(Answer::text(QStringLiteral("[\"Kevin Marsh\", \"Maple Street\"]")));

    CopilotBridge bridge;
    bridge.setAiService(service.get());
    loadPages(bridge, {{"Officer Daniel Brooks responded.", "Kevin Marsh was arrested.", "Subject: Daniel Brooks"}});
    LogCapture log;
    CopilotBridgeTestAccess::runNames(bridge);
    ASSERT_FALSE(log.lines().isEmpty()); // plain diagnostics are still written
    for (const char* name : {"Kevin", "Marsh", "Daniel", "Brooks", "Maple"})
        EXPECT_FALSE(log.contains(QString::fromLatin1(name))) << name << " in: " << log.joined().toStdString();
}

} // namespace
} // namespace mirvanto::test
