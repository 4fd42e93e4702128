#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Velmora/core/capture/ArrivedFrame.h"
#include "Velmora/core/pictures/FrameFeed.h"
#include "Velmora/core/pictures/QueuedSinks.h"
#include "VelmoraShared/CameraFeed.h"
#include "platform/CameraSystem.h"
#include "platform/Clock.h"
#include "platform/ImageView.h"
#include "platform/PixelBuffer.h"
#include "platform/SerialQueue.h"
#include "platform/VirtualCameraIdentity.h"

namespace velmora {

class CameraFrameWriter;
class MainQueue;
class SystemWakeObserver;

// The tray program's own capture of the user's real camera, for the panel's live previews, the
// recording engine (latest()) and the transitions between loop and live (isReceiving,
// feedIsClean).
//
// While demanded (setActive(true, uid)) it keeps one capture session on the wanted camera (else
// the default one) running. A watchdog on the main queue notices when frames stop (0.3 s period,
// stale after 0.6 s without a frame) and only lowers the flags. Runtime errors of the session and
// system wake re-attach the camera at most once every 2.0 s. A camera connecting while the source
// has no input brings a camera in, and the wanted camera connecting (unplugged and plugged back,
// its service or PipeWire restarted) is attached again at once, also while another camera stands
// in for it; the configured camera disconnecting removes the input and forgets its last frame, so
// neither a preview nor a recording goes on with a dead picture. Every new configuration starts
// the clean verdict over. Frames become BGRA in the camera's own aspect,
// scaled down to fit 1280 × 720 when larger and never scaled up; each consumer fits or crops
// them itself (the recorder fills its 16:9 movie by a centre crop, a preview fits them). A raw
// picture is written into its frame on the camera's own thread, within its cycle, so it is copied
// once; other pictures (decoded MJPEG, a picture the camera layer copied) on the frames queue.
//
// While only previews read them and every one of them tells the size it shows them at, raw
// pictures are written scaled down to cover that size (in the camera's aspect); for the recorder
// at full size.
//
// Pictures are written only while someone reads them: an attached sink, or a reader of latest()
// that said so (setLatestWanted(true), the recorder while it records). While latest() is wanted,
// every full-size frame the source keeps also goes, in the order the camera sent them, to the
// recorded-frame handler (setRecordedFrameHandler()) with its movie picture and the time it
// arrived (within the camera's cycle, where the picture was written), and a null frame when the
// source forgets its frame; a preview's smaller frames never do. Otherwise each picture is
// only judged, by its brightness sampled where it lies (the clean verdict, isReceiving and the
// watchdog go on as before), latest() is null and the pooled frames are let go; the session keeps
// running, so a sink attaching gets the next picture the camera sends.
//
// A deactivation drops the flags, lets the newest frame and the pooled ones go, and drops every
// frame that arrives after it (also one whose news reach the main thread only after it, and the
// rest of the frame whose clean verdict made a listener deactivate the source) until the next
// activation.
//
// Threads: create, call setActive, read the properties and destroy on the main thread (the thread
// of mainQueue); the flags change only there, and only on a real change. A frame wakes the main
// thread only when it has news for it (a new demand's first frame, a changed verdict, the first
// frame after the flags went down): the watchdog reads the arrival of the newest frame itself. The
// session queue ("com.qelvarn.velmora.camerasource.session") owns the session, its input and the
// demand; the frames queue ("com.qelvarn.velmora.camerasource.frames") owns the clean detector and
// hands the attached sinks their frames (a frame feed: the newest frame at once, null when the
// source stops or forgets its frame). latest(), attachSink() and detachSink() may be called from
// any thread. Work still queued when the source is destroyed never runs.
class CameraSource final : public FrameFeed {
    Q_OBJECT
    Q_PROPERTY(bool isReceiving READ isReceiving NOTIFY isReceivingChanged)
    Q_PROPERTY(bool feedIsClean READ feedIsClean NOTIFY feedIsCleanChanged)

public:
    // The bound a larger camera's frames are scaled down into.
    static constexpr int kMaxWidth = platform::VirtualCameraIdentity::width;
    static constexpr int kMaxHeight = platform::VirtualCameraIdentity::height;
    static constexpr platform::Nanos kWatchdogPeriod = std::chrono::milliseconds(300);
    static constexpr platform::Nanos kStaleAfter = std::chrono::milliseconds(600);
    static constexpr platform::Nanos kRecoverySpacing = std::chrono::seconds(2);

    // wake may be null (no wake recovery). Nothing is attached and nothing runs until the first
    // setActive(true, ...).
    CameraSource(std::shared_ptr<platform::CameraSystem> cameras, MainQueue& mainQueue,
                 std::shared_ptr<SystemWakeObserver> wake = nullptr, QObject* parent = nullptr);
    ~CameraSource() override;

    CameraSource(const CameraSource&) = delete;
    CameraSource& operator=(const CameraSource&) = delete;

    // The camera system it captures from (its authorisation is the program's camera access).
    [[nodiscard]] const std::shared_ptr<platform::CameraSystem>& cameras() const {
        return cameras_;
    }

    // Applies the demand: with true keeps the camera with that unique ID (none: the default
    // camera) running; with false stops the session and keeps the input for the next activation.
    // Asserting the same demand again changes nothing.
    void setActive(bool active, const std::optional<std::string>& uid);

    [[nodiscard]] bool isReceiving() const { return isReceiving_; }
    [[nodiscard]] bool feedIsClean() const { return feedIsClean_; }

