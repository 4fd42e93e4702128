#pragma once

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/CameraSystem.h"
#include "platform/ImageView.h"
#include "platform/media/OutputPixels.h"
#include "platform/pipewire/InPlaceShared.h"
#include "platform/pipewire/VideoSourceFormat.h"
#include "platform/pipewire/WrittenAheadFrame.h"

struct pw_buffer;
struct pw_stream;

namespace velmora::platform {

// A video source node's buffers as far as they are out of the graph's queue: the free ones taken
// out (spare) and those the frames written ahead hold. Every dequeue goes through take(), under
// mutex, so the data thread and a writer's thread never dequeue at once, and only while the
// stream's buffers stand: the loop thread drops them (remove_buffer, then the stream clears its
// queues) only after it marked them gone under mutex. So a writer's thread (a camera's real-time
// cycle) waits for no more than that lock, never for the node's loop. Lock order: mutex, a frame's
// guard.
struct VideoSourceBuffers : std::enable_shared_from_this<VideoSourceBuffers> {
    // Buffers that always stay for send(): one being written while the clients read another.
    static constexpr int kKeptForSend = 2;

    VideoSourceBuffers(int pictureWidth, int pictureHeight, OutputMatrix yuvMatrix);

    // Any thread: see VideoSourceNode::writeAhead. A picture others read (judge, draw on) must be
    // readable by CameraPixels: not YUY2 in BT.709, which only swscale reads; the node's own
    // repeats copy any.
    std::shared_ptr<const CapturedFrame> write(const ImageView& picture, bool readable = true);

    // mutex held: a free buffer, or null. Only taken out of the stream's queue when needed: the
    // stream calls the process callback only while a free buffer waits in its queue.
    pw_buffer* take();

    // Loop thread: a buffer comes.
    void add();

    // Loop thread: the graph takes buffer away (null: every buffer). A picture dying with the
    // node (nobody else holds it) stays where it is.
    void forget(const pw_buffer* buffer);

    // Loop thread, as the node goes: no writer takes a buffer from here on, and the pictures
    // written ahead move out, but for those diesWithNode names.
    void close(const std::function<bool(const WrittenAheadFrame&)>& diesWithNode);

    const int width;
    const int height;
    const OutputMatrix matrix;
    std::mutex mutex;  // guards the rest but slots
    pw_stream* stream = nullptr;
    OutputFormat format = OutputFormat::BGRA;  // the clients' format
    int count = 0;                             // buffers the stream has
    bool standing = false;  // the stream's buffers may be taken: none went since the last came
    std::vector<pw_buffer*> spare;
    std::vector<WrittenAheadFrame*> frames;

private:
    // A frame made up front, shared without allocating, as new.
    std::shared_ptr<WrittenAheadFrame> takeFrame();

    // A frame's last holder let go.
    void giveBack(WrittenAheadFrame& frame);

    void forgetLocked(const pw_buffer* buffer,
                      const std::function<bool(const WrittenAheadFrame&)>& diesWithNode);

    // At most count - kKeptForSend of them are out at a time.
    std::array<SharedSlot<WrittenAheadFrame>, VideoSourceFormat::kMaxBuffers> slots;
};

}  // namespace velmora::platform
