#include "app/accounts/link_intake.h"

#include "app/accounts/supabase_client.h"
#include "app/utils/logging.h"
#include "toolkit/background_work.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <QUrlQuery>

#include <cerrno>
#include <sys/socket.h>
#include <sys/stat.h>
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

constexpr auto kRunSubfolder = "run";

// The user id of the process on the other end of a connected local socket,
// as the kernel recorded it; nothing when it cannot be told.
std::optional<uid_t> peerUid(const QLocalSocket& socket)
{
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    const auto fd = static_cast<int>(socket.socketDescriptor());
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        return std::nullopt;
    }
    return credentials.uid;
}

// Only a process of this user may hand us a link, or be handed one. The
// socket's folder is already private to the user; this also holds where a
// name was given that lies elsewhere.
bool peerIsThisUser(const QLocalSocket& socket)
{
    const auto uid = peerUid(socket);
    return uid && *uid == ::getuid();
}

// A real folder of this user that nobody else may enter or write.
bool isPrivateFolder(const QByteArray& path)
{
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()
        && (st.st_mode & 0077) == 0;
}

// <cache>/run with mode 0700, made when missing; empty when it cannot be ours.
QString privateRunFolder()
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (cache.isEmpty() || !QDir().mkpath(cache)) {
        return {};
    }
    const QString folder = cache + QLatin1Char('/') + QLatin1String(kRunSubfolder);
    const QByteArray native = QFile::encodeName(folder);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        return {};
    }
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
        return {};
    }
    if ((st.st_mode & 0077) != 0 && ::chmod(native.constData(), 0700) != 0) {
        return {};
    }
    return folder;
}

// The owner of the file at `path` when it is a socket of another user.
std::optional<uid_t> foreignSocketOwner(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || st.st_uid == ::getuid()) {
        return std::nullopt;
    }
    return st.st_uid;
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
    const QString name = QString::fromLatin1(kUrlScheme) + QLatin1Char('-') + QString::number(::getuid());
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && runtime.startsWith('/') && isPrivateFolder(runtime)) {
        return QFile::decodeName(runtime) + QLatin1Char('/') + name;
    }
    const QString folder = privateRunFolder();
    if (!folder.isEmpty()) {
        return folder + QLatin1Char('/') + name;
    }
    // No private folder at all: a name in the temporary folder, where the
    // peer check below still keeps a link from reaching another user.
    qInfo().noquote() << QStringLiteral("Link intake: no private folder for the socket; using the temporary folder.");
    return name;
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
    if (!peerIsThisUser(socket)) {
        const auto uid = peerUid(socket);
        qInfo().noquote() << QStringLiteral("Link intake: the socket %1 is held by a process of another user (%2); "
                                            "nothing handed over, starting as the only instance.")
                                 .arg(escapedForLog(serverName),
                                      uid ? QStringLiteral("uid %1").arg(*uid) : QStringLiteral("uid unknown"));
        socket.abort();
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
        const bool ours = peerIsThisUser(probe);
        probe.abort();
        qInfo().noquote() << (ours ? QStringLiteral("Link intake: another instance is already listening.")
                                   : QStringLiteral("Link intake: the socket is held by another user; "
                                                    "this instance takes no links from later starts."));
        return false;
    }
    // Where Qt puts the socket of a plain name.
    const QString path =
        m_serverName.startsWith(QLatin1Char('/')) ? m_serverName : QDir::tempPath() + QLatin1Char('/') + m_serverName;
    if (const auto owner = foreignSocketOwner(path)) {
        // Another user's file is never removed, even where this process could.
        qInfo().noquote() << QStringLiteral("Link intake: the socket file belongs to another user (uid %1); "
                                            "this instance takes no links from later starts.")
                                 .arg(*owner);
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

void LinkIntake::stopListening() { m_server.close(); }

LinkIntake& processLinkIntake()
{
    // Owned by the application object, so it closes its socket before Qt
    // goes; at quit it closes it already, as the process may then end
    // without destroying anything (toolkit::BackgroundWork).
    static auto* intake = [] {
        auto* made = new LinkIntake(LinkIntake::defaultServerName(), QCoreApplication::instance());
        toolkit::BackgroundWork::addQuitStep([guard = QPointer<LinkIntake>(made)] {
            if (guard)
                guard->stopListening();
        });
        return made;
    }();
    return *intake;
}

} // namespace mirvanto
