/*
 * Implements the backend client: HTTP calls to the authentication service and to server functions,
 * the session with its timed refresh, and the PKCE sign-in flows. send performs one size-capped,
 * stall-limited request. authRequest wraps send for /auth/v1, turning non-2xx answers into
 * AuthException and non-object bodies into BadAnswerError. Answers carrying a session pass through
 * acceptSessionAnswer into setSession, which persists the session and code verifier, rearms the
 * refresh timer and emits the event to listeners and to coroutines waiting in waitForEvent.
 * initialize creates the process-wide instance and starts restore.
 */
#include "app/accounts/supabase_client.h"

#include "app/utils/async_timeout.h"
#include "app/utils/logging.h"

#include <QCoroNetworkReply>
#include <QCoroSignal>
#include <QCryptographicHash>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaEnum>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrlQuery>

#include <algorithm>

#ifndef MIRVANTO_SUPABASE_URL
// Each build setting falls back to an empty text when the build does not define it.
#define MIRVANTO_SUPABASE_URL ""
#endif
#ifndef MIRVANTO_SUPABASE_ANON_KEY
#define MIRVANTO_SUPABASE_ANON_KEY ""
#endif
#ifndef MIRVANTO_GOOGLE_CLIENT_ID
#define MIRVANTO_GOOGLE_CLIENT_ID ""
#endif
#ifndef MIRVANTO_GOOGLE_SERVER_CLIENT_ID
#define MIRVANTO_GOOGLE_SERVER_CLIENT_ID ""
#endif

namespace mirvanto {

namespace {

// Keys of the object handed to the store: the session JSON and the pending code verifier.
constexpr auto kSessionKey = "session";
constexpr auto kVerifierKey = "code_verifier";
// Appended to the stored verifier to remember that the flow is a password recovery; stripped again
// before the verifier is sent.
constexpr auto kRecoveryMarker = "/PASSWORD_RECOVERY";
constexpr auto kSessionMissing = "Auth session missing!";
// A session is refreshed this long before its access token expires.
constexpr std::chrono::seconds kRefreshMargin{60};
// After a refresh that failed for want of a network, try again this much later.
constexpr std::chrono::seconds kRefreshRetry{30};

// Set by initialize or setInstance; cleared only by the destructor of the client it points to.
SupabaseClient* g_instance = nullptr;

qint64 systemNowSeconds() { return QDateTime::currentSecsSinceEpoch(); }

// Base64url without '=' padding: 32 hash bytes give 43 characters, and 64 random bytes give 86.
QString base64Url(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString randomVerifier()
{
    // 64 bytes from the system generator become an 86-character verifier made only of base64url
    // characters.
    QByteArray bytes(64, Qt::Uninitialized);
    auto* generator = QRandomGenerator::system();
    for (auto& b : bytes) {
        b = static_cast<char>(generator->bounded(256));
    }
    return base64Url(bytes);
}

QString challengeOf(const QString& verifier)
{
    // The S256 challenge: the SHA-256 of the verifier text, base64url-encoded to 43 characters.
    return base64Url(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));
}

// Parses any JSON text, scalars included (QJsonDocument alone takes only
// objects and arrays).
std::optional<QJsonValue> parseJsonValue(const QByteArray& body)
{
    QJsonParseError error{};
    // Wrapping the body in brackets makes any single JSON value a valid document. A body of 42
    // becomes [42] and returns 42; a body of 1,2 gives an array of size 2 and is refused.
    const auto doc = QJsonDocument::fromJson("[" + body + "]", &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1) {
        return std::nullopt;
    }
    return doc.array().at(0);
}

QString networkFailureText(QNetworkReply::NetworkError error)
{
    // Qt reports a transfer time-out as a cancelled operation, so both codes give the same text.
    if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError) {
        return QStringLiteral("Network error: the server stopped answering.");
    }
    // Otherwise the text names the enum value, such as ConnectionRefusedError, or gives its number
    // when it has no name.
    const char* key = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error);
    return QStringLiteral("Network error: %1.").arg(key ? QString::fromLatin1(key) : QString::number(error));
}

// The first 200 bytes of a body the client refused or that carried an
// error, for the content category only: a server's page can echo what was
// sent (an address, a name).
QString bodyExcerpt(const QByteArray& body)
{
    constexpr int kExcerptBytes = 200;
    return escapedForLog(withoutUrls(QString::fromUtf8(body.left(kExcerptBytes))));
}

void logRefusedAnswer(const char* why, int status, const QByteArray& body)
{
    // The status and reason go to the info log; any body goes, excerpted, only to the content
    // category.
    qInfo().noquote() << QStringLiteral("Supabase: answer refused (HTTP %1): %2").arg(status).arg(QLatin1String(why));
    if (!body.isEmpty()) {
        qCDebug(lcContent).noquote() << QStringLiteral("Supabase: the refused answer began: ") + bodyExcerpt(body);
    }
}

// The message of a failing authentication answer: only what its JSON error
// fields say, never the body itself (a proxy's HTML page of a megabyte would
// be laid out in the sign-in screen's error box).
QString authMessageOf(const QByteArray& body, int status, QString* code)
{
    const auto parsed = parseJsonValue(body);
    // code receives error_code, else code (a number or a text, through toVariant), then shortened.
    // It is left untouched when the body is not a JSON object.
    if (parsed && parsed->isObject() && code) {
        const auto obj = parsed->toObject();
        *code =
            obj.value(QStringLiteral("error_code")).toString(obj.value(QStringLiteral("code")).toVariant().toString());
        *code = shortServerText(*code);
    }
    const QString message = parsed ? serverErrorMessage(*parsed) : QString();
    if (!message.isEmpty()) {
        return message;
    }
    if (!body.isEmpty()) {
        qCDebug(lcContent).noquote() << QStringLiteral("Supabase: error answer (HTTP %1) began: ").arg(status)
                + bodyExcerpt(body);
    }
    // Used when no JSON error field gives text, for example "The server could not complete the
    // request (HTTP 502)."
    return QStringLiteral("The server could not complete the request (HTTP %1).").arg(status);
}

