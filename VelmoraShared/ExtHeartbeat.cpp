/*
 * Writes and reads the extension's heartbeat keys. Each parameterless operation passes the App
 * Group defaults to its suite overload, which treats a null suite as having no storage.
 */
#include "VelmoraShared/ExtHeartbeat.h"

#include <algorithm>
#include <cmath>

#include "VelmoraShared/AppGroup.h"
#include "VelmoraShared/Date.h"
#include "platform/Defaults.h"

namespace velmora::ExtHeartbeat {

void beat(std::string_view version) {
    beat(AppGroup::defaults().get(), version);
}

void beat(platform::Defaults* suite, std::string_view version) {
    if (suite == nullptr) {
        return;
    }
    // The version is written before the time; a reader that looks between the two writes sees the
    // new version with the old time.
    suite->set(Key::version, std::string(version));
    suite->set(Key::beatAt, Date::now().timeIntervalSince1970());
}

void setStreaming(bool streaming) {
    setStreaming(AppGroup::defaults().get(), streaming);
}

void setStreaming(platform::Defaults* suite, bool streaming) {
    if (suite != nullptr) {
        suite->set(Key::streaming, streaming);
    }
}

std::optional<Beat> lastBeat() {
    return lastBeat(AppGroup::defaults().get());
}

std::optional<Beat> lastBeat(const platform::Defaults* suite) {
    if (suite == nullptr) {
        return std::nullopt;
    }
    auto version = suite->stringValue(Key::version);
    // A version without a time, or a time without a version, is no beat at all.
    if (!version || !suite->contains(Key::beatAt)) {
        return std::nullopt;
    }
    return Beat{std::move(*version), suite->doubleValue(Key::beatAt)};
}

std::int64_t wholeSeconds(double at) {
    // 0001-01-01 00:00:00 and 9999-12-31 23:59:59 UTC.
    constexpr double first = -62135596800.0;
    constexpr double last = 253402300799.0;
    // floor rounds down before the clamp, so 1.9 gives 1 and -0.5 gives -1; NaN and infinity give
    // 0.
    return std::isfinite(at) ? static_cast<std::int64_t>(std::clamp(std::floor(at), first, last))
                             : 0;
}

bool isStreaming() {
    return isStreaming(AppGroup::defaults().get());
}

bool isStreaming(const platform::Defaults* suite) {
    return suite != nullptr && suite->boolValue(Key::streaming);
}

}  // namespace velmora::ExtHeartbeat
