// A hosted-backend stand-in on 127.0.0.1 for trying the sign-in journeys by
// hand. It answers the authentication and server-function calls the
// application makes, keeps its users in memory, and prints the links that
// the real service would send by e-mail (open them with xdg-open).
//
//   build/tests/tools/fake_backend [--port 54321] [--delete-status 403]
//
// Configure the application against it:
//   cmake -B build -DMIRVANTO_SUPABASE_URL=http://127.0.0.1:54321 -DMIRVANTO_SUPABASE_ANON_KEY=fake-anon-key
//
// A confirmed user "test@example.com" with the password "secret123" exists
// from the start.

#include "support/loopback_http_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QJsonObject>
#include <QMap>
#include <QRandomGenerator>
#include <QTextStream>
#include <QUuid>

#include <cstdio>

using mirvanto::test::LoopbackHttpServer;
using Request = LoopbackHttpServer::Request;
using Response = LoopbackHttpServer::Response;

namespace {

// Prefix of every printed link, which is followed by a callback path and ?code=<code>, so opening
// the link hands the code to the application.
constexpr auto kScheme = "com.trundix.mirvanto://";

// One account, stored in m_users under its lower-cased e-mail; the password is kept and compared
// as given.
struct User {
    QString id;
    QString email;
    QString password;
    bool confirmed = false;
};

// A code handed out for one PKCE flow, bound to the challenge it was asked with.
struct PendingCode {
    // Lower-cased, so it can look up m_users directly.
    QString email;
    QString challenge;
};

// What an access or refresh token maps to: only the lower-cased e-mail, so a token whose user was
// removed finds no user.
struct Session {
    QString email;
};

void say(const QString& line) { QTextStream(stdout) << line << Qt::endl; }

// 24 random bytes from the system generator as unpadded base64url give 32 characters, usable in
// headers and JSON without escaping.
QString token()
{
    QByteArray bytes(24, Qt::Uninitialized);
    for (auto& b : bytes) {
        b = static_cast<char>(QRandomGenerator::system()->bounded(256));
    }
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Error body that repeats the HTTP status as code, with error_code and msg; every authentication
// failure below is built with it.
Response authError(int status, const char* code, const char* message)
{
    return Response::json(status,
                          QJsonObject{{QStringLiteral("code"), status},
                                      {QStringLiteral("error_code"), QString::fromLatin1(code)},
                                      {QStringLiteral("msg"), QString::fromLatin1(message)}});
}

// All state lives in the maps below. The routes capture this, so the server may call them only
// while this object lives.
class FakeBackend {
public:
    FakeBackend(LoopbackHttpServer& server, int deleteStatus)
        : m_deleteStatus(deleteStatus)
    {
        // The seeded account is confirmed, so password sign-in works at once.
        addUser(QStringLiteral("test@example.com"), QStringLiteral("secret123"), true);
        server.route("POST", QStringLiteral("/auth/v1/signup"), [this](const Request& r) { return signUp(r); });
        server.route("POST", QStringLiteral("/auth/v1/token"), [this](const Request& r) { return tokenGrant(r); });
        server.route("POST", QStringLiteral("/auth/v1/recover"), [this](const Request& r) { return recover(r); });
        server.route("POST", QStringLiteral("/auth/v1/resend"), [this](const Request& r) { return resend(r); });
        server.route("GET", QStringLiteral("/auth/v1/authorize"), [this](const Request& r) { return authorize(r); });
        server.route("GET", QStringLiteral("/auth/v1/user"), [this](const Request& r) { return getUser(r); });
        server.route("PUT", QStringLiteral("/auth/v1/user"), [this](const Request& r) { return putUser(r); });
        server.route("POST", QStringLiteral("/auth/v1/logout"), [this](const Request& r) { return logout(r); });
        server.route("POST", QStringLiteral("/functions/v1/delete-account"),
                     [this](const Request& r) { return deleteAccount(r); });
        // Always 404 with an error body.
        server.route("POST", QStringLiteral("/functions/v1/get-model-url"), [](const Request&) {
            return Response::json(
                404, QJsonObject{{QStringLiteral("error"), QStringLiteral("No model on the fake backend.")}});
        });
    }

private:
    // Inserting an existing key would replace the user and give it a fresh id; signUp checks for a
    // duplicate before it calls this.
    void addUser(const QString& email, const QString& password, bool confirmed)
    {
        m_users.insert(email.toLower(),
                       User{QUuid::createUuid().toString(QUuid::WithoutBraces), email, password, confirmed});
    }

    static QJsonObject userJson(const User& user)
    {
        return QJsonObject{{QStringLiteral("id"), user.id},
                           {QStringLiteral("email"), user.email},
                           {QStringLiteral("aud"), QStringLiteral("authenticated")},
                           {QStringLiteral("user_metadata"), QJsonObject{{QStringLiteral("email"), user.email}}}};
    }

    // Every successful grant ends here. It marks the user confirmed, so exchanging the code from a
    // confirmation link also confirms the account. It then records a new access and refresh token;
    // earlier access tokens stay valid.
    Response sessionFor(User& user)
    {
        user.confirmed = true;
        const auto access = token();
        const auto refresh = token();
        m_access.insert(access, Session{user.email.toLower()});
        m_refresh.insert(refresh, Session{user.email.toLower()});
        say(QStringLiteral("fake backend: session for %1").arg(user.email));
        return Response::json(200,
                              QJsonObject{{QStringLiteral("access_token"), access},
                                          {QStringLiteral("refresh_token"), refresh},
                                          {QStringLiteral("token_type"), QStringLiteral("bearer")},
                                          {QStringLiteral("expires_in"), 3600},
                                          {QStringLiteral("user"), userJson(user)}});
    }

    // Codes are single use because tokenGrant takes them out of m_codes. The challenge is stored
    // as the client sent it and is compared later with the hash of the verifier.
    QString issueCode(const QString& email, const QString& challenge)
    {
        const auto code = QUuid::createUuid().toString(QUuid::WithoutBraces);
        m_codes.insert(code, PendingCode{email.toLower(), challenge});
        return code;
    }

    // Looks up the token after "Bearer " in m_access. A header without that prefix, an unknown
    // token, or a token whose user was deleted all yield null; otherwise the pointer refers into
    // m_users.
    User* bearerUser(const Request& r)
    {
        const auto header = QString::fromLatin1(r.header("authorization"));
        const auto session = m_access.find(header.mid(QStringLiteral("Bearer ").size()));
        if (!header.startsWith(QStringLiteral("Bearer ")) || session == m_access.end()) {
            return nullptr;
        }
        auto user = m_users.find(session->email);
        return user == m_users.end() ? nullptr : &user.value();
    }

    // Refuses a second sign-up for the same address in any letter case.
    Response signUp(const Request& r)
    {
        const auto body = r.json();
        const auto email = body.value(QStringLiteral("email")).toString();
        if (m_users.contains(email.toLower())) {
            return authError(422, "user_already_exists", "User already registered");
        }
        // The account stays unconfirmed until the printed code is exchanged, so the password grant
        // refuses it until then.
        addUser(email, body.value(QStringLiteral("password")).toString(), false);
        const auto code = issueCode(email, body.value(QStringLiteral("code_challenge")).toString());
        // Kept so that resend can print the same link again.
        m_confirmations.insert(email.toLower(), code);
        say(QStringLiteral("fake backend: confirmation link for %1: %2login-callback/?code=%3")
                .arg(email, kScheme, code));
        return Response::json(200, userJson(m_users[email.toLower()]));
    }

    Response tokenGrant(const Request& r)
    {
        // The grant type comes from the query string and the credentials from the JSON body.
        const auto grant = r.query.queryItemValue(QStringLiteral("grant_type"));
        const auto body = r.json();
        if (grant == QLatin1String("password")) {
            auto user = m_users.find(body.value(QStringLiteral("email")).toString().toLower());
            if (user == m_users.end() || user->password != body.value(QStringLiteral("password")).toString()) {
                return authError(400, "invalid_credentials", "Invalid login credentials");
            }
            // Checked after the password, so a wrong password on an unconfirmed account still
            // reports invalid_credentials.
            if (!user->confirmed) {
                return authError(400, "email_not_confirmed", "Email not confirmed");
            }
            return sessionFor(user.value());
        }
        if (grant == QLatin1String("pkce")) {
            // take removes the code even when the checks below fail, so each code gets one
            // attempt. An unknown code yields an empty PendingCode, which fails on its empty
            // e-mail.
            const auto pending = m_codes.take(body.value(QStringLiteral("auth_code")).toString());
            const auto verifier = body.value(QStringLiteral("code_verifier")).toString().toUtf8();
            // S256 check: the unpadded base64url form of SHA-256(verifier) must equal the stored
            // challenge.
            const auto challenge =
                QString::fromLatin1(QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
                                        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
            auto user = m_users.find(pending.email);
            if (pending.email.isEmpty() || challenge != pending.challenge || user == m_users.end()) {
                return authError(400, "flow_state_not_found", "invalid flow state, no valid flow state found");
            }
            return sessionFor(user.value());
        }
        if (grant == QLatin1String("refresh_token")) {
            // Refresh tokens are single use: the token presented is removed here, and sessionFor
            // issues a new pair.
            const auto session = m_refresh.take(body.value(QStringLiteral("refresh_token")).toString());
            auto user = m_users.find(session.email);
            if (user == m_users.end()) {
                return authError(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
            }
            return sessionFor(user.value());
        }
        return authError(400, "unsupported_grant_type", "unsupported grant type");
    }

    // Answers 200 with an empty object whether or not the address is known; a code is issued and
    // the reset link printed only for a known address.
    Response recover(const Request& r)
    {
        const auto body = r.json();
        const auto email = body.value(QStringLiteral("email")).toString();
        if (m_users.contains(email.toLower())) {
            const auto code = issueCode(email, body.value(QStringLiteral("code_challenge")).toString());
            say(QStringLiteral("fake backend: password reset link for %1: %2reset-callback/?code=%3")
                    .arg(email, kScheme, code));
        }
        return Response::json(200, QJsonObject{});
    }

    // Reprints the code stored at sign-up without issuing a new one. An address with no stored
    // code prints nothing and still gets 200.
    Response resend(const Request& r)
    {
        const auto email = r.json().value(QStringLiteral("email")).toString();
        const auto code = m_confirmations.value(email.toLower());
        if (!code.isEmpty()) {
            say(QStringLiteral("fake backend: confirmation link for %1 (again): %2login-callback/?code=%3")
                    .arg(email, kScheme, code));
        }
        return Response::json(200, QJsonObject{});
    }

    // The provider's page in the browser: one link back into the application.
    Response authorize(const Request& r)
    {
        // Every provider signs in as the seeded account: the code is bound to that address and to
        // the request's challenge.
        const auto provider = r.query.queryItemValue(QStringLiteral("provider"));
        const auto redirect = r.query.queryItemValue(QStringLiteral("redirect_to"), QUrl::FullyDecoded);
        const auto code = issueCode(QStringLiteral("test@example.com"),
                                    r.query.queryItemValue(QStringLiteral("code_challenge"), QUrl::FullyDecoded));
        const auto back = redirect + QStringLiteral("?code=") + code;
        const auto denied = redirect + QStringLiteral("?error=access_denied&error_description=The+user+cancelled");
        say(QStringLiteral("fake backend: %1 sign-in page; the link back is %2").arg(provider, back));
        const auto page =
            QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\"><title>Fake %1 sign-in</title></head>"
                           "<body style=\"font-family:sans-serif;background:#0F0F0F;color:#eee;padding:40px\">"
                           "<h1>Fake %1 sign-in</h1><p>This page stands in for the provider.</p>"
                           "<p><a style=\"color:#818CF8\" href=\"%2\">Continue as test@example.com</a></p>"
                           "<p><a style=\"color:#EF4444\" href=\"%3\">Deny</a></p></body></html>")
                .arg(provider.toHtmlEscaped(), back.toHtmlEscaped(), denied.toHtmlEscaped());
        return Response::text(200, page.toUtf8(), "text/html; charset=utf-8");
    }

    Response getUser(const Request& r)
    {
        // A missing header, a wrong prefix, and an unknown or revoked token all get the same 401
        // bad_jwt.
        auto* user = bearerUser(r);
        return user ? Response::json(200, userJson(*user)) : authError(401, "bad_jwt", "invalid JWT");
    }

    Response putUser(const Request& r)
    {
        auto* user = bearerUser(r);
        if (!user) {
            return authError(401, "bad_jwt", "invalid JWT");
        }
        const auto password = r.json().value(QStringLiteral("password")).toString();
        // Only reusing the current password is refused; any other value replaces it.
        if (password == user->password) {
            return authError(422, "same_password", "New password should be different from the old password.");
        }
        user->password = password;
        say(QStringLiteral("fake backend: password of %1 changed").arg(user->email));
        return Response::json(200, userJson(*user));
    }

    // Forgets only the access token named in the header and leaves refresh tokens untouched; it
    // always answers 204, with the reason phrase set by hand.
    Response logout(const Request& r)
    {
        const auto header = QString::fromLatin1(r.header("authorization"));
        m_access.remove(header.mid(QStringLiteral("Bearer ").size()));
        Response response = Response::text(204, {});
        response.reason = "No Content";
        return response;
    }

    // With the default --delete-status of 403 the account is kept and that status is returned;
    // only 200 removes the user. The user's tokens remain in the maps, but bearerUser then finds
    // no user for them.
    Response deleteAccount(const Request& r)
    {
        auto* user = bearerUser(r);
        if (!user) {
            return Response::json(401, QJsonObject{{QStringLiteral("error"), QStringLiteral("Not signed in.")}});
        }
        if (m_deleteStatus != 200) {
            say(QStringLiteral("fake backend: delete-account answered %1").arg(m_deleteStatus));
            return Response::json(m_deleteStatus, QJsonObject{{QStringLiteral("error"), QStringLiteral("Forbidden")}});
        }
        say(QStringLiteral("fake backend: deleted %1").arg(user->email));
        m_users.remove(user->email.toLower());
        return Response::json(200, QJsonObject{{QStringLiteral("success"), true}});
    }

    int m_deleteStatus;
    QMap<QString, User> m_users; // key: e-mail in lower case
    // Code to its pending flow, until tokenGrant takes it.
    QMap<QString, PendingCode> m_codes;
    // Lower-cased e-mail to the code issued at sign-up, read by resend.
    QMap<QString, QString> m_confirmations;
    // Access token to session; logout removes the entry.
    QMap<QString, Session> m_access;
    // Refresh token to session; the refresh grant removes the entry.
    QMap<QString, Session> m_refresh;
};

} // namespace

// Parses --port (default 54321) and --delete-status (default 403), then serves until the process
// is stopped.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Hosted-backend stand-in for trying Mirvanto's sign-in by hand."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port on 127.0.0.1."),
                                        QStringLiteral("port"), QStringLiteral("54321"));
    const QCommandLineOption deleteOption(QStringLiteral("delete-status"),
                                          QStringLiteral("Status the delete-account function answers (200 deletes)."),
                                          QStringLiteral("status"), QStringLiteral("403"));
    parser.addOption(portOption);
    parser.addOption(deleteOption);
    parser.process(app);

    bool portOk = false;
    // toUShort fails for anything outside 0 to 65535, so a value such as 70000 exits with status 2
    // before anything listens.
    const auto port = parser.value(portOption).toUShort(&portOk);
    if (!portOk) {
        std::fprintf(stderr, "fake_backend: --port needs a number from 0 to 65535\n");
        return 2;
    }
    // Anything thrown while setting up or serving is printed and ends the process with status 1.
    try {
        LoopbackHttpServer server(port);
        FakeBackend backend(server, parser.value(deleteOption).toInt());
        say(QStringLiteral("fake backend listening on %1").arg(server.baseUrl().toString()));
        say(QStringLiteral("configure: -DMIRVANTO_SUPABASE_URL=%1 -DMIRVANTO_SUPABASE_ANON_KEY=fake-anon-key")
                .arg(server.baseUrl().toString()));
        say(QStringLiteral("user: test@example.com / secret123"));
        // The server and the backend both live in this scope, so the captured routes stay valid
        // for the whole event loop.
        return QCoreApplication::exec();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "fake_backend: %s\n", error.what());
        return 1;
    }
}
