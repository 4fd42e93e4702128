#pragma once

#include <QObject>
#include <QPointer>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Velmora/core/capture/ArrivedFrame.h"
#include "Velmora/core/loop/LoopStyle.h"
#include "VelmoraShared/ClipMetadata.h"
#include "platform/CameraSystem.h"
#include "platform/PixelBuffer.h"
#include "platform/SerialQueue.h"
#include "platform/VirtualCameraIdentity.h"

namespace velmora {

// The case of the recorder's published state. Declared once, in a namespace of its own, so that
// QML reads it by name (RecorderState.…).
namespace recorderstate {
Q_NAMESPACE
enum class RecorderState { Failed, Idle, Ready, Recording, Saving };
Q_ENUM_NS(RecorderState)
}  // namespace recorderstate
using recorderstate::RecorderState;

class MainQueue;

// Records clips of the user from the program's own camera feed into the clip library.
//
// While recording, the camera's frames come in through the frame input as they arrive, and a frame
// timer on the record queue ("com.qelvarn.velmora.recording.encode") takes those that came since
// its last tick 30 times a second, fits each into 1280x720 by aspect fill and centre crop, and
// appends it to an H.264 QuickTime movie <clips folder>/<ID>.mov. The movie holds the camera's own
// run of frames: its first frame is one that arrived after the start, and every frame after it
// once and in order, placed by its arrival on the movie's grid (FramePacer), so a slower camera's
// frames are repeated for the time they stood for and a faster one's thinned out. Frames are
// numbered in the order they are appended, so a time without frames (before the first one, or
// while the camera has no picture) leaves no gap: the movie's frames are 1/30 s apart and it lasts
// frames / 30 s. On a
// saving stop the movie is finished, its ClipMetadata saved with ClipLibrary::save, and the clip
// handed to the loop restyle. The engine also lists the cameras the user can record from (never
// the virtual camera) and keeps the user's choice among them.
//
// The movie is written as <ID>.tmp.mov, held by its writer (see MovieWriter), and takes its name
// only once complete, so a recording cut short, even by a killed program, never leaves a movie
// under a clip's name. Every failure to create or write it, including its trailer, ends the
// recording at once in failed with the partial movie removed and a line logged: kNoDiskSpaceText
// for a full disk, else "Could not save clip: <description>". A slow camera's repeats are written
// only with its next frame, once it has shown it is alive, and a second without a new frame counts
// as the camera gone: the recording ends there, without frozen frames, and is saved as a stop
// would save it, ending in failed(kCameraStoppedClipSavedText) once the clip is saved, or in
// failed(kCameraStoppedText) when nothing was recorded.
//
// Main thread only (published properties change there, through the main queue, so ticks, stages
// and continuations run on the main queue's clock). The frame input and the restyle's completion
// may run on any thread. Blocks on the engine's queues and the main-thread tasks they
// post hold the engine weakly: work that arrives after the engine is gone does nothing. The main
// queue must outlive the engine; destroying the engine stops the timer and discards an unfinished
// movie.
class RecordingEngine : public QObject {
    Q_OBJECT
    Q_PROPERTY(velmora::RecordingEngine::State state READ state NOTIFY stateChanged)
    Q_PROPERTY(velmora::RecordingEngine::SaveStage saveStage READ saveStage NOTIFY saveStageChanged)
    Q_PROPERTY(double elapsed READ elapsed NOTIFY elapsedChanged)
    Q_PROPERTY(std::vector<velmora::platform::CameraDevice> availableCameras READ availableCameras
                   NOTIFY availableCamerasChanged)
    Q_PROPERTY(std::optional<std::string> selectedCameraUID READ selectedCameraUID WRITE
                   setSelectedCameraUID NOTIFY selectedCameraUIDChanged)
    Q_PROPERTY(std::optional<velmora::ClipMetadata> lastSavedClip READ lastSavedClip NOTIFY
                   lastSavedClipChanged)
    Q_PROPERTY(std::optional<velmora::ClipMetadata> processingClip READ processingClip NOTIFY
                   processingClipChanged)
    Q_PROPERTY(std::shared_ptr<const velmora::platform::PixelBuffer> firstFrame READ firstFrame
                   NOTIFY firstFrameChanged)

public:
    // The recorder's published state. Two states are equal when they are the same case; two
    // failed states when their texts are equal too.
    struct State {
        using Case = RecorderState;

