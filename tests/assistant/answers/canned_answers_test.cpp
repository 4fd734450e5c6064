/*
 * Pins which canned answer AssistantAnswers::fallbackResponse picks for a chat line, by comparing
 * the answer's first line and total length with a table of fifteen numbered answers. The cases
 * cover the order in which topic rules are tried, and a conditional-redaction note that applies
 * only to lines starting with a redact verb. They also cover keyword matching that ignores case
 * and finds keywords inside words. isDefaultAnswer is checked on each result and must hold only
 * for answer 14.
 */
#include "app/assistant/assistant_answers.h"

#include <gtest/gtest.h>

#include <QString>

#include <map>
#include <vector>

using namespace mirvanto;
using namespace Qt::StringLiterals;

namespace {

// Each canned answer by its first line and its length in UTF-16 code units,
// which together pin both which answer was chosen and that its text is whole.
struct AnswerShape {
    QString firstLine;
    qsizetype length;
};

// Built once on first use. at() throws for an index missing from the table, which fails the test
// instead of reading garbage.
const std::map<int, AnswerShape>& answerShapes()
{
    static const std::map<int, AnswerShape> shapes = {
        {0, {u"Complex conditional redactions aren't supported yet. Try specific commands instead:"_s, 334}},
        {1, {u"To redact in Mirvanto AI:"_s, 404}},
        {2, {u"Getting started with Mirvanto AI:"_s, 370}},
        {3, {u"To redact a specific name:"_s, 195}},
        {4,
         {u"Mirvanto AI supports HIPAA compliance — all processing is on-device; nothing is uploaded. The exported "
          u"PDF is a flattened image with underlying text physically destroyed."_s,
          297}},
        {5,
         {u"Mirvanto AI aligns with GDPR principles: data minimization, purpose limitation, and security by design. "
          u"All processing is on-device; nothing is uploaded. Redacted exports are flattened images — personal data "
          u"is physically destroyed."_s,
          232}},
        {6, {u"Mirvanto AI supports:"_s, 148}},
        {7, {u"You can redact any of these categories:"_s, 301}},
        {8,
         {u"All processing happens on your device. Documents are never uploaded. OCR and redaction run entirely "
          u"on-device. No network calls during document processing."_s,
          155}},
        {9, {u"After redacting your document:"_s, 166}},
        {10, {u"To reveal redacted text:"_s, 174}},
        {11, {u"To export your redacted document:"_s, 234}},
        {12, {u"To manually redact:"_s, 239}},
        {13,
         {u"The Scan button runs OCR (optical character recognition) on your document pages. This maps every "
          u"word's position so the Copilot can find and redact specific text. Always scan before using redaction "
          u"commands."_s,
          207}},
        {14, {u"I'm your Mirvanto AI Copilot. Here's what I can help with:"_s, 342}},
    };
    return shapes;
}

struct Case {
    QString line;
    int answer;
};

void expectAnswers(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        const QString got = AssistantAnswers::fallbackResponse(c.line);
        const AnswerShape& want = answerShapes().at(c.answer);
        // section with start and end 0 takes the text before the first newline, so a one-line
        // answer is compared whole.
        EXPECT_EQ(got.section(u'\n', 0, 0), want.firstLine);
        EXPECT_EQ(got.size(), want.length);
        // Only answer 14 is the default; every other pick must not be reported as one.
        EXPECT_EQ(AssistantAnswers::isDefaultAnswer(got), c.answer == 14);
    }
}

} // namespace

// Cases follow the rule order, so a line that matches two topics shows which rule is tried first.
TEST(CannedAnswers, TopicsInRuleOrder)
{
    expectAnswers({
        {u"redact everyone except the officers"_s, 0},
        {u"Black out all names but leave the judge visible"_s, 0},
        {u"How do I redact a name?"_s, 1}, // the how-to-redact rule comes before the names rule
        {u"how can I hide a phone number"_s, 1},
        {u"How does this work?"_s, 2},
        {u"how do I get started"_s, 2},
        {u"Can I remove a specific name?"_s, 3},
        {u"Is this HIPAA compliant?"_s, 4},
        {u"Tell me about compliance"_s, 4},
        {u"hippa?"_s, 4},
        {u"What about GDPR"_s, 5},
        {u"What file types are supported?"_s, 6},
        {u"can it open a PNG"_s, 6},
        {u"What can you find?"_s, 7},
        {u"which PII do you detect"_s, 7},
        {u"Is my data safe?"_s, 8},
        {u"Can I send a fax?"_s, 9},
        {u"Can I undo a box?"_s, 10},
        {u"Can I undo an export?"_s, 11}, // "export" turns the reveal topic off
        {u"can I recover the text underneath"_s, 11},
        {u"where do I save"_s, 11},
        {u"I want to draw a box"_s, 12},
        {u"do I need to scan first"_s, 13},
        {u"What's the weather?"_s, 14},
        {u""_s, 14},
    });
}

// The conditional note needs a redact verb at the very start: a leading reveal or please sends the
// line to the keyword topics instead.
TEST(CannedAnswers, ConditionalNoteOnlyForRedactLines)
{
    expectAnswers({
        // Not a redact verb at the start: the keyword topics decide.
        {u"reveal everyone except the officers"_s, 10},
        {u"please redact all but Jane"_s, 14},
        // A redact verb without a conditional word.
        {u"redact whatever"_s, 14},
        // Substring test: "keep" inside "keeper" counts.
        {u"hide the goalkeeper"_s, 0},
    });
}

// Keyword tests ignore case and look for substrings, but the names topic needs more than the word
// name alone.
TEST(CannedAnswers, KeywordsMatchAsSubstringsInAnyCase)
{
    expectAnswers({
        {u"WHAT CAN YOU DO"_s, 7},
        {u"unnamed"_s, 14}, // "name" alone is not enough for the names topic
        {u"rename how"_s, 3}, // but "name" inside a word counts
    });
}
