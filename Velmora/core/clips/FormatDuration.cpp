#include "Velmora/core/clips/FormatDuration.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace velmora {

namespace {

// Far beyond any clip or recording, and small enough that rounding it stays exact.
constexpr double kLongest = 1e12;

}  // namespace

std::string formatDuration(double seconds) {
    const double rounded = std::isfinite(seconds) ? std::round(seconds) : 0.0;
    const auto whole = static_cast<std::int64_t>(std::clamp(rounded, 0.0, kLongest));
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(whole / 60),
                  static_cast<long long>(whole % 60));
    return text;
}

}  // namespace velmora
