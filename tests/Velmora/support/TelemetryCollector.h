#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace velmora::test {

// A tiny HTTP/1.1 server on 127.0.0.1 that keeps every request posted to it and answers each with
// `status` and an empty body, closing the connection. Runs on the thread that made it (the test's
// main thread); requests arrive while the test waits on the event loop.
class TelemetryCollector {
public:
    struct Request {
        QByteArray method;
        QByteArray path;
        QMap<QByteArray, QByteArray> headers;  // names lower-cased
        QByteArray body;

        [[nodiscard]] QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    };

    int status = 200;
    // A request to this path is never answered (the connection stays open).
    QByteArray silentPath;
    std::vector<Request> requests;

    TelemetryCollector() {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] { accept(); });
    }

    [[nodiscard]] bool listening() const { return server_.isListening(); }
    [[nodiscard]] std::string url(const char* path) const {
        return "http://127.0.0.1:" + std::to_string(server_.serverPort()) + path;
    }

    // The requests to one path, in arrival order.
    [[nodiscard]] std::vector<Request> to(const QByteArray& path) const {
        std::vector<Request> result;
        for (const auto& request : requests) {
            if (request.path == path) {
                result.push_back(request);
            }
        }
        return result;
    }

    // The analytics event names of every batch posted to path, in order.
    [[nodiscard]] std::vector<std::string> eventNames(const QByteArray& path) const {
        std::vector<std::string> names;
        for (const auto& request : to(path)) {
            for (const auto& event : request.json().value("batch").toArray()) {
                names.push_back(event.toObject().value("event").toString().toStdString());
            }
        }
        return names;
    }

    // Waits on the event loop until `count` requests reached path; false at the deadline.
    bool waitFor(const QByteArray& path, std::size_t count, int milliseconds = 10000) {
        return QTest::qWaitFor([&] { return to(path).size() >= count; }, milliseconds);
    }

private:
    void accept() {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                buffer->append(socket->readAll());
                take(*socket, *buffer);
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    void take(QTcpSocket& socket, QByteArray& buffer) {
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0) {
            return;
        }
        Request request;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
        request.method = start.value(0);
        request.path = start.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0) {
                request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                       lines[i].mid(colon + 1).trimmed());
            }
        }
        const qsizetype length = request.headers.value("content-length", "0").toLongLong();
        if (buffer.size() < headerEnd + 4 + length) {
            return;
        }
        request.body = buffer.mid(headerEnd + 4, length);
        buffer.clear();
        const bool silent = !silentPath.isEmpty() && request.path == silentPath;
        requests.push_back(std::move(request));
        if (silent) {
            return;
        }
        socket.write("HTTP/1.1 " + QByteArray::number(status) +
                     " X\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket.disconnectFromHost();
    }

    QTcpServer server_;
};

}  // namespace velmora::test
