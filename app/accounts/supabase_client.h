#pragma once

#include "app/accounts/auth_session_store.h"
#include "app/utils/async_timeout.h"
#include "app/utils/service_errors.h"

#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace mirvanto {

// The build's backend settings. Empty means no backend: the application runs
// in pattern mode.
struct SupabaseConfig {
    QString url; // project URL, for example https://<project>.supabase.co
    QString anonKey; // the project's anonymous (public) API key
    // Transfer inactivity limit of every backend request.
    std::chrono::milliseconds requestStall{std::chrono::seconds(30)};

    static SupabaseConfig fromBuildSettings();
    bool isComplete() const { return !url.trimmed().isEmpty() && !anonKey.trimmed().isEmpty(); }
};

// The Google OAuth client identifiers of the build (empty when not set).
QString googleClientId();
QString googleServerClientId();

inline constexpr auto kLoginRedirect = "com.trundix.mirvanto://login-callback/";
inline constexpr auto kResetRedirect = "com.trundix.mirvanto://reset-callback/";

struct AuthUser {
    QString id;
    QString email; // may be empty
    QJsonObject userMetadata;
    QJsonObject raw;

    static AuthUser fromJson(const QJsonObject& json);
};

struct AuthSession {
    QString accessToken;
    QString refreshToken;
    QString tokenType;
    qint64 expiresAt = 0; // seconds since the epoch, UTC
    AuthUser user;

    static std::optional<AuthSession> fromJson(const QJsonObject& json, qint64 nowSeconds);
    QJsonObject toJson() const;
    // True when the access token is expired or expires within `margin`.
    bool expiresWithin(std::chrono::seconds margin, qint64 nowSeconds) const;
};

enum class AuthChangeEvent { initialSession, signedIn, signedOut, tokenRefreshed, passwordRecovery, userUpdated };

// The event kind's name: "initialSession", "signedIn", ...
QString toString(AuthChangeEvent kind);

struct AuthEvent {
    AuthChangeEvent kind = AuthChangeEvent::initialSession;
    std::optional<AuthSession> session;
};

struct AuthResponse {
    std::optional<AuthUser> user;
    std::optional<AuthSession> session;
};

// An authentication error of the backend; message() is the backend's own text,
// which the sign-in screens show as it is.
class AuthException final : public ServiceError {
public:
    AuthException(const QString& message, int status, QString code = {})
        : ServiceError(message)
        , m_status(status)
        , m_code(std::move(code))
    {
    }
    int status() const { return m_status; }
    const QString& code() const { return m_code; }

private:
    int m_status;
    QString m_code;
};

// A server function answered with a status outside 200-299.
class FunctionException final : public ServiceError {
public:
    FunctionException(int status, QJsonValue details, QString reasonPhrase);
    int status() const { return m_status; }
    // The answer's body: decoded JSON, or the text, or null when empty.
    const QJsonValue& details() const { return m_details; }
    const QString& reasonPhrase() const { return m_reasonPhrase; }

private:
    int m_status;
    QJsonValue m_details;
    QString m_reasonPhrase;
};

// No answer from the server (refused, unreachable, stalled). The message names
// the kind of failure only: Qt's own texts can carry the request URL.
class NetworkError final : public ServiceError {
public:
    using ServiceError::ServiceError;
};

// The largest answer the client reads: sessions, users and function answers
// are a few kilobytes. A longer one (declared or as it arrives) is refused as
// a failed call, so an endless body cannot fill the memory.
inline constexpr qint64 kMaxAnswerBytes = 1024 * 1024;
// The longest server message the client passes on, in UTF-16 units.
inline constexpr int kMaxServerMessageChars = 300;

inline constexpr auto kAnswerTooLarge = "The server's answer was too large.";
inline constexpr auto kAnswerUnreadable = "The server's answer could not be read.";
inline constexpr auto kAnswerCutOff = "The server's answer was cut off.";
inline constexpr auto kAnswerWithoutSession = "The server answered without a session.";

// An answer came but cannot stand for what was asked: too large, cut off, not
// JSON (a captive portal's page) or without the session a sign-in needs. The
// message is one of the fixed texts above.
class BadAnswerError final : public ServiceError {
public:
    using ServiceError::ServiceError;
};

struct FunctionResponse {
    int status = 0;
    QJsonValue data; // decoded JSON, or the text, or null when the body is empty
};

// The text form of a JSON value: compact JSON for objects and arrays, the text
// itself for a string, "null" for null.
QString jsonText(const QJsonValue& value);

// Replaces every http(s) address in `text`, so that a pre-signed URL or a
// token in a query can never reach a log line.
QString withoutUrls(const QString& text);

// A server's text fit to show or log: markup and addresses removed, control
// characters and runs of white space made one space, at most
// kMaxServerMessageChars long (cut with "…").
QString shortServerText(const QString& text);

// The short message of an error answer's JSON fields ("msg", "message",
// "error_description", "error", the first one that says something), through
// shortServerText; empty when the answer is not a JSON object or names none.
QString serverErrorMessage(const QJsonValue& answer);

// Client of the hosted backend's public REST interface: authentication with
// the PKCE flow, persisted sessions refreshed before they expire, the event
// stream, and server functions called with the project key and the user's
// access token. Lives on the UI thread.
class SupabaseClient final : public QObject {
    Q_OBJECT
public:
    // Throws StateError when the configuration is incomplete.
    SupabaseClient(SupabaseConfig config, std::shared_ptr<AuthSessionStore> store, QObject* parent = nullptr);
    ~SupabaseClient() override;
    Q_DISABLE_COPY_MOVE(SupabaseClient)

