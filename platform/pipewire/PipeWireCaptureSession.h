#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/CameraSystem.h"
#include "platform/Log.h"
#include "platform/pipewire/CameraFrameConverter.h"

struct pw_buffer;
struct pw_loop;
struct spa_source;
struct spa_buffer;
struct pw_stream;
struct spa_pod;

namespace velmora::platform {

class PipeWireCameraRegistry;
struct CaptureConsumer;
struct CaptureFramePool;
struct PooledCaptureFrame;

// A capture session on one PipeWire camera node: a pw_stream input linked to the node by its
// object.serial (the camera is always looked up among the registry's cameras first, never passed
// to PipeWire as given). It accepts PixelFormats' capture formats (packed RGB, YUY2, UYVY, NV12,
// I420, MJPEG) at any size and rate, 1280 × 720 at 30 fps preferred.
//
// Running is the stream being connected: startRunning() links to the input's camera and
// stopRunning() unlinks. Running without an input is allowed and delivers nothing. A camera that
// is gone at startRunning() leaves the session stopped. When the running stream fails or its
// camera goes away, the session stops and the error handler is told once.
//
// Frames: the process callback, on the connection's data thread (no hop to the loop thread),
// copies the newest buffer, within the graph cycle that delivered it, into a frame of the
// session's own pool (latest wins, so frames are dropped while the
// consumer is busy; a buffer is the session's only for that cycle once another program reads the
// same camera) and posts to the frame queue. There a raw frame goes, with a captured-frame
// handler set, to that handler as a shared CapturedFrame (with a frame writer set, the buffer goes
// to the writer first, and the picture it gives replaces the copy; with a written-frame handler
// set, that picture goes to it at once, within the cycle, and not to the frame queue); otherwise it
// becomes a view of the frame, and an MJPEG frame is decoded, for the frame handler. A pool frame
// is written again only once its last holder let go of it; at most CaptureFramePool::kMaxFrames
// exist at a time, and a frame that finds none free is dropped. The callback is real-time: it
// allocates nothing (a frame that finds none free has the loop thread make one, while fewer than
// kMaxFrames exist, and is dropped) and waits for no lock held across anything slow; the writer and
// the written-frame handler must keep to the same. Errors are delivered on the frame queue too, so
// a session without a frame handler reports none.
//
// A camera whose agreed pictures are wider or higher than kMaxPictureSide is refused there: its
// stream goes right after and the session stops (refusedInput(), the refusal handler told on the
// frame queue), so none of its frames is copied or decoded and none of its buffers stays mapped,
// and one log line names the camera and the size (once for that camera and size, however often
// the session starts again).
//
// Control calls from one queue (the owner's). Destruction waits for a handler call that is
// running on the frame queue (unless it runs there itself); no call starts after it.
class PipeWireCaptureSession final : public CaptureSession {
public:
    // The largest picture side the session takes from a camera (4K cameras send 3840 or 4096).
    static constexpr int kMaxPictureSide = 4096;

    // registry may be null (no PipeWire): every setInput() then fails.
    explicit PipeWireCaptureSession(std::shared_ptr<PipeWireCameraRegistry> registry);
    // The registry the session should use now (the camera system's, which it replaces after the
    // daemon restarted); may give null. A session whose registry lost its connection moves to the
    // current one at the next setInput() or startRunning(), keeping its input and running intent.
    using RegistrySource = std::function<std::shared_ptr<PipeWireCameraRegistry>()>;
    explicit PipeWireCaptureSession(RegistrySource source);
    ~PipeWireCaptureSession() override;

    PipeWireCaptureSession(const PipeWireCaptureSession&) = delete;
    PipeWireCaptureSession& operator=(const PipeWireCaptureSession&) = delete;

    bool setInput(const CameraDevice& device, std::string* error) override;
    void removeInput() override;
    [[nodiscard]] bool hasInput() const override;

    void startRunning() override;
    void stopRunning() override;
    [[nodiscard]] bool isRunning() const override;

