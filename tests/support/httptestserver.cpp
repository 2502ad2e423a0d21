/*
 * Answers each connection with the response scripted for the path it asks for, then closes it. A
 * Connection gathers bytes until the request head is complete and passes the path to answer, which
 * counts the request and calls send, at once or after the scripted delay. From there bytesWritten
 * drives it: wrote counts body bytes, and topUp queues more filler or closes the socket. All of
 * this runs in the event loop, so a test has to keep that loop running.
 */
#include "httptestserver.h"

#include <QTcpSocket>
#include <QTimer>

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

// topUp adds 64 KiB while fewer than 256 KiB wait, so adding filler never brings the socket's
// queue to 320 KiB.
constexpr qint64 fillerChunk = 64 * 1024;
constexpr qint64 pendingLimit = 256 * 1024;

} // namespace

// One client connection: reads one request, answers it, closes.
class HttpTestServer::Connection final : public QObject
{
public:
    Connection(HttpTestServer *server, QTcpSocket *socket)
        : QObject(server)
        , m_server(server)
        , m_socket(socket)
    {
        // The socket starts as a child of the QTcpServer; moving it here makes it go together with
        // this object, which deletes itself on disconnection.
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, &Connection::readRequest);
        connect(socket, &QTcpSocket::bytesWritten, this, &Connection::wrote);
        connect(socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
    }

    void send(const HttpTestResponse &response, const QString &path)
    {
        m_path = path;
        m_fillerLeft = response.fillerBytes;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' '
            + reasonPhrase(response.status) + "\r\n";
        for (const auto &[name, value] : response.headers)
            head += name + ": " + value + "\r\n";
        // The length covers body and filler together, so a client that stops early knows the page
        // was longer.
        head += "Content-Length: " + QByteArray::number(response.body.size() + response.fillerBytes)
            + "\r\nConnection: close\r\n\r\n";
        m_headBytesLeft = head.size();
        m_socket->write(head + response.body);
        topUp();
    }

private:
    void readRequest()
    {
        if (m_answered)
            return;
        m_request += m_socket->readAll();
        // A request head may arrive in several pieces, so nothing is parsed before its closing
        // blank line. A request body is not waited for.
        const qsizetype end = m_request.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        m_answered = true;
        // "GET /a?b=1 HTTP/1.1" gives the target "/a?b=1" and the path "/a", so the query plays no
        // part in choosing a response.
        const QList<QByteArray> requestLine = m_request.left(m_request.indexOf("\r\n")).split(' ');
        const QString target
            = requestLine.size() >= 2 ? QString::fromLatin1(requestLine.at(1)) : QString();
        m_server->answer(this, QUrl(target).path());
    }

    void wrote(qint64 bytes)
    {
        // The head goes out first and is not counted: with a head of 100 bytes, a first report of
        // 150 adds 50 to the path's total.
        const qint64 head = std::min(bytes, m_headBytesLeft);
        m_headBytesLeft -= head;
        m_server->m_bytesSent[m_path] += bytes - head;
        topUp();
    }

    // Streams the filler as the client drains it, then closes once all is out.
    void topUp()
    {
        while (m_fillerLeft > 0 && m_socket->bytesToWrite() < pendingLimit) {
            const qint64 size = std::min(fillerChunk, m_fillerLeft);
            m_socket->write(QByteArray(size, 'x'));
            m_fillerLeft -= size;
        }
        // The state check keeps a socket that is already closing from being closed again.
        if (m_fillerLeft == 0 && m_socket->bytesToWrite() == 0
            && m_socket->state() == QAbstractSocket::ConnectedState)
            m_socket->disconnectFromHost();
    }

    HttpTestServer *m_server;
    QTcpSocket *m_socket;
    QByteArray m_request;
    QString m_path;
    qint64 m_fillerLeft = 0;
    qint64 m_headBytesLeft = 0;
    bool m_answered = false;
};

HttpTestServer::HttpTestServer(QObject *parent)
    : QObject(parent)
{
    // One signal may stand for several waiting clients, hence the loop.
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection())
            new Connection(this, socket);
    });
}

bool HttpTestServer::listen()
{
    return m_server.listen(QHostAddress::LocalHost, 0);
}

QUrl HttpTestServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path));
}

void HttpTestServer::setResponse(const QString &path, HttpTestResponse response)
{
    m_responses.insert(path, std::move(response));
}

int HttpTestServer::totalRequestCount() const
{
    int total = 0;
    for (const int count : m_requests)
        total += count;
    return total;
}

void HttpTestServer::answer(Connection *connection, const QString &path)
{
    ++m_requests[path];
    m_bytesSent[path] = 0;
    const HttpTestResponse response = m_responses.value(path,
        HttpTestResponse {404, {{"Content-Type", "text/html"}}, "<title>Not here</title>", 0, {}});
    if (response.delay.count() == 0) {
        connection->send(response, path);
        return;
    }
    // With the connection as context, the timer is dropped if the client leaves during the delay,
    // so the captured pointer is never used after deletion.
    QTimer::singleShot(response.delay, connection,
        [connection, response, path] { connection->send(response, path); });
}
