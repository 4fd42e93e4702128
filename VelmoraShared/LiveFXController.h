#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "VelmoraShared/LagController.h"
#include "VelmoraShared/LiveFXEffect.h"
#include "VelmoraShared/RandomSource.h"

namespace velmora {

struct LiveFXConfig;

// Decides, once per output frame of the live picture, what the active LiveFX effect does with the
// newest camera frame. A mutable value owned by one consumer, which serialises every call; no
// threads inside. tick() runs in constant time and never allocates.
class LiveFXController {
public:
    struct Decision {
        bool hold = false;      // Show the previously shown frame again.
        bool pixelate = false;  // Pixelate the output frame.
        int blockFactor = 0;    // Divisor of the picture size; meaningful only with pixelate.

        bool operator==(const Decision&) const = default;
    };

    // The lag engine uses a new system generator.
    LiveFXController();
    // The lag engine uses the given generator (null: a new system generator).
    explicit LiveFXController(std::shared_ptr<RandomSource> rng);

    // The lag engine's generator; the controller has none of its own.
    [[nodiscard]] const std::shared_ptr<RandomSource>& rng() const { return lag_.rng(); }
    void setRng(std::shared_ptr<RandomSource> rng) { lag_.setRng(std::move(rng)); }

    // Back to the initial state, forgetting the last effect; the lag engine keeps its
    // durationFrames and generator. Callers reset on every tick without an effect.
    void reset();

    // Exactly one output frame. A change of config.effect from the last tick resets first.
    // config.transitionCover is not consulted.
    Decision tick(const LiveFXConfig& config);

    // The lag engine, for inspection.
    [[nodiscard]] const LagController& lag() const { return lag_; }

private:
    void resetEngines();

    LagController lag_;
    double bitrateAcc_ = 0.0;
    std::optional<LiveFXEffect> currentEffect_;
};

}  // namespace velmora
