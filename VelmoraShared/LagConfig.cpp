#include "VelmoraShared/LagConfig.h"

#include "VelmoraShared/AppGroup.h"
#include "VelmoraShared/StoredSetting.h"

namespace velmora {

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
    config.intensity = StoredSetting::intensity(*suite, Key::intensity, config.intensity);
    config.freezes = StoredSetting::boolean(*suite, Key::freezes, config.freezes);
    config.stutter = StoredSetting::boolean(*suite, Key::stutter, config.stutter);
    config.catchUp = StoredSetting::boolean(*suite, Key::catchUp, config.catchUp);
    config.pixelate = StoredSetting::boolean(*suite, Key::pixelate, config.pixelate);
    return config;
}

}  // namespace velmora