// The two redirects this client hands to the backend: the application's own
// scheme with the host "login-callback" or "reset-callback".
bool isOwnRedirect(const QUrl& link)
{
    if (!link.isValid()) {
        return false;
    }
    // Matches only the scheme and the host; the caller examines the query and fragment.
    for (const char* redirect : {kLoginRedirect, kResetRedirect}) {
        const QUrl own(QString::fromLatin1(redirect));
        if (link.scheme() == own.scheme() && link.host() == own.host()) {
            return true;
        }
    }
    return false;
}

bool carriesToken(const QUrlQuery& items)
{
    // Any of these names in a query or fragment marks a link that hands over a token rather than a
    // code.
    for (const char* key : {"access_token", "refresh_token", "provider_token", "id_token"}) {
        if (items.hasQueryItem(QLatin1String(key))) {
            return true;
        }
    }
    return false;
}

using Query = QList<std::pair<QString, QString>>;

// Coroutine bodies must not hold braced initialiser lists (GCC 12 rejects
// their backing arrays in a coroutine frame), so bodies and queries are built here.
void putFields(QJsonObject&) {}

// Consumes the arguments two at a time, as key and value. An odd count fails to compile, since no
// overload takes a key without a value.
template<typename V, typename... Rest>
void putFields(QJsonObject& object, const char* key, const V& value, const Rest&... rest)
{
    object.insert(QLatin1String(key), QJsonValue(value));
    putFields(object, rest...);
}

template<typename... Fields>
QJsonObject jsonObject(const Fields&... fields)
{
    QJsonObject object;
    putFields(object, fields...);
    return object;
}

Query queryOf(const char* key, const QString& value)
{
    Query query;
    query.append({QString::fromLatin1(key), value});
    return query;
}

Query redirectQuery(const QString& redirectTo)
{
    // An empty redirect adds no redirect_to item at all.
    return redirectTo.isEmpty() ? Query{} : queryOf("redirect_to", redirectTo);
}

// Waiting through a notifier of its own per waiter rather than on the client's
// signal, which is emitted again while earlier waiters resume.
QCoro::Task<void> awaitWaiter(std::shared_ptr<SupabaseClient::EventWaiter> waiter)
{
    // A waiter that completed before this coroutine ran returns at once; otherwise it waits for
    // its own notifier.
    if (!waiter->done) {
        auto finished = qCoro(&waiter->notifier, &detail::RaceNotifier::finished);
        co_await finished;
    }
}

// The two outcomes of a refresh: tokenRefreshed on success, and signedOut when the server refused
// the refresh token.
QSet<AuthChangeEvent> refreshOutcomeKinds() { return {AuthChangeEvent::tokenRefreshed, AuthChangeEvent::signedOut}; }

} // namespace

SupabaseConfig SupabaseConfig::fromBuildSettings()
{
    SupabaseConfig config;
    config.url = QString::fromUtf8(MIRVANTO_SUPABASE_URL);
    config.anonKey = QString::fromUtf8(MIRVANTO_SUPABASE_ANON_KEY);
    return config;
}

QString googleClientId() { return QString::fromUtf8(MIRVANTO_GOOGLE_CLIENT_ID); }

QString googleServerClientId() { return QString::fromUtf8(MIRVANTO_GOOGLE_SERVER_CLIENT_ID); }

AuthUser AuthUser::fromJson(const QJsonObject& json)
{
    AuthUser user;
    user.id = json.value(QStringLiteral("id")).toString();
    user.email = json.value(QStringLiteral("email")).toString();
    user.userMetadata = json.value(QStringLiteral("user_metadata")).toObject();
    // raw keeps the whole user object so toJson can store it back unchanged.
    user.raw = json;
    return user;
}

std::optional<AuthSession> AuthSession::fromJson(const QJsonObject& json, qint64 nowSeconds)
{
    // A session is all three: the token, the token that renews it, and whose it is.
    const auto access = json.value(QStringLiteral("access_token")).toString();
    const auto refresh = json.value(QStringLiteral("refresh_token")).toString();
    const auto user = json.value(QStringLiteral("user")).toObject();
    // If any of the three is missing, there is no session. A sign-up answer still awaiting
    // confirmation then takes the user-only paths of acceptSessionAnswer.
    if (access.isEmpty() || refresh.isEmpty() || user.value(QStringLiteral("id")).toString().isEmpty()) {
        return std::nullopt;
    }
    AuthSession session;
    session.accessToken = access;
    session.refreshToken = refresh;
    session.tokenType = json.value(QStringLiteral("token_type")).toString(QStringLiteral("bearer"));
    const auto expiresAt = json.value(QStringLiteral("expires_at"));
    // An absolute expires_at wins. Otherwise the expiry is now plus expires_in, or plus 3600 when
    // expires_in is missing or not positive: at now 1000 with expires_in 600, expiresAt is 1600.
    if (expiresAt.isDouble()) {
        session.expiresAt = static_cast<qint64>(expiresAt.toDouble());
    } else {
        const auto expiresIn = json.value(QStringLiteral("expires_in")).toVariant().toLongLong();
        session.expiresAt = nowSeconds + (expiresIn > 0 ? expiresIn : 3600);
    }
    session.user = AuthUser::fromJson(user);
    return session;
}

