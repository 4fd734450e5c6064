/*
 * Tests two parts of the name extraction. parseNameList takes the model's answer text, returns the
 * names in its JSON array and logs a diagnostic when it finds no array or cannot parse it.
 * nameExtractionInstruction and nameExtractionPrompt build the text sent to the model. The parser
 * cases run as a parameterized suite, and each case is named after its label.
 */
#include "app/model/ai_service.h"

#include "support/log_capture.h"

#include "support/await.h"
#include <gtest/gtest.h>

#include <QCryptographicHash>

using namespace mirvanto;

namespace {

// One parser case: a label that also names the instance, the answer text, and the names expected
// back.
struct ParseCase {
    const char* label;
    const char* answer;
    QStringList expected;
    const char* diagnostic; // a line that must be written, or nullptr
};

class NameListParser : public ::testing::TestWithParam<ParseCase> {};

// When no diagnostic is expected, neither of the two known diagnostic lines may appear, so a case
// that only seemed to parse is caught.
TEST_P(NameListParser, ReadsTheArrayOrAnswersEmpty)
{
    const auto& c = GetParam();
    test::LogCapture log;
    EXPECT_EQ(detail::parseNameList(QString::fromUtf8(c.answer)), c.expected);
    if (c.diagnostic) {
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.diagnostic))) << log.joined().toStdString();
    } else {
        EXPECT_FALSE(log.contains(QStringLiteral("No JSON array found"))) << log.joined().toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("NER JSON parse failed"))) << log.joined().toStdString();
    }
}

// The cases show that the parser reads from the first "[" to the last "]". Text and fences around
// that span are ignored, blank entries are dropped, other entries are trimmed with repeats kept
// and scalars become their text. Two arrays in one answer form one span that fails to parse.
INSTANTIATE_TEST_SUITE_P(
    Answers, NameListParser,
    ::testing::Values(
        ParseCase{"fenced", "```json\n[\"Jane Doe\"]\n```", {QStringLiteral("Jane Doe")}, nullptr},
        ParseCase{"fenced_without_n", "```jso [\"Jane Doe\"]```", {QStringLiteral("Jane Doe")}, nullptr},
        ParseCase{"words_around_and_blank_entry",
                  "Here you go: [\"Ann Lee\", \" \", \"Bo Ray\"] hope it helps",
                  {QStringLiteral("Ann Lee"), QStringLiteral("Bo Ray")},
                  nullptr},
        ParseCase{"empty_array", "[]", {}, nullptr},
        ParseCase{"reversed_brackets", "] [", {}, "No JSON array found in NER output."},
        ParseCase{"no_brackets", "John Smith", {}, "No JSON array found in NER output."},
        ParseCase{"empty_answer", "", {}, "No JSON array found in NER output."},
        ParseCase{"missing_closing_bracket", "[\"Ann Lee\", \"Bo Ray\"", {}, "No JSON array found in NER output."},
        ParseCase{"malformed_between_brackets", "[\"Ann Lee\", Bo Ray]", {}, "NER JSON parse failed: "},
        ParseCase{"scalars_become_text",
                  "[42, 1.5, 2.0, null, true, \"Al\"]",
                  {QStringLiteral("42"), QStringLiteral("1.5"), QStringLiteral("2.0"), QStringLiteral("null"),
                   QStringLiteral("true"), QStringLiteral("Al")},
                  nullptr},
        ParseCase{"entries_trimmed_repeats_kept",
                  "[\"  Ann  \", \"Ann\"]",
                  {QStringLiteral("Ann"), QStringLiteral("Ann")},
                  nullptr},
        ParseCase{"non_ascii_names",
                  "[\"José Ñúñez\", \"Zoë\"]",
                  {QStringLiteral("José Ñúñez"), QStringLiteral("Zoë")},
                  nullptr},
        ParseCase{"brackets_inside_text_span_outermost", "[\"A\"] and [\"B\"]", {}, "NER JSON parse failed: "}),
    [](const auto& info) { return std::string(info.param.label); });

// The instruction ends by opening a triple-quoted block. The prompt adds the page, closes the
// block and adds the output cue.
TEST(NameExtractionPrompt, InstructionIsByteExactAndPageSitsBetweenTripleQuotes)
{
    const QString instruction = detail::nameExtractionInstruction();
    // The length check, together with the hash below it, fails on any edit to the instruction
    // text.
    EXPECT_EQ(instruction.size(), 1960);
    // Pins every byte of the instruction against accidental edits.
    EXPECT_EQ(QCryptographicHash::hash(instruction.toUtf8(), QCryptographicHash::Sha256).toHex(),
              QByteArray("2a8304d3b78e391394fa9b49b30176999592ef874eeb9d47f92ccc46f9fd1cd3"));
    EXPECT_TRUE(instruction.startsWith(QStringLiteral("You are a high-precision Named Entity Recognition")));
    EXPECT_TRUE(instruction.endsWith(QStringLiteral("Input Document:\n\"\"\"\n")));

    const QString page = QStringLiteral("Patient: Mary Major\nDOB 01/02/1980");
    const QString prompt = detail::nameExtractionPrompt(page);
    // The page goes in unchanged between the instruction and the closing block.
    EXPECT_EQ(prompt, instruction + page + QStringLiteral("\n\"\"\"\n\nOutput:"));
    // The 13 characters are a newline, three quotes, two newlines and "Output:" (1+3+2+7).
    EXPECT_EQ(prompt.size() - instruction.size() - page.size(), 13);
}

} // namespace
