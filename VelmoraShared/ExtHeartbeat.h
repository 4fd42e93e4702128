#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::platform {
class Defaults;
}

// What the camera extension tells the main program through the App Group defaults: the build that
// last started, when it started, and whether the virtual camera streams to some client.
//
// Each operation uses AppGroup::defaults(); the overloads taking a suite use the given one
// instead (null: no suite). Without a suite the writers do nothing, lastBeat() is none and
// isStreaming() is false. Any thread; a reader may briefly see a new version with the previous
// time.
namespace velmora::ExtHeartbeat {

namespace Key {
inline constexpr std::string_view version = "ext.version";
inline constexpr std::string_view beatAt = "ext.heartbeatAt";
inline constexpr std::string_view streaming = "ext.streaming";
}  // namespace Key

struct Beat {
    std::string version;
    // Seconds since 1970-01-01 00:00:00 UTC.
    double at;

    bool operator==(const Beat&) const = default;
};

// Stores version and then the current time. Written once per start of the extension.
void beat(std::string_view version);
void beat(platform::Defaults* suite, std::string_view version);

void setStreaming(bool streaming);
void setStreaming(platform::Defaults* suite, bool streaming);

// The stored version and time; none when either is missing.
[[nodiscard]] std::optional<Beat> lastBeat();
[[nodiscard]] std::optional<Beat> lastBeat(const platform::Defaults* suite);

// A beat's time as whole seconds, kept within the years 1 to 9999 that a date can show: the value
// comes from a file another process writes. A value that is not a number reads as 0.
[[nodiscard]] std::int64_t wholeSeconds(double at);

// The stored streaming flag; false when none is stored.
[[nodiscard]] bool isStreaming();
[[nodiscard]] bool isStreaming(const platform::Defaults* suite);

}  // namespace velmora::ExtHeartbeat