QJsonObject AuthSession::toJson() const
{
    // expires_at is stored as an absolute time, so a restored session keeps its real expiry
    // instead of gaining a fresh expires_in.
    return QJsonObject{
        {QStringLiteral("access_token"), accessToken},
        {QStringLiteral("refresh_token"), refreshToken},
        {QStringLiteral("token_type"), tokenType},
        {QStringLiteral("expires_at"), static_cast<double>(expiresAt)},
        {QStringLiteral("user"), user.raw},
    };
}

bool AuthSession::expiresWithin(std::chrono::seconds margin, qint64 nowSeconds) const
{
    // Also true once the session has expired. With expiresAt 1600, now 1550 and a 60-second
    // margin, 50 <= 60 holds.
    return expiresAt - nowSeconds <= margin.count();
}

QString toString(AuthChangeEvent kind)
{
    switch (kind) {
    case AuthChangeEvent::initialSession:
        return QStringLiteral("initialSession");
    case AuthChangeEvent::signedIn:
        return QStringLiteral("signedIn");
    case AuthChangeEvent::signedOut:
        return QStringLiteral("signedOut");
    case AuthChangeEvent::tokenRefreshed:
        return QStringLiteral("tokenRefreshed");
    case AuthChangeEvent::passwordRecovery:
        return QStringLiteral("passwordRecovery");
    case AuthChangeEvent::userUpdated:
        return QStringLiteral("userUpdated");
    }
    return {};
}

QString jsonText(const QJsonValue& value)
{
    // Null and undefined give "null"; arrays and objects give compact JSON.
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double d = value.toDouble();
        // Whole numbers print without a fraction: 3.0 gives "3", while 2.5 stays "2.5".
        if (d == static_cast<double>(static_cast<qint64>(d))) {
            return QString::number(static_cast<qint64>(d));
        }
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    }
    return {};
}

QString withoutUrls(const QString& text)
{
    // Replaces any scheme followed by ://, up to the next whitespace, quote or angle bracket.
    static const QRegularExpression url(QStringLiteral("[A-Za-z][A-Za-z0-9+.-]*://[^\\s\"'<>]+"));
    QString out = text;
    out.replace(url, QStringLiteral("<address removed>"));
    return out;
}

QString shortServerText(const QString& text)
{
    // Tags become spaces, stray angle brackets and addresses go, and every run of whitespace or
    // control characters folds to one space. Text longer than kMaxServerMessageChars is cut to one
    // character less, and an ellipsis is added.
    static const QRegularExpression markup(QStringLiteral("<[^<>]*>"));
    static const QRegularExpression blank(QStringLiteral("[\\s\\x{0}-\\x{1f}\\x{7f}-\\x{9f}\\x{2028}\\x{2029}]+"));
    // Work on a bounded head: nothing past it could be shown anyway.
    QString out = text.left(kMaxServerMessageChars * 8);
    out.replace(markup, QStringLiteral(" "));
    out.remove(QLatin1Char('<'));
    out.remove(QLatin1Char('>'));
    out = withoutUrls(out);
    out.replace(blank, QStringLiteral(" "));
    out = out.trimmed();
    if (out.size() > kMaxServerMessageChars) {
        out.truncate(kMaxServerMessageChars - 1);
        // The cut may split a surrogate pair; dropping the lone high half keeps the text valid
        // UTF-16.
        if (out.back().isHighSurrogate()) {
            out.chop(1);
        }
        out = out.trimmed() + QChar(0x2026);
    }
    return out;
}

QString serverErrorMessage(const QJsonValue& answer)
{
    if (!answer.isObject()) {
        return {};
    }
    const auto obj = answer.toObject();
    // Fields are tried in this order, and the first that yields non-empty text wins. A nested
    // object contributes its message field; arrays and objects are skipped.
    for (const auto* key : {"msg", "message", "error_description", "error"}) {
        QJsonValue value = obj.value(QLatin1String(key));
        if (value.isObject()) {
            value = value.toObject().value(QStringLiteral("message"));
        }
        if (value.isUndefined() || value.isNull() || value.isArray() || value.isObject()) {
            continue;
        }
        const QString text = shortServerText(jsonText(value));
        if (!text.isEmpty()) {
            return text;
        }
    }
    return {};
}

// The exception's message carries the status, the server's message and the reason phrase, the last
// two shortened. The raw details stay available to callers.
FunctionException::FunctionException(int status, QJsonValue details, QString reasonPhrase)
    : ServiceError(QStringLiteral("FunctionException(status: %1, details: %2, reasonPhrase: %3)")
                       .arg(status)
                       .arg(serverErrorMessage(details), shortServerText(reasonPhrase)))
    , m_status(status)
    , m_details(std::move(details))
    , m_reasonPhrase(std::move(reasonPhrase))
{
}

// A null store falls back to memory only, so nothing persists. m_now starts as the system clock.
SupabaseClient::SupabaseClient(SupabaseConfig config, std::shared_ptr<AuthSessionStore> store, QObject* parent)
    : QObject(parent)
    , m_config(std::move(config))
    , m_store(store ? std::move(store) : std::make_shared<MemoryAuthSessionStore>())
    , m_now(systemNowSeconds)
{
    if (!m_config.isComplete()) {
        throw StateError(QStringLiteral("The backend is not configured (empty project URL or anonymous key)."));
    }
    const QUrl base(m_config.url);
    if (!base.isValid() || (base.scheme() != QLatin1String("https") && base.scheme() != QLatin1String("http"))) {
        throw StateError(QStringLiteral("The backend project URL is not an http(s) address."));
    }
    // Trailing slashes are stripped so endpoint can append paths that begin with a slash.
    while (m_config.url.endsWith(QLatin1Char('/'))) {
        m_config.url.chop(1);
    }
    m_refreshTimer.setSingleShot(true);
    connect(&m_refreshTimer, &QTimer::timeout, this, &SupabaseClient::onRefreshTimer);
    // Registers AuthEvent so it can travel through queued signal connections.
    qRegisterMetaType<mirvanto::AuthEvent>();
}

