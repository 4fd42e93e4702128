#pragma once

#include <memory>
#include <optional>

#include "VelmoraShared/LagConfig.h"
#include "VelmoraShared/RandomSource.h"

namespace velmora {

// The lag engine: decides frame by frame whether the next frame is shown or the previous one is
// held, whether the output is pixelated, and how many frames to drop after a freeze.
//
// A mutable value, deterministic given its random source. Copies share the random source (and so
// must share an owner). No threads inside: the owner serialises every call. tick() runs in
// constant time, makes at most four draws and never allocates.
class LagController {
public:
    struct Decision {
        int advance = 1;  // 1: show the next frame; 0: hold the previous one.
        bool pixelate = false;
        int skip = 0;  // Frames to drop before the next one is shown.

        bool operator==(const Decision&) const = default;
    };

    // No configuration (engine off), durationFrames 1, a new system generator.
    LagController();
    // A null rng is replaced by a new system generator.
    LagController(std::optional<LagConfig> config, int durationFrames,
                  std::shared_ptr<RandomSource> rng);

    // Absent: the engine is off. Replacing it keeps the running hold and pixelation.
    [[nodiscard]] const std::optional<LagConfig>& config() const { return config_; }
    void setConfig(const std::optional<LagConfig>& config) { config_ = config; }

    // Length of the material in frames; bounds only the length of freezes.
    [[nodiscard]] int durationFrames() const { return durationFrames_; }
    void setDurationFrames(int frames) { durationFrames_ = frames; }

    [[nodiscard]] const std::shared_ptr<RandomSource>& rng() const { return rng_; }
    // A null rng is replaced by a new system generator.
    void setRng(std::shared_ptr<RandomSource> rng);

    // Back to playing with all counters 0; config, durationFrames and rng are kept.
    void reset();

    // One call per output frame.
    Decision tick();

    // Pixelation strength for lag-style loops: 2 + integer part of (intensity × 14); 2 without a
    // configuration.
    [[nodiscard]] int blockFactor() const;

private:
    enum class Phase { Playing, Holding };

    // Rolls for a freeze, a stutter or a pixelation burst; true when a hold started.
    bool rollEvent(const LagConfig& config);

    std::optional<LagConfig> config_;
    int durationFrames_ = 1;
    std::shared_ptr<RandomSource> rng_;
    Phase phase_ = Phase::Playing;
    int holdTicks_ = 0;
    int pixelateTicks_ = 0;
    bool freezeHold_ = false;
    int freezeLength_ = 0;
};

}  // namespace velmora
