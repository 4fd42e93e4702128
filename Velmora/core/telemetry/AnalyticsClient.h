#pragma once

#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "Velmora/core/telemetry/JsonPoster.h"
#include "Velmora/core/telemetry/Telemetry.h"
#include "platform/Clock.h"
#include "platform/SerialQueue.h"

namespace velmora::platform {
class Defaults;
}

namespace velmora {

class MainQueue;

// The tray program's analytics client: usage events are queued and posted in batches as one JSON
// document to the configured event endpoint:
//
//     {"api_key": "<project key>",
//      "batch": [{"event": "...", "properties": {...}, "distinct_id": "<anonymous id>",
//                 "timestamp": "<ISO 8601 UTC>"}, ...]}
//
// A batch leaves when kFlushAt events are waiting or kFlushInterval after the first of them was
// queued, whichever comes first. A post that fails on the way or with a server error (5xx) puts
// its events back at the front of the queue for the next flush; a post the server refuses (any
// other non-2xx answer) is dropped. At most kMaxQueued events wait; beyond that the oldest go.
// A post not answered within kRequestTimeout is abandoned as failed. Timers run on the main
// queue's clock.
//
// The client keeps its own opt-out state and an anonymous random id in `store` (the program's
// defaults): "VMAnalyticsOptedOut" (Boolean; absent means opted in), "VMAnalyticsDistinctID" and
// "VMAnalyticsVersion" (the version the life-cycle events last saw). Opting in or out works before
// set-up too. Opting out drops everything queued and abandons posts in flight.
//
// Nothing is captured before setup(). The project key is sent in the body only and never logged.
//
// Main thread only (the thread of mainQueue, which must outlive the client).
class AnalyticsClient {
public:
    struct Configuration {
        QString projectKey;
        QUrl host;  // the event endpoint
        bool captureApplicationLifecycleEvents = false;
        bool captureScreenViews = false;  // screens report their own views when on
    };

    static constexpr std::size_t kFlushAt = 20;
    static constexpr std::size_t kMaxQueued = 1000;
    static constexpr platform::Nanos kFlushInterval = std::chrono::seconds(30);
    static constexpr platform::Nanos kRequestTimeout = std::chrono::seconds(30);

    // store may be null: the opt-out state then lives for the process only.
    AnalyticsClient(MainQueue& mainQueue, std::shared_ptr<platform::Defaults> store);
    ~AnalyticsClient();

    AnalyticsClient(const AnalyticsClient&) = delete;
    AnalyticsClient& operator=(const AnalyticsClient&) = delete;

    // Sets the client up (again) with this configuration; appVersion names the running build for
    // the life-cycle events. With life-cycle capture on, the first set-up in a process captures
    // "Application Installed" (no version seen before) or "Application Updated" (another version
    // seen before), then "Application Opened".
    void setup(Configuration configuration, const QString& appVersion);
    [[nodiscard]] bool isSetUp() const { return configuration_.has_value(); }
    [[nodiscard]] const std::optional<Configuration>& configuration() const {
        return configuration_;
    }

    // Queues an event when set up and opted in; otherwise drops it.
    void capture(const QString& event, const TelemetryProperties& properties = {});

    void optIn();
    void optOut();
    [[nodiscard]] bool isOptedOut() const;

    // Posts what is queued now.
    void flush();

    [[nodiscard]] std::size_t queuedCount() const { return queue_.size(); }
    [[nodiscard]] std::size_t postsInFlight() const { return poster_.inFlight(); }

private:
    void enqueue(QJsonObject event);
    void scheduleFlush();
    void cancelScheduledFlush();
    void posted(JsonPoster::Outcome outcome, std::vector<QJsonObject> events);
    void requeue(std::vector<QJsonObject> events);
    void dropOldest();
    void captureLifecycleEvents(const QString& appVersion);
    [[nodiscard]] QString distinctId();

    MainQueue& mainQueue_;
    const std::shared_ptr<platform::Defaults> store_;
    bool optedOut_ = false;  // as stored; written through
    std::optional<Configuration> configuration_;
    bool lifecycleCaptured_ = false;
    std::optional<QString> distinctId_;
    std::vector<QJsonObject> queue_;  // oldest first
    std::shared_ptr<platform::WorkItem> scheduledFlush_;
    // Main-queue tasks hold it weakly: gone with the client, they do nothing.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    // Last: no post reports back once the state it would touch is gone.
    JsonPoster poster_;
};

}  // namespace velmora