SupabaseClient::~SupabaseClient()
{
    // Clears the global only when it points to this client, so destroying another client leaves
    // the instance alone.
    if (g_instance == this) {
        g_instance = nullptr;
    }
}

SupabaseClient& SupabaseClient::instance()
{
    if (!g_instance) {
        throw StateError(QStringLiteral("You must initialize the supabase instance before calling Supabase.instance"));
    }
    return *g_instance;
}

SupabaseClient& SupabaseClient::initialize(SupabaseConfig config, std::shared_ptr<AuthSessionStore> store)
{
    // The process's client lives until the process ends.
    auto* client = new SupabaseClient(std::move(config), std::move(store));
    // The instance is set before restore starts, so code that reacts to its initialSession event
    // can already reach the client through instance().
    setInstance(client);
    client->restoreSession();
    return *client;
}

void SupabaseClient::setInstance(SupabaseClient* client) { g_instance = client; }

std::optional<AuthUser> SupabaseClient::currentUser() const
{
    if (!m_session) {
        return std::nullopt;
    }
    return m_session->user;
}

QUrl SupabaseClient::endpoint(const QString& path, const QList<std::pair<QString, QString>>& query) const
{
    // path is appended to the base as text. Each query value is percent-encoded before it is
    // added.
    QUrl url(m_config.url + path);
    if (!query.isEmpty()) {
        QUrlQuery q;
        for (const auto& [key, value] : query) {
            q.addQueryItem(key, QString::fromLatin1(QUrl::toPercentEncoding(value)));
        }
        url.setQuery(q);
    }
    return url;
}

QCoro::Task<SupabaseClient::HttpAnswer> SupabaseClient::send(QByteArray verb, QUrl url, QByteArray bearer,
                                                             std::optional<QJsonObject> body)
{
    QNetworkRequest request(url);
    request.setRawHeader("apikey", m_config.anonKey.toUtf8());
    // Without a user token, the anonymous key serves as the bearer.
    request.setRawHeader("Authorization", "Bearer " + (bearer.isEmpty() ? m_config.anonKey.toUtf8() : bearer));
    request.setRawHeader("X-Client-Info", "mirvanto-desktop");
    // requestStall limits the time without transfer progress, not the whole request.
    request.setTransferTimeout(static_cast<int>(m_config.requestStall.count()));
    QByteArray payload;
    if (body) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        payload = QJsonDocument(*body).toJson(QJsonDocument::Compact);
    }
    // deleteLater rather than delete, since the reply may still be inside its own signal handling
    // when the coroutine leaves.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(m_network.sendCustomRequest(request, verb, payload),
                                                                   [](QNetworkReply* r) { r->deleteLater(); });
    // Read as it arrives, and given up past the limit whether the length was
    // declared or not: Qt would otherwise hold an endless body in memory.
    struct Reading {
        QByteArray body;
        bool tooLarge = false;
    };
    auto reading = std::make_shared<Reading>();
    QNetworkReply* raw = reply.get();
    // A bounded read buffer stops Qt from holding more than a quarter of the limit before take
    // drains it.
    raw->setReadBufferSize(kMaxAnswerBytes / 4);
    const auto take = [raw, reading] {
        if (reading->tooLarge) {
            return;
        }
        // Reads at most one byte past the limit: enough to tell an answer of exactly
        // kMaxAnswerBytes from a larger one.
        reading->body += raw->read(kMaxAnswerBytes + 1 - reading->body.size());
        if (reading->body.size() > kMaxAnswerBytes) {
            reading->tooLarge = true;
            raw->abort();
        }
    };
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [raw, reading] {
        const auto declared = raw->header(QNetworkRequest::ContentLengthHeader);
        // A declared length over the limit aborts the reply before any body arrives.
        if (!reading->tooLarge && declared.isValid() && declared.toLongLong() > kMaxAnswerBytes) {
            reading->tooLarge = true;
            raw->abort();
        }
    });
    QObject::connect(raw, &QNetworkReply::readyRead, raw, take);
    auto finished = qCoro(raw).waitForFinished();
    co_await finished;
    // Drains whatever arrived after the last readyRead.
    take();

    HttpAnswer answer;
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reading->tooLarge) {
        logRefusedAnswer("larger than the limit", answer.status, {});
        throw BadAnswerError(QString::fromLatin1(kAnswerTooLarge));
    }
    const auto error = reply->error();
    // Status 0 means no HTTP head arrived at all, so the failure is in the connection itself.
    if (answer.status == 0) {
        throw NetworkError(networkFailureText(error));
    }
    // The head came, the body did not end as it should: a stall (the transfer
    // time-out), a connection closed early, a broken chunked encoding. A part
    // of an answer is never taken for the answer.
    // (Qt's other protocol codes stand for HTTP statuses: 400 is "invalid operation".)
    const bool transferFailed = (error > QNetworkReply::NoError && error < QNetworkReply::ProxyConnectionRefusedError)
        || error == QNetworkReply::ProtocolFailure;
    if (transferFailed) {
        // A stall after the head is reported as a network error, like no answer at all; other
        // cut-offs are reported as a bad answer.
        if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError) {
            logRefusedAnswer("the body stopped arriving", answer.status, reading->body);
            throw NetworkError(networkFailureText(error));
        }
        logRefusedAnswer("the body was cut off", answer.status, reading->body);
        throw BadAnswerError(QString::fromLatin1(kAnswerCutOff));
    }
    // Only a complete answer reaches this point; the reason phrase and content type go with the
    // body to the caller.
    answer.reasonPhrase = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    answer.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    answer.body = std::move(reading->body);
    co_return answer;
}

