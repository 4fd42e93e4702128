#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace velmora {

namespace platform {
class Defaults;
}

// The user's lag settings, stored in the App Group defaults suite by the main program and read by
// the camera extension whenever it applies a clip's loop style. A plain value; any thread.
struct LagConfig {
    struct Key {
        static constexpr std::string_view intensity = "lag.intensity";
        static constexpr std::string_view freezes = "lag.freezes";
        static constexpr std::string_view stutter = "lag.stutter";
        static constexpr std::string_view catchUp = "lag.catchUp";
        static constexpr std::string_view pixelate = "lag.pixelate";
    };

    // Scales the chance of every random event; 0...1 after loading, 0 switches the engine off.
    double intensity = 0.4;
    // Held frames of 8 to 42 ticks (fewer on short material).
    bool freezes = true;
    // Held frames of 1 to 3 ticks.
    bool stutter = true;
    // Drop frames after a freeze to catch up.
    bool catchUp = true;
    // Pixelate during freezes, some stutters and in random bursts.
    bool pixelate = false;

    // intensity 0.4, freezes, stutter and catch-up on, pixelate off.
    [[nodiscard]] static LagConfig defaults() { return LagConfig{}; }

    // True when intensity > 0 and at least one switch is on.
    [[nodiscard]] bool isActive() const;

    // Reads the App Group suite; never fails. A missing key keeps its default; a stored intensity
    // that does not read as a finite number reads as 0; the intensity is clamped into 0...1.
    [[nodiscard]] static LagConfig load();
    // The same over the given suite, read once; null means no suite and gives defaults().
    [[nodiscard]] static LagConfig load(const platform::Defaults* suite);
    // The same over a snapshot of the suite (platform::Defaults::snapshot()).
    [[nodiscard]] static LagConfig load(const nlohmann::json& snapshot);

    bool operator==(const LagConfig&) const = default;
};

}  // namespace velmora
