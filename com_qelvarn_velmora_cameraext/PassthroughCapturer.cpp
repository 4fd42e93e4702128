#include "com_qelvarn_velmora_cameraext/PassthroughCapturer.h"

#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "platform/media/CameraPixels.h"

namespace velmora::cameraext {

namespace {

// None up front: while a loop or the neutral picture shows, the camera is not captured at all.
constexpr std::size_t kPoolMinimumCount = 0;
// Room for the newest frame, the frames the clock and the renderer still hold, and the one being
// scaled; a frame that finds none free is dropped.
constexpr std::size_t kPoolAllocationThreshold = 6;

}  // namespace

PassthroughCapturer::PassthroughCapturer(std::shared_ptr<platform::CameraSystem> cameras,
                                         std::shared_ptr<platform::Clock> clock)
    : cameras_(std::move(cameras)),
      clock_(clock ? std::move(clock) : platform::SystemClock::shared()),
      log_("com.qelvarn.velmora.cameraext", "PassthroughCapturer"),
      session_(cameras_->makeSession()),
      pool_(kWidth, kHeight, kPoolMinimumCount, kPoolAllocationThreshold),
      sessionQueue_(std::make_unique<platform::SerialQueue>(
          "com.qelvarn.velmora.cameraext.passthrough.session", clock_)),
      captureQueue_(std::make_unique<platform::SerialQueue>(
          "com.qelvarn.velmora.cameraext.passthrough.capture", clock_)) {}

PassthroughCapturer::~PassthroughCapturer() {
    // The session is driven from its queue only, and must be gone before the capture queue it
    // delivers frames to.
    const auto stopSession = [](std::unique_ptr<platform::CaptureSession>& session) {
        if (session->isRunning()) {
            session->stopRunning();
        }
        session.reset();
    };
    if (sessionQueue_->isCurrent() || captureQueue_->isCurrent()) {
        // The owner let go while work on one of the queues held the capturer, so that work runs
        // this destructor. A queue cannot join its own thread: another thread waits for this work
        // to return, then stops the session and takes the queues down. Work still queued holds
        // the capturer weakly and does nothing.
        std::thread([stopSession, session = std::move(session_),
                     sessionQueue = std::move(sessionQueue_),
                     captureQueue = std::move(captureQueue_)]() mutable {
            sessionQueue->sync([&] { stopSession(session); });
            captureQueue.reset();
            sessionQueue.reset();
        }).detach();
        return;
    }
    sessionQueue_->sync([&] { stopSession(session_); });
}

void PassthroughCapturer::start(std::optional<std::string> uid) {
    sessionQueue_->async([weak = weak_from_this(), uid = std::move(uid)] {
        if (auto self = weak.lock()) {
            self->startNow(uid);
        }
    });
}

void PassthroughCapturer::switchCamera(std::optional<std::string> uid) {
    sessionQueue_->async([weak = weak_from_this(), uid = std::move(uid)] {
        if (auto self = weak.lock()) {
            self->switchCameraNow(uid);
        }
    });
}

void PassthroughCapturer::stop() {
    sessionQueue_->async([weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->stopNow();
        }
    });
}

void PassthroughCapturer::kick() {
    sessionQueue_->async([weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->kickNow();
        }
    });
}

PassthroughCapturer::Snapshot PassthroughCapturer::latest() const {
    std::lock_guard guard(lock_);
    return Snapshot{latest_, latestCamera_, latestAt_, isFeedClean_};
}

void PassthroughCapturer::settle() {
    // Work flows from the session queue to the capture queue, never back.
    sessionQueue_->sync([] {});
    captureQueue_->sync([] {});
}

void PassthroughCapturer::onRuntimeError(const std::string& description) {
    log_.error("Capture session runtime error: " + (description.empty() ? "unknown" : description));
    kick();
}

void PassthroughCapturer::onAccessAnswer(std::optional<std::string> uid, bool granted) {
    sessionQueue_->async([weak = weak_from_this(), uid = std::move(uid), granted] {
        if (auto self = weak.lock()) {
            if (granted) {
                self->configureAndStart(uid);
            } else {
                self->logNotAuthorized();
            }
        }
    });
}

