#pragma once

#include <string_view>

namespace velmora {

namespace platform {
class Defaults;
}

// Readings of the user's settings shared by the configuration values (LagConfig, LiveFXConfig):
// a missing key keeps the caller's default. Never fails. Any thread.
namespace StoredSetting {

// The number stored under key (or fallback when the key is missing), clamped into 0...1. A value
// that does not read as a finite number reads as 0.
[[nodiscard]] double intensity(const platform::Defaults& suite, std::string_view key,
                               double fallback);

// The Boolean reading of the value stored under key, or fallback when the key is missing.
[[nodiscard]] bool boolean(const platform::Defaults& suite, std::string_view key, bool fallback);

}  // namespace StoredSetting

}  // namespace velmora
