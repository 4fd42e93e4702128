#include "com_qelvarn_velmora_cameraext/FrameComposer.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "VelmoraShared/TransitionCoverScript.h"
#include "com_qelvarn_velmora_cameraext/ClipPlayer.h"
#include "com_qelvarn_velmora_cameraext/PassthroughCapturer.h"
#include "platform/CameraSystem.h"
#include "platform/PixelBuffer.h"
#include "platform/media/PixelBufferPool.h"

namespace velmora::cameraext {

namespace {

// Every byte of the buffer's memory, the padding after each row included, gets the neutral fill.
void fillNeutral(platform::PixelBuffer& buffer) {
    std::uint8_t* data = buffer.data();
    if (data == nullptr) {
        return;
    }
    const std::uint32_t word = platform::PixelBuffer::kNeutralFill;
    const std::size_t words = buffer.bytesPerRow() * std::size_t(buffer.height()) / 4;
    for (std::size_t i = 0; i < words; ++i) {
        std::memcpy(data + 4 * i, &word, 4);
    }
}

}  // namespace

FrameComposer::FrameComposer(std::shared_ptr<FrameSnapshot> snapshot,
                             std::shared_ptr<PassthroughCapturer> capturer,
                             std::shared_ptr<ClipPlayer> clipPlayer,
                             std::shared_ptr<RandomSource> fxRandom)
    : snapshot_(std::move(snapshot)),
      capturer_(std::move(capturer)),
      clipPlayer_(std::move(clipPlayer)),
      fxStage_(std::move(fxRandom)) {}

std::shared_ptr<const platform::PixelBuffer> FrameComposer::renderFrame(
    platform::PixelBufferPool& pool) {
    // The loop's BGRA frame rather than its decoded picture: a frame of the player's own.
    const platform::Picture out = render(pool, false);
    if (out.captured()) {
        return convertCamera(*out.captured(), pool);
    }
    return out.frame();
}

std::shared_ptr<platform::PixelBuffer> FrameComposer::convertCamera(
    const platform::CapturedFrame& camera, platform::PixelBufferPool& pool) {
    auto buffer = pool.take();
    if (buffer) {
        camera.read([this, &buffer](const platform::ImageView& view) {
            emitScaler_.scale(view, *buffer);  // a failed scale leaves the buffer neutral
        });
    }
    return buffer;
}

platform::Picture FrameComposer::renderOutgoing(platform::PixelBufferPool& pool) {
    return render(pool, true);
}

platform::Picture FrameComposer::render(platform::PixelBufferPool& pool, bool takesLoopPicture) {
    // The whole tick works on this one reading.
    const FrameSnapshot::Values now = snapshot_->read();
    const bool covering = now.cover.total >= 1;
    const bool plain = !covering && (now.active != ActiveSource::Passthrough || !now.liveFX.effect);
    // A loop picture goes out as it is only where nothing is drawn and it is the output's size.
    const bool loopPicture = takesLoopPicture && plain && pool.width() == ClipPlayer::kWidth &&
                             pool.height() == ClipPlayer::kHeight;
    platform::Picture source = sourceFrame(now.active, loopPicture);

    if (plain) {
        fxStage_.clearHeldFrame();
        fxStage_.controller().reset();
        // A source frame of the output's size goes out as it is: its owner never writes to a
        // frame while anyone holds it, so nothing needs copying. So does the neutral picture,
        // and a camera or decoded loop picture, which the output converts as it writes it.
        if (source.empty()) {
            return neutralFrame(pool.width(), pool.height());
        }
        if (source.width() == pool.width() && source.height() == pool.height()) {
            return source;
        }
    }
    // From here on pixels are drawn: a camera picture becomes a frame of its own first.
    std::shared_ptr<const platform::PixelBuffer> src = source.frame();
    if (source.captured()) {
        src = convertCamera(*source.captured(), pool);
        if (!src) {
            return {};
        }
        if (plain) {
            return src;
        }
    }
    auto buffer = pool.take();
    if (!buffer) {
        return {};
    }
    if (covering) {
        const auto decision = TransitionCoverScript::decision(now.cover.ticksDone, now.cover.total,
                                                              now.cover.switchAt);
        fxStage_.apply(std::move(src), decision.hold, decision.pixelate, decision.blockFactor,
                       *buffer);
        snapshot_->advanceCover();
    } else if (plain) {
        emitScaler_.copyOrScale(*src, *buffer);
    } else {
        const auto decision = fxStage_.controller().tick(now.liveFX);
        fxStage_.apply(std::move(src), decision.hold, decision.pixelate, decision.blockFactor,
                       *buffer);
    }
    return buffer;
}

std::shared_ptr<platform::PixelBuffer> FrameComposer::neutralFrame(int width, int height) {
    if (!neutral_ || neutral_->width() != width || neutral_->height() != height) {
        neutral_ = platform::PixelBuffer::create(width, height);
        if (neutral_) {
            fillNeutral(*neutral_);
        }
    }
    return neutral_;
}

platform::Picture FrameComposer::sourceFrame(ActiveSource source, bool loopPicture) {
    switch (source) {
        case ActiveSource::Passthrough:
            return capturer_->latest().picture;
        case ActiveSource::Loop:
            return clipPlayer_->nextOutput(loopPicture);
        case ActiveSource::Neutral:
            return {};
    }
    return {};
}

}  // namespace velmora::cameraext
