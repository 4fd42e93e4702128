#pragma once

#include <string>
#include <string_view>

namespace velmora {

namespace platform {
class Defaults;
}

// The virtual camera's name as meeting applications list it, kept in the App Group defaults
// suite. An absent key means defaultName; both programs clean whatever they read with
// sanitize(). Pure functions over the thread-safe defaults store; any thread.
namespace CameraNameConfig {

namespace Key {
// Stored type: string.
inline constexpr std::string_view displayName = "camera.displayName";
}  // namespace Key

inline constexpr std::string_view defaultName = "Velmora";

// The most user-perceived characters (extended grapheme clusters) a name may have.
inline constexpr int maxLength = 40;

// Every control or format character (Cc, Cf) becomes one space, white space (Z and the C0 and
// NEL breaks) is trimmed from both ends, and the rest is cut to maxLength characters (the cut is
// not trimmed again). An empty result gives defaultName. Ill-formed UTF-8 reads as U+FFFD.
// Never empty.
[[nodiscard]] std::string sanitize(std::string_view utf8);

// The current name from the App Group suite; never empty.
[[nodiscard]] std::string load();
// The same from the given suite; null means no suite and gives defaultName.
[[nodiscard]] std::string load(const platform::Defaults* suite);

}  // namespace CameraNameConfig

}  // namespace velmora
