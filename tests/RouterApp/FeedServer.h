// A small HTTP server inside the test that serves update feeds: each path answers with a status and a
// body, or not at all (a slow server). It records the requests it reads, headers included.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

#include <optional>
#include <vector>

namespace apptest {

class FeedServer : public QObject {
public:
    struct Answer {
        int status = 200;
        QByteArray body;
        bool silent = false; // reads the request and never answers
    };

    FeedServer() {
        server_.listen(QHostAddress::LocalHost);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    void serve(const QString& path, Answer answer) { answers_[path] = std::move(answer); }
    QString url(const QString& path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
    }
    // The raw requests read so far: request line and headers.
    const std::vector<QByteArray>& requests() const { return requests_; }

    // An address where nothing listens.
    static QString unreachable() {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        const quint16 port = probe.serverPort();
        probe.close();
        return QStringLiteral("http://127.0.0.1:%1/feed.json").arg(port);
    }

private:
    void read(QTcpSocket* socket) {
        QByteArray& buffer = pending_[socket];
        buffer += socket->readAll();
        if (!buffer.contains("\r\n\r\n"))
            return;
        requests_.push_back(buffer);
        const QByteArray path = buffer.split(' ').value(1);
        const Answer answer = answers_.value(QString::fromUtf8(path), Answer{404, "not here", false});
        pending_.remove(socket);
        if (answer.silent)
            return;
        const QByteArray reason = answer.status == 200 ? "OK" : "Error";
        socket->write("HTTP/1.1 " + QByteArray::number(answer.status) + " " + reason +
                      "\r\nContent-Type: application/json\r\nContent-Length: " +
                      QByteArray::number(answer.body.size()) + "\r\nConnection: close\r\n\r\n" + answer.body);
        socket->disconnectFromHost();
    }

    QTcpServer server_;
    QMap<QString, Answer> answers_;
    QMap<QTcpSocket*, QByteArray> pending_;
    std::vector<QByteArray> requests_;
};

} // namespace apptest
