#include "app/assistant/copilot_intent_service.h"

#include "app/assistant/redaction_intent_parser.h"
#include "app/model/ai_service.h"
#include "app/model/model_runtime.h"
#include "app/utils/ecma_regex.h"
#include "app/utils/logging.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QRegularExpression>

#include <cmath>
#include <functional>
#include <memory>

namespace mirvanto {

namespace {

// The router's context and output are small; decoding is greedy. The instruction alone needs far
// more than the 256 tokens asked for (1,364 with a line in the tiny test model's tokenizer), so
// the runtime serves the router from the boot's larger context: the size is the least it asks.
constexpr int kRouterContextTokens = 256;
constexpr int kRouterMaxOutputTokens = 128;
constexpr int kRouterTopK = 1;
constexpr double kRouterTemperature = 0.0;
constexpr int kRouterRandomSeed = 1;

const QString kRouterInstruction = QStringLiteral(
    R"txt(You are a JSON command router. Output ONLY a valid JSON object. No markdown, no explanation, no backticks.

RULES:
1. If the user wants to HIDE/REMOVE/REDACT text, output a redact command.
2. If the user wants to SHOW/REVEAL/UNREDACT text, output a reveal command.
3. If the input is a question (not a command), output {"action":"none","type":"question"}.
4. NEVER wrap output in markdown. NEVER add text before or after the JSON.

FORMATS:
Specific text: {"action":"redact","type":"exact_text","value":"John Smith"}
Category: {"action":"redact","type":"pattern","category":"name"}
Reveal text: {"action":"reveal","type":"exact_text","value":"John Smith"}
Reveal category: {"action":"reveal","type":"pattern","category":"name"}
Question: {"action":"none","type":"question"}

CATEGORIES: email, ssn, phone, address, name, date, dob, policy_number, group_number, account_number, reference_number

EXAMPLES:
"redact John Smith" → {"action":"redact","type":"exact_text","value":"John Smith"}
"hide all emails" → {"action":"redact","type":"pattern","category":"email"}
"black out policy numbers" → {"action":"redact","type":"pattern","category":"policy_number"}
"remove SSNs" → {"action":"redact","type":"pattern","category":"ssn"}
"reveal Maria" → {"action":"reveal","type":"exact_text","value":"Maria"}
"show phone numbers" → {"action":"reveal","type":"pattern","category":"phone"}
"is this HIPAA compliant?" → {"action":"none","type":"question"})txt");

const QString kActionNone = QStringLiteral("none");
const QString kActionReveal = QStringLiteral("reveal");
const QString kKindQuestion = QStringLiteral("question");
const QString kKindExactText = QStringLiteral("exact_text");
const QString kKindPattern = QStringLiteral("pattern");
const QString kKeyAction = QStringLiteral("action");
const QString kKeyType = QStringLiteral("type");
const QString kKeyValue = QStringLiteral("value");
const QString kKeyCategory = QStringLiteral("category");

const QString kNotReadyLine = QStringLiteral("CopilotIntentService: LLM not ready, skipping.");
const QString kRawAnswerLine = QStringLiteral("CopilotIntentService LLM raw: ");
const QString kErrorLine = QStringLiteral("CopilotIntentService LLM error: ");

struct RouterCategory {
    const char* category;
    const char* result; // a label word when `label`, otherwise a category code
    bool label;
};

// Label categories are looked up first, then type categories; any other
// category word becomes a plain-text search for itself.
constexpr RouterCategory kRouterCategories[] = {
    {"policy_number", "policy", true},
    {"group_number", "group", true},
    {"account_number", "account", true},
    {"reference_number", "reference", true},
    {"email", "Email", false},
    {"ssn", "SSN", false},
    {"phone", "Phone", false},
    {"address", "Address", false},
    {"name", "Name", false},
    {"date", "Date", false},
    {"dob", "DOB", false},
};

// Three backticks, optionally "json", and the shortest run up to the closing
// three backticks (line feeds included).
const QRegularExpression& markdownFenceRegex()
{
    static const QRegularExpression re = ecmaRegex(QStringLiteral(R"(```(?:json)?\s*([\s\S]*?)\s*```)"));
    return re;
}

// A flat object: nested objects are not matched as a whole, so the innermost
// flat object that comes first is read.
const QRegularExpression& jsonObjectRegex()
{
    static const QRegularExpression re = ecmaRegex(QStringLiteral(R"(\{[^{}]*\})"));
    return re;
}

// The text form of a member; absent (and null) give none. Numbers that are
// whole are written without a fraction, as the model would have typed them.
std::optional<QString> textForm(const QJsonObject& object, const QString& key)
{
    const QJsonValue v = object.value(key);
    switch (v.type()) {
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double d = v.toDouble();
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9007199254740992.0)
            return QString::number(static_cast<qint64>(d));
        return QString::number(d, 'g', 17);
    }
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return std::nullopt;
    }
    return std::nullopt;
}

bool isBlank(const QString& text) { return trimEcmaWhiteSpace(text).isEmpty(); }

