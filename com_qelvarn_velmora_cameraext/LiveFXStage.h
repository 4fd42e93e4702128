#pragma once

#include <memory>

#include "VelmoraShared/LiveFXController.h"
#include "platform/media/BGRAScaler.h"

namespace velmora {
class RandomSource;
}

namespace velmora::platform {
class PixelBuffer;
}

namespace velmora::cameraext {

// Turns one LiveFX decision (from the controller or the transition cover script) into pixels:
// holds a frame, pixelates it or lets it through, and paints the neutral fill when there is
// nothing to show. The frame held, or last let through, is kept between ticks until the frame
// producer clears it.
//
// Frame-clock queue only.
class LiveFXStage final {
public:
    // The controller draws from rng; null means a new system generator.
    explicit LiveFXStage(std::shared_ptr<RandomSource> rng = nullptr);

    LiveFXStage(const LiveFXStage&) = delete;
    LiveFXStage& operator=(const LiveFXStage&) = delete;

    // Fills dst from newest (may be null) as the decision's hold, pixelate and blockFactor say.
    void apply(std::shared_ptr<const platform::PixelBuffer> newest, bool hold, bool pixelate,
               int blockFactor, platform::PixelBuffer& dst);

    [[nodiscard]] LiveFXController& controller() { return controller_; }
    [[nodiscard]] const std::shared_ptr<const platform::PixelBuffer>& heldFrame() const {
        return heldFrame_;
    }
    void clearHeldFrame() { heldFrame_.reset(); }

private:
    platform::BGRAScaler scaler_;
    LiveFXController controller_;
    std::shared_ptr<const platform::PixelBuffer> heldFrame_;
};

}  // namespace velmora::cameraext
