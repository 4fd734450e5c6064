/*
 * Runs the app's on-device model service. AiService boots the engine once: it uses a cached model
 * file or asks the backend for a download address, fetches it over https into a temporary file,
 * checks the file and renames it into place, then installs it and loads it under a time limit.
 * Callers that arrive during a boot join the shared Boot state and wait on its notifier instead of
 * starting a second download. Once the engine is ready, extractNames wraps page text in a fixed
 * name-extraction prompt, runs one turn under a guard and parses the JSON array the model returns
 * into names. Failures are kept as exceptions and logged as short texts.
 */
#include "app/model/ai_service.h"

#include "app/accounts/supabase_client.h"
#include "app/accounts/supabase_guard.h"
#include "app/utils/ecma_regex.h"
#include "app/utils/logging.h"

#include <QCoroNetworkReply>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>

#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <vector>

namespace mirvanto {

namespace {

// downloadModelFile compares a StateError's message against this text, so this wording is the only
// thing that tells pattern mode apart from a real failure.
constexpr auto kNoBackendForModelMessage = "Supabase unavailable — cannot resolve the model URL.";

constexpr auto kNotReadySkip = "Gemma not ready — skipping NER name extraction.";
constexpr auto kNoArray = "No JSON array found in NER output.";
// These go to nameExtractionChatOptions in this order: at most 512 output tokens, top-k 1 with
// temperature 0 so each step takes the single likeliest token, and a fixed seed.
constexpr int kNerMaxOutputTokens = 512;
constexpr int kNerTopK = 1;
constexpr double kNerTemperature = 0.0;
constexpr int kNerSeed = 42;

// The instruction of name extraction, byte for byte; it ends with a line of
// three double quotes and a line feed, so the page text follows inside them.
const char* const kNerInstruction =
    R"NER(You are a high-precision Named Entity Recognition (NER) engine trained strictly for privacy redaction. Your sole task is to identify individual human personal names within document text.

CRITICAL INSTRUCTION:
Extract ONLY the specific, individual human personal names (first names, last names, middle names, or full names of actual people).

STRICT EXCLUSION RULES (DO NOT EXTRACT):
1. DO NOT extract job titles, ranks, or roles (e.g., "Director", "Manager", "Officer", "Agent", "President", "Secretary", "Applicant", "Doctor", "Honorable"). However, you MUST still extract the personal name of anyone identified by a professional title such as "attorney", "doctor", "professor", or "counsel" — only the title word itself is excluded, never the person's name.
2. DO NOT extract agency, business, or organizational names (e.g., "Department of State", "Bureau of Consular Affairs", "United States", "LLC", "Court").
3. DO NOT extract geographic locations, cities, states, or countries (e.g., "Washington", "Oregon", "Lincoln", "California").
4. DO NOT extract form labels or prompt words (e.g., "Name:", "Full Name", "Signature:", "Printed Name").
5. DO NOT extract dates, case numbers, ID numbers, or addresses.

OUTPUT FORMAT:
Return a raw, valid JSON array of strings containing the exact, verbatim text substrings found in the input document. Do not include markdown formatting, code blocks, or explanations. If no personal names exist, return [].

### EXAMPLES

Input Document:
"UNITED STATES DEPARTMENT OF STATE
Bureau of Consular Affairs
Form DS-2019

Name of Applicant: Johnathan Michael Smith
Title: Senior Director of Operations
Approved by Officer Jane H. Doe in Washington on January 15, 2026."

Output:
["Johnathan Michael Smith", "Jane H. Doe"]

Input Document:
"State of Oregon Circuit Court.
Case No. 24-CV-8891.
Plaintiff City of Lincoln vs. Defendant Robert Lee Johnson."

Output:
["Robert Lee Johnson"]

### END EXAMPLES

Input Document:
"""
)NER";

// Follows the page text: a line feed, the closing quotes, a blank line, "Output:".
constexpr auto kNerPromptTail = "\n\"\"\"\n\nOutput:";

// Plain progress and failure lines go here at info level, unquoted; raw model text goes to the
// lcContent debug category instead.
void say(const QString& line) { qInfo().noquote() << line; }

QString documentsDirectory()
{
    // Used only when the options give no model directory.
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/documents");
}

// The ordinary text form of a JSON value, as a name-list entry shows it.
QString jsonEntryText(const nlohmann::json& value)
{
    // Recursive, and strings are not quoted: the array [1, "a"] becomes "[1, a]" and the object
    // {"k": true} becomes "{k: true}".
    switch (value.type()) {
    case nlohmann::json::value_t::string:
        return QString::fromStdString(value.get<std::string>());
    case nlohmann::json::value_t::null:
        return QStringLiteral("null");
    case nlohmann::json::value_t::boolean:
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    case nlohmann::json::value_t::number_integer:
        return QString::number(value.get<qint64>());
    case nlohmann::json::value_t::number_unsigned:
        return QString::number(value.get<quint64>());
    case nlohmann::json::value_t::number_float: {
        const double d = value.get<double>();
        // A whole float below 1e21 prints as fixed digits plus ".0", so 3.0 gives "3" + ".0" =
        // "3.0"; 2.5 takes the shortest form "2.5", and infinities or 1e21 and above also take the
        // 'g' form.
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e21) {
            return QString::number(d, 'f', 0) + QStringLiteral(".0");
        }
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    case nlohmann::json::value_t::array: {
        QStringList parts;
        for (const auto& element : value) {
            parts << jsonEntryText(element);
        }
        return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    case nlohmann::json::value_t::object: {
        QStringList parts;
        for (auto it = value.begin(); it != value.end(); ++it) {
            parts << QString::fromStdString(it.key()) + QStringLiteral(": ") + jsonEntryText(it.value());
        }
        return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    // Any other kind, such as binary, falls back to the library's serialized text.
    default:
        return QString::fromStdString(value.dump());
    }
}

constexpr auto kModelUrlNotHttps =
    "get-model-url returned an address that is not https; only https addresses are fetched.";
constexpr auto kModelRedirectNotHttps =
    "Model download refused: the server redirected it to an address that is not https.";
// Each hop up to this cap must still pass the https check in fetchToFile.
constexpr int kMaxModelRedirects = 5;
// One MiB.
constexpr qint64 kDownloadReadBuffer = 1024 * 1024;

// The file begins as a GGUF file does: its magic and a version this engine
// reads, and is at least as long as the header. The runtime's own check of
// the whole header follows.
void checkGgufHeader(const QString& path, qint64 size)
{
    // A short file is a ModelFileRejectedError; during a download, downloadModelFile then deletes
    // the temporary file.
    if (size < kGgufHeaderBytes) {
        throw ModelFileRejectedError(
            QString::fromLatin1("The downloaded model file is too short to be a model (%1 bytes).").arg(size));
    }
    QFile file(path);
    QByteArray head;
    if (file.open(QIODevice::ReadOnly)) {
        head = file.read(8);
    }
    // A file that cannot be opened or is cut short yields fewer than eight bytes, which is a plain
    // ServiceError and not a rejection.
    if (head.size() < 8) {
        throw ServiceError(QString::fromLatin1("The downloaded model file could not be read back."));
    }
    // Bytes 4 to 7 form a little-endian version, so 03 00 00 00 gives 3. The top byte is widened
    // to quint32 before its shift by 24, so the shift does not land in the sign bit of an int.
    const quint32 version = static_cast<quint8>(head[4]) | static_cast<quint8>(head[5]) << 8
        | static_cast<quint8>(head[6]) << 16 | static_cast<quint32>(static_cast<quint8>(head[7])) << 24;
    if (!head.startsWith("GGUF") || (version != 2 && version != 3)) {
        throw ModelFileRejectedError(
            QString::fromLatin1("The downloaded file is not a model file in the GGUF format."));
    }
}

QJsonObject modelUrlRequestBody()
{
    // The body is {"model": kModelIdentifier}, sent to the get-model-url function.
    return QJsonObject{{QStringLiteral("model"), QString::fromLatin1(kModelIdentifier)}};
}

std::function<QCoro::Task<std::shared_ptr<ModelHandle>>()> makeBootLoad(std::shared_ptr<ModelRuntime> runtime)
{
    // The lambda holds its own shared reference to the runtime for as long as the withTimeout
    // wrapper keeps the factory.
    return [runtime]() { return runtime->activeModel(kBootContextTokens, true); };
}

std::function<QCoro::Task<ModelResponse>()> makeNameInference(std::shared_ptr<ModelHandle> model, QString prompt)
{
    // The handle and prompt are captured by value, so the inference keeps the model that
    // extractNames copied even if m_model is replaced.
    return [model, prompt]() { return runSingleTurn(model, detail::nameExtractionChatOptions(), prompt); };
}

} // namespace

namespace {

// The JSON library's error without its text, which quotes the input around the fault.
QString jsonErrorSummary(const nlohmann::json::exception& error)
{
    // Only parse errors carry a byte offset, for example "JSON error 101 at byte 7"; other library
    // errors give just the id.
    const auto* parse = dynamic_cast<const nlohmann::json::parse_error*>(&error);
    return parse ? QStringLiteral("JSON error %1 at byte %2").arg(error.id).arg(parse->byte)
                 : QStringLiteral("JSON error %1").arg(error.id);
}

} // namespace

// An out-of-range value falls through the switch and yields an empty string.
QString toString(EngineStatus status)
{
    switch (status) {
    case EngineStatus::unloaded:
        return QStringLiteral("EngineStatus.unloaded");
    case EngineStatus::loading:
        return QStringLiteral("EngineStatus.loading");
    case EngineStatus::ready:
        return QStringLiteral("EngineStatus.ready");
    case EngineStatus::error:
        return QStringLiteral("EngineStatus.error");
    }
    return {};
}

// The error is rethrown to sort it by type. A ServiceError gives its own message, a JSON error
// gives only its id and place, another std::exception gives what(), and anything else gives
// "unknown error".
QString errorText(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ServiceError& e) {
        return e.message();
    } catch (const nlohmann::json::exception& e) {
        return jsonErrorSummary(e);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// State of one running boot, shared with callers that arrive while it runs.
struct AiService::Boot {
    // The signal that joining callers await; initEngine emits it once, after setting done.
    detail::RaceNotifier finished;
    // Lets a caller that joins late skip the wait, since the signal may already have fired.
    bool done = false;
    std::exception_ptr error;
    // Nothing could be fetched or run (no engine, or neither a model file nor
    // a backend to fetch one): pattern mode, not a failed download.
    bool patternMode = false;
    // Holds one callback per caller: the starter's first, then each joiner's. report skips empty
    // callbacks.
    std::vector<ProgressCallback> progress;

    void report(double value) const
    {
        for (const auto& callback : progress) {
            if (callback) {
                callback(value);
            }
        }
    }
};

AiService::AiService(AiServiceOptions options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
{
    // Each missing option gets a default here. The backend default is a factory, and
    // resolveModelUrl calls it on every resolve, so it asks SupabaseGuard afresh each time.
    if (!m_options.runtime) {
        m_options.runtime = std::make_shared<UnavailableModelRuntime>();
    }
    if (m_options.modelDirectory.isEmpty()) {
        m_options.modelDirectory = documentsDirectory();
    }
    if (!m_options.backendClient) {
        m_options.backendClient = [] { return SupabaseGuard::client(); };
    }
}

AiService::~AiService() = default;

// All three must hold. disableInference leaves the status at ready but makes this return false.
bool AiService::isReady() const { return m_status == EngineStatus::ready && m_model && !m_inferenceDisabled; }

QString AiService::modelPath() const
{
    return m_options.modelDirectory + QLatin1Char('/') + QString::fromLatin1(kModelFileName);
}

void AiService::setStatus(EngineStatus status)
{
    // Emits only on a real change, so setting the same status twice is silent.
    if (m_status != status) {
        m_status = status;
        emit statusChanged(status);
    }
}

void AiService::disableInference(const QString& reason)
{
    // Logs on every call but emits only the first time. This file only ever sets the flag to true.
    const bool changed = !m_inferenceDisabled;
    m_inferenceDisabled = true;
    say(QStringLiteral("AI inference disabled for this session: ") + reason);
    if (changed) {
        emit inferenceDisabledChanged(true);
    }
}

void AiService::notePromptRefused(const QString& reason)
{
    // Only logs: a single refused prompt leaves the model in use, unlike disableInference.
    say(QStringLiteral("AI inference refused this prompt; model use stays on: ") + reason);
}

void AiService::resetForRetry()
{
    // Only the error status goes back to unloaded, which lets the next initEngine boot again;
    // ready and loading are left as they are.
    if (m_status == EngineStatus::error) {
        setStatus(EngineStatus::unloaded);
    }
}

QCoro::Task<void> AiService::initEngine(ProgressCallback onProgress)
{
    // An error status stays until resetForRetry. Pattern mode ends in unloaded instead, so a later
    // call boots again.
    if (m_status == EngineStatus::ready || m_status == EngineStatus::error) {
        co_return;
    }
    // A caller arriving during a boot adds its progress callback to that boot and waits on the
    // same notifier.
    if (m_status == EngineStatus::loading && m_runningBoot) {
        // Join the running boot: never a second download beside it.
        auto running = m_runningBoot;
        running->progress.push_back(std::move(onProgress));
        if (!running->done) {
            auto finished = qCoro(&running->finished, &detail::RaceNotifier::finished);
            co_await finished;
        }
        // Joiners rethrow the very exception the starter rethrows.
        if (running->error) {
            std::rethrow_exception(running->error);
        }
        co_return;
    }
    auto state = std::make_shared<Boot>();
    state->progress.push_back(std::move(onProgress));
    // Set before the first await, so any caller arriving while the boot is suspended finds it and
    // joins.
    m_runningBoot = state;
    setStatus(EngineStatus::loading);
    auto booting = boot(state);
    co_await booting;
    // Cleared only if it still points at this boot.
    if (m_runningBoot == state) {
        m_runningBoot.reset();
    }
    // done is set before the signal, so a caller that checks after the emit does not wait for a
    // signal that will not come again.
    state->done = true;
    emit state->finished.finished();
    if (state->error) {
        std::rethrow_exception(state->error);
    }
}

QCoro::Task<void> AiService::boot(std::shared_ptr<Boot> state)
{
    QString installedPath;
    try {
        // With no engine there is nothing to fetch or run: patternMode makes the boot end in
        // unloaded rather than error.
        if (!m_options.runtime->isAvailable()) {
            state->patternMode = true;
            throw StateError(QString::fromLatin1(kNoEngineMessage));
        }
        // GCC 12 may destroy a non-trivial temporary of a co_await expression
        // twice, so every awaited task is made in a statement of its own.
        auto download = downloadModelFile(state);
        const QString path = co_await download;
        // Recorded only once the download returns a path, so the move-aside step below never
        // touches the temporary download file.
        installedPath = path;
        auto install = m_options.runtime->installModel(ModelKind::gemmaInstructionTuned, ModelFileKind::liteRtLm, path);
        co_await install;
        say(QString::fromLatin1("Loading model into memory (this may take 30-60s)..."));
        const std::function<QCoro::Task<std::shared_ptr<ModelHandle>>()> load = makeBootLoad(m_options.runtime);
        // The load is bounded by the modelLoad limit through withTimeout.
        auto loading = withTimeout<std::shared_ptr<ModelHandle>>(load, m_options.limits.modelLoad);
        auto handle = co_await loading;
        // A null handle counts as a runtime failure, so the status never becomes ready without a
        // model.
        if (!handle) {
            throw ModelRuntimeError(QString::fromLatin1("The runtime answered no model."));
        }
        m_model = std::move(handle);
        setStatus(EngineStatus::ready);
        say(QString::fromLatin1("Gemma engine ready."));
        co_return;
    } catch (...) {
        // Every failure, pattern mode included, is kept here and goes through the shared tail
        // below instead of leaving the coroutine.
        state->error = std::current_exception();
    }
    // A file the engine or its file check refused would fail every later boot the same way: it
    // is moved aside, so the next boot downloads afresh where a backend is configured, and a
    // file the user placed by hand is still there to look at. Never deleted. Any other failure
    // (the engine process killed, out of memory, a time-out) says nothing about the file, which
    // stays where it is.
    if (!installedPath.isEmpty()) {
        bool rejected = false;
        try {
            // Rethrown only to test its type; the stored error stays as it is.
            std::rethrow_exception(state->error);
        } catch (const ModelFileRejectedError&) {
            rejected = true;
        } catch (...) {
        }
        if (rejected) {
            moveRejectedModelAside(installedPath);
        }
    }
    // Pattern mode leaves the service unloaded so it is tried again; any other failure sets error,
    // which holds until resetForRetry.
    setStatus(state->patternMode ? EngineStatus::unloaded : EngineStatus::error);
    // withoutUrls strips addresses from the message, so the download address does not reach the
    // log.
    say(QString::fromLatin1("Engine init failed: ") + withoutUrls(errorText(state->error)));
}

void AiService::moveRejectedModelAside(const QString& path)
{
    // For example, the model path plus kRejectedModelSuffix.
    const QString aside = path + QString::fromLatin1(kRejectedModelSuffix);
    // std::filesystem::rename replaces an older rejected file (QFile::rename would refuse).
    std::error_code ec;
    // The error_code overload reports failure without throwing; the boot is already failing, so
    // the failure is only logged.
    std::filesystem::rename(QFile::encodeName(path).toStdString(), QFile::encodeName(aside).toStdString(), ec);
    if (ec) {
        say(QString::fromLatin1("Model file refused by the engine could not be moved aside (%1): %2")
                .arg(QString::fromStdString(ec.message()), path));
        return;
    }
    say(QString::fromLatin1("Model file refused by the engine, moved aside: %1 -> %2").arg(path, aside));
}

QCoro::Task<QString> AiService::downloadModelFile(std::shared_ptr<Boot> state)
{
    const QString path = modelPath();
    const QFileInfo existing(path);
    // A file above the minimum size is used on size alone. If the engine then refuses it with
    // ModelFileRejectedError, boot moves it aside.
    if (existing.exists() && existing.isFile() && existing.size() > kMinimumUsableModelBytes) {
        say(QString::fromLatin1("Model cached: ") + path);
        state->report(1.0);
        co_return path;
    }
    const QString temp = path + QString::fromLatin1(kModelDownloadSuffix);
    // A leftover file from an interrupted download is removed, so the fetch starts from zero
    // bytes.
    if (QFileInfo::exists(temp)) {
        QFile::remove(temp);
    }
    auto resolving = resolveModelUrl();
    QString url;
    try {
        url = co_await resolving;
    } catch (const StateError& error) {
        // No file and no backend to fetch one from: nothing was attempted.
        state->patternMode = error.message() == QString::fromUtf8(kNoBackendForModelMessage);
        throw;
    }
    say(QString::fromLatin1("Downloading model from pre-signed URL..."));
    // mkpath also returns true when the directory already exists.
    if (!QDir().mkpath(m_options.modelDirectory)) {
        throw ServiceError(QString::fromLatin1("Cannot create the documents directory."));
    }
    try {
        auto fetching = fetchToFile(url, temp, state);
        co_await fetching;
    } catch (...) {
        // Any failure, including a refused header or engine check, deletes the partial file before
        // rethrowing.
        QFile::remove(temp);
        throw;
    }
    co_return path;
}

QCoro::Task<QString> AiService::resolveModelUrl()
{
    // Called on every resolve; a null client means there is no backend to fetch from.
    auto* client = m_options.backendClient();
    if (!client) {
        throw StateError(QString::fromUtf8(kNoBackendForModelMessage));
    }
    // The backend's host is kept so that plain http is allowed only when both it and the model
    // host are loopback.
    const QUrl backend(client->config().url);
    FunctionResponse answer;
    try {
        auto call = client->invokeFunction(QString::fromLatin1(kModelUrlFunction), modelUrlRequestBody());
        answer = co_await call;
    } catch (const FunctionException& error) {
        // The short message of the answer's error fields; a page of markup is never quoted.
        const QString brief = serverErrorMessage(error.details());
        // The error fields' short message is used when there is one; otherwise a shortened reason
        // phrase.
        const QString details = brief.isEmpty() ? shortServerText(error.reasonPhrase()) : brief;
        throw HttpError(withoutUrls(QString::fromLatin1("get-model-url failed (%1): ").arg(error.status()) + details));
    }
    // Expects data to be an object with a string field "url"; anything else is reported as no URL.
    const auto url = answer.data.isObject() ? answer.data.toObject().value(QString::fromLatin1("url")) : QJsonValue();
    if (!url.isString() || url.toString().isEmpty()) {
        throw HttpError(QString::fromLatin1("get-model-url returned no URL (got: ")
                        + shortServerText(jsonText(answer.data)) + QLatin1Char(')'));
    }
    // StrictMode parsing makes a malformed address fail isValid inside the check.
    if (!detail::isFetchableModelUrl(QUrl(url.toString(), QUrl::StrictMode), backend)) {
        throw HttpError(QString::fromLatin1(kModelUrlNotHttps));
    }
    co_return url.toString();
}

QCoro::Task<void> AiService::fetchToFile(QString url, QString tempPath, std::shared_ptr<Boot> state)
{
    QFile file(tempPath);
    // Truncate empties any file left at the temporary path before writing.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        throw ServiceError(QString::fromLatin1("Cannot write the model download file."));
    }

    // The client lives for this step only.
    QNetworkAccessManager network;
    QNetworkRequest request{QUrl(url)};
    // The downloadStall limit in milliseconds; when no data arrives for that long, Qt aborts the
    // reply.
    request.setTransferTimeout(static_cast<int>(m_options.limits.downloadStall.count()));
    // Every redirect is looked at: only one to https is followed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxModelRedirects);
    // Destroyed before the network manager declared above it, so the reply never outlives its
    // manager.
    std::unique_ptr<QNetworkReply> reply(network.get(request));
    // Qt reads no further ahead than this while the file is written, so the
    // download holds little in memory however fast the server sends.
    reply->setReadBufferSize(kDownloadReadBuffer);

    const qint64 limit = m_options.limits.maxModelBytes;
    qint64 received = 0;
    bool writeFailed = false;
    bool tooLarge = false;
    bool redirectRefused = false;
    // Returns 0 while no HTTP status is known.
    const auto status = [&] { return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); };
    const auto contentLength = [&]() -> qint64 {
        const auto header = reply->header(QNetworkRequest::ContentLengthHeader);
        return header.isValid() ? header.toLongLong() : -1;
    };
    // Once any flag is set, nothing more is written. Only bodies of 200 answers reach the file.
    // Progress is the fraction of Content-Length: 50 MiB of 200 MiB reports 0.25. Without the
    // header, only the final 1.0 is reported.
    auto drain = [&] {
        if (writeFailed || tooLarge || redirectRefused) {
            return;
        }
        const QByteArray chunk = reply->readAll();
        if (chunk.isEmpty() || status() != 200) {
            return; // the body of a failing answer is read and discarded
        }
        // The check comes before the write, so the file never grows past the limit: with a limit
        // of 100, 90 received and a 20-byte chunk, 110 > 100 aborts.
        if (received + chunk.size() > limit) {
            tooLarge = true;
            reply->abort();
            return;
        }
        if (file.write(chunk) != chunk.size()) {
            writeFailed = true;
            reply->abort();
            return;
        }
        received += chunk.size();
        const qint64 total = contentLength();
        if (total > 0) {
            state->report(static_cast<double>(received) / static_cast<double>(total));
        }
    };
    // The context of the connections below, made after the locals they use,
    // so it goes first and no late signal reaches a local that is gone.
    QObject watch;
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &watch, [&] {
        // Refuses from the declared Content-Length before any body arrives, when the server
        // announces more than the limit.
        if (status() == 200 && contentLength() > limit && !tooLarge) {
            tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply.get(), &QNetworkReply::redirected, &watch, [&](const QUrl& target) {
        // Under UserVerifiedRedirectPolicy, Qt follows a hop only after redirectAllowed is
        // emitted; any other scheme aborts the reply.
        if (target.scheme() == QLatin1String("https")) {
            emit reply->redirectAllowed();
            return;
        }
        redirectRefused = true;
        reply->abort();
    });
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &watch, drain);
    // The wrapper outlives the wait its member coroutine runs.
    auto replyWaiter = qCoro(reply.get());
    auto downloaded = replyWaiter.waitForFinished();
    co_await downloaded;
    // Reads whatever arrived after the last readyRead, before finished was handled.
    drain();

    // The flags are checked first because abort also sets the reply's error, which would otherwise
    // be reported as a network failure.
    if (redirectRefused) {
        throw HttpError(QString::fromLatin1(kModelRedirectNotHttps));
    }
    if (tooLarge) {
        throw HttpError(QString::fromLatin1("Model download stopped: larger than the limit of %1 bytes").arg(limit));
    }
    if (writeFailed) {
        throw ServiceError(QString::fromLatin1("Writing the model file failed: ") + file.errorString());
    }
    const int code = status();
    // A code of 0 means no HTTP answer, such as a failed connection; the network-error check below
    // handles it.
    if (code != 0 && code != 200) {
        throw HttpError(QString::fromLatin1("HTTP %1 downloading model weights").arg(code));
    }
    if (reply->error() != QNetworkReply::NoError) {
        const bool stalled =
            reply->error() == QNetworkReply::OperationCanceledError || reply->error() == QNetworkReply::TimeoutError;
        throw HttpError(stalled ? QString::fromLatin1("Model download stalled: no data for %1 s")
                                      .arg(m_options.limits.downloadStall.count() / 1000.0)
                                : QString::fromLatin1("Model download failed (network error %1)").arg(reply->error()));
    }
    const qint64 total = contentLength();
    // Without a Content-Length, total is -1 and this check is skipped.
    if (total >= 0 && received != total) {
        throw HttpError(
            QString::fromLatin1("Model download incomplete: received %1 of %2 bytes").arg(received).arg(total));
    }
    // Flushed and closed before the header is read back from disk.
    if (!file.flush()) {
        throw ServiceError(QString::fromLatin1("Writing the model file failed: ") + file.errorString());
    }
    file.close();
    // A complete answer is not yet a model: a page of the storage service, a
    // notice of a proxy or a damaged file never takes the model's place.
    checkGgufHeader(tempPath, received);
    // The runtime's own check also runs on the temporary file, so the model path only gets a file
    // that passed both checks.
    auto checking = m_options.runtime->checkModelFile(tempPath);
    co_await checking;
    const QString path = modelPath();
    std::error_code ec;
    // On failure the temporary file stays, and downloadModelFile deletes it.
    std::filesystem::rename(QFile::encodeName(tempPath).toStdString(), QFile::encodeName(path).toStdString(), ec);
    if (ec) {
        throw ServiceError(QString::fromLatin1("Moving the model file into place failed: ")
                           + QString::fromStdString(ec.message()));
    }
    state->report(1.0);
    say(QString::fromLatin1("Model saved: ") + path + QString::fromLatin1(" (%1 bytes)").arg(received));
}

QCoro::Task<QStringList> AiService::extractNames(QString pageText)
{
    // Not ready is not an error: the caller gets an empty list.
    if (!isReady()) {
        say(QString::fromUtf8(kNotReadySkip));
        co_return QStringList{};
    }
    try {
        // The copied handle keeps the model alive across the await even if m_model is replaced.
        auto model = m_model;
        const auto prompt = detail::nameExtractionPrompt(pageText);
        const std::function<QCoro::Task<ModelResponse>()> inference = makeNameInference(model, prompt);
        auto guarded = guardInference<ModelResponse>(inference, m_options.limits.nameExtraction);
        const auto response = co_await guarded;
        // A response that is not text becomes an empty string, which parseNameList reports as
        // having no array.
        const QString text = response.isText() ? response.text : QString();
        qCDebug(lcContent).noquote() << QString::fromLatin1("Gemma NER raw: ") + text;
        co_return detail::parseNameList(text);
    } catch (...) {
        say(QString::fromLatin1("Gemma NER failed: ") + errorText(std::current_exception()));
    }
    co_return QStringList{};
}

namespace detail {

bool isLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

bool isFetchableModelUrl(const QUrl& url, const QUrl& backend)
{
    if (!url.isValid() || url.host().isEmpty()) {
        return false;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) {
        return true;
    }
    return scheme == QLatin1String("http") && isLoopbackHost(url.host()) && isLoopbackHost(backend.host());
}

QString nameExtractionInstruction() { return QString::fromUtf8(kNerInstruction); }

QString nameExtractionPrompt(const QString& pageText)
{
    // The page text sits between the instruction's opening triple quotes and the tail's closing
    // ones.
    return nameExtractionInstruction() + pageText + QString::fromLatin1(kNerPromptTail);
}

ChatOptions nameExtractionChatOptions()
{
    // The fields are positional, matching the constants above; the last is left empty.
    return ChatOptions{kNerMaxOutputTokens, kNerTopK, kNerTemperature, kNerSeed, std::nullopt};
}

QStringList parseNameList(const QString& answer)
{
    // Built once. It removes a run of backticks followed by "json" or "jso" and any whitespace. A
    // fenced answer, three backticks plus json, a line feed, ["A"], and closing backticks, loses
    // its opener; the next line removes the closing backticks, leaving ["A"].
    static const QRegularExpression fenceOpening = ecmaRegex(QStringLiteral("`+json?\\s*"));
    QString cleaned = answer;
    cleaned.replace(fenceOpening, QString());
    cleaned.remove(QLatin1Char('`'));
    cleaned = cleaned.trimmed();

    // Spans from the first '[' to the last ']', so prose around the array is dropped and nested
    // arrays stay whole.
    const auto open = cleaned.indexOf(QLatin1Char('['));
    const auto close = cleaned.lastIndexOf(QLatin1Char(']'));
    // Covers a missing bracket and a text like "] x [", where the opening bracket comes after the
    // closing one.
    if (open < 0 || close < 0 || open >= close) {
        say(QString::fromLatin1(kNoArray));
        return {};
    }
    nlohmann::json decoded;
    try {
        decoded = nlohmann::json::parse(cleaned.mid(open, close - open + 1).toStdString());
    } catch (const nlohmann::json::parse_error& error) {
        // The library's text quotes the answer around the fault (names from the page): the plain
        // line names only the fault's kind and place.
        say(QStringLiteral("NER JSON parse failed: ") + jsonErrorSummary(error));
        // The full library text, which may quote names from the page, goes only to the content
        // debug category.
        qCDebug(lcContent).noquote() << QStringLiteral("NER JSON parse failed: ") + QString::fromUtf8(error.what());
        return {};
    }
    QStringList names;
    if (decoded.is_array()) {
        for (const auto& element : decoded) {
            // Entries that are not strings are turned into text by jsonEntryText. Blank entries
            // are dropped, and duplicates are kept.
            const QString name = jsonEntryText(element).trimmed();
            if (!name.isEmpty()) {
                names << name;
            }
        }
    }
    return names;
}

} // namespace detail

AiService& globalAiService()
{
    // Built on first call and never deleted, so it lasts until the process exits and is not torn
    // down with other statics.
    static AiService* service = new AiService(AiServiceOptions{createDefaultModelRuntime(), {}, {}, {}});
    return *service;
}

} // namespace mirvanto
