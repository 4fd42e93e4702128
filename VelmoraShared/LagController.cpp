/*
 * Drives simulated playback lag one tick at a time. Each tick either continues a hold, possibly
 * ending it with a catch-up skip, or rolls for a new freeze, stutter or pixel burst. The state is
 * the phase, the remaining hold ticks, a pixelation countdown, and whether the hold is a freeze
 * and how long it lasted. reset() clears this state but keeps the configuration and the random
 * source.
 */
#include "VelmoraShared/LagController.h"

#include <algorithm>
#include <utility>

namespace velmora {

namespace {

constexpr double kFreezeChance = 0.012;
constexpr double kStutterChance = 0.05;
constexpr double kBurstChance = 0.01;
constexpr int kFreezeMinTicks = 8;
constexpr int kFreezeMaxTicks = 42;
// Material this short cannot give a third of its length to a freeze of at least 8 ticks.
constexpr int kShortMaterialFrames = 11;
constexpr int kShortMaterialFreezeTicks = 4;
constexpr int kFreezeExtraPixelMin = 3;
constexpr int kFreezeExtraPixelMax = 10;
constexpr int kStutterMinTicks = 1;
constexpr int kStutterMaxTicks = 3;
constexpr int kStutterExtraPixelTicks = 2;
constexpr int kBurstMinTicks = 10;
constexpr int kBurstMaxTicks = 30;
constexpr double kCatchUpMinFraction = 0.5;
constexpr double kCatchUpMaxFraction = 1.0;
constexpr int kCatchUpMinSkip = 2;
constexpr int kBlockFactorBase = 2;
constexpr double kBlockFactorScale = 14.0;

bool engineOn(const std::optional<LagConfig>& config) {
    // A NaN intensity is not greater than 0 and so counts as off.
    return config && (config->freezes || config->stutter || config->catchUp || config->pixelate) &&
           config->intensity > 0.0;
}

std::shared_ptr<RandomSource> orSystemRandom(std::shared_ptr<RandomSource> rng) {
    // A null source is replaced by SystemRandom, so rng_ is never null after any constructor or
    // setRng.
    return rng ? std::move(rng) : std::make_shared<SystemRandom>();
}

}  // namespace

LagController::LagController() : rng_(std::make_shared<SystemRandom>()) {}

LagController::LagController(std::optional<LagConfig> config, int durationFrames,
                             std::shared_ptr<RandomSource> rng)
    : config_(std::move(config)),
      durationFrames_(durationFrames),
      rng_(orSystemRandom(std::move(rng))) {}

void LagController::setRng(std::shared_ptr<RandomSource> rng) {
    rng_ = orSystemRandom(std::move(rng));
}

void LagController::reset() {
    phase_ = Phase::Playing;
    holdTicks_ = 0;
    pixelateTicks_ = 0;
    freezeHold_ = false;
    freezeLength_ = 0;
}

LagController::Decision LagController::tick() {
    if (!engineOn(config_)) {
        return Decision{1, false, 0};
    }
    const LagConfig& config = *config_;

    bool pixelActive = false;
    // The pixelation countdown runs first; this tick pixelates only if ticks remain after the
    // decrement.
    if (pixelateTicks_ >= 1) {
        --pixelateTicks_;
        pixelActive = pixelateTicks_ > 0;
    }

    // Example: a freeze of 10 sets holdTicks_ to 10, and its starting tick already returns 0. The
    // next nine ticks count down to 1 and return 0. The tenth reaches 0 and plays again; with
    // catch-up, it skips max(2, fraction × 10), which is 5 at a fraction of 0.5.
    if (phase_ == Phase::Holding) {
        --holdTicks_;
        if (holdTicks_ > 0) {
            return Decision{0, pixelActive && config.pixelate, 0};
        }
        phase_ = Phase::Playing;
        int skip = 0;
        // Only freezes catch up; a stutter leaves freezeHold_ false.
        if (config.catchUp && freezeHold_) {
            const double fraction = rng_->uniformClosed(kCatchUpMinFraction, kCatchUpMaxFraction);
            skip = std::max(kCatchUpMinSkip, static_cast<int>(fraction * freezeLength_));
        }
        return Decision{1, pixelActive && config.pixelate, skip};
    }

    const bool holdStarted = rollEvent(config);
    // The countdown after the roll, so that a burst or freeze starting now pixelates this frame.
    return Decision{holdStarted ? 0 : 1, config.pixelate && pixelateTicks_ > 0, 0};
}

bool LagController::rollEvent(const LagConfig& config) {
    // Events are tried in the order freeze, stutter, burst, each chance scaled by intensity; at
    // intensity 0.4, a freeze has a chance of 0.0048 per tick.
    if (config.freezes && rng_->uniform(0.0, 1.0) < kFreezeChance * config.intensity) {
        // Material of 30 frames caps a freeze at 10 ticks; material of 11 frames or fewer caps it
        // at 4.
        const int cap = durationFrames_ > kShortMaterialFrames ? durationFrames_ / 3
                                                               : kShortMaterialFreezeTicks;
        const int length = std::min(cap, rng_->uniformInt(kFreezeMinTicks, kFreezeMaxTicks));
        holdTicks_ = length;
        phase_ = Phase::Holding;
        freezeHold_ = true;
        freezeLength_ = length;
        if (config.pixelate) {
            pixelateTicks_ = length + rng_->uniformInt(kFreezeExtraPixelMin, kFreezeExtraPixelMax);
        }
        return true;
    }
    if (config.stutter && rng_->uniform(0.0, 1.0) < kStutterChance * config.intensity) {
        holdTicks_ = rng_->uniformInt(kStutterMinTicks, kStutterMaxTicks);
        phase_ = Phase::Holding;
        freezeHold_ = false;
        if (config.pixelate && rng_->randomBool()) {
            pixelateTicks_ = holdTicks_ + kStutterExtraPixelTicks;
        }
        return true;
    }
    // A burst starts only when no pixelation is running, so it never cuts another one short.
    if (config.pixelate && pixelateTicks_ == 0 &&
        rng_->uniform(0.0, 1.0) < kBurstChance * config.intensity) {
        pixelateTicks_ = rng_->uniformInt(kBurstMinTicks, kBurstMaxTicks);
    }
    return false;
}

int LagController::blockFactor() const {
    if (!config_) {
        return kBlockFactorBase;
    }
    // Intensity 0.4 gives 2 + int(5.6) = 7, and intensity 1 gives 16; with no configuration the
    // result is 2.
    return kBlockFactorBase + static_cast<int>(config_->intensity * kBlockFactorScale);
}

}  // namespace velmora
