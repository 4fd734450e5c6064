/*
 * Answers chat lines that are not commands: keyword-matched canned answers first, then a persona
 * chat with the on-device model. getResponse asks fallbackResponse first and returns any canned
 * answer except the default one at once. Only the default answer leads to the model, and only when
 * the service is ready, has a model and inference is not disabled. Model text has escaped line
 * feeds restored and is trimmed; any exception is logged and ends in fallbackResponse, which again
 * gives the default answer.
 */
#include "app/assistant/assistant_answers.h"

#include "app/assistant/redaction_intent_parser.h"
#include "app/model/ai_service.h"
#include "app/model/model_runtime.h"

#include <QDebug>
#include <QStringList>

#include <functional>
#include <initializer_list>
#include <memory>

namespace mirvanto {

namespace {

// Chosen only when the line begins with a redact verb and also holds a conditional word.
const QString kAnswer0 =
    QStringLiteral(R"txt(Complex conditional redactions aren't supported yet. Try specific commands instead:

• "Redact all names" — redact every detected name
• "Redact John Smith" — redact one specific name
• "Reveal John Smith" — undo a specific redaction

You can redact a category first, then selectively reveal individual names that should stay visible.)txt");

const QString kAnswer1 = QStringLiteral(R"txt(To redact in Mirvanto AI:

1. Import your document (Browse Files or Scan Document)
2. Tap Scan to run OCR on the pages
3. Tap Redact to open this Copilot chat
4. Type a command like:
   • "Redact John Smith" — specific name
   • "Redact all names" — entire category
   • "Redact all SSNs" — all Social Security numbers
5. Or tap Draw to manually black out any area
6. Tap Export to save your redacted PDF)txt");

const QString kAnswer2 = QStringLiteral(R"txt(Getting started with Mirvanto AI:

1. Tap Browse Files to import a PDF/image, or Scan Document to use your camera
2. Tap Scan — this runs OCR to map every word
3. Tap Redact to open the Copilot
4. Tell me what to redact: "Redact all phone numbers", "Redact Jane Doe", etc.
5. Use Draw to manually black out anything else
6. Tap Export to save or Fax to transmit securely)txt");

const QString kAnswer3 = QStringLiteral(R"txt(To redact a specific name:

1. After scanning your document, tap Redact
2. Type: "Redact John Smith"
3. Every occurrence will be blacked out

To redact ALL names at once, type: "Redact all names")txt");

const QString kAnswer4 = QStringLiteral(
    R"txt(Mirvanto AI supports HIPAA compliance — all processing is on-device; nothing is uploaded. The exported PDF is a flattened image with underlying text physically destroyed.

For full compliance, redact all patient identifiers: names, dates, SSNs, phone numbers, addresses, and emails before sharing.)txt");

const QString kAnswer5 = QStringLiteral(
    R"txt(Mirvanto AI aligns with GDPR principles: data minimization, purpose limitation, and security by design. All processing is on-device; nothing is uploaded. Redacted exports are flattened images — personal data is physically destroyed.)txt");

const QString kAnswer6 = QStringLiteral(R"txt(Mirvanto AI supports:

• PDF documents (multi-page)
• PNG images
• JPG/JPEG images

You can import multiple files at once or use the camera scanner.)txt");

const QString kAnswer7 = QStringLiteral(R"txt(You can redact any of these categories:

• Names — "Redact all names"
• Email addresses — "Redact all emails"
• Phone numbers — "Redact all phone numbers"
• SSNs — "Redact all SSNs"
• Addresses — "Redact all addresses"
• Specific text — "Redact John Smith"

Or use Draw to manually black out anything.)txt");

const QString kAnswer8 = QStringLiteral(
    R"txt(All processing happens on your device. Documents are never uploaded. OCR and redaction run entirely on-device. No network calls during document processing.)txt");

const QString kAnswer9 = QStringLiteral(R"txt(After redacting your document:

1. Tap Fax in the toolbar
2. Select which pages to include
3. Enter the fax number
4. Tap Transmit

The redacted PDF is sent securely.)txt");

const QString kAnswer10 = QStringLiteral(R"txt(To reveal redacted text:

• Tap any black bar on the document to reveal it
• Or type "Reveal all names" or "Reveal John Smith"
• Tap the purple outline to re-redact if needed)txt");

const QString kAnswer11 = QStringLiteral(R"txt(To export your redacted document:

1. Tap Export in the toolbar
2. Select which pages to include
3. Choose where to save or share

The exported PDF is a flattened image — redacted text is permanently destroyed and cannot be recovered.)txt");

const QString kAnswer12 = QStringLiteral(R"txt(To manually redact:

1. Tap Draw in the toolbar
2. Draw rectangles over the areas to black out
3. Tap Done when finished
4. Use the undo button to remove the last rectangle

Manual redactions are combined with Copilot redactions on export.)txt");

const QString kAnswer13 = QStringLiteral(
    R"txt(The Scan button runs OCR (optical character recognition) on your document pages. This maps every word's position so the Copilot can find and redact specific text. Always scan before using redaction commands.)txt");

const QString kAnswer14 = QStringLiteral(R"txt(I'm your Mirvanto AI Copilot. Here's what I can help with:

• "How do I redact a name?" — step-by-step guide
• "Redact all phone numbers" — execute a command
• "Is this HIPAA compliant?" — compliance questions
• "What file types are supported?" — features

After scanning a document, type commands like "Redact John Smith" to redact directly.)txt");

const QString kPersonaInstruction = QStringLiteral(
    R"txt(You are Mirvanto AI Copilot, a privacy assistant inside the Mirvanto AI app. All processing is 100% on-device. NEVER mention your AI model name or architecture — you are simply "Mirvanto AI Copilot".

When users ask HOW to do something, give short step-by-step instructions using Mirvanto AI's features:
1. Import a document (Browse Files or Scan Document)
2. Tap Scan to run OCR on the pages
3. Tap Redact to open the Copilot chat
4. Type commands like "Redact all names" or "Redact John Smith"
5. Use Draw to manually black out areas
6. Tap Export to save a redacted PDF
7. Tap Fax to securely transmit

Be concise. Give practical answers, not theory.)txt");

// The persona chat: a larger context, longer answers and a little variety. The instruction
// with an ordinary line and the 512 output tokens fit 2,048 tokens (567 + 512 in the tiny test
// model's tokenizer, fewer in Gemma's); the runtime serves the chat from the boot's larger
// context all the same, so a long line fits too.
constexpr int kPersonaContextTokens = 2048;
// These four values fill personaChatOptions; topK 5 and temperature 0.4 leave room for variety,
// unlike the router's greedy topK 1 and temperature 0.
constexpr int kPersonaMaxOutputTokens = 512;
constexpr int kPersonaTopK = 5;
constexpr double kPersonaTemperature = 0.4;
constexpr int kPersonaRandomSeed = 1;

// Used when the model's response is not text, so the chat never shows an empty reply.
const QString kNoTextResponse = QStringLiteral("I wasn't able to generate a response.");
// The two characters backslash and n, not a line feed; getResponse swaps them for a real line
// feed.
const QString kEscapedLineFeed = QStringLiteral("\\n");
const QString kLineFeed = QStringLiteral("\n");
const QString kInferenceErrorLine = QStringLiteral("Copilot inference error: ");

// One question to the persona. A function with its own parameters rather than a coroutine
// lambda, whose captures would live only as long as the closure that holds them.
QCoro::Task<ModelResponse> askPersona(ModelRuntime* runtime, QString line)
{
    // The runtime is asked afresh on each call; the shared_ptr held here keeps that handle alive
    // until the turn ends.
    auto asking = runtime->activeModel(kPersonaContextTokens);
    std::shared_ptr<ModelHandle> model = co_await asking;
    auto answering = runSingleTurn(std::move(model), detail::personaChatOptions(), std::move(line));
    co_return co_await answering;
}

std::function<QCoro::Task<ModelResponse>()> makePersonaInference(ModelRuntime* runtime, QString line)
{
    // The lambda copies the pointer and the line, so each call starts a new askPersona with its
    // own copies; the runtime must outlive the returned function.
    return [runtime, line]() { return askPersona(runtime, line); };
}

// The default answer is the last; it is told apart by this beginning.
const QString kDefaultAnswerPrefix = QStringLiteral("I'm your Mirvanto AI Copilot");

// Words that make a redact line conditional. A shorter list than the
// parser's stop words; the chat only asks here about lines the parser refused.
const QStringList kConditionalWords = {
    QStringLiteral("but"),     QStringLiteral("except"), QStringLiteral("leave"),   QStringLiteral("visible"),
    QStringLiteral("only"),    QStringLiteral("unless"), QStringLiteral("without"), QStringLiteral("excluding"),
    QStringLiteral("instead"), QStringLiteral("rather"), QStringLiteral("skip"),    QStringLiteral("keep"),
};

// "Contains" is a substring test anywhere in the lower-cased line, not a
// whole-word test: "complian" catches compliance and compliant.
bool containsAny(const QString& lower, std::initializer_list<const char*> needles)
{
    // Returns at the first needle found, so the order of the needles does not change the result.
    for (const char* n : needles) {
        if (lower.contains(QLatin1StringView(n)))
            return true;
    }
    return false;
}

// QString::contains compares case-sensitively here, so these needles must be lower case to match
// the lower-cased line.
bool containsAny(const QString& lower, const QStringList& needles)
{
    for (const QString& n : needles) {
        if (lower.contains(n))
            return true;
    }
    return false;
}

} // namespace

ChatOptions detail::personaChatOptions()
{
    // Fields not set here keep ChatOptions' defaults; a new object is built on every call.
    ChatOptions options;
    options.maxOutputTokens = kPersonaMaxOutputTokens;
    options.topK = kPersonaTopK;
    options.temperature = kPersonaTemperature;
    options.randomSeed = kPersonaRandomSeed;
    options.systemInstruction = kPersonaInstruction;
    return options;
}

AssistantAnswers::AssistantAnswers(AiService& aiService)
    : m_aiService(aiService)
{
}

QCoro::Task<QString> AssistantAnswers::getResponse(QString line)
{
    const QString canned = fallbackResponse(line);
    if (!isDefaultAnswer(canned))
        co_return canned;

    // When any of the three checks fails, the model is skipped without a log line and the default
    // answer follows.
    if (m_aiService.status() == EngineStatus::ready && m_aiService.model() && !m_aiService.inferenceDisabled()) {
        try {
            // Named before the wait (docs/coroutines.md, rule 1): a lambda built inside the awaited
            // expression had its copy of the line destroyed twice by GCC 12.
            const std::function<QCoro::Task<ModelResponse>()> inference =
                makePersonaInference(&m_aiService.runtime(), line);
            // The call is bounded by the service's chatAnswer limit; any exception it raises lands
            // in the catch below.
            auto guarded = m_aiService.guardInference<ModelResponse>(inference, m_aiService.limits().chatAnswer);
            const ModelResponse response = co_await guarded;
            QString text = response.isText() ? response.text : kNoTextResponse;
            // Small models often write the escape sequence instead of a line break.
            text.replace(kEscapedLineFeed, kLineFeed);
            // Strips the white space the model adds around its text; an answer of white space only
            // comes back empty.
            co_return trimEcmaWhiteSpace(text);
        } catch (...) {
            // Logged at debug level only, then execution continues to the fallback, so a model
            // failure never leaves getResponse as an exception.
            qDebug().noquote() << kInferenceErrorLine + errorText(std::current_exception());
        }
    }
    // The line matched no topic above, and fallbackResponse is pure, so this gives the default
    // answer again.
    co_return fallbackResponse(line);
}

QString AssistantAnswers::fallbackResponse(const QString& line)
{
    // Lowering the case once lets every needle be written in lower case; the unchanged line still
    // goes to beginsWithRedactVerb.
    const QString lower = line.toLower();
    const auto has = [&lower](const char* needle) { return lower.contains(QLatin1StringView(needle)); };

    // Tested first so a redact command with "except" or "keep" gets the unsupported note before
    // any how-to rule.
    if (beginsWithRedactVerb(line) && containsAny(lower, kConditionalWords))
        return kAnswer0;
    if (has("how") && containsAny(lower, {"redact", "remove", "black out", "hide"}))
        return kAnswer1;
    if (has("how") && containsAny(lower, {"use", "start", "begin", "work"}))
        return kAnswer2;
    if (has("name") && containsAny(lower, {"how", "redact", "remove", "specific"}))
        return kAnswer3;
    // "hippa" catches a common misspelling and "complian" is a stem.
    if (containsAny(lower, {"hipaa", "hippa", "complian"}))
        return kAnswer4;
    if (has("gdpr"))
        return kAnswer5;
    // These are substrings, so "profile" contains "file" and lands here too.
    if (containsAny(lower, {"format", "file", "support", "pdf", "jpg", "png"}))
        return kAnswer6;
    if (containsAny(lower, {"pii", "detect", "types", "what can"}))
        return kAnswer7;
    // "data" and "safe" are broad, so many questions with no earlier match end here rather than at
    // the default.
    if (containsAny(lower, {"data", "protect", "privacy", "secure", "safe"}))
        return kAnswer8;
    if (has("fax"))
        return kAnswer9;
    if (containsAny(lower, {"reveal", "undo", "unredact"}) && !has("export") && !has("recover"))
        return kAnswer10;
    if (containsAny(lower, {"export", "save", "share", "recover"}))
        return kAnswer11;
    if (containsAny(lower, {"draw", "manual"}))
        return kAnswer12;
    if (containsAny(lower, {"scan", "ocr"}))
        return kAnswer13;
    // The default answer; its opening is kDefaultAnswerPrefix, which isDefaultAnswer relies on.
    return kAnswer14;
}

// A prefix test rather than equality: any answer that begins with the same words also counts as
// the default.
bool AssistantAnswers::isDefaultAnswer(const QString& answer) { return answer.startsWith(kDefaultAnswerPrefix); }

} // namespace mirvanto
