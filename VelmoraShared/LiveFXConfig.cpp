#include "VelmoraShared/LiveFXConfig.h"

#include "VelmoraShared/StoredSetting.h"
#include "platform/Defaults.h"

namespace velmora {

LiveFXConfig LiveFXConfig::load(const platform::Defaults* suite) {
    LiveFXConfig config = defaults();
    if (suite == nullptr) {
        return config;
    }
    if (const auto raw = suite->stringValue(Key::effect)) {
        config.effect = liveFXEffectFromRaw(*raw);
    }
    config.intensity = StoredSetting::intensity(*suite, Key::intensity, config.intensity);
    config.transitionCover =
        StoredSetting::boolean(*suite, Key::transitionCover, config.transitionCover);
    return config;
}

}  // namespace velmora