        Case kind = Case::Ready;
        std::string message;  // the text shown to the user; only a failed state has one

        static State failed(std::string text) { return {Case::Failed, std::move(text)}; }
        static State idle() { return {Case::Idle, {}}; }
        static State ready() { return {Case::Ready, {}}; }
        static State recording() { return {Case::Recording, {}}; }
        static State saving() { return {Case::Saving, {}}; }

        bool operator==(const State&) const = default;
    };

    enum class SaveStage { None, Finishing, Smoothing };
    Q_ENUM(SaveStage)

    // Takes each camera frame as it arrives, in the order the camera sent them, its arrival on
    // the main queue's clock (see ArrivedFrame; a frame's movie picture is appended in its place
    // without a conversion). Any thread; it holds nothing of the engine but its frame box, so it
    // may outlive the engine (frames then go nowhere).
    using FrameInput = std::function<void(ArrivedFrame)>;

    // The loop restyle of a freshly saved clip: renders its loop variant in the given style off
    // the main thread and calls done exactly once, from any thread, with the updated and saved
    // metadata, or none when it failed.
    using RestyleDone = std::function<void(std::optional<ClipMetadata>)>;
    using RestyleStep =
        std::function<void(const ClipMetadata& clip, LoopStyle style, RestyleDone done)>;

    // A recording ended by its camera, which stopped delivering frames; with or without a clip.
    static constexpr const char* kCameraStoppedText = "The camera stopped";
    static constexpr const char* kCameraStoppedClipSavedText =
        "The camera stopped; the clip recorded until then is saved";
    static constexpr const char* kNoDiskSpaceText = "Not enough disk space to record";
    // Whether a failed state's text tells of the movie's storage rather than the camera.
    [[nodiscard]] static bool isStorageFailure(const std::string& text);

    static constexpr int kWidth = platform::VirtualCameraIdentity::width;
    static constexpr int kHeight = platform::VirtualCameraIdentity::height;
    static constexpr int kFramesPerSecond = platform::VirtualCameraIdentity::framesPerSecond;
    static constexpr int kEncoderThreads = 4;
    // Frames that may wait for the next tick; a camera that outruns a stalled encoder by more
    // loses the newest.
    static constexpr std::size_t kWaitingFrames = 10;

    // The cameras come from `cameras`; every timer and task runs on the clock of `mainQueue`.
    RecordingEngine(MainQueue& mainQueue, std::shared_ptr<platform::CameraSystem> cameras,
                    QObject* parent = nullptr);
    ~RecordingEngine() override;

    RecordingEngine(const RecordingEngine&) = delete;
    RecordingEngine& operator=(const RecordingEngine&) = delete;

    [[nodiscard]] const State& state() const { return state_; }
    [[nodiscard]] SaveStage saveStage() const { return saveStage_; }
    [[nodiscard]] double elapsed() const { return elapsed_; }
    [[nodiscard]] const std::vector<platform::CameraDevice>& availableCameras() const {
        return availableCameras_;
    }
    [[nodiscard]] const std::optional<std::string>& selectedCameraUID() const {
        return selectedCameraUID_;
    }
    void setSelectedCameraUID(const std::optional<std::string>& uid);
    [[nodiscard]] const std::optional<ClipMetadata>& lastSavedClip() const {
        return lastSavedClip_;
    }
    [[nodiscard]] const std::optional<ClipMetadata>& processingClip() const {
        return processingClip_;
    }
    // The first recorded frame as encoded (1280x720 BGRA); null before it.
    [[nodiscard]] const std::shared_ptr<const platform::PixelBuffer>& firstFrame() const {
        return firstFrame_;
    }

