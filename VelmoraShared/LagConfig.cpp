/*
 * Loads the lag settings from the defaults, falling back key by key to the default values.
 */
#include "VelmoraShared/LagConfig.h"

#include "VelmoraShared/AppGroup.h"
#include "VelmoraShared/StoredSetting.h"
#include "platform/Defaults.h"

namespace velmora {

bool LagConfig::isActive() const {
    return intensity > 0.0 && (freezes || stutter || catchUp || pixelate);
}

LagConfig LagConfig::load() {
    return load(AppGroup::defaults().get());
}

LagConfig LagConfig::load(const platform::Defaults* suite) {
    // One snapshot is taken, so every key is read from the same moment of the suite.
    return suite == nullptr ? defaults() : load(suite->snapshot());
}

LagConfig LagConfig::load(const nlohmann::json& snapshot) {
    // Each reading receives the current default as its fallback, so a missing key keeps that
    // default.
    LagConfig config = defaults();
    config.intensity = StoredSetting::intensity(snapshot, Key::intensity, config.intensity);
    config.freezes = StoredSetting::boolean(snapshot, Key::freezes, config.freezes);
    config.stutter = StoredSetting::boolean(snapshot, Key::stutter, config.stutter);
    config.catchUp = StoredSetting::boolean(snapshot, Key::catchUp, config.catchUp);
    config.pixelate = StoredSetting::boolean(snapshot, Key::pixelate, config.pixelate);
    return config;
}

}  // namespace velmora
