#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTcpServer>
#include <QUrl>

#include <chrono>

// What the server answers for one path.
struct HttpTestResponse
{
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Bytes of filler streamed after body, as the client takes them: a huge page
    // without holding it in memory.
    qint64 fillerBytes = 0;
    // Wait before answering at all.
    std::chrono::milliseconds delay {0};

    [[nodiscard]] static HttpTestResponse html(const QByteArray &body)
    {
        return {200, {{"Content-Type", "text/html; charset=utf-8"}}, body, 0, {}};
    }
    [[nodiscard]] static HttpTestResponse redirect(const QByteArray &location, int status = 302)
    {
        return {status, {{"Location", location}}, {}, 0, {}};
    }
};

// A small HTTP/1.1 server on 127.0.0.1 for tests: it serves scripted responses by
// path (404 for anything else), closes each connection after its answer and counts
// the requests it received.
class HttpTestServer final : public QObject
{
    Q_OBJECT

public:
    explicit HttpTestServer(QObject *parent = nullptr);

    // Listens on a port of the system's choosing.
    [[nodiscard]] bool listen();
    [[nodiscard]] quint16 port() const { return m_server.serverPort(); }
    [[nodiscard]] QUrl url(const QString &path) const;

    void setResponse(const QString &path, HttpTestResponse response);

    [[nodiscard]] int requestCount(const QString &path) const { return m_requests.value(path); }
    [[nodiscard]] int totalRequestCount() const;
    // Body bytes written for the last request of path before it ended or the client left.
    [[nodiscard]] qint64 bytesSent(const QString &path) const { return m_bytesSent.value(path); }

private:
    class Connection;

    void answer(Connection *connection, const QString &path);

    QTcpServer m_server;
    QHash<QString, HttpTestResponse> m_responses;
    QHash<QString, int> m_requests;
    QHash<QString, qint64> m_bytesSent;
};
