#include "VelmoraShared/LagConfig.h"

#include <cmath>

#include "VelmoraShared/AppGroup.h"
#include "platform/Defaults.h"

namespace velmora {

namespace {

double clampedIntensity(double value) {
    // A stored text such as "nan" parses to a non-finite number; it must not survive the clamp.
    if (!std::isfinite(value) || value <= 0.0) {
        return 0.0;
    }
    return value > 1.0 ? 1.0 : value;
}

bool storedBool(const platform::Defaults& suite, std::string_view key, bool fallback) {
    return suite.contains(key) ? suite.boolValue(key) : fallback;
}

}  // namespace

bool LagConfig::isActive() const {
    return intensity > 0.0 && (freezes || stutter || catchUp || pixelate);
}

LagConfig LagConfig::load() {
    return load(AppGroup::defaults().get());
}

LagConfig LagConfig::load(const platform::Defaults* suite) {
    LagConfig config = defaults();
    if (suite == nullptr) {
        return config;
    }
    if (suite->contains(Key::intensity)) {
        config.intensity = suite->doubleValue(Key::intensity);
    }
    config.intensity = clampedIntensity(config.intensity);
    config.freezes = storedBool(*suite, Key::freezes, config.freezes);
    config.stutter = storedBool(*suite, Key::stutter, config.stutter);
    config.catchUp = storedBool(*suite, Key::catchUp, config.catchUp);
    config.pixelate = storedBool(*suite, Key::pixelate, config.pixelate);
    return config;
}

}  // namespace velmora
