#include "VelmoraShared/LiveFXConfig.h"

#include <cmath>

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

}  // namespace

LiveFXConfig LiveFXConfig::load(const platform::Defaults* suite) {
    LiveFXConfig config = defaults();
    if (suite == nullptr) {
        return config;
    }
    if (const auto raw = suite->stringValue(Key::effect)) {
        config.effect = liveFXEffectFromRaw(*raw);
    }
    if (suite->contains(Key::intensity)) {
        config.intensity = suite->doubleValue(Key::intensity);
    }
    config.intensity = clampedIntensity(config.intensity);
    if (suite->contains(Key::transitionCover)) {
        config.transitionCover = suite->boolValue(Key::transitionCover);
    }
    return config;
}

}  // namespace velmora
