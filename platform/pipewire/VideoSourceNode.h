#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/VirtualCameraIdentity.h"
#include "platform/pipewire/TripleBuffer.h"

struct pw_stream;
struct spa_pod;
struct SwsContext;

namespace velmora::platform {

class CapturedFrame;
class PipeWireConnection;
class PixelBuffer;
class SerialQueue;

// A camera node of our own in the PipeWire graph (the virtual camera, the test camera): a
// pw_stream output with media.class "Video/Source" and media.role "Camera", the given node.name
// and node.description, and exactly one format: the given size at 30/1 in BGRA (or BGRx, the same
// bytes with the fourth one undefined, or YUY2, which send() converts to).
//
// The frame clock is the owner's, not PipeWire's: the stream is a graph driver, and every send()
// triggers one graph cycle (pw_stream_trigger_process). send() puts the frame into one of three
// staging slots (latest wins) and the process callback, on PipeWire's real-time data thread,
// copies the newest staged frame into the buffer it dequeues; a cycle without a buffer keeps the
// frame for the next. So the owner's timer sets the rate, and a consumer always gets the newest
// frame. A shared BGRA frame or a camera picture is staged by reference (the node only reads it,
// and holds it until a newer one replaces it; a camera picture is converted to BGRA as it is
// written out); a borrowed frame, or one converted to YUY2, is copied into the slot.
//
// Every buffer carries a header meta (SPA_META_Header) whose pts is the frame's presentation time
// in nanoseconds of CLOCK_MONOTONIC: the one given to send(), else the time send() was called.
//
// A client starting the stream is the node entering PipeWire's streaming state; the last client
// stopping it is the node leaving it. Both reach the streaming handler, on the owner's queue, in
// order, once per change.
//
// Threads: send() from one thread at a time (the owner's frame clock); the rest from any thread.
// Destruction withdraws the node, then waits for a streaming-handler call already running on the
// queue (unless it runs there itself); no call starts after it.
class VideoSourceNode {
public:
    enum class PixelFormat { BGRA, BGRx, YUY2 };

    struct Config {
        std::string nodeName;
        std::string description;
        int width = VirtualCameraIdentity::width;
        int height = VirtualCameraIdentity::height;
        PixelFormat format = PixelFormat::BGRA;
        std::string applicationName = "Velmora";
        // Called once, on the owner's queue after any streaming-handler call the loss caused,
        // when the node is lost without its owner's doing: the connection to the daemon broke
        // (PipeWire restarted or crashed) or the graph destroyed the node. The node then stays
        // inert until destroyed; publishing again is the owner's call. Optional.
        std::function<void(const std::string& reason)> onLost = nullptr;
    };

    // streaming: a client started (true) or the last one stopped (false).
    using StreamingHandler = std::function<void(bool streaming)>;

    // Publishes the node; it stays until destruction. Null with *error set when no daemon
    // answers or the configuration is unusable (a size outside 1..8192, an odd width for YUY2).
    // queue must outlive the node.
    static std::unique_ptr<VideoSourceNode> publish(const Config& config, SerialQueue& queue,
                                                    StreamingHandler onStreamingChanged,
                                                    std::string* error);
    ~VideoSourceNode();

    VideoSourceNode(const VideoSourceNode&) = delete;
    VideoSourceNode& operator=(const VideoSourceNode&) = delete;

    // Hands frame to the graph as the newest frame, presented now. False (and nothing is sent)
    // while no client streams, or when the frame is not of the node's size.
    bool send(const PixelBuffer& frame);
    // The same with the frame's presentation time (nanoseconds of CLOCK_MONOTONIC). The node keeps
    // a reference to frame until a newer frame replaces it; nobody may write to it meanwhile.
    bool send(std::shared_ptr<const PixelBuffer> frame, std::int64_t presentationNanos);
    // The same with a camera picture (or any captured or decoded picture) of the node's size,
    // which the data thread converts straight into the graph's buffer; the node holds it until a
    // newer frame replaces it, so its owner cannot reuse its memory meanwhile. False (nothing sent)
    // for a YUY2 node, or a picture of another size or of a format CameraPixels cannot convert.
    bool sendCameraFrame(std::shared_ptr<const CapturedFrame> frame,
                         std::int64_t presentationNanos);

    [[nodiscard]] bool isStreaming() const { return streaming_.load(std::memory_order_acquire); }

private:
    struct Hooks;
    struct Handler;
    struct SwsDeleter {
        void operator()(SwsContext* context) const;
    };

    // One staging slot: the pixels are frame's or camera's when one is set, else owned's (rows of
    // stride_ bytes, allocated on first use).
    struct Staged {
        std::shared_ptr<const PixelBuffer> frame;
        std::shared_ptr<const CapturedFrame> camera;
        std::vector<std::uint8_t> owned;
        std::int64_t presentationNanos = 0;
    };

    VideoSourceNode(Config config, SerialQueue& queue, StreamingHandler handler);
    bool connect(std::string* error);
    [[nodiscard]] bool accepts(const PixelBuffer& frame) const;
    // Fills back() with a copy of frame (converted to YUY2 when that is the node's format).
    void stageCopy(const PixelBuffer& frame);
    bool publishStaged(std::int64_t presentationNanos);
    // Loop thread:
    void onStateChanged(int state, const char* error);
    void onParamChanged(std::uint32_t id, const spa_pod* param);
    // Data thread:
    void onProcess();

    const Config config_;
    const int stride_;  // bytes per row in the graph's buffers
    const std::size_t frameBytes_;
    SerialQueue& queue_;
    const std::shared_ptr<Handler> handler_;  // shared with posted calls
    std::unique_ptr<PipeWireConnection> connection_;
    std::unique_ptr<Hooks> hooks_;
    pw_stream* stream_ = nullptr;  // loop lock
    bool wasStreaming_ = false;    // loop thread
    bool wasConnected_ = false;    // loop thread: the stream reached the paused state
    bool lost_ = false;            // loop thread
    std::atomic<bool> streaming_{false};
    TripleBuffer<Staged> staged_;                     // writer: send(); reader: the data thread
    std::unique_ptr<SwsContext, SwsDeleter> toYuy2_;  // send() only
    std::uint64_t sequence_ = 0;                      // data thread
};

}  // namespace velmora::platform
