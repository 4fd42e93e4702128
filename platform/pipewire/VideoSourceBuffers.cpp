/*
 * Lends a stream's pw_buffers to pictures written ahead of the graph. write() takes a pooled frame
 * from the slots and, under the mutex, a buffer (from spare first, otherwise dequeued from the
 * stream). It packs the picture into that buffer in the negotiated format and returns the frame.
 * When the frame's last holder lets go, giveBack() puts the buffer back in spare. add(), forget()
 * and close() follow the stream's buffer set; frames whose buffers leave it have their pixels
 * copied out.
 */
#include "platform/pipewire/VideoSourceBuffers.h"

#include <algorithm>
#include <cstdint>
#include <shared_mutex>
#include <utility>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wpedantic"
#include <pipewire/pipewire.h>
#pragma GCC diagnostic pop

namespace velmora::platform {

VideoSourceBuffers::VideoSourceBuffers(int pictureWidth, int pictureHeight, OutputMatrix yuvMatrix)
    : width(pictureWidth), height(pictureHeight), matrix(yuvMatrix) {
    spare.reserve(64);
    frames.reserve(64);
    for (auto& slot : slots) {
        slot.object = std::make_unique<WrittenAheadFrame>(*this, width, height);
    }
}

std::shared_ptr<const CapturedFrame> VideoSourceBuffers::write(const ImageView& picture,
                                                               bool readable) {
    if (picture.width != width || picture.height != height || !picture.hasPixels() ||
        !OutputPixels::canWrite(picture)) {
        return nullptr;
    }
    // Given back last, after the locks below.
    std::shared_ptr<WrittenAheadFrame> frame = takeFrame();
    if (!frame) {
        return nullptr;
    }
    std::unique_lock<std::shared_mutex> writing;
    OutputImage target;
    {
        std::lock_guard lock(mutex);
        // Caps how many frames hold buffers at once. With count 8 and kKeptForSend 2, six frames
        // may hold buffers, and a seventh write returns null.
        pw_buffer* buffer = int(frames.size()) < count - kKeptForSend ? take() : nullptr;
        if (buffer == nullptr) {
            return nullptr;
        }
        spa_data& data = buffer->buffer->datas[0];
        const std::size_t bytes = OutputPixels::frameBytes(format, width, height);
        // A buffer that is unmapped or too small goes back to spare unused.
        if (data.data == nullptr || data.maxsize < bytes) {
            spare.push_back(buffer);
            return nullptr;
        }
        target = OutputPixels::packedAt(format, width, height,
                                        static_cast<std::uint8_t*>(data.data), matrix);
        frame->view = OutputPixels::viewOf(target);
        // A caller that wants a readable frame is refused when the packed view is not one
        // OutputPixels can take as a picture.
        if (readable && !OutputPixels::canWrite(frame->view)) {
            spare.push_back(buffer);
            return nullptr;
        }
        buffer->user_data = nullptr;  // written over with a picture of its own
        frame->buffer = buffer;
        frame->format = format;
        frame->bytes = bytes;
        // Before the frame is known: a buffer taken away meanwhile waits for the picture.
        writing = std::unique_lock(frame->guard);
        frames.push_back(frame.get());
    }
    // The pixels are written outside the mutex, under the frame's exclusive guard only. On failure
    // the frame is dropped without being returned.
    if (!OutputPixels::write(picture, target)) {
        writing.unlock();
        return nullptr;
    }
    writing.unlock();
    return frame;
}

// Runs with mutex held. Spare buffers are reused first. Dequeuing happens only while a stream is
// set and its buffer set is standing.
pw_buffer* VideoSourceBuffers::take() {
    if (!spare.empty()) {
        pw_buffer* buffer = spare.back();
        spare.pop_back();
        return buffer;
    }
    if (stream == nullptr || !standing) {
        return nullptr;
    }
    // A dequeued buffer that some frame still holds is skipped and marked returned, so giveBack
    // spares it once that frame is let go.
    while (pw_buffer* buffer = pw_stream_dequeue_buffer(stream)) {
        const auto held = std::find_if(frames.begin(), frames.end(),
                                       [buffer](auto* frame) { return frame->buffer == buffer; });
        if (held == frames.end()) {
            return buffer;
        }
        // Back from the clients, but a holder still reads it: free once it lets go.
        (*held)->returned = true;
    }
    return nullptr;
}

void VideoSourceBuffers::add() {
    std::lock_guard lock(mutex);
    // Each buffer the stream adds raises count, and the set stands again.
    ++count;
    standing = true;
}

void VideoSourceBuffers::forget(const pw_buffer* buffer) {
    std::lock_guard lock(mutex);
    forgetLocked(buffer, nullptr);
}

void VideoSourceBuffers::close(const std::function<bool(const WrittenAheadFrame&)>& diesWithNode) {
    std::lock_guard lock(mutex);
    forgetLocked(nullptr, diesWithNode);
    stream = nullptr;
}

// Returns the first slot that tryShare can share, with its bookkeeping reset. Returns null when no
// slot can be shared.
std::shared_ptr<WrittenAheadFrame> VideoSourceBuffers::takeFrame() {
    for (auto& slot : slots) {
        WrittenAheadFrame* frame = slot.object.get();
        // The buffers stay while the frame is out.
        if (auto shared =
                slot.tryShare([owner = shared_from_this(), frame] { owner->giveBack(*frame); })) {
            frame->buffer = nullptr;
            frame->sent = false;
            frame->returned = false;
            frame->view = ImageView();
            return shared;
        }
    }
    return nullptr;
}

void VideoSourceBuffers::giveBack(WrittenAheadFrame& frame) {
    std::vector<std::uint8_t> copied;  // freed here: only after the graph took buffers away
    {
        std::lock_guard lock(mutex);
        frames.erase(std::remove(frames.begin(), frames.end(), &frame), frames.end());
        // The buffer is spared only while a stream remains and it was either never sent or has
        // already come back. A sent buffer still out is given back by a later dequeue.
        if (frame.buffer != nullptr && stream != nullptr && (!frame.sent || frame.returned)) {
            spare.push_back(frame.buffer);
        }
        frame.buffer = nullptr;
        // The copied pixels leave the frame here, and their memory is freed after the lock is
        // released.
        copied.swap(frame.copy);
    }
}

void VideoSourceBuffers::forgetLocked(
    const pw_buffer* buffer, const std::function<bool(const WrittenAheadFrame&)>& diesWithNode) {
    spare.erase(std::remove_if(spare.begin(), spare.end(),
                               [buffer](const pw_buffer* spared) {
                                   return buffer == nullptr || spared == buffer;
                               }),
                spare.end());
    // Frames still holding a buffer that is going away copy their pixels out, unless diesWithNode
    // says they go with the node.
    for (WrittenAheadFrame* frame : frames) {
        if (frame->buffer != nullptr && (buffer == nullptr || frame->buffer == buffer) &&
            !(diesWithNode && diesWithNode(*frame))) {
            frame->copyOut();
        }
    }
    // Forgetting the whole set (null buffer) sets count to 0; forgetting one buffer lowers it by
    // one, never below zero.
    count = buffer == nullptr ? 0 : std::max(count - 1, 0);
    // None is taken out of the stream's queue until the next set came.
    standing = false;
}

}  // namespace velmora::platform
