#include "platform/pipewire/VideoSourceNode.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <utility>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wpedantic"
#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#pragma GCC diagnostic pop

#include "platform/CameraSystem.h"
#include "platform/PixelBuffer.h"
#include "platform/media/OutputPixels.h"
#include "platform/pipewire/PipeWireConnection.h"
#include "platform/pipewire/VideoSourceBuffers.h"
#include "platform/pipewire/VideoSourceFormat.h"
#include "platform/pipewire/WrittenAheadFrame.h"

// The frames' way to the graph: staged by send() on the sender's thread, or written ahead by any
// thread, then written into the graph's buffers and queued by the process callback on the data
// thread. The node's life on the loop thread is in VideoSourceNode.cpp.

namespace velmora::platform {

namespace {

// What a buffer holds, kept in its user_data: the picture (a run of sends, see stampPicture) in
// that format; 0 (null) for anything else.
void* heldPicture(std::uint64_t picture, VideoSourceNode::PixelFormat format) {
    if (picture == 0) {
        return nullptr;
    }
    return reinterpret_cast<void*>(std::uintptr_t((picture << 3) | (std::uint64_t(format) + 1)));
}

std::uint64_t monotonicNanos() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::uint64_t(now.tv_sec) * 1'000'000'000u + std::uint64_t(now.tv_nsec);
}

}  // namespace

bool VideoSourceNode::accepts(const PixelBuffer& frame) const {
    return frame.width() == config_.width && frame.height() == config_.height &&
           frame.data() != nullptr && isStreaming();
}

bool VideoSourceNode::send(const PixelBuffer& frame) {
    if (!accepts(frame)) {
        return false;
    }
    stageCopy(frame);
    stampPicture(nullptr);
    return publishStaged(std::int64_t(monotonicNanos()));
}

bool VideoSourceNode::send(Picture picture, std::int64_t presentationNanos) {
    if (picture.width() != config_.width || picture.height() != config_.height || !isStreaming()) {
        return false;
    }
    bool writable = false;
    picture.read([this, &writable](const ImageView& view) {
        writable = view.width == config_.width && view.height == config_.height &&
                   OutputPixels::canWrite(view);
    });
    if (!writable) {
        return false;
    }
    stampPicture(picture.identity());
    if (const std::shared_ptr<const PixelBuffer>& frame = picture.frame()) {
        if (auto written = repeatOf(frame)) {
            picture = std::move(written);
        }
    }
    // Replacing the slot's previous picture lets go of it here, never on the data thread.
    staged_.back().shared = std::move(picture);
    return publishStaged(presentationNanos);
}

std::shared_ptr<const CapturedFrame> VideoSourceNode::repeatOf(
    const std::shared_ptr<const PixelBuffer>& frame) {
    const PixelFormat format = negotiated_.load(std::memory_order_acquire);
    if (!VideoSourceFormat::isYuv(format) || frame.get() != std::exchange(lastSent_, frame.get())) {
        repeated_ = {};
        return nullptr;
    }
    if (repeated_.source != frame || repeated_.format != format || !repeated_.written) {
        repeated_ = {};
        auto written = buffers_->write(ImageView::of(*frame), false);
        if (!written) {
            return nullptr;
        }
        repeated_ = Repeated{frame, std::move(written), format};
    }
    return repeated_.written;
}

void VideoSourceNode::stampPicture(const void* identity) {
    // The sends of one picture in a row share a number. The node holds the picture all along (a
    // staged slot keeps it until a newer one replaces it), so its owner cannot write to it
    // meanwhile (nor reuse its memory, nor free it for another picture to take its address):
    // a buffer written with it earlier in the run still holds its pixels.
    if (identity == nullptr || identity != lastStaged_) {
        ++pictureRun_;
    }
    lastStaged_ = identity;
    staged_.back().picture = identity == nullptr ? 0 : pictureRun_;
}

bool VideoSourceNode::publishStaged(std::int64_t presentationNanos) {
    staged_.back().presentationNanos = presentationNanos;
    staged_.publish();
    // The slot handed back is one the data thread is done with: let go of what it showed now, so
    // that a camera buffer goes back to its camera (or a pool frame to its pool) a frame earlier.
    staged_.back().shared = {};
    PipeWireConnection::Lock lock(*connection_);
    if (stream_ == nullptr || !isStreaming()) {
        return false;
    }
    pw_stream_trigger_process(stream_);
    return true;
}

void VideoSourceNode::stageCopy(const PixelBuffer& frame) {
    Staged& slot = staged_.back();
    slot.shared = {};
    // Allocated on first use, outside the data thread: only borrowed frames need it.
    if (slot.owned.size() != copyBytes_) {
        slot.owned.assign(copyBytes_, 0);
    }
    const std::size_t rowBytes = std::size_t(config_.width) * 4;
    for (int y = 0; y < config_.height; ++y) {
        std::memcpy(slot.owned.data() + rowBytes * std::size_t(y), frame.row(y), rowBytes);
    }
}

std::shared_ptr<const CapturedFrame> VideoSourceNode::writeAhead(const ImageView& picture) {
    return buffers_->write(picture);
}

