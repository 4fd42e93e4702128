#include "VelmoraShared/LiveFXController.h"

#include <utility>

#include "VelmoraShared/LiveFXConfig.h"

namespace velmora {

namespace {

// With 900 frames the freeze cap is 300, so every freeze keeps its full 8 to 42 frames.
constexpr int kLagDurationFrames = 900;
constexpr int kLagBlockBase = 2;
constexpr double kLagBlockScale = 14.0;
// 0.4 of a new frame per tick: two new frames in every five ticks.
constexpr double kBitrateFramesPerTick = 0.4;
constexpr int kBitrateBlockBase = 3;
constexpr double kBitrateBlockScale = 5.0;

LagConfig lagConfigFor(double intensity) {
    return LagConfig{intensity, /*freezes=*/true, /*stutter=*/true, /*catchUp=*/false,
                     /*pixelate=*/true};
}

}  // namespace

LiveFXController::LiveFXController() = default;

LiveFXController::LiveFXController(std::shared_ptr<RandomSource> rng)
    : lag_(std::nullopt, 1, std::move(rng)) {}

void LiveFXController::reset() {
    resetEngines();
    currentEffect_.reset();
}

void LiveFXController::resetEngines() {
    lag_.setConfig(std::nullopt);
    lag_.reset();
    bitrateAcc_ = 0.0;
}

LiveFXController::Decision LiveFXController::tick(const LiveFXConfig& config) {
    if (config.effect != currentEffect_) {
        resetEngines();
        currentEffect_ = config.effect;
    }
    if (!config.effect) {
        return Decision{false, false, 0};
    }
    switch (*config.effect) {
        case LiveFXEffect::Freeze:
            return Decision{true, false, 0};
        case LiveFXEffect::Lag: {
            const LagConfig wanted = lagConfigFor(config.intensity);
            // A new intensity replaces the configuration without a reset, so that a freeze or a
            // pixelation in progress runs to its end.
            if (lag_.config() != wanted) {
                lag_.setConfig(wanted);
                lag_.setDurationFrames(kLagDurationFrames);
            }
            const LagController::Decision lag = lag_.tick();
            return Decision{lag.advance == 0, lag.pixelate,
                            kLagBlockBase + static_cast<int>(config.intensity * kLagBlockScale)};
        }
        case LiveFXEffect::Bitrate: {
            bitrateAcc_ += kBitrateFramesPerTick;
            const bool hold = bitrateAcc_ < 1.0;
            if (!hold) {
                bitrateAcc_ -= 1.0;
            }
            return Decision{
                hold, true,
                kBitrateBlockBase + static_cast<int>(config.intensity * kBitrateBlockScale)};
        }
    }
    return Decision{false, false, 0};
}

}  // namespace velmora
