#pragma once

#include <memory>

#include "com_qelvarn_velmora_cameraext/FrameSnapshot.h"
#include "com_qelvarn_velmora_cameraext/LiveFXStage.h"
#include "platform/Picture.h"
#include "platform/media/BGRAScaler.h"

namespace velmora {
class RandomSource;
}
namespace velmora::platform {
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
// A plain frame is written once: a source frame of the output's size is handed on itself (a live
// camera picture, or a decoded loop picture the BGRA conversion would show as it is, is converted
// only as the output writes it out), one of another size is scaled
// into a pool buffer, and the neutral fill is one frame made once and handed out again. Only the
// cover and the effects draw into pool buffers (a camera picture they need is first converted
// into one). Every frame handed out is only read by its takers.
//
// Frame-clock queue only (one thread at a time); it never decides anything about sources.
class FrameComposer final {
public:
    FrameComposer(std::shared_ptr<FrameSnapshot> snapshot,
                  std::shared_ptr<PassthroughCapturer> capturer,
                  std::shared_ptr<ClipPlayer> clipPlayer, std::shared_ptr<RandomSource> fxRandom);

    FrameComposer(const FrameComposer&) = delete;
    FrameComposer& operator=(const FrameComposer&) = delete;

    // One finished frame, drawn into a frame from pool where drawing is needed: a BGRA frame, or
    // the live camera's or the loop's decoded picture of the output's size, which the output
    // converts as it writes it out. Empty when the pool gives none.
    [[nodiscard]] platform::Picture renderOutgoing(platform::PixelBufferPool& pool);

    // The same as a BGRA frame: a camera picture is converted into a frame from pool, and the
    // loop gives its own BGRA frame. Null when the pool gives none.
    [[nodiscard]] std::shared_ptr<const platform::PixelBuffer> renderFrame(
        platform::PixelBufferPool& pool);

    // A camera picture as a BGRA frame from pool (aspect fit), or null when the pool gives none.
    [[nodiscard]] std::shared_ptr<platform::PixelBuffer> convertCamera(
        const platform::CapturedFrame& camera, platform::PixelBufferPool& pool);

    // The LiveFX stage's held frame.
    [[nodiscard]] const std::shared_ptr<const platform::PixelBuffer>& heldEffectFrame() const {
        return fxStage_.heldFrame();
    }

private:
    // takesLoopPicture: the loop may give its decoded picture rather than a BGRA frame.
    [[nodiscard]] platform::Picture render(platform::PixelBufferPool& pool, bool takesLoopPicture);
    [[nodiscard]] platform::Picture sourceFrame(ActiveSource source, bool loopPicture);
    [[nodiscard]] std::shared_ptr<platform::PixelBuffer> neutralFrame(int width, int height);

    const std::shared_ptr<FrameSnapshot> snapshot_;
    const std::shared_ptr<PassthroughCapturer> capturer_;
    const std::shared_ptr<ClipPlayer> clipPlayer_;
    platform::BGRAScaler emitScaler_;
    LiveFXStage fxStage_;
    std::shared_ptr<platform::PixelBuffer> neutral_;  // every byte the neutral fill
};

}  // namespace velmora::cameraext
