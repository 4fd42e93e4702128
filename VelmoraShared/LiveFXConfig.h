#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "VelmoraShared/LiveFXEffect.h"

namespace velmora {

namespace platform {
class Defaults;
}

// The user's LiveFX choice, stored in the App Group defaults suite by the main program and read
// by both programs. A plain value; any thread.
struct LiveFXConfig {
    struct Key {
        // The effect's raw value; absent when no effect is chosen.
        static constexpr std::string_view effect = "livefx.effect";
        static constexpr std::string_view intensity = "livefx.intensity";
        static constexpr std::string_view transitionCover = "livefx.transitionCover";
    };

    // Lowest camera-extension build number (compared as a number) that implements LiveFX.
    static constexpr std::string_view minEngineBuild = "30";
    // Cover frames before and after the source switch: 18 frames, the switch at index 10.
    static constexpr int coverPreTicks = 10;
    static constexpr int coverPostTicks = 8;

    std::optional<LiveFXEffect> effect;
    // Strength of the effect; 0...1 after loading.
    double intensity = 0.5;
    // Whether switches between live and loop are covered by the transition cover.
    bool transitionCover = false;

    // No effect, intensity 0.5, cover off.
    [[nodiscard]] static LiveFXConfig defaults() { return LiveFXConfig{}; }

    // Reads the given suite once (null: no suite, giving defaults()); never fails. An unrecognised
    // effect text is no effect; a stored intensity that does not read as a finite number reads
    // as 0; the intensity is clamped into 0...1.
    [[nodiscard]] static LiveFXConfig load(const platform::Defaults* suite);
    // The same over a snapshot of the suite (platform::Defaults::snapshot()).
    [[nodiscard]] static LiveFXConfig load(const nlohmann::json& snapshot);

    bool operator==(const LiveFXConfig&) const = default;
};

}  // namespace velmora
