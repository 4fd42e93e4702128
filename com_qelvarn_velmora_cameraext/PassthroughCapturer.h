#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "VelmoraShared/CameraFeed.h"
#include "platform/CameraSystem.h"
#include "platform/Clock.h"
#include "platform/ImageView.h"
#include "platform/Log.h"
#include "platform/Picture.h"
#include "platform/SerialQueue.h"
#include "platform/VirtualCameraIdentity.h"

namespace velmora::cameraext {

// Shows the live camera: runs one capture session on the camera the user chose, scales every
// captured frame into a 1280 × 720 BGRA buffer (aspect fit, neutral letterbox; a camera picture of
// exactly that size in a format the output converts is kept as it is), judges with a
// CleanFrameDetector whether the feed has settled, and keeps only the newest frame, its arrival
// time and that verdict for the frame clock.
//
// A camera unique ID is only ever matched against the cameras the system lists; an ID that no
// longer exists falls back to the preferred camera, else the first one listed. A new camera input
// always resets the clean verdict, so every new input must prove itself again.
//
// Cameras come and go (unplugged and plugged back, their service restarted, PipeWire restarted):
// when the camera in use goes away its last frame is forgotten at once, so nobody sees a dead
// picture, and while capturing is wanted (from start until stop) a camera that appears under the
// requested or the configured unique ID is attached again as soon as the system announces it,
// without waiting for a kick.
//
// A camera whose pictures the session refuses (the session logs why) is left stopped, its last
// picture forgotten, as if it were gone: a kick does not start it again, as it would only be
// refused again. Another input, or the camera appearing again, tries again.
//
// Threads: start, switchCamera, stop and kick may be called from any thread; they post their work
// to the session queue and return at once. The session queue is the home of the session, the
// requested and configured camera and the running intent; the capture queue is the home of the
// feed's scaling and judging. A camera picture the virtual camera's frame writer wrote is only
// left in a slot within the camera's real-time cycle, and judged and kept where it is read: by
// latest(), one at a time with the capture queue's judging, so that it costs no thread wake-up.
// latest() may be called from any thread; the feed's lock guards only the newest frame, its time
// and the verdict, and is held just to copy or set them.
//
// The capturer must be owned by a std::shared_ptr: work on its queues and the camera layer's
// handlers hold it weakly, so work still queued when the owner lets go does nothing. Destruction
// stops the session and joins both queues.
class PassthroughCapturer : public std::enable_shared_from_this<PassthroughCapturer> {
public:
    static constexpr int kWidth = platform::VirtualCameraIdentity::width;
    static constexpr int kHeight = platform::VirtualCameraIdentity::height;

    // The newest frame as the frame clock and the frame producer read it: a scaled BGRA frame,
    // or, for a camera that sends pictures of the output's size in a format the output converts as
    // it writes them out, the camera layer's own copy of the picture (or the picture the frame
    // writer already wrote into the output), never copied here.
    struct Snapshot {
        platform::Picture picture;  // empty before the first frame and after stop
        double at = 0.0;  // monotonic seconds at which it was stored; 0 while there is none
        bool isFeedClean = false;
    };

    explicit PassthroughCapturer(
        std::shared_ptr<platform::CameraSystem> cameras,
        std::shared_ptr<platform::Clock> clock = platform::SystemClock::shared());
    ~PassthroughCapturer();

    PassthroughCapturer(const PassthroughCapturer&) = delete;
    PassthroughCapturer& operator=(const PassthroughCapturer&) = delete;

    // Captures the camera with that unique ID (none: the default choice), asking for camera
    // access when it has not been decided.
    void start(std::optional<std::string> uid);
    // Moves to that camera while keeping the running state.
    void switchCamera(std::optional<std::string> uid);
    // Stops capturing and forgets the newest frame; the input and the requested camera stay.
    void stop();
    // Recovers a session that stopped delivering: bounces a running one, restarts a stopped one,
    // and configures one without input.
    void kick();

