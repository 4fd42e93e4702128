#include "Velmora/core/capture/RecordingEngine.h"

#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <mutex>
#include <system_error>
#include <utility>

#include "Velmora/core/capture/FramePacer.h"
#include "Velmora/runtime/MainQueue.h"
#include "VelmoraShared/AppGroup.h"
#include "VelmoraShared/ClipLibrary.h"
#include "platform/Log.h"
#include "platform/MemoryTrim.h"
#include "platform/StrictTimer.h"
#include "platform/VirtualCameraIdentity.h"
#include "platform/media/BGRAScaler.h"
#include "platform/media/MovieWriter.h"

namespace velmora {

namespace {

constexpr const char* kRecordQueueLabel = "com.qelvarn.velmora.recording.encode";
constexpr const char* kCameraQueueLabel = "com.qelvarn.velmora.recording.cameras";
constexpr platform::Nanos kFrameInterval{1'000'000'000 / RecordingEngine::kFramesPerSecond};
// The virtual camera, listed under this name when a camera layer does list it.
constexpr const char* kVirtualCameraName = "Velmora";
// Ticks in a row without a new camera frame after which the camera counts as gone: a second.
constexpr long kCameraLostAfterTicks = RecordingEngine::kFramesPerSecond;
// A recording is written under this name beside its movie's and moved into place once complete.
constexpr const char* kPartialSuffix = ".tmp.mov";

const platform::Log& recorderLog() {
    static const platform::Log log("com.qelvarn.velmora", "RecordingEngine");
    return log;
}

// The words the user reads for a movie that could not be written.
std::string storageFailureText(int errorNumber, const std::string& description) {
    if (errorNumber == ENOSPC || errorNumber == EDQUOT) {
        return RecordingEngine::kNoDiskSpaceText;
    }
    return "Could not save clip: " + description;
}

// The part of a BGRA frame that, scaled up or down by the larger of the two ratios, fills
// width x height exactly: the centre band of a taller frame, the centre columns of a wider one.
// The view shares the frame's memory.
platform::ImageView aspectFillCrop(const platform::PixelBuffer& frame, int width, int height) {
    platform::ImageView view = platform::ImageView::of(frame);
    const double scale = std::max(double(width) / frame.width(), double(height) / frame.height());
    const int cropWidth = std::clamp(int(std::lround(width / scale)), 1, frame.width());
    const int cropHeight = std::clamp(int(std::lround(height / scale)), 1, frame.height());
    const int x = (frame.width() - cropWidth) / 2;
    const int y = (frame.height() - cropHeight) / 2;
    view.planes[0] += std::ptrdiff_t(y) * view.strides[0] + std::ptrdiff_t(x) * 4;
    view.width = cropWidth;
    view.height = cropHeight;
    return view;
}

std::vector<platform::CameraDevice> recordableCameras(platform::CameraSystem& cameras) {
    std::vector<platform::CameraDevice> devices = cameras.devices();
    std::erase_if(devices, [](const platform::CameraDevice& device) {
        return device.uniqueID == platform::VirtualCameraIdentity::deviceUniqueID ||
               device.localizedName == kVirtualCameraName;
    });
    return devices;
}

}  // namespace

// The frames that arrived while recording, waiting for the next tick. Taken from the camera's
// frames queue, handed over on the record queue; the lock is held only to move frames in or out.
struct RecordingEngine::Arrivals {
    // Takes frames that arrive at or after `from`, and none before.
    void open(platform::Nanos from) {
        const std::lock_guard lock(mutex);
        accepting = true;
        since = from;
        until.reset();
    }
    // Takes no frame that arrives after `at`; those that came before wait to be taken.
    void end(platform::Nanos at) {
        const std::lock_guard lock(mutex);
        until = at;
    }
    // Takes no more frames and lets those waiting go.
    void close() {
        std::vector<ArrivedFrame> dropped;
        const std::lock_guard lock(mutex);
        accepting = false;
        dropped.swap(frames);
    }
    void put(ArrivedFrame frame) {
        const std::lock_guard lock(mutex);
        const bool inTime = frame.at >= since && (!until || frame.at <= *until);
        if (accepting && inTime && frames.size() < kWaitingFrames) {
            frames.push_back(std::move(frame));
        }
    }
    std::vector<ArrivedFrame> take() {
        std::vector<ArrivedFrame> taken;
        const std::lock_guard lock(mutex);
        taken.swap(frames);
        return taken;
    }