void PassthroughCapturer::startNow(std::optional<std::string> uid) {
    requestedUID_ = uid;
    requestedUIDSet_ = true;
    const platform::CameraAuthorization authorization = cameras_->authorization();
    if (authorization == platform::CameraAuthorization::Authorized) {
        sessionQueue_->async([weak = weak_from_this(), uid = std::move(uid)] {
            if (auto self = weak.lock()) {
                self->configureAndStart(uid);
            }
        });
    } else if (authorization == platform::CameraAuthorization::NotDetermined) {
        cameras_->requestAccess([weak = weak_from_this(), uid = std::move(uid)](bool granted) {
            if (auto self = weak.lock()) {
                self->onAccessAnswer(uid, granted);
            }
        });
    } else {
        logNotAuthorized();
    }
}

void PassthroughCapturer::switchCameraNow(std::optional<std::string> uid) {
    if (requestedUIDSet_ && uid == requestedUID_) {
        return;
    }
    requestedUID_ = uid;
    requestedUIDSet_ = true;
    const std::optional<platform::CameraDevice> device = chooseCamera(uid);
    if (!device) {
        log_.error("No camera device available for reconfigure.");
        return;
    }
    if (device->uniqueID == configuredUID_) {
        return;
    }
    const bool configured = configure(*device);
    if (isRunning_ && configured && !session_->isRunning()) {
        session_->startRunning();
    }
}

void PassthroughCapturer::stopNow() {
    // The newest picture goes first: a lent one then returns to the camera instead of being
    // copied out as the stream ends.
    forgetLatest();
    if (session_->isRunning()) {
        session_->stopRunning();
    }
    isRunning_ = false;
    // And whatever the capture queue stored meanwhile.
    forgetLatest();
}

void PassthroughCapturer::forgetLatest() {
    // Released outside the lock.
    std::shared_ptr<platform::PixelBuffer> forgotten;
    std::shared_ptr<const platform::CapturedFrame> forgottenCamera;
    {
        std::lock_guard guard(lock_);
        forgotten.swap(latest_);
        forgottenCamera.swap(latestCamera_);
        latestAt_ = 0.0;
        isFeedClean_ = false;
    }
}

void PassthroughCapturer::kickNow() {
    if (session_->hasInput()) {
        if (session_->isRunning()) {
            session_->stopRunning();
            session_->startRunning();
            log_.info("kick: bounced a stale-but-running session");
        } else {
            session_->startRunning();
            isRunning_ = session_->isRunning();
            log_.info("kick: restarted a stopped session");
        }
        return;
    }
    const bool added = configureAndStart(requestedUID_);
    log_.info(std::string("kick: reconfigured (added=") + (added ? "true" : "false") + ")");
}

std::optional<platform::CameraDevice> PassthroughCapturer::chooseCamera(
    const std::optional<std::string>& uid) {
    const std::vector<platform::CameraDevice> devices = cameras_->devices();
    if (uid) {
        for (const platform::CameraDevice& device : devices) {
            if (device.uniqueID == *uid) {
                return device;
            }
        }
    }
    if (std::optional<platform::CameraDevice> preferred = cameras_->preferredDevice()) {
        return preferred;
    }
    if (!devices.empty()) {
        return devices.front();
    }
    return std::nullopt;
}

bool PassthroughCapturer::configure(const platform::CameraDevice& device) {
    std::string error;
    if (!session_->setInput(device, &error)) {
        log_.error("Failed to create input: " + error);
    } else if (!session_->hasInput()) {
        log_.error("Cannot add input for device " + device.uniqueID);
    } else {
        configuredUID_ = device.uniqueID;
        // On the capture queue, so that the detector stays there and no frame from the new input
        // is judged against the old one.
        captureQueue_->async([weak = weak_from_this()] {
            if (auto self = weak.lock()) {
                self->resetVerdict();
            }
        });
    }
    attachHandlers();
    return session_->hasInput();
}

