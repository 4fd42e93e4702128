#pragma once

#include <memory>

#include "com_qelvarn_velmora_cameraext/FrameSnapshot.h"
#include "com_qelvarn_velmora_cameraext/LiveFXStage.h"
#include "platform/media/BGRAScaler.h"

namespace velmora {
class RandomSource;
}
namespace velmora::platform {
class PixelBuffer;
class PixelBufferPool;
}  // namespace velmora::platform

namespace velmora::cameraext {

class ClipPlayer;
class PassthroughCapturer;

// The frame clock's half of the frame producer: one finished frame per tick from the source the
// shared snapshot names, through the transition cover while one runs, through the LiveFX effect
// when the live camera is shown with an effect on, else plainly, or the neutral fill when the
// source has nothing. It reads the snapshot once per tick and advances a running cover.
//
// A plain frame is written once: a source frame of the output's size is handed on itself, one of
// another size is scaled into a pool buffer, and the neutral fill is one frame made once and
// handed out again. Only the cover and the effects draw into pool buffers. Every frame handed out
// is only read by its takers.
//
// Frame-clock queue only (one thread at a time); it never decides anything about sources.
class FrameComposer final {
public:
    FrameComposer(std::shared_ptr<FrameSnapshot> snapshot,
                  std::shared_ptr<PassthroughCapturer> capturer,
                  std::shared_ptr<ClipPlayer> clipPlayer, std::shared_ptr<RandomSource> fxRandom);

    FrameComposer(const FrameComposer&) = delete;
    FrameComposer& operator=(const FrameComposer&) = delete;

    // One finished frame from pool, or null when the pool gives none.
    [[nodiscard]] std::shared_ptr<platform::PixelBuffer> renderFrame(
        platform::PixelBufferPool& pool);

    // The LiveFX stage's held frame.
    [[nodiscard]] const std::shared_ptr<platform::PixelBuffer>& heldEffectFrame() const {
        return fxStage_.heldFrame();
    }

private:
    [[nodiscard]] std::shared_ptr<platform::PixelBuffer> sourceFrame(ActiveSource source);
    [[nodiscard]] std::shared_ptr<platform::PixelBuffer> neutralFrame(int width, int height);

    const std::shared_ptr<FrameSnapshot> snapshot_;
    const std::shared_ptr<PassthroughCapturer> capturer_;
    const std::shared_ptr<ClipPlayer> clipPlayer_;
    platform::BGRAScaler emitScaler_;
    LiveFXStage fxStage_;
    std::shared_ptr<platform::PixelBuffer> neutral_;  // every byte the neutral fill
};

}  // namespace velmora::cameraext