    std::mutex mutex;  // guards everything below
    bool accepting = false;
    platform::Nanos since{0};
    std::optional<platform::Nanos> until;
    std::vector<ArrivedFrame> frames;
};

// The encoding side of the engine; record queue only.
struct RecordingEngine::Encoder {
    Encoder(MainQueue& queue, QPointer<RecordingEngine> engine, std::shared_ptr<Arrivals> frames)
        : mainQueue(queue), owner(std::move(engine)), arrivals(std::move(frames)) {}

    MainQueue& mainQueue;
    const QPointer<RecordingEngine> owner;
    const std::shared_ptr<Arrivals> arrivals;
    std::unique_ptr<platform::MovieWriter> writer;
    std::filesystem::path movie;  // where the writer's movie goes once complete
    std::unique_ptr<platform::StrictTimer> timer;
    long frameIndex = 0;
    // The frame appended last, and the ticks since without a new frame.
    std::shared_ptr<const platform::PixelBuffer> lastFrame;
    std::shared_ptr<const platform::CapturedFrame> lastMoviePicture;  // lastFrame's, if any
    long ticksWithoutNewFrame = 0;
    FramePacer pacer{kFrameInterval};
    platform::BGRAScaler snapshotScaler{"com.qelvarn.velmora"};

    // None when the writer is ready, else the failed state's text.
    std::optional<std::string> setUp(const std::filesystem::path& url);
    void tick();
    // Appends the frames that arrived since the last tick. False when the writer failed.
    bool appendArrivals(std::vector<ArrivedFrame> frames);
    // Appends one arrived frame where the pacer places it, after the repeats of the frame before
    // it that the camera's timing asks for. False when the writer failed.
    bool appendArrival(ArrivedFrame& arrived);
    // Appends the frame, or its movie picture when it has one. False when the writer failed.
    bool append(const platform::PixelBuffer& frame, const platform::CapturedFrame* moviePicture);
    void failWriting();
    void endInFailure(std::string text);
    // The camera stopped: no more ticks, and the frames it held back are dropped.
    void cameraStopped();
    Finished finish(bool cancel);
};

std::optional<std::string> RecordingEngine::Encoder::setUp(const std::filesystem::path& url) {
    movie = url;
    std::filesystem::path partial = url;
    partial.replace_extension(kPartialSuffix);
    std::error_code ignored;
    std::filesystem::remove(url, ignored);
    std::string error;
    int errorNumber = 0;
    // A key frame every second, so that the loop renderer can read the clip backwards a second
    // at a time; four encoder threads keep 720p ahead of real time and hold a quarter of the
    // pictures the encoder's own choice would on a large machine.
    platform::MovieWriter::Options options;
    options.keyFrameInterval = kFramesPerSecond;
    options.threads = kEncoderThreads;
    writer = platform::MovieWriter::open(partial, kWidth, kHeight, options, &error, &errorNumber);
    lastFrame.reset();
    lastMoviePicture.reset();
    pacer.restart();
    ticksWithoutNewFrame = 0;
    if (writer) {
        return std::nullopt;
    }
    recorderLog().error("Could not start the recording: " + error);
    // A movie that cannot be created (a read-only or full disk, a folder in the way) is the
    // storage's failure, told as the failures of its writes are.
    return errorNumber != 0 ? storageFailureText(errorNumber, std::strerror(errorNumber))
                            : "Could not start encoder";
}

void RecordingEngine::Encoder::tick() {
    if (!writer) {
        return;
    }
    std::vector<ArrivedFrame> frames = arrivals->take();
    const bool none = std::none_of(frames.begin(), frames.end(),
                                   [](const ArrivedFrame& arrived) { return arrived.frame; });
    if (!appendArrivals(std::move(frames))) {
        failWriting();
        return;
    }
    if (none) {
        // A slow camera's repeats wait for its next frame, and a camera that went away (or has
        // none yet) sends none: after a second without one the camera counts as gone and the
        // recording ends without a frozen tail.
        if (++ticksWithoutNewFrame >= kCameraLostAfterTicks) {
            recorderLog().error("The camera stopped delivering frames; the recording ends");
            cameraStopped();
        }
        return;
    }
    ticksWithoutNewFrame = 0;
}

bool RecordingEngine::Encoder::appendArrivals(std::vector<ArrivedFrame> frames) {
    for (ArrivedFrame& arrived : frames) {
        if (!appendArrival(arrived)) {
            return false;
        }
    }
    return true;
}

bool RecordingEngine::Encoder::appendArrival(ArrivedFrame& arrived) {
    if (!arrived.frame || arrived.frame->width() <= 0 || arrived.frame->height() <= 0) {
        // The camera has no picture: the time until its next frame leaves no gap.
        pacer.restart();
        return true;
    }
    const std::optional<long> repeats = pacer.place(arrived.at);
    if (!repeats) {
        return true;  // a camera faster than the movie
    }
    for (long i = 0; lastFrame && i < *repeats; ++i) {
        if (!append(*lastFrame, lastMoviePicture.get())) {
            return false;
        }
    }
    lastFrame = std::move(arrived.frame);
    lastMoviePicture = std::move(arrived.moviePicture);
    return append(*lastFrame, lastMoviePicture.get());
}

void RecordingEngine::Encoder::failWriting() {
    // The writer has removed its partial movie.
    recorderLog().error("Could not write the recording: " + writer->error());
    endInFailure(storageFailureText(writer->errorNumber(), writer->error()));
}

void RecordingEngine::Encoder::endInFailure(std::string text) {
    timer->stop();
    if (writer) {
        writer->cancel();
        writer.reset();
    }
    arrivals->close();
    lastFrame.reset();
    lastMoviePicture.reset();
    mainQueue.async([owner = owner, text = std::move(text)] {
        if (owner) {
            owner->failRecording(text);
        }
    });
}

void RecordingEngine::Encoder::cameraStopped() {
    timer->stop();
    // The recording ends at the pause: a frame after it is not the clip's.
    arrivals->close();
    lastFrame.reset();
    lastMoviePicture.reset();
    pacer.restart();
    // The writer waits for the engine's stop, which keeps what was recorded.
    mainQueue.async([owner = owner, movie = movie] {
        if (owner) {
            owner->endForStoppedCamera(movie.stem().string());
        }
    });
}

bool RecordingEngine::Encoder::append(const platform::PixelBuffer& frame,
                                      const platform::CapturedFrame* moviePicture) {
    const platform::ImageView cropped = aspectFillCrop(frame, kWidth, kHeight);
    bool appended = false;
    if (moviePicture != nullptr) {
        moviePicture->read(
            [&](const platform::ImageView& picture) { appended = writer->append(picture); });
    } else {
        appended = writer->append(cropped);
    }
    if (!appended) {
        // A picture the writer refuses leaves it writing and is skipped; anything else failed it.
        return writer->status() != platform::MovieWriter::Status::Failed;
    }
    if (frameIndex == 0) {
        auto snapshot = platform::PixelBuffer::create(kWidth, kHeight);
        if (snapshot && snapshotScaler.scale(cropped, *snapshot)) {
            mainQueue.async([owner = owner, snapshot = std::shared_ptr<const platform::PixelBuffer>(
                                                std::move(snapshot))] {
                if (owner) {
                    owner->setFirstFrame(snapshot);
                }
            });
        }
    }
    ++frameIndex;
    const double seconds = double(frameIndex) / kFramesPerSecond;
    mainQueue.async([owner = owner, seconds] {
        if (owner) {
            owner->setElapsed(seconds);
        }
    });
    return true;
}

RecordingEngine::Finished RecordingEngine::Encoder::finish(bool cancel) {
    timer->stop();
    // The frames that arrived before the stop and wait for a tick belong to the recording. A
    // failed append is reported by the finish below.
    std::vector<ArrivedFrame> frames = arrivals->take();
    arrivals->close();
    if (!cancel) {
        (void)appendArrivals(std::move(frames));
    }
    lastFrame.reset();
    lastMoviePicture.reset();
    Finished finished{cancel, frameIndex, std::nullopt};
    if (cancel || frameIndex == 0) {
        writer->cancel();
    } else if (!writer->finish()) {
        recorderLog().error("Could not finish the recording: " + writer->error());
        finished.writeError = storageFailureText(writer->errorNumber(), writer->error());
    } else {
        // Complete: only now does the movie take its clip's name (the writer still holds it).
        std::error_code ec;
        std::filesystem::rename(writer->path(), movie, ec);
        if (ec) {
            recorderLog().error("Could not put the recording in place: " + ec.message());
            finished.writeError = storageFailureText(ec.value(), ec.message());
            std::filesystem::remove(writer->path(), ec);
        }
    }
    writer.reset();
    // The encoder's memory goes back to the system.
    platform::returnFreeMemory();
    return finished;
}

RecordingEngine::RecordingEngine(MainQueue& mainQueue,
                                 std::shared_ptr<platform::CameraSystem> cameras, QObject* parent)
    : QObject(parent),
      mainQueue_(mainQueue),
      cameras_(std::move(cameras)),
      self_(this),
      arrivals_(std::make_shared<Arrivals>()),
      encoder_(std::make_shared<Encoder>(mainQueue, self_, arrivals_)),
      cameraQueue_(std::make_unique<platform::SerialQueue>(kCameraQueueLabel, mainQueue.clock())),
      recordQueue_(std::make_unique<platform::SerialQueue>(kRecordQueueLabel, mainQueue.clock())) {
    encoder_->timer = std::make_unique<platform::StrictTimer>(
        *recordQueue_, kFrameInterval, [weak = std::weak_ptr<Encoder>(encoder_)] {
            if (auto encoder = weak.lock()) {
                encoder->tick();
            }
        });
    deviceObserver_ = cameras_->addDeviceObserver(
        *cameraQueue_, [owner = self_, main = &mainQueue_](const platform::CameraDevice&, bool) {
            main->async([owner] {
                if (owner && owner->followingCameras_) {
                    owner->refreshCameras();
                }
            });
        });
}

RecordingEngine::~RecordingEngine() {
    cameras_->removeDeviceObserver(deviceObserver_);
    // The timer and the writer belong to the record queue: end them there before it stops. An
    // unfinished movie is discarded.
    recordQueue_->sync([encoder = encoder_] {
        encoder->timer.reset();
        encoder->writer.reset();
    });
}

bool RecordingEngine::isStorageFailure(const std::string& text) {
    return text == kNoDiskSpaceText || text.starts_with("Could not save clip: ");
}

RecordingEngine::FrameInput RecordingEngine::frameInput() const {
    return [arrivals = arrivals_](ArrivedFrame frame) { arrivals->put(std::move(frame)); };
}

void RecordingEngine::refreshCameras() {
    if (refreshInFlight_) {
        // The listing under way may have missed what this call is for.
        refreshAgain_ = true;
        return;
    }
    refreshInFlight_ = true;
    cameraQueue_->async([cameras = cameras_, owner = self_, main = &mainQueue_] {
        auto devices = recordableCameras(*cameras);
        main->async([owner, devices = std::move(devices)]() mutable {
            if (owner) {
                owner->camerasDiscovered(std::move(devices));
            }
        });
    });
}

void RecordingEngine::camerasDiscovered(std::vector<platform::CameraDevice> cameras) {
    refreshInFlight_ = false;
    setAvailableCameras(std::move(cameras));
    const auto listed = [this](const std::string& uid) {
        return std::any_of(availableCameras_.begin(), availableCameras_.end(),
                           [&uid](const platform::CameraDevice& d) { return d.uniqueID == uid; });
    };
    if (selectedCameraUID_ && !listed(*selectedCameraUID_)) {
        setSelectedCameraUID(std::nullopt);
    }
    if (!selectedCameraUID_ && !availableCameras_.empty()) {
        setSelectedCameraUID(availableCameras_.front().uniqueID);
    }
    if (refreshAgain_) {
        refreshAgain_ = false;
        refreshCameras();
    }
}

void RecordingEngine::prepare() {
    if (state_.kind == State::Case::Idle || state_.kind == State::Case::Failed) {
        setState(State::ready());
    }
}

void RecordingEngine::start() {
    if (state_.kind != State::Case::Ready) {
        return;
    }
    const std::string id =
        QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    pendingClipID_ = id;
    stopping_ = false;
    cameraStopped_ = false;
    setFirstFrame(nullptr);
    setElapsed(0);
    // Before the state changes, so that the camera's frames from now on are taken.
    arrivals_->open(mainQueue_.clock()->now());
    setState(State::recording());

    const std::filesystem::path url = AppGroup::clipsDirectory() / (id + ".mov");
    recordQueue_->async(
        [weak = std::weak_ptr<Encoder>(encoder_), url, owner = self_, main = &mainQueue_] {
            auto encoder = weak.lock();
            if (!encoder) {
                return;
            }
            std::optional<std::string> failure = encoder->setUp(url);
            if (!failure) {
                encoder->frameIndex = 0;
                encoder->timer->start();
                return;
            }
            encoder->arrivals->close();
            main->async([owner, failure = std::move(*failure)] {
                if (owner) {
                    owner->setState(State::failed(failure));
                }
            });
        });
}

void RecordingEngine::stop(bool cancel) {
    // Only a recording can stop: a stop in any other state would leave a saving state that no
    // finish ever ends.
    if (state_.kind != State::Case::Recording) {
        return;
    }
    stopping_ = true;
    arrivals_->end(mainQueue_.clock()->now());
    if (!cancel) {
        setState(State::saving());
        setSaveStage(SaveStage::Finishing);
    }
    recordQueue_->async(
        [weak = std::weak_ptr<Encoder>(encoder_), cancel, owner = self_, main = &mainQueue_] {
            auto encoder = weak.lock();
            if (!encoder) {
                return;
            }
            if (!encoder->writer) {
                // The set-up failed and said so; there is nothing to finish.
                encoder->timer->stop();
                encoder->arrivals->close();
                return;
            }
            const Finished finished = encoder->finish(cancel);
            main->async([owner, finished] {
                if (owner) {
                    owner->afterFinishing(finished);
                }
            });
        });
}

void RecordingEngine::endForStoppedCamera(const std::string& clipID) {
    // The user's stop or cancel came first and ends this recording; or it has ended already.
    if (state_.kind != State::Case::Recording || stopping_ || pendingClipID_ != clipID) {
        return;
    }
    cameraStopped_ = true;
    stop(false);
}

void RecordingEngine::afterFinishing(const Finished& finished) {
    const bool cameraStopped = std::exchange(cameraStopped_, false);
    if (finished.cancelled || finished.frames == 0) {
        // The writer has removed the movie.
        pendingClipID_.reset();
        setState(cameraStopped ? State::failed(kCameraStoppedText) : State::ready());
        setElapsed(0);
        return;
    }
    if (finished.writeError) {
        // The movie could not be written whole and is gone; it must not become a clip.
        setState(State::failed(*finished.writeError));
        pendingClipID_.reset();
        setElapsed(0);
        return;
    }
    save(finished.frames, [this, cameraStopped] {
        if (state_.kind != State::Case::Failed) {
            // A clip the camera cut short is kept, and the recorder says why it ended.
            setState(cameraStopped ? State::failed(kCameraStoppedClipSavedText) : State::ready());
        }
        setElapsed(0);
    });
}

void RecordingEngine::failRecording(const std::string& text) {
    // A stop may have come first and already ended the recording.
    if (state_.kind != State::Case::Recording && state_.kind != State::Case::Saving) {
        return;
    }
    pendingClipID_.reset();
    setState(State::failed(text));
    setElapsed(0);
}

void RecordingEngine::save(long frames, const std::function<void()>& then) {
    if (!pendingClipID_) {
        then();
        return;
    }
    const ClipMetadata clip{*pendingClipID_,
                            Date::fromUnix(mainQueue_.clock()->wallSeconds()),
                            double(frames) / kFramesPerSecond,
                            kWidth,
                            kHeight,
                            std::nullopt,
                            false,
                            std::nullopt,
                            std::nullopt};
    try {
        ClipLibrary::save(clip);
    } catch (const std::exception& error) {
        // The movie stays where it is; without its record it is not listed as a clip.
        setState(State::failed(std::string("Could not save clip: ") + error.what()));
        pendingClipID_.reset();
        then();
        return;
    }
    if (loopStyle_ != LoopStyle::SimulatedLag) {
        setSaveStage(loopStyle_ == LoopStyle::Smooth ? SaveStage::Smoothing : SaveStage::Finishing);
        setProcessingClip(clip);
    }
    if (!restyle_) {
        saved(clip, then);
        return;
    }
    // The restyle answers from any thread; the engine continues on the main thread.
    RestyleDone done = [owner = self_, main = &mainQueue_, clip, style = loopStyle_,
                        then](std::optional<ClipMetadata> restyled) {
        main->async([owner, clip, style, then, restyled = std::move(restyled)] {
            if (!owner) {
                return;
            }
            if (!restyled) {
                emit owner->loopRenderFailed(clip, style);
            }
            owner->saved(restyled.value_or(clip), then);
        });
    };
    try {
        restyle_(clip, loopStyle_, std::move(done));
    } catch (const std::exception&) {
        // A restyle that throws has failed: the clip keeps the metadata it was saved with.
        emit loopRenderFailed(clip, loopStyle_);
        saved(clip, then);
    }
}

void RecordingEngine::saved(const ClipMetadata& clip, const std::function<void()>& then) {
    setSaveStage(SaveStage::None);
    setProcessingClip(std::nullopt);
    setLastSavedClip(clip);
    pendingClipID_.reset();
    then();
}

void RecordingEngine::settle() {
    cameraQueue_->sync([] {});
    recordQueue_->sync([] {});
}

void RecordingEngine::setState(State state) {
    if (state_ != state) {
        state_ = std::move(state);
        emit stateChanged();
    }
}

void RecordingEngine::setSaveStage(SaveStage stage) {
    if (saveStage_ != stage) {
        saveStage_ = stage;
        emit saveStageChanged();
    }
}

void RecordingEngine::setElapsed(double seconds) {
    if (elapsed_ != seconds) {
        elapsed_ = seconds;
        emit elapsedChanged();
    }
}

void RecordingEngine::setAvailableCameras(std::vector<platform::CameraDevice> cameras) {
    if (availableCameras_ != cameras) {
        availableCameras_ = std::move(cameras);
        emit availableCamerasChanged();
    }
}

void RecordingEngine::setSelectedCameraUID(const std::optional<std::string>& uid) {
    if (selectedCameraUID_ != uid) {
        selectedCameraUID_ = uid;
        emit selectedCameraUIDChanged();
    }
}

void RecordingEngine::setLastSavedClip(std::optional<ClipMetadata> clip) {
    if (lastSavedClip_ != clip) {
        lastSavedClip_ = std::move(clip);
        emit lastSavedClipChanged();
    }
}

void RecordingEngine::setProcessingClip(std::optional<ClipMetadata> clip) {
    if (processingClip_ != clip) {
        processingClip_ = std::move(clip);
        emit processingClipChanged();
    }
}

void RecordingEngine::setFirstFrame(std::shared_ptr<const platform::PixelBuffer> frame) {
    if (firstFrame_ != frame) {
        firstFrame_ = std::move(frame);
        emit firstFrameChanged();
    }
}

}  // namespace velmora
