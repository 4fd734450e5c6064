#pragma once

#include <QByteArray>
#include <QList>
#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QLocalSocket;

namespace mirvanto {

inline constexpr auto kUrlScheme = "com.trundix.mirvanto";
// A link, or an empty line for "show the window", is at most this long on the
// wire; anything longer is dropped unread.
inline constexpr qsizetype kMaxLinkMessageBytes = 8192;

// Whether `link` is a sign-in link this application takes: its own scheme,
// the host "login-callback" or "reset-callback", and in the query a PKCE code
// or the provider's error report. A link carrying a token is never one: the
// scheme can be opened by any local program, and a token handed in that way
// would sign the user into somebody else's account.
bool isSignInLink(const QUrl& link);

// The first command-line argument that uses the application's scheme (the
// desktop file passes the link as %u).
std::optional<QString> linkArgument(const QStringList& arguments);

// The single-instance intake of sign-in links. The first process listens on a
// local socket only its user can reach; a later start hands its link (or an
// empty line, to bring the window forward) to it and exits. Links wait in a
// queue until the backend is set up, then go to the handler in arrival order.
// Neither a link nor any part of it is ever logged.
class LinkIntake final : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const QUrl&)>;

    // "com.trundix.mirvanto-<uid>" as a full path in a folder only this user
    // can enter: $XDG_RUNTIME_DIR when it is such a folder, else
    // <cache>/run (made with mode 0700). Never a name in the shared
    // temporary folder, where another user could take it first.
    static QString defaultServerName();

    explicit LinkIntake(QString serverName = defaultServerName(), QObject* parent = nullptr);
    ~LinkIntake() override;
    Q_DISABLE_COPY_MOVE(LinkIntake)

    // Sends `message` as one line to the instance listening on `serverName`.
    // True when an instance of this user took the connection (this process
    // should then exit); false when none is running, or when the process on
    // the other end belongs to another user (said in the log; nothing is sent).
    static bool forward(const QString& serverName, const QString& message,
                        std::chrono::milliseconds timeout = std::chrono::seconds(3));

    // Starts listening. A socket file left behind by a crashed instance of
    // this user is replaced; a live instance's never is (forward() reaches it
    // first), nor a socket of another user.
    bool listen();
    bool isListening() const { return m_server.isListening(); }
    // Stops listening and removes the socket file; at quit, since the
    // process may then end without destroying this object.
    void stopListening();
    const QString& serverName() const { return m_serverName; }

    // Takes one link from this process's arguments or a later start. A text
    // that is not a sign-in link is dropped without a trace.
    void submit(const QString& text);

    // From now on links go to `handler`, the queued ones first.
    void setHandler(Handler handler);
    qsizetype queuedCount() const { return m_queue.size(); }

signals:
    // A later start without a link: the running window should come forward.
    void activationRequested();

private:
    struct Peer;
    void onNewConnection();
    void onReadyRead(const std::shared_ptr<Peer>& peer);
    void dropPeer(const std::shared_ptr<Peer>& peer);

    QString m_serverName;
    QLocalServer m_server;
    QList<std::shared_ptr<Peer>> m_peers;
    QList<QUrl> m_queue;
    Handler m_handler;
};

// The process's intake, made by the start-up step before the window.
LinkIntake& processLinkIntake();

} // namespace mirvanto
