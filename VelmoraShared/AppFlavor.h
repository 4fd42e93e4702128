#pragma once

#include <string>
#include <string_view>

namespace velmora::AppFlavor {

// The edition a process belongs to, told by its bundle identifier.
inline constexpr std::string_view directBase = "com.qelvarn.velmora";
inline constexpr std::string_view orbiskBase = "com.qelvarn.velmora-orbisk";

// orbiskBase when bundleId begins with it (plain, case-sensitive prefix test), else directBase.
[[nodiscard]] std::string_view base(std::string_view bundleId);

// The running process's base identifier, worked out once from the main bundle's identifier
// (directBase when it has none). Any thread.
[[nodiscard]] const std::string& base();

[[nodiscard]] bool isOrbisk();

}  // namespace velmora::AppFlavor
