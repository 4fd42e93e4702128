#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/CameraSystem.h"
#include "platform/Picture.h"
#include "platform/VirtualCameraIdentity.h"
#include "platform/media/OutputPixels.h"
#include "platform/pipewire/TripleBuffer.h"

struct pw_buffer;
struct pw_stream;
struct spa_pod;

namespace velmora::platform {

class LinkFormatGuard;
class PipeWireConnection;
class SerialQueue;
struct VideoSourceBuffers;

// A camera node of our own in the PipeWire graph (the virtual camera, its monitor output, the test
// camera): a pw_stream output with media.class "Video/Source" and media.role "Camera" (or the
// class and role given), the given node.name
// and node.description, and the given formats in the given order, each at the given size and
// 30/1 (the virtual camera: I420, NV12, YUY2, BGRA, BGRx; the test camera one of them). The client
// picks one (one without a preference takes the first). The node's port holds one format at a
// time: the one its first client negotiated, which every later client of the stream then shares.
// A later client that cannot take it is refused: its link is removed (LinkFormatGuard), so that
// it never holds on to the buffers all links share and starve the clients the node serves.
//
// The frame clock is the owner's, not PipeWire's: the stream is a graph driver, and every send()
// triggers one graph cycle (pw_stream_trigger_process). send() puts the frame into one of three
// staging slots (latest wins) and the process callback, on PipeWire's real-time data thread,
// writes the newest staged frame into the buffer it dequeues, converted to the negotiated format
// on the way (OutputPixels, one pass); a cycle without a buffer keeps the frame for the next. So
// the owner's timer sets the rate, and a consumer always gets the newest frame. A shared picture
// (a BGRA frame or a camera picture) is staged by reference (the node only reads it, and holds it
// until a newer one replaces it); a borrowed frame is copied into the slot. Each buffer holds one
// picture with its planes back to back, as GStreamer lays out a raw frame (OutputPixels::packedAt).
// A picture sent again and again (the neutral picture, a held frame) is written once into each
// buffer: a buffer that comes back still holding it goes out again as it is.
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
    using PixelFormat = OutputFormat;

    struct Config {
        std::string nodeName;
        std::string description;
        int width = VirtualCameraIdentity::width;
        int height = VirtualCameraIdentity::height;
        // One to five formats, in the order offered; the YUV ones need an even size.
        std::vector<PixelFormat> formats{PixelFormat::BGRA};
        // The YUV formats' matrix (at video levels), named in the offered formats.
        OutputMatrix yuvMatrix = OutputMatrix::BT709;
        std::string applicationName = "Velmora";
        // How the graph sees the node: a camera by default. Empty role: none is set.
        std::string mediaClass = "Video/Source";
        std::string mediaRole = "Camera";
        // Called on the owner's queue with each format the clients negotiate. Optional.
        std::function<void(PixelFormat format)> onFormat = nullptr;
        // Called once, on the owner's queue after any streaming-handler call the loss caused,
        // when the node is lost without its owner's doing: the connection to the daemon broke
        // (PipeWire restarted or crashed; also while the daemon had not yet taken the node, as
        // one on its way out never does) or the graph destroyed the node. The node then stays
        // inert until destroyed; publishing again is the owner's call. Optional.
        std::function<void(const std::string& reason)> onLost = nullptr;
    };

    // streaming: a client started (true) or the last one stopped (false).
    using StreamingHandler = std::function<void(bool streaming)>;

    // Publishes the node; it stays until destruction. Null with *error set when no daemon
    // answers or the configuration is unusable (a size outside 1..8192, no format or more than
    // five, an odd size for a YUV format).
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
    // The same with a shared picture (a BGRA frame, or a camera's, a decoder's or any captured
    // picture) and its presentation time (nanoseconds of CLOCK_MONOTONIC): the data thread
    // converts it straight into the graph's buffer. The node holds the picture until a newer frame
    // replaces it, so its owner can neither write to it nor reuse its memory meanwhile. False
    // (nothing sent) while no client streams, or for a picture of another size or of a format
    // OutputPixels cannot write.
    bool send(Picture picture, std::int64_t presentationNanos);