FrameWriter VideoSourceNode::frameWriter() const {
    return [buffers = buffers_](const ImageView& picture) { return buffers->write(picture); };
}

bool VideoSourceNode::sendWritten(const Staged& staged) {
    const auto* written = dynamic_cast<const WrittenAheadFrame*>(staged.shared.captured().get());
    if (written == nullptr || written->owner != buffers_.get()) {
        return false;
    }
    pw_buffer* buffer = nullptr;
    {
        std::lock_guard lock(buffers_->mutex);
        // Its own buffer once, in the format the clients still take; a repeat is copied.
        if (written->buffer != nullptr && !written->sent &&
            written->format == negotiated_.load(std::memory_order_acquire)) {
            written->sent = true;
            buffer = written->buffer;
        }
    }
    if (buffer == nullptr) {
        return false;
    }
    const int stride = OutputPixels::lineStride(written->format, config_.width);
    queueFilled(buffer, written->bytes, stride, staged.presentationNanos);
    return true;
}

void VideoSourceNode::queueFilled(pw_buffer* buffer, std::size_t bytes, int stride,
                                  std::int64_t presentationNanos) {
    spa_buffer* spa = buffer->buffer;
    spa_data& data = spa->datas[0];
    data.chunk->offset = 0;
    data.chunk->size = std::uint32_t(bytes);
    data.chunk->stride = stride;
    data.chunk->flags = 0;
    if (auto* header = static_cast<spa_meta_header*>(
            spa_buffer_find_meta_data(spa, SPA_META_Header, sizeof(spa_meta_header)))) {
        header->pts = presentationNanos;
        header->flags = 0;
        header->seq = sequence_++;
        header->dts_offset = 0;
    }
    pw_stream_queue_buffer(stream_, buffer);
}

void VideoSourceNode::onProcess() {
    // Real-time: queue the frame written ahead, or dequeue, write the newest frame once in the
    // negotiated format, queue. Nothing else.
    const Staged* staged = staged_.takeNewest();
    if (staged == nullptr) {
        staged = std::exchange(unwritten_, nullptr);
    }
    if (staged == nullptr) {
        return;
    }
    unwritten_ = nullptr;
    if (sendWritten(*staged)) {
        return;
    }
    pw_buffer* buffer = nullptr;
    {
        std::lock_guard lock(buffers_->mutex);
        buffer = buffers_->take();
    }
    if (buffer == nullptr) {
        unwritten_ = staged;  // written in the next cycle, unless a newer frame comes first
        return;
    }
    spa_buffer* spa = buffer->buffer;
    spa_data& data = spa->datas[0];
    const PixelFormat format = negotiated_.load(std::memory_order_acquire);
    const std::size_t frameBytes = OutputPixels::frameBytes(format, config_.width, config_.height);
    const bool hasPixels = !staged->shared.empty() || staged->owned.size() == copyBytes_;
    if (!hasPixels || data.data == nullptr || data.chunk == nullptr || data.maxsize < frameBytes) {
        if (data.chunk != nullptr) {
            data.chunk->size = 0;
        }
        buffer->user_data = nullptr;
        pw_stream_queue_buffer(stream_, buffer);
        return;
    }
    void* const picture = heldPicture(staged->picture, format);
    if (picture != nullptr && buffer->user_data == picture) {
        // Back from the clients still holding this very picture: out again as it is.
        queueFilled(buffer, frameBytes, OutputPixels::lineStride(format, config_.width),
                    staged->presentationNanos);
        return;
    }
    buffer->user_data = nullptr;
    // One captured reference, so that the reader fits std::function without allocating.
    struct Target {
        OutputImage image;
        bool written = false;
    } target{OutputPixels::packedAt(format, config_.width, config_.height,
                                    static_cast<std::uint8_t*>(data.data), config_.yuvMatrix)};
    const auto* written = dynamic_cast<const WrittenAheadFrame*>(staged->shared.captured().get());
    if (written != nullptr && written->format == format && written->bytes == frameBytes) {
        // A repeat of a picture written ahead in this format: its bytes as they are.
        written->read([&target, frameBytes](const ImageView& view) {
            std::memcpy(target.image.planes[0], view.planes[0], frameBytes);
            target.written = true;
        });
    } else if (!staged->shared.empty()) {
        // Written once: from the picture (a BGRA frame, a camera frame or a decoded loop
        // picture) into the graph's buffer, converted on the way.
        staged->shared.read([&target](const ImageView& view) {
            target.written = OutputPixels::write(view, target.image);
        });
    } else {
        ImageView view;
        view.width = config_.width;
        view.height = config_.height;
        view.format = ImageView::kFormatBGRA;
        view.planes[0] = staged->owned.data();
        view.strides[0] = config_.width * 4;
        target.written = OutputPixels::write(view, target.image);
    }
    if (!target.written) {
        data.chunk->size = 0;
        pw_stream_queue_buffer(stream_, buffer);
        return;
    }
    buffer->user_data = picture;
    queueFilled(buffer, frameBytes, target.image.strides[0], staged->presentationNanos);
}

}  // namespace velmora::platform
