/*
 * Listens from construction on a port the system picks, and gathers incoming bytes in `received`
 * until the headers and the body length they announce are complete; then it writes the canned
 * reply and closes. All of this runs in socket signals, so the owning thread must run its event
 * loop for a reply to go out.
 */
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

namespace tessaly::test {

// A one-request HTTP server on the loopback address: records the request (and its body), sends
// `answer`.
class OneAnswerServer {
public:
    explicit OneAnswerServer(QByteArray answer, QByteArray status = "200 OK")
    {
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this, answer, status] {
            QTcpSocket *socket = server.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, answer, status] {
                received += socket->readAll();
                const qsizetype headerEnd = received.indexOf("\r\n\r\n");
                if (headerEnd < 0)
                    return;
                const qsizetype length = contentLength();
                // A request may come in pieces: with the blank line at index 120 and a length of
                // 50, nothing is answered before 174 bytes are held.
                if (received.size() - (headerEnd + 4) < length)
                    return;
                body = received.mid(headerEnd + 4, length);
                socket->write("HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\nContent-Length: "
                    + QByteArray::number(answer.size()) + "\r\nConnection: close\r\n\r\n" + answer);
                // Closes only after the pending reply bytes are written.
                socket->disconnectFromHost();
            });
        });
    }
    qsizetype contentLength() const
    {
        for (const QByteArray &line : received.split('\n')) {
            // 15 is the length of "content-length:"; trimming also drops the '\r' left by
            // splitting at '\n'.
            if (line.toLower().startsWith("content-length:"))
                return line.mid(15).trimmed().toLongLong();
        }
        return 0;
    }
    // The server's address with `path` ("/v1/embeddings").
    QString url(const QString &path = QStringLiteral("/v1/embeddings")) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server.serverPort()).arg(path);
    }

    QTcpServer server;
    QByteArray received;
    QByteArray body;
};

} // namespace tessaly::test