// One question to the router. A function with its own parameters rather than a coroutine lambda,
// whose captures would live only as long as the closure that holds them.
QCoro::Task<ModelResponse> askRouter(ModelRuntime* runtime, QString line)
{
    auto asking = runtime->activeModel(kRouterContextTokens);
    std::shared_ptr<ModelHandle> model = co_await asking;
    auto answering = runSingleTurn(std::move(model), detail::routerChatOptions(), std::move(line));
    co_return co_await answering;
}

std::function<QCoro::Task<ModelResponse>()> makeRouterInference(ModelRuntime* runtime, QString line)
{
    return [runtime, line]() { return askRouter(runtime, line); };
}

} // namespace

ChatOptions detail::routerChatOptions()
{
    ChatOptions options;
    options.maxOutputTokens = kRouterMaxOutputTokens;
    options.topK = kRouterTopK;
    options.temperature = kRouterTemperature;
    options.randomSeed = kRouterRandomSeed;
    options.systemInstruction = kRouterInstruction;
    return options;
}

CopilotIntentService::CopilotIntentService(AiService& aiService)
    : m_aiService(aiService)
{
}

QCoro::Task<std::optional<RedactionIntent>> CopilotIntentService::parseWithLlm(QString line)
{
    if (m_aiService.status() != EngineStatus::ready || !m_aiService.model() || m_aiService.inferenceDisabled()) {
        qDebug().noquote() << kNotReadyLine;
        co_return std::nullopt;
    }
    try {
        // The callable and the task are named before the wait (docs/coroutines.md, rule 1): built
        // inside the awaited expression, GCC 12 destroyed the lambda's copy of the line twice and
        // freed the typed line while the chat still read it.
        const std::function<QCoro::Task<ModelResponse>()> inference = makeRouterInference(&m_aiService.runtime(), line);
        auto guarded = m_aiService.guardInference<ModelResponse>(inference, m_aiService.limits().commandRouting);
        const ModelResponse response = co_await guarded;
        if (!response.isText() || response.text.isEmpty())
            co_return std::nullopt;
        // The model's answer repeats what the user typed: content.
        qCDebug(lcContent).noquote() << kRawAnswerLine + response.text;
        co_return parseLlmJson(response.text);
    } catch (...) {
        qDebug().noquote() << kErrorLine + errorText(std::current_exception());
    }
    co_return std::nullopt;
}

std::optional<RedactionIntent> CopilotIntentService::parseLlmJson(const QString& answer)
{
    try {
        QString text = trimEcmaWhiteSpace(cleanText(answer));
        if (const QRegularExpressionMatch fence = markdownFenceRegex().match(text); fence.hasMatch())
            text = trimEcmaWhiteSpace(fence.captured(1));
        text.remove(u'`');

        const QRegularExpressionMatch object = jsonObjectRegex().match(text);
        if (!object.hasMatch()) {
            qDebug().noquote() << QStringLiteral("CopilotIntentService: No JSON object found in the model's answer.");
            qCDebug(lcContent).noquote() << QStringLiteral("CopilotIntentService: No JSON object found in: ") + text;
            return std::nullopt;
        }

        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(object.captured(0).toUtf8(), &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject()) {
            // The parser's message names the fault and its offset, never the text.
            qDebug().noquote() << QStringLiteral("CopilotIntentService JSON parse error: %1 at offset %2")
                                      .arg(error.errorString())
                                      .arg(error.offset);
            return std::nullopt;
        }
        const QJsonObject json = doc.object();

        const QString action = textForm(json, kKeyAction).value_or(QString());
        const QString kind = textForm(json, kKeyType).value_or(QString());
        if (action == kActionNone || kind == kKindQuestion)
            return std::nullopt;

        // Every action other than "reveal" (an absent one, "hide", even
        // "review") is a redaction.
        const RedactionAction intentAction =
            action == kActionReveal ? RedactionAction::reveal : RedactionAction::redact;

        if (kind == kKindExactText) {
            const std::optional<QString> value = textForm(json, kKeyValue);
            // A blank target would box every word, and its reveal switch every box off.
            if (!value || isBlank(*value))
                return std::nullopt;
            return RedactionIntent{intentAction, *value, std::nullopt, false, std::nullopt};
        }

        if (kind == kKindPattern) {
            const std::optional<QString> raw = textForm(json, kKeyCategory);
            if (!raw || isBlank(*raw))
                return std::nullopt;
            const QString category = raw->toLower();
            for (const RouterCategory& c : kRouterCategories) {
                if (category != QLatin1StringView(c.category))
                    continue;
                if (c.label)
                    return RedactionIntent{intentAction, QString::fromLatin1(c.result), std::nullopt, true,
                                           std::nullopt};
                return RedactionIntent{intentAction, category, QString::fromLatin1(c.result), false, std::nullopt};
            }
            return RedactionIntent{intentAction, category, std::nullopt, false, std::nullopt};
        }
        return std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace mirvanto
