#pragma once

#include <optional>
#include <string>

// Facts about the running system that the installer reports and the lifecycle reasons about.
//
// Any thread.
namespace velmora::SystemFacts {

// Seconds since the system started, counting time spent suspended (CLOCK_BOOTTIME); none when
// the kernel does not answer.
[[nodiscard]] std::optional<double> secondsSinceBoot();

// A human-readable name of the system and its version, as failure reports carry it:
// "<PRETTY_NAME of os-release>; kernel <release>", or what of it can be read ("Linux" at least).
[[nodiscard]] std::string operatingSystemVersion();

}  // namespace velmora::SystemFacts
