#include "VelmoraShared/StoredSetting.h"

#include <cmath>

#include "platform/Defaults.h"

namespace velmora::StoredSetting {

double intensity(const platform::Defaults& suite, std::string_view key, double fallback) {
    const double value = suite.contains(key) ? suite.doubleValue(key) : fallback;
    // A stored text such as "nan" parses to a non-finite number; it must not survive the clamp.
    if (!std::isfinite(value) || value <= 0.0) {
        return 0.0;
    }
    return value > 1.0 ? 1.0 : value;
}

bool boolean(const platform::Defaults& suite, std::string_view key, bool fallback) {
    return suite.contains(key) ? suite.boolValue(key) : fallback;
}

}  // namespace velmora::StoredSetting
