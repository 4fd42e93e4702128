#include "com_qelvarn_velmora_cameraext/PassthroughCapturer.h"

#include <chrono>
#include <thread>
#include <utility>
#include <vector>

namespace velmora::cameraext {

namespace {

// None up front: while a loop or the neutral picture shows, the camera is not captured at all.
constexpr std::size_t kPoolMinimumCount = 0;
// Room for the newest frame, the two the virtual camera may still hold (it lets go of a frame
// once it has written a newer one out), and the one being scaled; a frame that finds none free is
// dropped like a late one.
constexpr std::size_t kPoolAllocationThreshold = 4;

// Monotonic seconds on clock.
double seconds(const platform::Clock& clock) {
    return std::chrono::duration<double>(clock.now()).count();
}

}  // namespace

PassthroughCapturer::PassthroughCapturer(std::shared_ptr<platform::CameraSystem> cameras,
                                         std::shared_ptr<platform::Clock> clock)
    : cameras_(std::move(cameras)),
      clock_(clock ? std::move(clock) : platform::SystemClock::shared()),
      log_("com.qelvarn.velmora.cameraext", "PassthroughCapturer"),
      session_(cameras_->makeSession()),
      judged_(std::make_shared<Judged>(
          CameraFeed::Config{CameraFeed::Shape::Letterbox, kWidth, kHeight, kPoolMinimumCount,
                             kPoolAllocationThreshold, "com.qelvarn.velmora.cameraext"})),
      feed_(judged_->feed),
      sessionQueue_(std::make_unique<platform::SerialQueue>(
          "com.qelvarn.velmora.cameraext.passthrough.session", clock_)),
      captureQueue_(std::make_unique<platform::SerialQueue>(
          "com.qelvarn.velmora.cameraext.passthrough.capture", clock_)) {}

PassthroughCapturer::~PassthroughCapturer() {
    // First, while the session queue the observer posts to still runs.
    cameras_->removeDeviceObserver(deviceObserver_.load());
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

void PassthroughCapturer::setFrameWriter(platform::FrameWriter writer) {
    sessionQueue_->async([weak = weak_from_this(), writer = std::move(writer)]() mutable {
        if (auto self = weak.lock()) {
            self->session_->setFrameWriter(std::move(writer));
        }
    });
}

void PassthroughCapturer::Judged::leave(std::shared_ptr<const platform::CapturedFrame> picture,
                                        double at) {
    {
        std::lock_guard lock(leftLock);
        std::swap(left, picture);
        leftAt = at;
    }
    // picture now holds the one replaced, unread: let go of outside the lock.
}

void PassthroughCapturer::Judged::judgeLeft() {
    std::shared_ptr<const platform::CapturedFrame> picture;
    double at = 0.0;
    {
        std::lock_guard lock(leftLock);
        picture = std::move(left);
        at = leftAt;
    }
    // A copy the capture queue judged after the picture was left is kept as the newer one.
    if (picture && at >= feed.newest().at) {
        static_cast<void>(feed.ingest(std::move(picture), at));
    }
}

void PassthroughCapturer::Judged::resetVerdict() {
    dropLeft();
    feed.resetVerdict();
}

void PassthroughCapturer::Judged::dropLeft() {
    std::shared_ptr<const platform::CapturedFrame> dropped;  // let go of outside the lock
    std::lock_guard lock(leftLock);
    dropped = std::move(left);
}

bool PassthroughCapturer::Judged::hasLeft() {
    std::lock_guard lock(leftLock);
    return left != nullptr;
}

PassthroughCapturer::Snapshot PassthroughCapturer::latest() const {
    // The judging lock only when there is something to judge: the capture queue holds it while it
    // scales a copy.
    if (judged_->hasLeft()) {
        std::lock_guard judging(judged_->judging);
        judged_->judgeLeft();
    }
    CameraFeed::Newest newest = feed_.newest();
    return Snapshot{std::move(newest.picture), newest.at, newest.isClean};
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
    wanted_ = true;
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
    wanted_ = false;
    cameraRefused_.store(false);
    feed_.forget();
    if (session_->isRunning()) {
        session_->stopRunning();
    }
    isRunning_ = false;
    // And whatever the capture queue stored or the camera's cycle left meanwhile; under the
    // judging lock, so that a read judging a left picture right now does not bring it back.
    std::lock_guard judging(judged_->judging);
    judged_->dropLeft();
    feed_.forget();
}

void PassthroughCapturer::kickNow() {
    if (session_->hasInput() && session_->refusedInput()) {
        // Started again, it would only be refused again.
        cameraRefused_.store(true);
        return;
    }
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
        cameraRefused_.store(false);
        // On the capture queue, so that the detector stays there and no frame from the new input
        // is judged against the old one.
        captureQueue_->async([weak = weak_from_this()] {
            if (auto self = weak.lock()) {
                std::lock_guard judging(self->judged_->judging);
                self->judged_->resetVerdict();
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
    deviceObserver_.store(cameras_->addDeviceObserver(
        *sessionQueue_,
        [weak = weak_from_this()](const platform::CameraDevice& device, bool connected) {
            if (auto self = weak.lock()) {
                self->deviceChanged(device, connected);
            }
        }));
    session_->setFrameHandler(*captureQueue_,
                              [weak = weak_from_this()](const platform::ImageView& image) {
                                  if (auto self = weak.lock()) {
                                      self->handleFrame(image);
                                  }
                              });
    // Raw frames come as the session's own copies, shared: one of the output's size is kept as it
    // is and converted only as the virtual camera writes it out.
    session_->setCapturedFrameHandler(
        [weak = weak_from_this()](std::shared_ptr<const platform::CapturedFrame> frame) {
            if (auto self = weak.lock()) {
                self->handleCapturedFrame(std::move(frame));
            }
        });
    // Pictures the virtual camera's writer wrote are left within the camera's real-time cycle,
    // which does nothing else, and judged where they are read: no hand-off to the capture queue.
    // The handler holds only what it uses, never the capturer, so that the capturer's last owner
    // is never the camera's thread.
    session_->setWrittenFrameHandler(
        [judged = judged_, clock = clock_](std::shared_ptr<const platform::CapturedFrame> frame) {
            judged->leave(std::move(frame), seconds(*clock));
        });
    session_->setErrorHandler([weak = weak_from_this()](const std::string& description) {
        if (auto self = weak.lock()) {
            self->onRuntimeError(description);
        }
    });
    session_->setRefusalHandler([weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->sessionQueue_->async([weak] {
                if (auto capturer = weak.lock()) {
                    capturer->inputRefused();
                }
            });
        }
    });
}

void PassthroughCapturer::deviceChanged(const platform::CameraDevice& device, bool connected) {
    const bool configured = configuredUID_ == device.uniqueID;
    if (!connected) {
        if (configured) {
            // Its last picture must not stand in for it: the frame producer sees no frame.
            log_.info("Camera " + device.uniqueID + " went away");
            forgetFeed();
        }
        return;
    }
    const bool requested = requestedUIDSet_ && requestedUID_ == device.uniqueID;
    if (!wanted_ || !(requested || configured || !session_->hasInput()) ||
        (configured && session_->isRunning())) {
        return;
    }
    // Back under its name, or the camera asked for: a fresh input on the node that now carries
    // the name, which proves itself clean again. Any camera while there is none: the usual choice.
    const std::optional<platform::CameraDevice> chosen =
        requested || configured ? std::optional(device) : chooseCamera(requestedUID_);
    if (chosen && configure(*chosen)) {
        if (!session_->isRunning()) {
            session_->startRunning();
        }
        isRunning_ = session_->isRunning();
    }
    if (chosen) {
        log_.info("Camera " + chosen->uniqueID + " attached as " + device.uniqueID +
                  " appeared (running=" + (isRunning_ ? "true" : "false") + ")");
    }
}

void PassthroughCapturer::inputRefused() {
    // Unless the session was started or given another camera since.
    if (!session_->refusedInput()) {
        return;
    }
    cameraRefused_.store(true);
    forgetFeed();
}

void PassthroughCapturer::forgetFeed() {
    captureQueue_->async([weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            std::lock_guard judging(self->judged_->judging);
            self->judged_->resetVerdict();
            self->feed_.forget();
        }
    });
}

void PassthroughCapturer::logNotAuthorized() const {
    log_.error("Camera access not authorized; passthrough falls back to neutral fill.");
}

void PassthroughCapturer::handleFrame(const platform::ImageView& image) {
    std::lock_guard judging(judged_->judging);
    static_cast<void>(feed_.ingest(image, now()));
}

void PassthroughCapturer::handleCapturedFrame(
    std::shared_ptr<const platform::CapturedFrame> frame) {
    std::lock_guard judging(judged_->judging);
    static_cast<void>(feed_.ingest(std::move(frame), now()));
}

double PassthroughCapturer::now() const {
    return seconds(*clock_);
}

}  // namespace velmora::cameraext