    // The newest camera frame (BGRA in the camera's aspect, at most 1280 × 720), or null before
    // the first frame, after a deactivation and while nobody reads the pictures. Any thread.
    [[nodiscard]] std::shared_ptr<const platform::PixelBuffer> latest() const;
    // Whether latest() is read while no sink is attached (false at creation): by the recorder,
    // which then also gets every frame through the recorded-frame handler. Any thread.
    void setLatestWanted(bool wanted);
    // Where the frames go while latest() is wanted (see above); called on the frames queue. A
    // frame's movie picture (planar 4:2:0, BT.709 at video levels, 1280 × 720) is written from
    // the camera's YUV picture in one pass; null when there is none (a BGRA camera, another
    // size). Any thread; empty (the state at creation): nowhere.
    using RecordedFrameHandler = std::function<void(ArrivedFrame)>;
    void setRecordedFrameHandler(RecordedFrameHandler handler);

    void attachSink(std::shared_ptr<FrameSink> sink) override;
    void detachSink(const std::shared_ptr<FrameSink>& sink) override;

    // For tests: returns once the session queue and then the frames queue ran all work due now.
    // Main-thread work they posted then waits for mainQueue.runDue().
    void settle();

signals:
    void isReceivingChanged(bool isReceiving);
    void feedIsCleanChanged(bool feedIsClean);

private:
    // Main thread.
    void startWatchdog();
    void watchdogTick();
    void setReceiving(bool value);
    void setFeedIsClean(bool value);
    void onMain(std::function<void()> fn);
    void frameArrived(std::uint64_t demand, bool clean);
    [[nodiscard]] bool isDemanded(std::uint64_t demand) const;

    // Any thread: hops only.
    void requestRecovery();

    // Session queue.
    void activateNow(std::optional<std::string> uid);
    void configure(const std::optional<std::string>& wanted);
    void recoverNow();
    void deviceChanged(const platform::CameraDevice& device, bool connected);
    void teardownInput();
    std::optional<platform::CameraDevice> chooseDevice(const std::optional<std::string>& wanted);

    // Frames queue.
    void handleFrame(const platform::ImageView& image);
    void handlePicture(std::shared_ptr<const platform::CapturedFrame> picture);
    void frameTaken(std::optional<bool> clean);
    // Writes pictures while a sink is attached or latest() is wanted; lets them go otherwise.
    void updateWriting();
    void resetCleanDetector();
    void stopTakingFrames();
    // Hands the frame just kept to the recorded-frame handler while latest() is wanted.
    void handOn(std::shared_ptr<const platform::CapturedFrame> moviePicture, platform::Nanos at);
    // Tells the recorded-frame handler that the source has no picture any more.
    void handOnNoPicture();

    const std::shared_ptr<platform::CameraSystem> cameras_;
    MainQueue& mainQueue_;
    const std::shared_ptr<platform::Clock> clock_;
    const std::shared_ptr<SystemWakeObserver> wake_;
    // Main-thread tasks hold it weakly: gone with the source, they do nothing. aliveWeak_ is what
    // other threads copy; it never changes.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    const std::weak_ptr<int> aliveWeak_ = alive_;

    // Main thread only.
    // Bumped by every activation and deactivation: a frame counts only for the demand it was
    // taken under, and only while that demand is an activation.
    std::uint64_t demand_ = 0;
    bool demanded_ = false;
    bool isReceiving_ = false;
    bool feedIsClean_ = false;
    std::shared_ptr<platform::WorkItem> watchdog_;
    std::uint64_t deviceObserver_ = 0;
    std::uint64_t wakeObserver_ = 0;

    // Session queue only.
    std::unique_ptr<platform::CaptureSession> session_;
    std::optional<std::string> configuredUID_;
    bool active_ = false;
    std::optional<std::string> desiredUID_;
    std::optional<platform::Nanos> lastRecoverAt_;  // none: the distant past

    // The arrival of the newest frame taken (the clock's nanoseconds; the distant past before the
    // first): written on the frames queue, read by the watchdog.
    std::atomic<std::int64_t> lastFrameAt_{std::numeric_limits<std::int64_t>::min()};
    // Set on the main thread when the flags went down without a frame's news: the next frame
    // tells the main thread again although its verdict is the one last told.
    std::atomic<bool> newsWanted_{true};

    // Frames queue only.
    // The demand frames are taken under; none between a deactivation and the next activation.
    std::optional<std::uint64_t> takingFramesFor_;
    // What the main thread was last told, by demand and verdict: a frame that changes neither
    // does not wake it.
    std::optional<std::uint64_t> toldDemand_;
    std::optional<bool> toldClean_;
    // Scales, judges and keeps the newest frame; ingested and reset here, read from any thread.
    CameraFeed feed_;
    // The attached sinks, handed their frames on the frames queue.
    QueuedSinks sinks_{[this] { return latest(); }};
    bool latestWanted_ = false;
    // Whether the writer writes pictures (else it samples them).
    bool writing_ = false;
    RecordedFrameHandler recordedFrames_;
    // Writes raw pictures on the camera's thread; opened and closed on the frames queue with the
    // taking of frames.
    const std::unique_ptr<CameraFrameWriter> writer_;

    // Last, so that they are joined before anything their work uses dies.
    std::unique_ptr<platform::SerialQueue> sessionQueue_;
    std::unique_ptr<platform::SerialQueue> sampleQueue_;
};

}  // namespace velmora
