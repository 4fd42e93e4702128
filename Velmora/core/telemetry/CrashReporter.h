#pragma once

#include <QString>
#include <QUrl>

#include <chrono>
#include <cstddef>
#include <optional>

#include "Velmora/core/telemetry/JsonPoster.h"
#include "Velmora/core/telemetry/Telemetry.h"
#include "platform/Clock.h"

namespace velmora {

class MainQueue;

// The tray program's crash reporter: between start() and close() it posts each captured event at
// once, as one JSON document, to the endpoint's address:
//
//     {"event_id": "<32 hex digits>", "timestamp": "<ISO 8601 UTC>", "level": "error",
//      "message": "...", "extra": {...}, "environment": "...", "release": "...",
//      "platform": "native"}
//
// The endpoint carries the project's public key as its user part
// ("https://<key>@<host>/<project>"); the key travels in the "X-Crash-Report-Key" header, never in
// the address posted to and never in a log. Without sendDefaultPii no host or user name is sent.
// Delivery is best effort: a post that fails or is not answered within kRequestTimeout (on the
// main queue's clock) is dropped. Closing abandons posts in flight.
//
// Main thread only (the thread of mainQueue, which must outlive the reporter).
class CrashReporter {
public:
    struct Options {
        QUrl endpoint;  // with the public key as user name
        QString environment;
        QString release;
        bool sendDefaultPii = false;
    };

    struct Event {
        QString level;
        QString message;
        TelemetryProperties extra;
    };

    static constexpr platform::Nanos kRequestTimeout = std::chrono::seconds(30);

    explicit CrashReporter(MainQueue& mainQueue);
    ~CrashReporter();

    CrashReporter(const CrashReporter&) = delete;
    CrashReporter& operator=(const CrashReporter&) = delete;

    // Starts (again) with these options. Options without a public key or address leave the
    // reporter closed.
    void start(Options options);
    void close();
    [[nodiscard]] bool isStarted() const { return options_.has_value(); }
    [[nodiscard]] const std::optional<Options>& options() const { return options_; }

    // Posts the event when started; otherwise drops it.
    void capture(const Event& event);

    [[nodiscard]] std::size_t postsInFlight() const { return poster_.inFlight(); }

private:
    std::optional<Options> options_;
    JsonPoster poster_;
};

}  // namespace velmora