QCoro::Task<QJsonObject> SupabaseClient::authRequest(QByteArray verb, QString path,
                                                     QList<std::pair<QString, QString>> query,
                                                     std::optional<QJsonObject> body, QByteArray bearer)
{
    auto authReply = send(verb, endpoint(QString::fromLatin1("/auth/v1") + path, query), bearer, body);
    const auto answer = co_await authReply;
    // Any status outside 200 to 299 raises AuthException with the server's message, the status and
    // the error code.
    if (answer.status < 200 || answer.status > 299) {
        QString code;
        const auto message = authMessageOf(answer.body, answer.status, &code);
        throw AuthException(message, answer.status, code);
    }
    // A blank 2xx body yields an empty object rather than an error.
    if (answer.body.trimmed().isEmpty()) {
        co_return QJsonObject{};
    }
    // Every answer of the authentication service is a JSON object; anything
    // else (a captive portal's sign-in page, a proxy's notice) is not its answer.
    const auto parsed = parseJsonValue(answer.body);
    // Reached only for a 2xx answer, so a portal page served with status 200 is refused here
    // instead of parsed as data.
    if (!parsed || !parsed->isObject()) {
        logRefusedAnswer("not a JSON object", answer.status, answer.body);
        throw BadAnswerError(QString::fromLatin1(kAnswerUnreadable));
    }
    co_return parsed->toObject();
}

// Classifies an answer. A full session is stored and announced with kind. Otherwise a top-level id
// means the answer is the user itself, and a user object gives that user without a session. An
// answer matching none gives an empty response.
AuthResponse SupabaseClient::acceptSessionAnswer(const QJsonObject& answer, AuthChangeEvent kind)
{
    AuthResponse response;
    if (auto session = AuthSession::fromJson(answer, now())) {
        response.session = session;
        response.user = session->user;
        setSession(std::move(session), kind);
    } else if (answer.contains(QStringLiteral("id"))) {
        response.user = AuthUser::fromJson(answer);
    } else if (answer.value(QStringLiteral("user")).isObject()) {
        response.user = AuthUser::fromJson(answer.value(QStringLiteral("user")).toObject());
    }
    return response;
}

void SupabaseClient::setSession(std::optional<AuthSession> session, std::optional<AuthChangeEvent> kind)
{
    // Order: store, then timer, then event, so a listener that calls back into the client finds
    // the session already saved and its refresh scheduled.
    m_session = std::move(session);
    persist();
    scheduleRefresh();
    if (kind) {
        emitEvent(AuthEvent{*kind, m_session});
    }
}

void SupabaseClient::emitEvent(AuthEvent event)
{
    // m_lastEvent lets listen and waitForEvent serve subscribers that arrive after the event.
    m_lastEvent = event;
    emit authStateChanged(event);
    // A resumed waiter may add or remove waiters: walk a copy.
    const auto waiters = m_waiters;
    for (const auto& waiter : waiters) {
        // Each waiter completes at most once, with the first event of a kind it asked for.
        if (!waiter->done && waiter->kinds.contains(event.kind)) {
            waiter->event = event;
            waiter->done = true;
            emit waiter->notifier.finished();
        }
    }
}

void SupabaseClient::persist()
{
    // Session and verifier are written together; when neither is present, the empty object removes
    // the stored file.
    QJsonObject state;
    if (m_session) {
        state.insert(QLatin1String(kSessionKey), m_session->toJson());
    }
    if (!m_codeVerifier.isEmpty()) {
        state.insert(QLatin1String(kVerifierKey), m_codeVerifier);
    }
    try {
        m_store->save(state);
    } catch (const ServiceError& error) {
        // A store failure is only logged, so memory can run ahead of the file until the next
        // successful save.
        qInfo().noquote() << QStringLiteral("Supabase: ") + error.message();
    }
}

void SupabaseClient::scheduleRefresh()
{
    m_refreshTimer.stop();
    if (!m_session || m_session->refreshToken.isEmpty()) {
        return;
    }
    // Fires kRefreshMargin before expiry, or at once if that moment has passed: expiresAt 1600 at
    // now 1000 gives 540 seconds. The millisecond count is capped at the int maximum QTimer takes,
    // about 24.8 days.
    const qint64 seconds = std::max<qint64>(0, m_session->expiresAt - now() - kRefreshMargin.count());
    m_refreshTimer.start(static_cast<int>(std::min<qint64>(seconds * 1000, std::numeric_limits<int>::max())));
}

void SupabaseClient::onRefreshTimer()
{
    // Started and left to run: refreshQuietly handles every failure itself.
    refreshQuietly();
}

// Logs every failure, so the timer path never throws. The retry after a network failure is armed
// inside refreshSession.
QCoro::Task<void> SupabaseClient::refreshQuietly()
{
    try {
        auto refreshing = refreshSession();
        co_await refreshing;
    } catch (const ServiceError& error) {
        qInfo().noquote() << QString::fromLatin1("Supabase: session refresh failed: ") + error.message();
    } catch (const std::exception& error) {
        qInfo().noquote() << QString::fromLatin1("Supabase: session refresh failed: ")
                + QString::fromUtf8(error.what());
    }
}

void SupabaseClient::restoreSession()
{
    // Started and left to run; restore handles every failure itself. (Not
    // QCoro::connect: in QCoro 0.8 it keeps a reference to the temporary task.)
    restore();
}

