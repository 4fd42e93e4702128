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

std::shared_ptr<platform::PixelBuffer> FrameComposer::renderFrame(platform::PixelBufferPool& pool) {
    // The loop's BGRA frame rather than its decoded picture: a frame of the player's own.
    Outgoing out = render(pool, false);
    if (out.camera) {
        return convertCamera(*out.camera, pool);
    }
    return std::move(out.picture);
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

FrameComposer::Outgoing FrameComposer::renderOutgoing(platform::PixelBufferPool& pool) {
    return render(pool, true);
}

FrameComposer::Outgoing FrameComposer::render(platform::PixelBufferPool& pool,
                                              bool takesLoopPicture) {
    // The whole tick works on this one reading.
    const FrameSnapshot::Values now = snapshot_->read();
    const bool covering = now.cover.total >= 1;
    const bool plain = !covering && (now.active != ActiveSource::Passthrough || !now.liveFX.effect);
    // A loop picture goes out as it is only where nothing is drawn and it is the output's size.
    const bool loopPicture = takesLoopPicture && plain && pool.width() == ClipPlayer::kWidth &&
                             pool.height() == ClipPlayer::kHeight;
    Outgoing source = sourceFrame(now.active, loopPicture);

    if (plain) {
        fxStage_.clearHeldFrame();
        fxStage_.controller().reset();
        // A source frame of the output's size goes out as it is: its owner never writes to a
        // frame while anyone holds it, so nothing needs copying. So does the neutral picture,
        // and a camera or decoded loop picture, which the output converts as it writes it.
        if (source.camera && source.camera->width() == pool.width() &&
            source.camera->height() == pool.height()) {
            return source;
        }
        const auto& src = source.picture;
        if (src && src->width() == pool.width() && src->height() == pool.height()) {
            return source;
        }
        if (source.empty()) {
            return {neutralFrame(pool.width(), pool.height()), nullptr};
        }
    }
    // From here on pixels are drawn: a camera picture becomes a frame of its own first.
    std::shared_ptr<platform::PixelBuffer> src = std::move(source.picture);
    if (source.camera) {
        src = convertCamera(*source.camera, pool);
        if (!src) {
            return {};
        }
        if (plain) {
            return {std::move(src), nullptr};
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
    return {std::move(buffer), nullptr};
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

FrameComposer::Outgoing FrameComposer::sourceFrame(ActiveSource source, bool loopPicture) {
    switch (source) {
        case ActiveSource::Passthrough: {
            PassthroughCapturer::Snapshot latest = capturer_->latest();
            return {std::move(latest.frame), std::move(latest.camera)};
        }
        case ActiveSource::Loop: {
            ClipPlayer::Output next = clipPlayer_->nextOutput(loopPicture);
            return {std::move(next.frame), std::move(next.picture)};
        }
        case ActiveSource::Neutral:
            return {};
    }
    return {};
}

}  // namespace velmora::cameraext
