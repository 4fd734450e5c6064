#include "loopback_http_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QTimer>

namespace mirvanto::test {

QJsonObject LoopbackHttpServer::Request::json() const { return QJsonDocument::fromJson(body).object(); }

LoopbackHttpServer::Response LoopbackHttpServer::Response::json(int status, const QJsonValue& value)
{
    Response response;
    response.status = status;
    // Any status outside 200–299 gets the reason "Error".
    response.reason = status >= 200 && status < 300 ? "OK" : "Error";
    response.headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "application/json"));
    if (value.isObject()) {
        response.body = QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    } else if (value.isArray()) {
        response.body = QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    } else {
        // A scalar: wrap and unwrap so it is written as JSON.
        const auto wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        // A scalar is wrapped in an array and its brackets are cut off, so 42 becomes "[42]" and
        // then "42", and the string a becomes "\"a\"".
        response.body = wrapped.mid(1, wrapped.size() - 2);
    }
    return response;
}

LoopbackHttpServer::Response LoopbackHttpServer::Response::text(int status, const QByteArray& body,
                                                                const QByteArray& contentType)
{
    Response response;
    response.status = status;
    response.reason = status >= 200 && status < 300 ? "OK" : "Error";
    response.headers.append(std::pair<QByteArray, QByteArray>("Content-Type", contentType));
    response.body = body;
    return response;
}

LoopbackHttpServer::LoopbackHttpServer(QObject* parent)
    : LoopbackHttpServer(0, parent)
{
}

LoopbackHttpServer::LoopbackHttpServer(quint16 port, QObject* parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &LoopbackHttpServer::onNewConnection);
    if (!m_server.listen(QHostAddress::LocalHost, port)) {
        // A server that cannot bind throws, which stops the test before any client is started.
        throw std::runtime_error("loopback server cannot listen");
    }
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    // Signals from this server's sockets are cut first, so their disconnected handlers do not
    // touch m_buffers while the server is being destroyed.
    for (auto* socket : m_buffers.keys()) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

void LoopbackHttpServer::route(const QByteArray& method, const QString& path, Handler handler)
{
    // Uses the same key form as respond. A second route for the same method and path replaces the
    // first.
    m_routes.insert(QString::fromLatin1(method) + QLatin1Char(' ') + path, std::move(handler));
}

void LoopbackHttpServer::route(const QByteArray& method, const QString& path, Response response)
{
    // The response is captured by value, and every matching request gets the same copy.
    route(method, path, [response](const Request&) { return response; });
}

quint16 LoopbackHttpServer::port() const { return m_server.serverPort(); }

QUrl LoopbackHttpServer::baseUrl() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port())); }

QUrl LoopbackHttpServer::url(const QString& path) const { return QUrl(baseUrl().toString() + path); }

QList<LoopbackHttpServer::Request> LoopbackHttpServer::requestsTo(const QString& path) const
{
    QList<Request> out;
    for (const auto& r : m_requests) {
        // The comparison is exact and ignores the query, which is stored separately.
        if (r.path == path) {
            out.append(r);
        }
    }
    return out;
}

void LoopbackHttpServer::onNewConnection()
{
    // One newConnection signal can cover several pending sockets, so all of them are taken.
    while (auto* socket = m_server.nextPendingConnection()) {
        m_buffers.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // Dropping the buffer here is what ends the parsing loop in onReadyRead for a closed
            // connection.
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void LoopbackHttpServer::onReadyRead(QTcpSocket* socket)
{
    m_buffers[socket] += socket->readAll();
    // An answer may close its connection, which drops the socket's buffer: it is looked up anew
    // for every request.
    while (m_buffers.contains(socket)) {
        QByteArray& buffer = m_buffers[socket];
        const auto headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0) {
            return;
        }
        // Lines are split on '\n', and trimmed() removes the trailing '\r' of each CRLF.
        const auto lines = buffer.left(headerEnd).split('\n');
        Request request;
        const auto requestLine = lines.value(0).trimmed().split(' ');
        request.method = requestLine.value(0);
        // The request target is parsed as a URL, so "/v1/x?a=1" gives the path "/v1/x" and the
        // query a=1.
        const QUrl target(QString::fromLatin1(requestLine.value(1)));
        request.path = target.path();
        request.query = QUrlQuery(target.query());
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const auto line = lines[i].trimmed();
            const auto colon = line.indexOf(':');
            // Lines without a name before the colon are skipped. Names are lower-cased, and a
            // repeated name keeps only its last value.
            if (colon > 0) {
                request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
            }
        }
        // A missing or non-numeric Content-Length reads as 0, which gives an empty body.
        const qint64 length = request.headers.value("content-length").toLongLong();
        if (buffer.size() < headerEnd + 4 + length) {
            // An incomplete header or body stays in the buffer until more bytes arrive.
            return;
        }
        request.body = buffer.mid(headerEnd + 4, length);
        // Removing exactly one request lets a pipelined request that follows it be parsed in the
        // next pass.
        buffer.remove(0, headerEnd + 4 + length);
        m_requests.append(request);
        respond(socket, request);
    }
}