QCoro::Task<void> SupabaseClient::restore()
{
    // The verifier is restored whether or not a session is, so a flow started before a restart can
    // still be finished.
    const auto state = m_store->load();
    m_codeVerifier = state.value(QLatin1String(kVerifierKey)).toString();
    auto stored = AuthSession::fromJson(state.value(QLatin1String(kSessionKey)).toObject(), now());
    if (!stored) {
        m_session.reset();
        emitEvent(AuthEvent{AuthChangeEvent::initialSession, std::nullopt});
        co_return;
    }
    m_session = stored;
    // A stored session near expiry is refreshed before it is announced. If the server refuses the
    // token, refreshSession has already emitted signedOut and cleared it, so initialSession then
    // carries no session.
    if (stored->expiresWithin(kRefreshMargin, now())) {
        try {
            auto refreshed = refreshSession();
            co_await refreshed;
        } catch (const AuthException& error) {
            qInfo().noquote() << QString::fromLatin1("Supabase: stored session could not be refreshed: ")
                    + error.message();
        } catch (const std::exception&) {
            // No network: the stored session stays and the timer tries again.
        }
    } else {
        scheduleRefresh();
    }
    emitEvent(AuthEvent{AuthChangeEvent::initialSession, m_session});
}

QString SupabaseClient::newCodeChallenge(bool recovery)
{
    const auto verifier = randomVerifier();
    // The recovery marker is stored but not hashed, so exchangeCodeForSession can tell which event
    // to emit. Persisting lets a link that arrives after a restart still be exchanged.
    m_codeVerifier = verifier + (recovery ? QString::fromLatin1(kRecoveryMarker) : QString());
    persist();
    return challengeOf(verifier);
}

QCoro::Task<AuthResponse> SupabaseClient::signUp(QString email, QString password, QString emailRedirectTo)
{
    // Starts a PKCE flow so the code in the confirmation link can be exchanged later; an answer
    // that already holds a session signs in at once.
    const auto challenge = newCodeChallenge(false);
    const auto body = jsonObject("email", email, "password", password, "data", QJsonObject(), "code_challenge",
                                 challenge, "code_challenge_method", QString::fromLatin1("s256"));
    auto signUpAnswer = authRequest("POST", QString::fromLatin1("/signup"), redirectQuery(emailRedirectTo), body);
    const auto answer = co_await signUpAnswer;
    auto response = acceptSessionAnswer(answer, AuthChangeEvent::signedIn);
    // Without a session the answer must at least name the account that waits
    // for its confirmation.
    if (!response.session && (!response.user || response.user->id.isEmpty())) {
        throw BadAnswerError(QString::fromLatin1(kAnswerWithoutSession));
    }
    co_return response;
}

QCoro::Task<void> SupabaseClient::resendSignUpConfirmation(QString email, QString emailRedirectTo)
{
    const QJsonObject body = jsonObject("email", email, "type", QString::fromLatin1("signup"));
    auto resent = authRequest("POST", QString::fromLatin1("/resend"), redirectQuery(emailRedirectTo), body);
    co_await resent;
}

QCoro::Task<AuthResponse> SupabaseClient::signInWithPassword(QString email, QString password)
{
    const QJsonObject body = jsonObject("email", email, "password", password);
    auto passwordGrant = authRequest("POST", QString::fromLatin1("/token"),
                                     queryOf("grant_type", QString::fromLatin1("password")), body);
    const auto answer = co_await passwordGrant;
    auto response = acceptSessionAnswer(answer, AuthChangeEvent::signedIn);
    // The password grant must yield a session; an answer naming only a user is refused.
    if (!response.session) {
        throw BadAnswerError(QString::fromLatin1(kAnswerWithoutSession));
    }
    co_return response;
}

QCoro::Task<void> SupabaseClient::resetPasswordForEmail(QString email, QString redirectTo)
{
    // Marked as recovery, so the code from the reset mail later produces passwordRecovery rather
    // than signedIn.
    const auto challenge = newCodeChallenge(true);
    const auto body =
        jsonObject("email", email, "code_challenge", challenge, "code_challenge_method", QString::fromLatin1("s256"));
    auto recoveryMailSent = authRequest("POST", QString::fromLatin1("/recover"), redirectQuery(redirectTo), body);
    co_await recoveryMailSent;
}

QCoro::Task<AuthUser> SupabaseClient::updatePassword(QString newPassword)
{
    if (!m_session) {
        // Status 400 is set here; no request is made without a session.
        throw AuthException(QString::fromLatin1(kSessionMissing), 400);
    }
    // A token expiring within ten seconds is renewed first, so the request carries a live one. A
    // failed refresh propagates to the caller.
    if (m_session->expiresWithin(std::chrono::seconds(10), now())) {
        auto refreshed = refreshSession();
        co_await refreshed;
    }
    const QJsonObject body = jsonObject("password", newPassword);
    // m_session is read after the refresh, so the new token is used.
    auto userUpdated = authRequest("PUT", QString::fromLatin1("/user"), {}, body, m_session->accessToken.toUtf8());
    const auto answer = co_await userUpdated;
    const auto user = AuthUser::fromJson(answer);
    if (user.id.isEmpty()) {
        throw BadAnswerError(QString::fromLatin1(kAnswerUnreadable));
    }
    // Checked again: a sign-out during the request leaves the user returned but nothing stored.
    if (m_session) {
        m_session->user = user;
        persist();
        emitEvent(AuthEvent{AuthChangeEvent::userUpdated, m_session});
    }
    co_return user;
}

QCoro::Task<AuthResponse> SupabaseClient::signInWithIdToken(QString provider, QString idToken, QString accessToken,
                                                            QString nonce)
{
    QJsonObject body = jsonObject("provider", provider, "id_token", idToken);
    // access_token and nonce are sent only when given.
    if (!accessToken.isEmpty()) {
        body.insert(QString::fromLatin1("access_token"), accessToken);
    }
    if (!nonce.isEmpty()) {
        body.insert(QString::fromLatin1("nonce"), nonce);
    }
    auto idTokenGrant = authRequest("POST", QString::fromLatin1("/token"),
                                    queryOf("grant_type", QString::fromLatin1("id_token")), body);
    const auto answer = co_await idTokenGrant;
    auto response = acceptSessionAnswer(answer, AuthChangeEvent::signedIn);
    if (!response.session) {
        throw BadAnswerError(QString::fromLatin1(kAnswerWithoutSession));
    }
    co_return response;
}

