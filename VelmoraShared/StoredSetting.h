#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velmora {

// Readings of the user's settings shared by the configuration values (LagConfig, LiveFXConfig),
// taken from one snapshot of the suite (platform::Defaults::snapshot()), so that a group of keys
// costs one read of the file: a missing key keeps the caller's default. Never fails. Any thread.
namespace StoredSetting {

// The number stored under key (or fallback when the key is missing), clamped into 0...1. A value
// that does not read as a finite number reads as 0.
[[nodiscard]] double intensity(const nlohmann::json& snapshot, std::string_view key,
                               double fallback);

// The Boolean reading of the value stored under key, or fallback when the key is missing.
[[nodiscard]] bool boolean(const nlohmann::json& snapshot, std::string_view key, bool fallback);

// The text reading of the value stored under key; none when the key is missing or its value has
// no text reading.
[[nodiscard]] std::optional<std::string> text(const nlohmann::json& snapshot, std::string_view key);

}  // namespace StoredSetting

}  // namespace velmora