    void setFrameHandler(SerialQueue& queue, FrameHandler handler) override;
    void setErrorHandler(ErrorHandler handler) override;
    void setRefusalHandler(RefusalHandler handler) override;
    [[nodiscard]] bool refusedInput() const override;
    void setCapturedFrameHandler(CapturedFrameHandler handler) override;
    void setFrameWriter(FrameWriter writer) override;
    void setWrittenFrameHandler(CapturedFrameHandler handler) override;

    // The format agreed with the camera for the current stream, once negotiated (also one the
    // session refused).
    [[nodiscard]] std::optional<CameraFrameFormat> negotiatedFormat() const;

private:
    struct StreamHooks;

    // Control queue: moves to the source's registry when the present one is broken.
    void followCurrentRegistry();
    void attach(std::shared_ptr<PipeWireCameraRegistry> registry);

    // All below run with the loop lock held, but for onProcess and what it calls.
    void connectStream();
    void destroyStream();
    void fail(const std::string& message);
    // Runs tell with the consumer on the frame queue, unless the session is gone by then.
    void tellConsumer(std::function<void(CaptureConsumer&)> tell);
    void onStateChanged(int state, const char* error);
    void onParamChanged(std::uint32_t id, const spa_pod* param);
    // Whether the session takes the camera's pictures in this format; logs a refusal once.
    bool accepts(const CameraFrameFormat& format);
    void onAddBuffer(pw_buffer* buffer);
    // The process callback found no pool frame free: one more is made.
    void onPoolLow();
    // The agreed format was refused: the stream goes, the session stops and says so.
    void onRefused();
    // The connection's data thread, right in the camera's graph cycle: takes processMutex_ if it
    // is free, else skips the cycle.
    void onProcess();
    // Copies buffer into a pool frame; null (nothing taken) when it cannot be read or no frame is
    // free.
    [[nodiscard]] std::shared_ptr<PooledCaptureFrame> capture(const spa_buffer& buffer);
    // The writer's picture of a raw single-plane buffer, or null.
    [[nodiscard]] std::shared_ptr<const CapturedFrame> writeOut(const spa_buffer& buffer);
    void onCameraRemoved(std::uint32_t nodeId, const std::string& name);
    // Forgets the frame waiting for the frame queue, if any.
    void dropWaitingFrame();
    // Control calls: sets a field the process callback reads, under the loop lock (while there is
    // a connection) and processMutex_; what it held is let go of after both.
    template <typename Value>
    void replaceProcessField(Value& field, Value value);

    const RegistrySource source_;                       // may be empty: the registry is fixed
    std::shared_ptr<PipeWireCameraRegistry> registry_;  // changed by control calls only
    const std::shared_ptr<CaptureConsumer> consumer_;
    std::unique_ptr<StreamHooks> hooks_;
    // Loop lock from here on. The fields the process callback reads are marked: they are
    // written with processMutex_ held as well (never across a call into PipeWire, which may wait
    // for the data thread), and read by the data thread with that mutex alone.
    std::mutex processMutex_;
    pw_stream* stream_ = nullptr;  // process
    std::optional<CameraDevice> input_;
    bool running_ = false;
    bool inputRefused_ = false;  // stopped by a refusal, until started, stopped or given an input
    std::uint32_t targetNodeId_ = 0;
    std::optional<CameraFrameFormat> agreed_;  // what the camera agreed to, even if refused
    std::optional<CameraFrameFormat> format_;  // process: the agreed format, unless refused
    std::string refusalLogged_;                // the camera and size of the last refusal logged
    std::shared_ptr<CaptureFramePool> pool_;   // process
    CameraFrameConverter loopConverter_;       // the process callback's only: raw frames
    SerialQueue* frameQueue_ = nullptr;        // process
    FrameWriter writer_;                       // process
    CapturedFrameHandler writtenHandler_;      // process
    pw_loop* loop_ = nullptr;                  // the connection's, once a stream was made
    spa_source* poolLow_ = nullptr;  // process: signalled to call onPoolLow on the loop thread
    spa_source* refused_ = nullptr;  // signalled to call onRefused on the loop thread
    std::uint64_t registryListener_ = 0;
    const Log log_{"com.qelvarn.velmora.pipewire", "CaptureSession"};
};

}  // namespace velmora::platform