QUrl SupabaseClient::oauthSignInUrl(const QString& provider, const QString& redirectTo, const QString& scopes)
{
    // Not a coroutine: it stores a fresh verifier and builds the authorize address. The code comes
    // back later through handleAuthRedirect.
    const auto challenge = newCodeChallenge(false);
    QList<std::pair<QString, QString>> query{
        {QStringLiteral("provider"), provider},
        {QStringLiteral("redirect_to"), redirectTo},
        {QStringLiteral("code_challenge"), challenge},
        {QStringLiteral("code_challenge_method"), QStringLiteral("s256")},
    };
    if (!scopes.isEmpty()) {
        query.append({QStringLiteral("scopes"), scopes});
    }
    return endpoint(QStringLiteral("/auth/v1/authorize"), query);
}

QCoro::Task<AuthResponse> SupabaseClient::exchangeCodeForSession(QString authCode)
{
    // Without a stored verifier, no code can be exchanged, for example after signOut has cleared
    // it.
    if (m_codeVerifier.isEmpty()) {
        throw AuthException(QString::fromLatin1("Code verifier could not be found in local storage."), 400);
    }
    QString verifier = m_codeVerifier;
    const bool recovery = verifier.endsWith(QLatin1String(kRecoveryMarker));
    if (recovery) {
        // Only the verifier itself is sent, with the marker's length cut off.
        verifier.chop(static_cast<int>(qstrlen(kRecoveryMarker)));
    }
    const QJsonObject body = jsonObject("auth_code", authCode, "code_verifier", verifier);
    auto codeGrant =
        authRequest("POST", QString::fromLatin1("/token"), queryOf("grant_type", QString::fromLatin1("pkce")), body);
    const auto answer = co_await codeGrant;
    // Cleared only after a successful answer. A failed request throws above and leaves the
    // verifier for another attempt.
    m_codeVerifier.clear();
    auto response =
        acceptSessionAnswer(answer, recovery ? AuthChangeEvent::passwordRecovery : AuthChangeEvent::signedIn);
    if (!response.session) {
        // With no session in the answer, persist writes the store without the spent verifier
        // before the error.
        persist();
        throw BadAnswerError(QString::fromLatin1(kAnswerWithoutSession));
    }
    co_return response;
}

QCoro::Task<bool> SupabaseClient::handleAuthRedirect(QUrl link)
{
    // Links not meant for this client return false. True means the link was consumed whatever the
    // outcome, with any failure reported through authStateError.
    if (!isOwnRedirect(link)) {
        co_return false;
    }
    const QUrlQuery query(link.query());
    const QUrlQuery fragment(link.fragment());
    // The scheme can be opened by any local program: a token handed in by a
    // link could be anybody's, so only a code is taken, and only with the
    // verifier this client stored when it started the flow.
    if (carriesToken(query) || carriesToken(fragment)) {
        co_return false;
    }
    // Each key is read from the query first, then from the fragment.
    auto item = [&](const QString& key) {
        const auto value = query.queryItemValue(key, QUrl::FullyDecoded);
        return value.isEmpty() ? fragment.queryItemValue(key, QUrl::FullyDecoded) : value;
    };
    const auto error = item(QString::fromLatin1("error"));
    const auto code = item(QString::fromLatin1("code"));
    // A link with neither an error nor a code is not taken.
    if (error.isEmpty() && code.isEmpty()) {
        co_return false;
    }
    try {
        if (!error.isEmpty()) {
            // The link's texts are anybody's: cut to a message's length here;
            // whoever logs them escapes their control characters.
            const auto description = item(QString::fromLatin1("error_description")).left(kMaxServerMessageChars);
            // Status 0 marks an error reported by the link itself rather than by a server answer.
            throw AuthException(description.isEmpty() ? error.left(kMaxServerMessageChars) : description, 0,
                                item(QString::fromLatin1("error_code")).left(kMaxServerMessageChars));
        }
        auto codeExchanged = exchangeCodeForSession(code);
        co_await codeExchanged;
    } catch (const ServiceError& failure) {
        // Failures are signalled rather than thrown, so the caller only learns whether the link
        // was taken.
        emit authStateError(failure.message());
    }
    co_return true;
}

QCoro::Task<void> SupabaseClient::signOut()
{
    // The local session ends before the request, so the user is signed out even when the server
    // cannot be reached. The copied token still authorises the logout call.
    const auto session = m_session;
    m_codeVerifier.clear();
    setSession(std::nullopt, AuthChangeEvent::signedOut);
    if (!session) {
        co_return;
    }
    try {
        auto loggedOut =
            authRequest("POST", QString::fromLatin1("/logout"), queryOf("scope", QString::fromLatin1("local")),
                        std::nullopt, session->accessToken.toUtf8());
        co_await loggedOut;
    } catch (const ServiceError& error) {
        // The local session is gone either way; the server forgets it on expiry.
        qInfo().noquote() << QString::fromLatin1("Supabase: sign-out not confirmed by the server: ") + error.message();
    }
}

