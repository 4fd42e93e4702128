#pragma once

#include <QUrl>

#include <optional>
#include <string>

namespace velmora {

// Where a telemetry client posts, as read from an Info.json setting. Events leave the computer
// only over https; plain http is accepted for the loopback interface alone (a local collector or
// a test server). An empty setting means the client is off.
//
// Values; any thread.
class TelemetryEndpoint {
public:
    // The address, or none when the setting is empty, not an absolute address, or neither https
    // nor http to a loopback host.
    [[nodiscard]] static std::optional<QUrl> parse(const std::string& setting);

    // Whether the host names this computer's loopback interface ("localhost", 127.0.0.0/8, ::1).
    [[nodiscard]] static bool isLoopback(const QUrl& url);
};

}  // namespace velmora