    // Writes a picture of the node's size straight into one of the graph's buffers, in the
    // format the clients negotiated, and shares it as a captured frame: sent, that buffer itself
    // goes out, without another pass over the pixels (sent
    // again, it is copied into another buffer). The buffer is written again only once the
    // frame's last holder let go of it and the clients gave it back; should the graph take the
    // buffers away first (the clients renegotiate or leave), the picture is copied out, so a
    // holder never sees it change. Null, with nothing written, while no client streams, for a
    // picture OutputPixels cannot write, or when too few buffers are free (a few always stay for
    // send()). Any thread, such as a camera's within its real-time cycle: it allocates nothing
    // and waits for no lock but the node's own, which is held only to hand a buffer over.
    [[nodiscard]] std::shared_ptr<const CapturedFrame> writeAhead(const ImageView& picture);
    // writeAhead as a function that may outlive the node: it gives null once the node is gone.
    [[nodiscard]] FrameWriter frameWriter() const;

    [[nodiscard]] bool isStreaming() const { return streaming_.load(std::memory_order_acquire); }

private:
    struct Hooks;
    struct Handler;

    // One staging slot: the pixels are shared's when it holds a picture, else owned's (BGRA rows
    // without padding, allocated on first use).
    struct Staged {
        Picture shared;
        std::vector<std::uint8_t> owned;
        std::int64_t presentationNanos = 0;
        // Shared by the sends of one picture in a row (0: a copy, which is never the same).
        std::uint64_t picture = 0;
    };

    VideoSourceNode(Config config, SerialQueue& queue, StreamingHandler handler);
    bool connect(std::string* error);
    [[nodiscard]] bool accepts(const PixelBuffer& frame) const;
    // Fills back() with a copy of frame.
    void stageCopy(const PixelBuffer& frame);
    // Sender's thread: for a frame sent again while the clients take a YUV format (where each
    // write of a BGRA frame is a conversion), the frame written ahead once in their format, so
    // that its repeats go out as copies. Null for any other frame.
    std::shared_ptr<const CapturedFrame> repeatOf(const std::shared_ptr<const PixelBuffer>& frame);
    // Sender's thread: marks back() as showing the picture at identity (null: a copy).
    void stampPicture(const void* identity);
    bool publishStaged(std::int64_t presentationNanos);
    // Loop thread:
    void onStateChanged(int state, const char* error);
    void onParamChanged(std::uint32_t id, const spa_pod* param);
    // Data thread:
    void onProcess();
    // Queues the frame written ahead that staged holds, as it is; false when it holds none or
    // one that must be copied.
    bool sendWritten(const Staged& staged);
    void queueFilled(pw_buffer* buffer, std::size_t bytes, int stride,
                     std::int64_t presentationNanos);

    const Config config_;
    const std::size_t copyBytes_;  // a copied BGRA frame
    SerialQueue& queue_;
    const std::shared_ptr<Handler> handler_;  // shared with posted calls
    std::unique_ptr<PipeWireConnection> connection_;
    std::unique_ptr<Hooks> hooks_;
    std::unique_ptr<LinkFormatGuard> guard_;  // loop lock
    pw_stream* stream_ = nullptr;             // loop lock
    bool wasStreaming_ = false;               // loop thread
    bool wasConnected_ = false;               // loop thread: the stream reached the paused state
    bool lost_ = false;                       // loop thread
    std::atomic<bool> streaming_{false};
    // What the clients negotiated: written on the loop thread before the buffers for it come.
    std::atomic<PixelFormat> negotiated_{PixelFormat::BGRA};
    // The graph's buffers out of its queue: shared with the frames written ahead.
    const std::shared_ptr<VideoSourceBuffers> buffers_;
    // Sender's thread: the frame sent last, and a repeated one with its copy written ahead.
    struct Repeated {
        std::shared_ptr<const PixelBuffer> source;  // held, so that its owner does not write it
        std::shared_ptr<const CapturedFrame> written;
        PixelFormat format = PixelFormat::BGRA;
    };
    const PixelBuffer* lastSent_ = nullptr;  // only compared
    Repeated repeated_;
    const void* lastStaged_ = nullptr;  // only compared
    std::uint64_t pictureRun_ = 0;
    TripleBuffer<Staged> staged_;  // writer: send(); reader: the data thread
    std::uint64_t sequence_ = 0;   // data thread
    // Data thread: the slot taken in a cycle that found no buffer, written in the next one.
    const Staged* unwritten_ = nullptr;
};

}  // namespace velmora::platform
