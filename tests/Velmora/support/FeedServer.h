/*
 * Serves a scripted HTTP response on a loopback port the system picks, so update-check code can be
 * tested without a network. Tests set the public fields before a request arrives, and `requests`
 * counts each complete request header, whether or not it is answered.
 */
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

#include <string>

namespace velmora::test {

// An update feed served on 127.0.0.1: answers every GET with `status`, `location` (when set)
// and `body`, or never answers while `hang` is set. Main thread.
class FeedServer {
public:
    FeedServer() {
        // Without a port argument the system picks a free one, which url() reads back; a failed
        // listen shows only in listening().
        listening_ = server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    request_ += socket->readAll();
                    // Waits for the blank line that ends the headers; a request body is never
                    // read.
                    if (!request_.contains("\r\n\r\n")) {
                        return;
                    }
                    request_.clear();
                    // Counted before the hang check, so a test can see that a request arrived even
                    // when it gets no answer.
                    ++requests;
                    if (hang) {
                        return;
                    }
                    const QByteArray redirect =
                        location.isEmpty() ? QByteArray() : "Location: " + location + "\r\n";
                    socket->write("HTTP/1.1 " + QByteArray::number(status) + " X\r\n" + redirect +
                                  "Content-Type: application/json\r\nContent-Length: " +
                                  QByteArray::number(body.size()) +
                                  "\r\nConnection: close\r\n\r\n" + body);
                    // Connection: close and this disconnect make each connection carry exactly one
                    // response.
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    [[nodiscard]] bool listening() const { return listening_; }

    [[nodiscard]] QString url() const {
        return QStringLiteral("http://127.0.0.1:%1/feed.json").arg(server_.serverPort());
    }

    // A feed naming `build` (version 1.2.0) with its download page at `url`.
    static QByteArray feed(const std::string& build,
                           const std::string& url = "https://velmora.example/get") {
        // feed("42") gives a JSON object with version 1.2.0, build 42 and the default url; both
        // strings are inserted as they are.
        return QByteArray::fromStdString(R"({"version": "1.2.0", "build": ")" + build +
                                         R"(", "url": ")" + url + "\"}");
    }

    int status = 200;
    QByteArray location;
    QByteArray body;
    bool hang = false;
    int requests = 0;

private:
    QTcpServer server_;
    QByteArray request_;
    bool listening_ = false;
};

}  // namespace velmora::test