void LoopbackHttpServer::respond(QTcpSocket* socket, const Request& request)
{
    const auto key = QString::fromLatin1(request.method) + QLatin1Char(' ') + request.path;
    Response response;
    if (auto it = m_routes.find(key); it != m_routes.end()) {
        response = it.value()(request);
    } else {
        response = Response::text(404, "not found");
        response.reason = "Not Found";
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + response.reason + "\r\n";
    for (const auto& [name, value] : response.headers) {
        head += name + ": " + value + "\r\n";
    }
    const bool repeated = response.repeatedLength > 0;
    // A repeated body's length is repeatedLength, not the size of `body`.
    const qint64 length = repeated ? response.repeatedLength : response.body.size();
    const bool endless = repeated && response.repeatedLength == Response::kEndless;
    // An endless body has no length to send unless one is declared. A declared length wins over
    // the real one, so a 3-byte body with declaredLength 10 announces 10 and sends 3.
    if (response.sendContentLength && (!endless || response.declaredLength)) {
        head += "Content-Length: " + QByteArray::number(response.declaredLength.value_or(length)) + "\r\n";
    }
    // Every answer ends its connection, so a body without a length ends there.
    head += "Connection: close\r\n\r\n";
    socket->write(head);
    if (repeated) {
        sendRepeated(socket, response);
        return;
    }
    sendBody(socket, response.body, 0, response);
}

void LoopbackHttpServer::sendRepeated(QTcpSocket* socket, const Response& response)
{
    // Written as the socket drains, a few pieces ahead: the server's own
    // memory stays small however long the body is.
    constexpr qint64 kAhead = 1 << 20;
    QByteArray piece;
    // The piece holds at least 64 KiB of whole copies of the body: a 10-byte body is copied 6554
    // times, giving 65540 bytes. An empty body is replaced by "x".
    while (piece.size() < 64 * 1024) {
        piece += response.body.isEmpty() ? QByteArray("x") : response.body;
    }
    // The counter is shared, so each bytesWritten call continues where the last one stopped.
    auto sent = std::make_shared<qint64>(0);
    auto pump = [socket, piece, sent, total = response.repeatedLength] {
        // No more than 1 MiB is kept queued, and the last write is cut to the bytes that remain.
        while (*sent < total && socket->bytesToWrite() < kAhead) {
            const qint64 n = std::min<qint64>(piece.size(), total - *sent);
            socket->write(piece.constData(), n);
            *sent += n;
        }
        if (*sent >= total) {
            // All bytesWritten connections on the socket are dropped so the pump stops.
            // disconnectFromHost closes the connection once the queued bytes are written.
            QObject::disconnect(socket, &QTcpSocket::bytesWritten, nullptr, nullptr);
            socket->disconnectFromHost();
        }
    };
    // The socket is the context, so the connection ends when the socket is deleted.
    connect(socket, &QTcpSocket::bytesWritten, socket, pump);
    // The first call fills the queue; bytesWritten drives every later call.
    pump();
}

void LoopbackHttpServer::sendBody(QPointer<QTcpSocket> socket, QByteArray body, qint64 offset, Response response)
{
    // The QPointer is null once the socket has been deleted, for example after the client hung up,
    // which ends the chain of timers.
    if (!socket) {
        return;
    }
    qint64 end = body.size();
    if (response.chunkSize > 0) {
        // For a 10-byte body in 4-byte chunks, the writes cover 0–4, 4–8 and 8–10.
        end = std::min<qint64>(offset + response.chunkSize, body.size());
    }
    if (response.stallAfter >= 0) {
        // With stallAfter 6 and 4-byte chunks, the second write covers 4–6 and sending stops
        // there.
        end = std::min(end, response.stallAfter);
    }
    if (end > offset) {
        socket->write(body.mid(offset, end - offset));
    }
    if (response.stallAfter >= 0 && end >= response.stallAfter) {
        return; // keep the connection open and send nothing more
    }
    if (end < body.size()) {
        // The timer uses this server as its context, so pending chunks are dropped if the server
        // is destroyed.
        QTimer::singleShot(response.chunkIntervalMs, this,
                           [this, socket, body, end, response] { sendBody(socket, body, end, response); });
        return;
    }
    socket->flush();
    socket->disconnectFromHost();
}

} // namespace mirvanto::test