    // The process's client; throws StateError when none was initialised.
    static SupabaseClient& instance();
    // Start-up: makes the process's client from `config` (throws StateError
    // when the configuration is empty) and starts restoring the stored session.
    static SupabaseClient& initialize(SupabaseConfig config, std::shared_ptr<AuthSessionStore> store);
    // Installs (or with null removes) the process's client; the caller keeps ownership.
    static void setInstance(SupabaseClient* client);

    const SupabaseConfig& config() const { return m_config; }

    // Loads the stored session. A valid one becomes current at once; an
    // expired one is refreshed first. Either way an initialSession event
    // follows once the outcome is known.
    void restoreSession();

    const std::optional<AuthSession>& currentSession() const { return m_session; }
    std::optional<AuthUser> currentUser() const;

    QCoro::Task<AuthResponse> signUp(QString email, QString password, QString emailRedirectTo);
    QCoro::Task<void> resendSignUpConfirmation(QString email, QString emailRedirectTo);
    QCoro::Task<AuthResponse> signInWithPassword(QString email, QString password);
    QCoro::Task<void> resetPasswordForEmail(QString email, QString redirectTo);
    QCoro::Task<AuthUser> updatePassword(QString newPassword);
    // provider "google" (idToken, accessToken) or "apple" (idToken, rawNonce).
    QCoro::Task<AuthResponse> signInWithIdToken(QString provider, QString idToken, QString accessToken = {},
                                                QString nonce = {});
    // The hosted OAuth page for `provider`, opened in the system browser; it
    // returns to `redirectTo` with a code that handleAuthRedirect exchanges.
    QUrl oauthSignInUrl(const QString& provider, const QString& redirectTo, const QString& scopes = {});
    QCoro::Task<AuthResponse> exchangeCodeForSession(QString authCode);
    // Consumes an authentication redirect of this application (its scheme with
    // the host "login-callback" or "reset-callback") carrying a "code" or an
    // "error". Answers false for any other link and for one carrying a token.
    QCoro::Task<bool> handleAuthRedirect(QUrl link);
    // Ends the session locally even when the server cannot be told.
    QCoro::Task<void> signOut();
    QCoro::Task<AuthSession> refreshSession();

    // POST to the server function `name` with an optional JSON body.
    QCoro::Task<FunctionResponse> invokeFunction(QString name, std::optional<QJsonValue> body = std::nullopt);

    // The last event, which a new listener is handed first.
    const std::optional<AuthEvent>& lastEvent() const { return m_lastEvent; }
    // Calls `listener` for every event while `context` lives, starting with
    // the last event (delivered from the event loop, not from inside listen).
    QMetaObject::Connection listen(QObject* context, std::function<void(const AuthEvent&)> listener,
                                   std::function<void(const QString&)> onError = {});
    // The first event (the last one included) whose kind is in `kinds`, or
    // nothing after `limit`.
    QCoro::Task<std::optional<AuthEvent>> waitForEvent(QSet<AuthChangeEvent> kinds, std::chrono::milliseconds limit);

    // Clock of the session's expiry tests, replaceable in tests.
    void setClock(std::function<qint64()> nowSeconds) { m_now = std::move(nowSeconds); }

    struct EventWaiter {
        QSet<AuthChangeEvent> kinds;
        std::optional<AuthEvent> event;
        detail::RaceNotifier notifier;
        bool done = false;
    };

signals:
    void authStateChanged(const mirvanto::AuthEvent& event);
    void authStateError(const QString& message);

private:
    struct HttpAnswer {
        int status = 0;
        QString reasonPhrase;
        QByteArray contentType;
        QByteArray body;
    };

    QCoro::Task<HttpAnswer> send(QByteArray verb, QUrl url, QByteArray bearer, std::optional<QJsonObject> body);
    QCoro::Task<QJsonObject> authRequest(QByteArray verb, QString path, QList<std::pair<QString, QString>> query,
                                         std::optional<QJsonObject> body, QByteArray bearer = {});
    QCoro::Task<void> restore();
    QCoro::Task<void> refreshQuietly();
    AuthResponse acceptSessionAnswer(const QJsonObject& answer, AuthChangeEvent kind);
    void setSession(std::optional<AuthSession> session, std::optional<AuthChangeEvent> kind);
    void emitEvent(AuthEvent event);
    void persist();
    void scheduleRefresh();
    void onRefreshTimer();
    QString newCodeChallenge(bool recovery);
    QUrl endpoint(const QString& path, const QList<std::pair<QString, QString>>& query = {}) const;
    qint64 now() const { return m_now(); }

    SupabaseConfig m_config;
    std::shared_ptr<AuthSessionStore> m_store;
    QNetworkAccessManager m_network;
    std::optional<AuthSession> m_session;
    QString m_codeVerifier; // pending PKCE verifier; "/PASSWORD_RECOVERY" marks a reset
    std::optional<AuthEvent> m_lastEvent;
    QTimer m_refreshTimer;
    std::function<qint64()> m_now;
    bool m_refreshing = false;
    QList<std::shared_ptr<EventWaiter>> m_waiters;
};

} // namespace mirvanto

Q_DECLARE_METATYPE(mirvanto::AuthEvent)