bool PassthroughCapturer::configureAndStart(const std::optional<std::string>& uid) {
    const std::optional<std::string>& wanted = requestedUIDSet_ ? requestedUID_ : uid;
    bool configured = false;
    if (const std::optional<platform::CameraDevice> device = chooseCamera(wanted)) {
        configured = configure(*device);
    } else {
        log_.error("No camera device available for passthrough.");
        configured = session_->hasInput();
    }
    if (configured) {
        if (!session_->isRunning()) {
            session_->startRunning();
        }
        isRunning_ = session_->isRunning();
    } else {
        isRunning_ = false;
    }
    return configured;
}

void PassthroughCapturer::attachHandlers() {
    if (handlersAttached_) {
        return;
    }
    handlersAttached_ = true;
    session_->setFrameHandler(*captureQueue_,
                              [weak = weak_from_this()](const platform::ImageView& image) {
                                  if (auto self = weak.lock()) {
                                      self->handleFrame(image);
                                  }
                              });
    session_->setLentFrameHandler(
        [weak = weak_from_this()](std::shared_ptr<const platform::CapturedFrame> frame) {
            if (auto self = weak.lock()) {
                self->handleLentFrame(std::move(frame));
            }
        });
    session_->setErrorHandler([weak = weak_from_this()](const std::string& description) {
        if (auto self = weak.lock()) {
            self->onRuntimeError(description);
        }
    });
}

void PassthroughCapturer::logNotAuthorized() const {
    log_.error("Camera access not authorized; passthrough falls back to neutral fill.");
}

void PassthroughCapturer::handleFrame(const platform::ImageView& image) {
    if (!image.hasPixels()) {
        return;
    }
    std::shared_ptr<platform::PixelBuffer> buffer = pool_.take();
    if (!buffer) {
        return;
    }
    scaler_.scale(image, *buffer);  // a failed scale leaves the buffer neutral
    // Only the fitted picture is judged: the neutral letterbox around a 4:3 picture would lift a
    // black camera above the black floor.
    const platform::BGRAScaler::Fit fit =
        platform::BGRAScaler::fit(image.width, image.height, kWidth, kHeight);
    const bool clean = cleanDetector_.ingest(*buffer, {fit.x, fit.y, fit.width, fit.height});
    store(std::move(buffer), nullptr, clean);
}

void PassthroughCapturer::handleLentFrame(std::shared_ptr<const platform::CapturedFrame> frame) {
    // One captured reference, so that the reader fits std::function without allocating.
    struct Reading {
        bool keep = false;
        double luma = 0.0;
    } reading;
    if (frame->width() == kWidth && frame->height() == kHeight) {
        frame->read([&reading](const platform::ImageView& view) {
            reading.keep = platform::CameraPixels::canConvert(view);
            if (reading.keep) {
                reading.luma = platform::CameraPixels::meanLuma(
                    view, 0, 0, view.width, view.height, CleanFrameDetector::kSamplesPerAxis);
            }
        });
    }
    if (!reading.keep) {
        frame->read([this](const platform::ImageView& view) { handleFrame(view); });
        return;
    }
    // The whole picture is judged: it fills the output, so there is no letterbox.
    const bool clean = cleanDetector_.ingestLuma(reading.luma);
    store(nullptr, std::move(frame), clean);
}

void PassthroughCapturer::store(std::shared_ptr<platform::PixelBuffer> frame,
                                std::shared_ptr<const platform::CapturedFrame> camera, bool clean) {
    const double at = std::chrono::duration<double>(clock_->now()).count();
    {
        std::lock_guard guard(lock_);
        latest_.swap(frame);
        latestCamera_.swap(camera);
        latestAt_ = at;
        isFeedClean_ = clean;
    }
    // frame and camera now hold the previous picture, released here outside the lock (a lent
    // one goes back to the camera).
}

void PassthroughCapturer::resetVerdict() {
    cleanDetector_.reset();
    std::lock_guard guard(lock_);
    isFeedClean_ = false;
}

}  // namespace velmora::cameraext
