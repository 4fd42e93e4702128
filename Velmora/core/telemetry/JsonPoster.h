#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QPointer>
#include <QUrl>

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/Clock.h"
#include "platform/SerialQueue.h"

class QNetworkAccessManager;
class QNetworkReply;

namespace velmora {

class MainQueue;

// Posts JSON documents for the telemetry clients, one request each, and tells how each ended. A
// post not answered within the timeout (on the main queue's clock) is aborted and counts as
// failed. Redirects are followed only when they keep the transport as safe.
//
// Main thread only (the thread of mainQueue, which must outlive the poster).
class JsonPoster {
public:
    enum class Outcome {
        Delivered,  // a 2xx answer
        Failed,     // no answer, a failure on the way, or a server error (5xx): worth a retry
        Refused,    // any other answer
    };
    using Headers = std::vector<std::pair<QByteArray, QByteArray>>;
    using Done = std::function<void(Outcome)>;

    JsonPoster(MainQueue& mainQueue, platform::Nanos timeout);
    ~JsonPoster();

    JsonPoster(const JsonPoster&) = delete;
    JsonPoster& operator=(const JsonPoster&) = delete;

    // done runs on the main thread once the post ended, unless it was abandoned first.
    void post(const QUrl& address, const QJsonObject& document, const Headers& headers, Done done);
    // Aborts every post in flight; their done never runs.
    void abandonAll();

    [[nodiscard]] std::size_t inFlight() const { return posts_.size(); }

private:
    struct Post {
        QPointer<QNetworkReply> reply;
        std::shared_ptr<platform::WorkItem> timeout;
        Done done;
    };

    void onFinished(QNetworkReply* reply);

    MainQueue& mainQueue_;
    const platform::Nanos timeout_;
    std::vector<Post> posts_;
    // Main-queue tasks hold it weakly: gone with the poster, they do nothing.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    // Last: its replies (children) go before the state their handlers use.
    std::unique_ptr<QNetworkAccessManager> network_;
};

}  // namespace velmora