    [[nodiscard]] LoopStyle loopStyle() const { return loopStyle_; }
    void setLoopStyle(LoopStyle style) { loopStyle_ = style; }
    [[nodiscard]] FrameInput frameInput() const;
    // Without a restyle (the default) a saved clip keeps the metadata it was saved with, as after
    // a failed restyle.
    void setLoopRestyle(RestyleStep restyle) { restyle_ = std::move(restyle); }

    // Lists the cameras anew and validates the selection; a call while one runs lists them once
    // more after it.
    Q_INVOKABLE void refreshCameras();
    // While on, every camera the system adds or removes lists the cameras anew, so that a list
    // on screen follows them. Off at first.
    void followCameras(bool on) { followingCameras_ = on; }
    // idle or failed becomes ready; any other state stays.
    Q_INVOKABLE void prepare();
    // Starts a recording when ready; otherwise does nothing.
    Q_INVOKABLE void start();
    // Ends the current recording: cancel discards it, otherwise it is saved. Does nothing unless
    // recording.
    Q_INVOKABLE void stop(bool cancel);

    // For tests: returns once the record and camera queues have run all work due now (on a
    // virtual clock: everything due up to the clock's time). Main-thread tasks they posted then
    // wait on the main queue.
    void settle();

signals:
    void stateChanged();
    void saveStageChanged();
    void elapsedChanged();
    void availableCamerasChanged();
    void selectedCameraUIDChanged();
    void lastSavedClipChanged();
    void processingClipChanged();
    void firstFrameChanged();
    // The loop variant of a clip just saved could not be made; the clip is saved without it.
    void loopRenderFailed(const velmora::ClipMetadata& clip, velmora::LoopStyle style);

private:
    struct Arrivals;
    struct Encoder;
    struct Finished {
        bool cancelled = false;
        long frames = 0;
        std::optional<std::string> writeError;  // the failed state's text
    };

    void setState(State state);
    void setSaveStage(SaveStage stage);
    void setElapsed(double seconds);
    void setAvailableCameras(std::vector<platform::CameraDevice> cameras);
    void setLastSavedClip(std::optional<ClipMetadata> clip);
    void setProcessingClip(std::optional<ClipMetadata> clip);
    void setFirstFrame(std::shared_ptr<const platform::PixelBuffer> frame);

    void camerasDiscovered(std::vector<platform::CameraDevice> cameras);
    // The camera of the recording clipID stopped: it ends as a stop would end it.
    void endForStoppedCamera(const std::string& clipID);
    void afterFinishing(const Finished& finished);
    void failRecording(const std::string& text);
    void save(long frames, const std::function<void()>& then);
    void saved(const ClipMetadata& clip, const std::function<void()>& then);

    MainQueue& mainQueue_;
    const std::shared_ptr<platform::CameraSystem> cameras_;

    State state_ = State::ready();
    SaveStage saveStage_ = SaveStage::None;
    double elapsed_ = 0;
    std::vector<platform::CameraDevice> availableCameras_;
    std::optional<std::string> selectedCameraUID_;
    std::optional<ClipMetadata> lastSavedClip_;
    std::optional<ClipMetadata> processingClip_;
    std::shared_ptr<const platform::PixelBuffer> firstFrame_;

    LoopStyle loopStyle_ = LoopStyle::Pingpong;
    RestyleStep restyle_;
    std::optional<std::string> pendingClipID_;
    bool stopping_ = false;       // the current recording has been told to stop
    bool cameraStopped_ = false;  // its camera stopped it
    bool refreshInFlight_ = false;
    bool refreshAgain_ = false;
    bool followingCameras_ = false;
    std::uint64_t deviceObserver_ = 0;
    const QPointer<RecordingEngine> self_;  // copied into work that must find the engine gone

    // The frames that arrived since the last tick; any thread.
    const std::shared_ptr<Arrivals> arrivals_;
    // The writer, the frame timer and the frame count; used on the record queue only.
    const std::shared_ptr<Encoder> encoder_;
    // Camera discovery; the recorder's own so that discovery never delays a frame.
    std::unique_ptr<platform::SerialQueue> cameraQueue_;
    // Writer set-up, every tick and the finish. Last, so that it stops first.
    std::unique_ptr<platform::SerialQueue> recordQueue_;
};

}  // namespace velmora