    // Camera pictures of the output's size are offered to writer (the virtual camera's) within
    // the camera's cycle; what it writes is kept instead of a copy of the camera's buffer.
    // Returns at once.
    void setFrameWriter(platform::FrameWriter writer);

    [[nodiscard]] Snapshot latest() const;

    // Whether the camera in use was refused for pictures the program cannot use, so that a kick
    // would not bring it back. Any thread.
    [[nodiscard]] bool cameraRefused() const { return cameraRefused_.load(); }

    // For tests: returns once both queues have run all work that is due now (on a virtual clock:
    // everything due up to the clock's time). Never call it from the capturer's queues.
    void settle();

private:
    // Any thread (the camera layer's threads).
    void onRuntimeError(const std::string& description);
    void onAccessAnswer(std::optional<std::string> uid, bool granted);

    // Session queue.
    void startNow(std::optional<std::string> uid);
    void switchCameraNow(std::optional<std::string> uid);
    void stopNow();
    void kickNow();
    std::optional<platform::CameraDevice> chooseCamera(const std::optional<std::string>& uid);
    bool configure(const platform::CameraDevice& device);
    bool configureAndStart(const std::optional<std::string>& uid);
    void logNotAuthorized() const;
    void attachHandlers();
    void deviceChanged(const platform::CameraDevice& device, bool connected);
    void inputRefused();
    // Forgets the camera's newest picture and verdict, on the capture queue.
    void forgetFeed();

    // Capture queue.
    void handleFrame(const platform::ImageView& image);
    void handleCapturedFrame(std::shared_ptr<const platform::CapturedFrame> frame);
    [[nodiscard]] double now() const;

    const std::shared_ptr<platform::CameraSystem> cameras_;
    const std::shared_ptr<platform::Clock> clock_;
    const platform::Log log_;

    // Session queue only.
    std::unique_ptr<platform::CaptureSession> session_;
    bool handlersAttached_ = false;
    std::optional<std::string> configuredUID_;
    std::optional<std::string> requestedUID_;
    bool requestedUIDSet_ = false;
    bool isRunning_ = false;  // the intent; the session's own state is what kick inspects
    bool wanted_ = false;     // capturing is asked for: from start until stop, whatever kick found
    // Set on the session queue: the session refused the camera of the present input.
    std::atomic<bool> cameraRefused_{false};

    // The feed, and the lock that keeps its judging (ingest and resetVerdict) to one call at a
    // time in place of the capture queue's order: a camera picture written within the camera's
    // cycle is judged by latest(), every other on the capture queue. Shared with the session's
    // in-cycle handler. The feed's newest picture is read from any thread.
    struct Judged {
        explicit Judged(const CameraFeed::Config& config) : feed(config) {}

        // The camera's cycle: leaves picture, written at `at`, for the next read. Only swaps: an
        // older one nobody read goes back to the writer's pool, no memory is freed.
        void leave(std::shared_ptr<const platform::CapturedFrame> picture, double at);
        [[nodiscard]] bool hasLeft();
        // Judging lock held: judges and keeps the picture left since, unless the feed already
        // keeps a newer one.
        void judgeLeft();
        // Judging lock held: the feed starts over, and a picture left meanwhile counts for the
        // old input.
        void resetVerdict();
        // Forgets the picture left, if any.
        void dropLeft();

        CameraFeed feed;
        std::mutex judging;
        std::mutex leftLock;  // guards left and leftAt, held just to swap them
        std::shared_ptr<const platform::CapturedFrame> left;
        double leftAt = 0.0;
    };
    const std::shared_ptr<Judged> judged_;
    CameraFeed& feed_;
    // The device observer's token, set on the session queue once, removed by the destructor.
    std::atomic<std::uint64_t> deviceObserver_{0};

    // Last, so that they stop and join before anything their work uses dies. Pointers only so
    // that a destructor running on one of them can hand them to another thread.
    std::unique_ptr<platform::SerialQueue> sessionQueue_;
    std::unique_ptr<platform::SerialQueue> captureQueue_;
};

}  // namespace velmora::cameraext