QCoro::Task<AuthSession> SupabaseClient::refreshSession()
{
    if (!m_session || m_session->refreshToken.isEmpty()) {
        throw AuthException(QString::fromLatin1(kSessionMissing), 400);
    }
    if (m_refreshing) {
        // One refresh at a time: a refresh token is spent by its first use.
        auto otherRefresh = waitForEvent(refreshOutcomeKinds(), m_config.requestStall * 2);
        const auto event = co_await otherRefresh;
        if (event && event->kind == AuthChangeEvent::tokenRefreshed && m_session) {
            co_return *m_session;
        }
        throw AuthException(QString::fromLatin1(kSessionMissing), 400);
    }
    m_refreshing = true;
    const QJsonObject body = jsonObject("refresh_token", m_session->refreshToken);
    try {
        auto refreshGrant = authRequest("POST", QString::fromLatin1("/token"),
                                        queryOf("grant_type", QString::fromLatin1("refresh_token")), body);
        const auto answer = co_await refreshGrant;
        // Cleared before setSession emits, so code woken by tokenRefreshed that refreshes again
        // starts its own request instead of waiting.
        m_refreshing = false;
        auto session = AuthSession::fromJson(answer, now());
        if (!session) {
            throw BadAnswerError(QString::fromLatin1(kAnswerWithoutSession));
        }
        setSession(session, AuthChangeEvent::tokenRefreshed);
        co_return *session;
    } catch (const AuthException& error) {
        m_refreshing = false;
        // A 4xx from the authentication service means the refresh token was refused: the session
        // is dropped and signedOut emitted. Other statuses keep the session.
        if (error.status() >= 400 && error.status() < 500) {
            // The refresh token is no longer valid: the session has ended.
            setSession(std::nullopt, AuthChangeEvent::signedOut);
        }
        throw;
    } catch (...) {
        m_refreshing = false;
        // Any other failure, such as no network, keeps the session and retries in 30 seconds.
        m_refreshTimer.start(static_cast<int>(std::chrono::milliseconds(kRefreshRetry).count()));
        throw;
    }
}

QCoro::Task<FunctionResponse> SupabaseClient::invokeFunction(QString name, std::optional<QJsonValue> body)
{
    // A failed refresh is ignored: the call goes out with the current token, and the function's
    // own status reports any refusal.
    if (m_session && m_session->expiresWithin(std::chrono::seconds(10), now())) {
        try {
            auto refreshed = refreshSession();
            co_await refreshed;
        } catch (const std::exception&) {
            // Call with what is left; the server answers for itself.
        }
    }
    // Without a session, send falls back to the anonymous key as bearer.
    const QByteArray bearer = m_session ? m_session->accessToken.toUtf8() : QByteArray();
    std::optional<QJsonObject> payload;
    // Only an object is sent as a body; any other JSON value results in a request without one.
    if (body && body->isObject()) {
        payload = body->toObject();
    }
    auto functionReply = send("POST", endpoint(QString::fromLatin1("/functions/v1/") + name), bearer, payload);
    const auto answer = co_await functionReply;

    QJsonValue data;
    if (!answer.body.isEmpty()) {
        // The body is parsed only when its content type mentions json. Otherwise, or when parsing
        // fails, data holds the raw text.
        const bool json = answer.contentType.toLower().contains("json");
        const auto parsed = json ? parseJsonValue(answer.body) : std::nullopt;
        data = parsed ? *parsed : QJsonValue(QString::fromUtf8(answer.body));
    }
    // A non-2xx answer becomes FunctionException carrying the parsed details, so callers only ever
    // receive 2xx answers.
    if (answer.status < 200 || answer.status > 299) {
        if (!answer.body.isEmpty()) {
            qCDebug(lcContent).noquote() << QStringLiteral("Supabase: function %1 answered HTTP %2, beginning: ")
                                                .arg(escapedForLog(name))
                                                .arg(answer.status)
                    + bodyExcerpt(answer.body);
        }
        throw FunctionException(answer.status, data, answer.reasonPhrase);
    }
    co_return FunctionResponse{answer.status, data};
}

QMetaObject::Connection SupabaseClient::listen(QObject* context, std::function<void(const AuthEvent&)> listener,
                                               std::function<void(const QString&)> onError)
{
    // The replay of the last event is posted to the event loop and skipped if a live event has
    // already reached this listener. So a listener never receives the stale event after a newer
    // one.
    auto delivered = std::make_shared<bool>(false);
    auto connection =
        connect(this, &SupabaseClient::authStateChanged, context, [listener, delivered](const AuthEvent& event) {
            *delivered = true;
            listener(event);
        });
    if (onError) {
        connect(this, &SupabaseClient::authStateError, context, onError);
    }
    if (m_lastEvent) {
        QTimer::singleShot(0, context, [listener, delivered, event = *m_lastEvent] {
            if (!*delivered) {
                *delivered = true;
                listener(event);
            }
        });
    }
    return connection;
}

QCoro::Task<std::optional<AuthEvent>> SupabaseClient::waitForEvent(QSet<AuthChangeEvent> kinds,
                                                                   std::chrono::milliseconds limit)
{
    // An event of a requested kind that has already been recorded returns at once, for example
    // initialSession after restore has finished.
    if (m_lastEvent && kinds.contains(m_lastEvent->kind)) {
        co_return m_lastEvent;
    }
    auto waiter = std::make_shared<EventWaiter>();
    waiter->kinds = kinds;
    m_waiters.push_back(waiter);
    const std::function<QCoro::Task<void>()> untilDone = [waiter]() { return awaitWaiter(waiter); };
    // The wait lasts at most limit. A time-out is caught below and leaves event empty.
    auto timed = withTimeout<void>(untilDone, limit);
    try {
        co_await timed;
    } catch (const TimeoutError&) {
        // Nothing matching arrived in time.
    }
    // Removed whether it finished or timed out, so emitEvent no longer considers it.
    m_waiters.removeAll(waiter);
    co_return waiter->event;
}

} // namespace mirvanto
