#include "app/ui/links/link_intake.h"

#include "app/services/supabase_client.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLocalSocket>
#include <QTimer>
#include <QUrlQuery>

#include <sys/socket.h>
#include <unistd.h>

namespace mirvanto {

namespace {

// A later start that connects but never finishes its line is cut off.
constexpr std::chrono::seconds kPeerLimit{5};

const char* const kTokenKeys[] = {"access_token", "refresh_token", "provider_token", "id_token"};

bool carriesToken(const QUrlQuery& items)
{
    for (const char* key : kTokenKeys) {
        if (items.hasQueryItem(QLatin1String(key))) {
            return true;
        }
    }
    return false;
}

// Only a process of this user may hand us a link. The socket file is already
// private to the user; this also holds where the file's mode is not honoured.
bool peerIsThisUser(QLocalSocket& socket)
{
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    const auto fd = static_cast<int>(socket.socketDescriptor());
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        return false;
    }
    return credentials.uid == ::getuid();
}

} // namespace

bool isSignInLink(const QUrl& link)
{
    if (!link.isValid() || link.scheme() != QLatin1String(kUrlScheme)) {
        return false;
    }
    const auto host = link.host();
    if (host != QUrl(QString::fromLatin1(kLoginRedirect)).host()
        && host != QUrl(QString::fromLatin1(kResetRedirect)).host()) {
        return false;
    }
    const QUrlQuery query(link);
    const QUrlQuery fragment(link.fragment());
    if (carriesToken(query) || carriesToken(fragment)) {
        return false;
    }
    const auto code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    const auto error = query.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded);
    return !code.isEmpty() || !error.isEmpty();
}

std::optional<QString> linkArgument(const QStringList& arguments)
{
    const QString prefix = QString::fromLatin1(kUrlScheme) + QLatin1Char(':');
    for (const auto& argument : arguments) {
        if (argument.startsWith(prefix, Qt::CaseInsensitive)) {
            return argument;
        }
    }
    return std::nullopt;
}

struct LinkIntake::Peer {
    QLocalSocket* socket = nullptr;
    QByteArray buffer;
    QTimer limit;
    bool done = false;
};

QString LinkIntake::defaultServerName()
{
    return QString::fromLatin1(kUrlScheme) + QLatin1Char('-') + QString::number(::getuid());
}

LinkIntake::LinkIntake(QString serverName, QObject* parent)
    : QObject(parent)
    , m_serverName(std::move(serverName))
{
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &LinkIntake::onNewConnection);
}

LinkIntake::~LinkIntake()
{
    for (const auto& peer : m_peers) {
        peer->socket->disconnect(this);
        peer->socket->abort();
        delete peer->socket;
    }
    m_server.close();
}

bool LinkIntake::forward(const QString& serverName, const QString& message, std::chrono::milliseconds timeout)
{
    QLocalSocket socket;
    socket.connectToServer(serverName);
    if (!socket.waitForConnected(static_cast<int>(timeout.count()))) {
        return false;
    }
    QByteArray line = message.toUtf8();
    if (line.size() > kMaxLinkMessageBytes - 1 || line.contains('\n')) {
        line.clear(); // not a link we would take; still bring the window forward
    }
    socket.write(line + '\n');
    socket.waitForBytesWritten(static_cast<int>(timeout.count()));
    // The instance closes the connection once it has read the line.
    if (socket.state() != QLocalSocket::UnconnectedState) {
        socket.waitForDisconnected(static_cast<int>(timeout.count()));
    }
    return true;
}

bool LinkIntake::listen()
{
    if (m_server.isListening()) {
        return true;
    }
    // With access options Qt binds in a private folder and renames the socket
    // into place, which would silently take the name from a live instance:
    // ask first whether one answers there.
    QLocalSocket probe;
    probe.connectToServer(m_serverName);
    if (probe.waitForConnected(500)) {
        probe.abort();
        qInfo().noquote() << QStringLiteral("Link intake: another instance is already listening.");
        return false;
    }
    // Nobody answers: a socket file left by a crashed instance is replaced.
    QLocalServer::removeServer(m_serverName);
    if (!m_server.listen(m_serverName)) {
        qInfo().noquote() << QStringLiteral("Link intake: cannot listen: ") + m_server.errorString();
        return false;
    }
    return true;
}

void LinkIntake::submit(const QString& text)
{
    const QUrl link(text, QUrl::StrictMode);
    if (!isSignInLink(link)) {
        return;
    }
    if (m_handler) {
        m_handler(link);
    } else {
        m_queue.append(link);
    }
}

void LinkIntake::setHandler(Handler handler)
{
    m_handler = std::move(handler);
    while (m_handler && !m_queue.isEmpty()) {
        m_handler(m_queue.takeFirst());
    }
}

void LinkIntake::onNewConnection()
{
    while (auto* socket = m_server.nextPendingConnection()) {
        socket->setParent(nullptr);
        if (!peerIsThisUser(*socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto peer = std::make_shared<Peer>();
        peer->socket = socket;
        m_peers.append(peer);
        const std::weak_ptr<Peer> weak = peer;
        connect(socket, &QLocalSocket::readyRead, this, [this, weak] {
            if (auto p = weak.lock()) {
                onReadyRead(p);
            }
        });
        connect(socket, &QLocalSocket::disconnected, this, [this, weak] {
            if (auto p = weak.lock()) {
                dropPeer(p);
            }
        });
        peer->limit.setSingleShot(true);
        connect(&peer->limit, &QTimer::timeout, this, [this, weak] {
            if (auto p = weak.lock()) {
                dropPeer(p);
            }
        });
        peer->limit.start(kPeerLimit);
        if (socket->bytesAvailable() > 0) {
            onReadyRead(peer);
        }
    }
}

void LinkIntake::onReadyRead(const std::shared_ptr<Peer>& peer)
{
    if (peer->done) {
        peer->socket->readAll();
        return;
    }
    peer->buffer += peer->socket->read(kMaxLinkMessageBytes + 1 - peer->buffer.size());
    const auto end = peer->buffer.indexOf('\n');
    if (end < 0) {
        if (peer->buffer.size() > kMaxLinkMessageBytes) {
            dropPeer(peer); // an over-long message is dropped unread
        }
        return;
    }
    // One message per connection: what follows the first line is ignored.
    peer->done = true;
    const auto message = QString::fromUtf8(peer->buffer.left(end)).trimmed();
    peer->buffer.clear();
    dropPeer(peer);
    if (message.isEmpty()) {
        emit activationRequested();
    } else {
        submit(message);
    }
}

void LinkIntake::dropPeer(const std::shared_ptr<Peer>& peer)
{
    if (!m_peers.removeOne(peer)) {
        return;
    }
    peer->limit.stop();
    peer->socket->disconnect(this);
    peer->socket->disconnectFromServer();
    peer->socket->deleteLater();
}

LinkIntake& processLinkIntake()
{
    // Owned by the application object, so it closes its socket before Qt goes.
    static auto* intake = new LinkIntake(LinkIntake::defaultServerName(), QCoreApplication::instance());
    return *intake;
}

} // namespace mirvanto
