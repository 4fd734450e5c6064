#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <limits>
#include <optional>

class QTcpSocket;

namespace mirvanto::test {

// A small HTTP/1.1 server on 127.0.0.1 for tests of the backend client and the
// model download: scripted answers per method and path, every request logged,
// and bodies that can be streamed in chunks, cut short or stalled.
class LoopbackHttpServer final : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QString path;
        QUrlQuery query;
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;

        QJsonObject json() const;
        QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
    };

    struct Response {
        int status = 200;
        QByteArray reason = "OK";
        QList<std::pair<QByteArray, QByteArray>> headers;
        QByteArray body;
        // Content-Length header: the body's size unless overridden; none when false.
        bool sendContentLength = true;
        std::optional<qint64> declaredLength;
        // Streaming: the body goes out in chunks of this size, one per interval.
        int chunkSize = 0;
        int chunkIntervalMs = 0;
        // Stop sending after this many body bytes and keep the connection open.
        qint64 stallAfter = -1;
        // A body made as it goes out and never held whole: `body` repeated
        // until this many bytes were sent (kEndless: until the client hangs
        // up, without a Content-Length). 0: `body` as it is.
        qint64 repeatedLength = 0;
        static constexpr qint64 kEndless = std::numeric_limits<qint64>::max();

        static Response json(int status, const QJsonValue& value);
        static Response text(int status, const QByteArray& body, const QByteArray& contentType = "text/plain");
    };

    using Handler = std::function<Response(const Request&)>;

    explicit LoopbackHttpServer(QObject* parent = nullptr);
    // On a fixed port (0: any free one), for the hand-started fake backend.
    explicit LoopbackHttpServer(quint16 port, QObject* parent = nullptr);
    ~LoopbackHttpServer() override;

    // The answer for `method` `path` (path without the query). Unrouted
    // requests get 404.
    void route(const QByteArray& method, const QString& path, Handler handler);
    void route(const QByteArray& method, const QString& path, Response response);

    QUrl baseUrl() const;
    QUrl url(const QString& path) const;
    quint16 port() const;

    const QList<Request>& requests() const { return m_requests; }
    QList<Request> requestsTo(const QString& path) const;
    void clearRequests() { m_requests.clear(); }

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void respond(QTcpSocket* socket, const Request& request);
    void sendBody(QPointer<QTcpSocket> socket, QByteArray body, qint64 offset, Response response);
    void sendRepeated(QTcpSocket* socket, const Response& response);

    QTcpServer m_server;
    QMap<QString, Handler> m_routes; // key "METHOD path"
    QList<Request> m_requests;
    QMap<QTcpSocket*, QByteArray> m_buffers;
};

} // namespace mirvanto::test
