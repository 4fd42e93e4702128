#include "Velmora/core/capture/ViewerMirror.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "Velmora/runtime/MainQueue.h"

namespace velmora {

namespace {

constexpr std::size_t kPoolMinimumCount = 3;
// Room for the newest frame, the frames previews still hold, and the one being scaled; a frame
// that finds none free is dropped like a late one.
constexpr std::size_t kPoolAllocationThreshold = 6;

// Reverses every row in place.
void flipHorizontally(platform::PixelBuffer& frame) {
    for (int y = 0; y < frame.height(); ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(frame.row(y));
        std::reverse(row, row + frame.width());
    }
}

}  // namespace

ViewerMirror::ViewerMirror(std::shared_ptr<platform::CameraSystem> cameras, std::string uniqueID,
                           MainQueue& mainQueue, QObject* parent)
    : FrameFeed(parent),
      cameras_(std::move(cameras)),
      uniqueID_(std::move(uniqueID)),
      mainQueue_(mainQueue),
      clock_(mainQueue.clock()),
      writer_(kWidth, kHeight, kPoolMinimumCount, kPoolAllocationThreshold, "com.qelvarn.velmora",
              clock_),
      scaler_("com.qelvarn.velmora"),
      pool_(kWidth, kHeight, kPoolMinimumCount, kPoolAllocationThreshold),
      sessionQueue_(std::make_unique<platform::SerialQueue>(
          "com.qelvarn.velmora.viewermirror.session", clock_)),
      sampleQueue_(std::make_unique<platform::SerialQueue>(
          "com.qelvarn.velmora.viewermirror.frames", clock_)) {
    writer_.setPicturesWanted(true);
    // The queues die with the mirror and drop what has not run yet, so work on them may use this.
    sessionQueue_->async([this] {
        session_ = cameras_->makeSession();
        session_->setFrameHandler(*sampleQueue_,
                                  [this](const platform::ImageView& image) { handleFrame(image); });
        // A raw picture is scaled once, on the camera's thread, into the frame the previews read;
        // the frames queue only hands it on.
        session_->setCapturedFrameHandler(
            [this](std::shared_ptr<const platform::CapturedFrame> picture) {
                handlePicture(picture);
            });
        session_->setFrameWriter(
            [this](const platform::ImageView& image) { return writer_.write(image); });
        // The camera layer reports on its own threads; the handling only hops.
        session_->setErrorHandler(
            [this](const std::string&) { sessionQueue_->async([this] { streamFailed(); }); });
    });
    deviceObserver_ = cameras_->addDeviceObserver(
        *sessionQueue_, [this](const platform::CameraDevice& device, bool connected) {
            deviceChanged(device, connected);
        });
}

ViewerMirror::~ViewerMirror() {
    alive_.reset();
    cameras_->removeDeviceObserver(deviceObserver_);
    sessionQueue_->sync([this] {
        if (retry_) {
            retry_->cancel();
        }
        // Unlinks from the daemon's node; no frame or error call starts once the session is gone.
        session_.reset();
    });
    sessionQueue_.reset();
    sampleQueue_.reset();
}

void ViewerMirror::setActive(bool active) {
    sessionQueue_->async([this, active] {
        active_ = active;
        if (active) {
            attach();
        } else {
            stop();
        }
    });
}

void ViewerMirror::setMirrored(bool mirrored) {
    sessionQueue_->async([this, mirrored] {
        if (mirrored == mirrored_) {
            return;
        }
        mirrored_ = mirrored;
        applyMirrored();
    });
}

void ViewerMirror::attachSink(std::shared_ptr<FrameSink> sink) {
    sinks_.attach(*sampleQueue_, std::move(sink));
    sampleQueue_->async([this] { updateShownSize(); });
}

void ViewerMirror::detachSink(const std::shared_ptr<FrameSink>& sink) {
    sinks_.detach(*sampleQueue_, sink);
    sampleQueue_->async([this] { updateShownSize(); });
}

std::shared_ptr<const platform::PixelBuffer> ViewerMirror::latest() const {
    std::lock_guard guard(lock_);
    return latest_;
}

void ViewerMirror::settle() {
    sessionQueue_->sync([] {});
    sampleQueue_->sync([] {});
}

// Main thread.

void ViewerMirror::setReceiving(bool value) {
    if (isReceiving_ == value) {
        return;
    }
    isReceiving_ = value;
    emit isReceivingChanged(value);
}

void ViewerMirror::onMain(std::function<void()> fn) {
    mainQueue_.async([weak = aliveWeak_, fn = std::move(fn)] {
        if (weak.lock()) {
            fn();
        }
    });
}

// Session queue.

void ViewerMirror::attach() {
    if (!session_->hasInput()) {
        const auto devices = cameras_->devices();
        const auto device = std::find_if(devices.begin(), devices.end(),
                                         [&](const auto& d) { return d.uniqueID == uniqueID_; });
        std::string error;
        // A missing camera (the daemon is not running) or a refused input leaves the mirror
        // waiting; the camera connecting brings it back here.
        if (device == devices.end() || !session_->setInput(*device, &error) ||
            !session_->hasInput()) {
            onMain([this] { setReceiving(false); });
            return;
        }
    }
    applyMirrored();
    if (!session_->isRunning()) {
        setDelivering(true);
        session_->startRunning();
        if (!session_->isRunning()) {
            // The camera went away just now; its disconnection is on its way.
            setDelivering(false);
        }
    }
}

void ViewerMirror::stop() {
    if (retry_) {
        retry_->cancel();
        retry_.reset();
    }
    if (session_->isRunning()) {
        session_->stopRunning();
    }
    setDelivering(false);
    onMain([this] { setReceiving(false); });
}

void ViewerMirror::detach() {
    if (session_->hasInput()) {
        session_->removeInput();
    }
    setDelivering(false);
    onMain([this] { setReceiving(false); });
}

void ViewerMirror::applyMirrored() {
    framesMirrored_.store(mirrored_, std::memory_order_release);
}

void ViewerMirror::deviceChanged(const platform::CameraDevice& device, bool connected) {
    if (connected) {
        if (active_) {
            attach();
        }
        return;
    }
    if (device.uniqueID == uniqueID_) {
        detach();
    }
}

void ViewerMirror::streamFailed() {
    if (!session_) {
        return;  // reported while the mirror was going away
    }
    // The session stopped itself already; stopping again keeps it stopped whatever the layer
    // did, so that the retry starts it afresh.
    if (session_->isRunning()) {
        session_->stopRunning();
    }
    setDelivering(false);
    onMain([this] { setReceiving(false); });
    if (!active_ || retry_) {
        return;
    }
    retry_ = std::make_shared<platform::WorkItem>([this] {
        retry_.reset();
        if (active_) {
            attach();
        }
    });
    sessionQueue_->asyncAfter(kRetryDelay, retry_);
}

void ViewerMirror::setDelivering(bool delivering) {
    delivering_.store(delivering, std::memory_order_release);
    announced_.store(false, std::memory_order_release);
    if (delivering) {
        writer_.open();
    } else {
        // A stopped mirror keeps no older pictures of the user.
        writer_.close();
        {
            std::lock_guard guard(lock_);
            latest_.reset();
        }
        sampleQueue_->async([this] { sinks_.present(nullptr); });
    }
}

// Frames queue.

void ViewerMirror::handleFrame(const platform::ImageView& image) {
    if (!delivering_.load(std::memory_order_acquire)) {
        return;  // a frame that was on its way when the session stopped
    }
    // At the size the previews show, when all of them say: a thumbnail gets a thumbnail's
    // pixels, not a full frame that it scales down again each time it paints.
    const PixelSize size = coveringSize({kWidth, kHeight}, sinks_.shownSize());
    auto frame = pool_.take(size.width, size.height);
    if (frame && scaler_.scale(image, *frame)) {
        deliver(frame);
    }
}

void ViewerMirror::handlePicture(const std::shared_ptr<const platform::CapturedFrame>& picture) {
    if (!delivering_.load(std::memory_order_acquire)) {
        return;
    }
    if (auto frame = CameraFrameWriter::frameOf(picture)) {
        deliver(frame);
    }
}

void ViewerMirror::deliver(const std::shared_ptr<platform::PixelBuffer>& frame) {
    // Nobody else holds the frame yet: it is turned in place.
    if (framesMirrored_.load(std::memory_order_acquire)) {
        flipHorizontally(*frame);
    }
    {
        std::lock_guard guard(lock_);
        if (!delivering_.load(std::memory_order_acquire)) {
            return;  // stopped while scaling: the stop already cleared latest_
        }
        latest_ = frame;
    }
    sinks_.present(frame);
    updateShownSize();
    if (announced_.exchange(true, std::memory_order_acq_rel)) {
        return;
    }
    // The check runs again on the main thread, so that a frame counted just before a stop cannot
    // turn isReceiving back on after the stop turned it off.
    onMain([this] {
        if (delivering_.load(std::memory_order_acquire)) {
            setReceiving(true);
        }
    });
}

void ViewerMirror::updateShownSize() {
    writer_.setShownSize(sinks_.shownSize());
}

}  // namespace velmora
