/*
 * Builds a LiveFXConfig from one snapshot of the defaults suite, reading each key through
 * StoredSetting; any key that is missing keeps its value from defaults().
 */
#include "VelmoraShared/LiveFXConfig.h"

#include "VelmoraShared/StoredSetting.h"
#include "platform/Defaults.h"

namespace velmora {

LiveFXConfig LiveFXConfig::load(const platform::Defaults* suite) {
    return suite == nullptr ? defaults() : load(suite->snapshot());
}

LiveFXConfig LiveFXConfig::load(const nlohmann::json& snapshot) {
    LiveFXConfig config = defaults();
    if (const auto raw = StoredSetting::text(snapshot, Key::effect)) {
        // An unrecognised text leaves the effect as none.
        config.effect = liveFXEffectFromRaw(*raw);
    }
    config.intensity = StoredSetting::intensity(snapshot, Key::intensity, config.intensity);
    config.transitionCover =
        StoredSetting::boolean(snapshot, Key::transitionCover, config.transitionCover);
    return config;
}

}  // namespace velmora
