/*
 * Collects named events as JSON entries, batches them on the main queue and posts them to the
 * configured host. The defaults store keeps the opt-out flag, a distinct id and the last seen app
 * version. capture builds an entry and enqueue appends it; reaching kFlushAt flushes at once, and
 * otherwise one delayed flush is scheduled. A failed post puts its events back at the front of the
 * queue, while a refused post drops them.
 */
#include "Velmora/core/telemetry/AnalyticsClient.h"

#include <QDateTime>
#include <QJsonArray>
#include <QUuid>

#include <algorithm>
#include <iterator>

#include "Velmora/runtime/MainQueue.h"
#include "platform/Defaults.h"
#include "platform/Log.h"

namespace velmora {

namespace {

constexpr const char* kOptedOutKey = "VMAnalyticsOptedOut";
constexpr const char* kDistinctIdKey = "VMAnalyticsDistinctID";
constexpr const char* kVersionKey = "VMAnalyticsVersion";

const platform::Log& log() {
    static const platform::Log instance("com.qelvarn.velmora", "analytics");
    return instance;
}

QString nowText() {
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

}  // namespace

// Without a store the client starts opted in and remembers no version, so its lifecycle round
// reports Application Installed.
AnalyticsClient::AnalyticsClient(MainQueue& mainQueue, std::shared_ptr<platform::Defaults> store)
    : mainQueue_(mainQueue),
      store_(std::move(store)),
      optedOut_(store_ && store_->boolValue(kOptedOutKey)),
      poster_(mainQueue, kRequestTimeout) {}

AnalyticsClient::~AnalyticsClient() {
    // alive_ is expired first, so a delayed flush that still fires finds its weak pointer dead and
    // does nothing.
    alive_.reset();
    cancelScheduledFlush();
}

void AnalyticsClient::setup(Configuration configuration, const QString& appVersion) {
    configuration_ = std::move(configuration);
    // lifecycleCaptured_ limits the lifecycle events to one round per client; a later setup only
    // replaces the configuration.
    if (configuration_->captureApplicationLifecycleEvents && !lifecycleCaptured_) {
        lifecycleCaptured_ = true;
        captureLifecycleEvents(appVersion);
    }
}

void AnalyticsClient::captureLifecycleEvents(const QString& appVersion) {
    if (isOptedOut()) {
        return;
    }
    const auto seen = store_ ? store_->stringValue(kVersionKey) : std::nullopt;
    const TelemetryProperties version{{QStringLiteral("version"), appVersion}};
    // No stored version means Installed, and a different one means Updated with previous_version.
    // The same version adds nothing, and Opened follows in every case.
    if (!seen) {
        capture(QStringLiteral("Application Installed"), version);
    } else if (QString::fromStdString(*seen) != appVersion) {
        capture(QStringLiteral("Application Updated"),
                {{QStringLiteral("version"), appVersion},
                 {QStringLiteral("previous_version"), QString::fromStdString(*seen)}});
    }
    if (store_) {
        store_->set(kVersionKey, appVersion.toStdString());
    }
    capture(QStringLiteral("Application Opened"), version);
}

void AnalyticsClient::capture(const QString& event, const TelemetryProperties& properties) {
    // Events arriving before setup, while opted out, or with an empty name are dropped, not
    // queued.
    if (!configuration_ || isOptedOut() || event.isEmpty()) {
        return;
    }
    QJsonObject entry;
    entry.insert(QStringLiteral("event"), event);
    entry.insert(QStringLiteral("properties"), QJsonObject::fromVariantMap(properties));
    entry.insert(QStringLiteral("distinct_id"), distinctId());
    entry.insert(QStringLiteral("timestamp"), nowText());
    enqueue(std::move(entry));
}

void AnalyticsClient::enqueue(QJsonObject event) {
    queue_.push_back(std::move(event));
    dropOldest();
    // Trimming comes before this size check, so the queue never holds more than kMaxQueued when
    // compared.
    if (queue_.size() >= kFlushAt) {
        flush();
    } else {
        scheduleFlush();
    }
}

void AnalyticsClient::scheduleFlush() {
    // At most one delayed flush is ever pending, and later events wait on it.
    if (scheduledFlush_ || queue_.empty()) {
        return;
    }
    scheduledFlush_ = std::make_shared<platform::WorkItem>([this, weak = std::weak_ptr(alive_)] {
        if (weak.lock()) {
            // The handle is cleared first, so flush finds nothing to cancel and a later
            // scheduleFlush can create a new item.
            scheduledFlush_.reset();
            flush();
        }
    });
    mainQueue_.asyncAfter(kFlushInterval, scheduledFlush_);
}

void AnalyticsClient::cancelScheduledFlush() {
    if (scheduledFlush_) {
        scheduledFlush_->cancel();
        scheduledFlush_.reset();
    }
}

void AnalyticsClient::flush() {
    cancelScheduledFlush();
    if (queue_.empty() || !configuration_ || isOptedOut()) {
        return;
    }
    QJsonArray batch;
    for (const auto& event : queue_) {
        batch.append(event);
    }
    QJsonObject body;
    body.insert(QStringLiteral("api_key"), configuration_->projectKey);
    body.insert(QStringLiteral("batch"), batch);

    // The poster dies with the client, so its reports may use this.
    poster_.post(configuration_->host, body, {},
                 [this, events = std::exchange(queue_, {})](JsonPoster::Outcome outcome) mutable {
                     posted(outcome, std::move(events));
                 });
}

void AnalyticsClient::posted(JsonPoster::Outcome outcome, std::vector<QJsonObject> events) {
    switch (outcome) {
        case JsonPoster::Outcome::Delivered:
            return;
        case JsonPoster::Outcome::Failed:
            log().notice("posting " + std::to_string(events.size()) +
                         " events failed; they wait for the next flush");
            requeue(std::move(events));
            return;
        // Refused events are dropped, unlike failed ones, which are requeued.
        case JsonPoster::Outcome::Refused:
            log().notice("the analytics service refused " + std::to_string(events.size()) +
                         " events");
            return;
    }
}

void AnalyticsClient::requeue(std::vector<QJsonObject> events) {
    // Failed events go before those queued meanwhile, which keeps age order, so dropOldest trims
    // the failed ones first.
    events.insert(events.end(), std::make_move_iterator(queue_.begin()),
                  std::make_move_iterator(queue_.end()));
    queue_ = std::move(events);
    dropOldest();
    scheduleFlush();
}

void AnalyticsClient::dropOldest() {
    // With kMaxQueued + 3 events queued, the three oldest at the front are erased.
    if (queue_.size() > kMaxQueued) {
        queue_.erase(queue_.begin(),
                     queue_.begin() + static_cast<std::ptrdiff_t>(queue_.size() - kMaxQueued));
    }
}

void AnalyticsClient::optIn() {
    optedOut_ = false;
    if (store_) {
        store_->set(kOptedOutKey, false);
    }
}

void AnalyticsClient::optOut() {
    optedOut_ = true;
    if (store_) {
        store_->set(kOptedOutKey, true);
    }
    // Opting out also discards queued events, the pending flush and posts in flight; optIn
    // restores none of them.
    cancelScheduledFlush();
    queue_.clear();
    poster_.abandonAll();
}

bool AnalyticsClient::isOptedOut() const {
    return optedOut_;
}

QString AnalyticsClient::distinctId() {
    if (distinctId_) {
        return *distinctId_;
    }
    if (store_) {
        // A stored id that is empty is ignored and replaced by a fresh UUID written without
        // braces.
        if (auto stored = store_->stringValue(kDistinctIdKey); stored && !stored->empty()) {
            distinctId_ = QString::fromStdString(*stored);
            return *distinctId_;
        }
    }
    distinctId_ = QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (store_) {
        store_->set(kDistinctIdKey, distinctId_->toStdString());
    }
    return *distinctId_;
}

}  // namespace velmora
