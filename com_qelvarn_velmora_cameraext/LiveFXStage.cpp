#include "com_qelvarn_velmora_cameraext/LiveFXStage.h"

#include <utility>

#include "VelmoraShared/RandomSource.h"
#include "platform/PixelBuffer.h"

namespace velmora::cameraext {

LiveFXStage::LiveFXStage(std::shared_ptr<RandomSource> rng) : controller_(std::move(rng)) {}

void LiveFXStage::apply(std::shared_ptr<const platform::PixelBuffer> newest, bool hold,
                        bool pixelate, int blockFactor, platform::PixelBuffer& dst) {
    // Holding keeps the frame already held; only when there is none does the new one (or its
    // absence) become the held frame. Without hold a new frame replaces it.
    if (hold ? !heldFrame_ : newest != nullptr) {
        heldFrame_ = std::move(newest);
    }
    const platform::PixelBuffer* picture = heldFrame_.get();
    if (picture == nullptr) {
        dst.fill(platform::PixelBuffer::kNeutralFill);
        return;
    }
    if (pixelate && scaler_.pixelate(*picture, dst, blockFactor)) {
        return;
    }
    scaler_.copyOrScale(*picture, dst);
}

}  // namespace velmora::cameraext
