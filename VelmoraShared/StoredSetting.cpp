/*
 * Reads single settings out of a defaults snapshot: find locates the key, the platform::Defaults
 * readers convert the stored value, and intensity also clamps the result.
 */
#include "VelmoraShared/StoredSetting.h"

#include <cmath>
#include <string>

#include "platform/Defaults.h"

namespace velmora::StoredSetting {

namespace {

const nlohmann::json* find(const nlohmann::json& snapshot, std::string_view key) {
    // A snapshot that is not a JSON object has no keys, so every reading falls back.
    if (!snapshot.is_object()) {
        return nullptr;
    }
    const auto it = snapshot.find(std::string(key));
    return it == snapshot.end() ? nullptr : &*it;
}

}  // namespace

double intensity(const nlohmann::json& snapshot, std::string_view key, double fallback) {
    const nlohmann::json* stored = find(snapshot, key);
    const double value = stored ? platform::Defaults::readDouble(*stored) : fallback;
    // A stored text such as "nan" parses to a non-finite number; it must not survive the clamp.
    if (!std::isfinite(value) || value <= 0.0) {
        return 0.0;
    }
    return value > 1.0 ? 1.0 : value;
}

bool boolean(const nlohmann::json& snapshot, std::string_view key, bool fallback) {
    const nlohmann::json* stored = find(snapshot, key);
    return stored ? platform::Defaults::readBool(*stored) : fallback;
}

std::optional<std::string> text(const nlohmann::json& snapshot, std::string_view key) {
    const nlohmann::json* stored = find(snapshot, key);
    return stored ? platform::Defaults::readString(*stored) : std::nullopt;
}

}  // namespace velmora::StoredSetting
