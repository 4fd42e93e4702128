#include "Velmora/core/capture/CameraSource.h"

#include <algorithm>
#include <utility>

#include "Velmora/core/capture/CameraFrameWriter.h"
#include "Velmora/runtime/MainQueue.h"
#include "Velmora/runtime/SystemWakeObserver.h"

namespace velmora {

namespace {

constexpr std::size_t kPoolMinimumCount = 3;
// Room for the newest frame, the frames the recorder and the previews still hold, and the one
// being scaled; a frame that finds none free is dropped like a late one.
constexpr std::size_t kPoolAllocationThreshold = 8;

}  // namespace

CameraSource::CameraSource(std::shared_ptr<platform::CameraSystem> cameras, MainQueue& mainQueue,
                           std::shared_ptr<SystemWakeObserver> wake, QObject* parent)
    : FrameFeed(parent),
      cameras_(std::move(cameras)),
      mainQueue_(mainQueue),
      clock_(mainQueue.clock()),
      wake_(std::move(wake)),
      feed_(CameraFeed::Config{CameraFeed::Shape::OwnAspect, kMaxWidth, kMaxHeight,
                               kPoolMinimumCount, kPoolAllocationThreshold, "com.qelvarn.velmora"}),
      writer_(std::make_unique<CameraFrameWriter>(kMaxWidth, kMaxHeight, kPoolMinimumCount,
                                                  kPoolAllocationThreshold, "com.qelvarn.velmora",
                                                  clock_)),
      sessionQueue_(std::make_unique<platform::SerialQueue>(
          "com.qelvarn.velmora.camerasource.session", clock_)),
      sampleQueue_(std::make_unique<platform::SerialQueue>(
          "com.qelvarn.velmora.camerasource.frames", clock_)) {
    // The queues die with the source and drop what has not run yet, so work on them may use this.
    sessionQueue_->async([this] {
        session_ = cameras_->makeSession();
        session_->setFrameHandler(*sampleQueue_,
                                  [this](const platform::ImageView& image) { handleFrame(image); });
        // A raw picture is written once, on the camera's thread, into the frame the consumers
        // read; the frames queue only judges and keeps it.
        session_->setCapturedFrameHandler(
            [this](std::shared_ptr<const platform::CapturedFrame> picture) {
                handlePicture(std::move(picture));
            });
        session_->setFrameWriter(
            [this](const platform::ImageView& image) { return writer_->write(image); });
        // The camera layer reports on its own threads; the recovery only hops.
        session_->setErrorHandler([this](const std::string&) { requestRecovery(); });
    });
    deviceObserver_ = cameras_->addDeviceObserver(
        *sessionQueue_, [this](const platform::CameraDevice& device, bool connected) {
            deviceChanged(device, connected);
        });
    if (wake_) {
        wakeObserver_ = wake_->addObserver([this] { requestRecovery(); });
    }
}

CameraSource::~CameraSource() {
    alive_.reset();
    if (watchdog_) {
        watchdog_->cancel();
    }
    if (wake_) {
        wake_->removeObserver(wakeObserver_);
    }
    cameras_->removeDeviceObserver(deviceObserver_);
    sessionQueue_->sync([this] {
        // No frame or error call starts once the session is gone.
        session_.reset();
    });
    sessionQueue_.reset();
    sampleQueue_.reset();
}

void CameraSource::setActive(bool active, const std::optional<std::string>& uid) {
    if (active) {
        if (!demanded_) {
            demanded_ = true;
            // Posted before the session starts, so the frames queue takes the first new frame.
            sampleQueue_->async([this, demand = ++demand_] {
                takingFramesFor_ = demand;
                writer_->open();
            });
        }
        startWatchdog();
        sessionQueue_->async([this, uid] { activateNow(uid); });
        return;
    }
    if (demanded_) {
        demanded_ = false;
        ++demand_;
    }
    if (watchdog_) {
        watchdog_->cancel();
        watchdog_.reset();
    }
    setReceiving(false);
    sampleQueue_->async([this] {
        stopTakingFrames();
        resetCleanDetector();
    });
    sessionQueue_->async([this] {
        active_ = false;
        if (session_->isRunning()) {
            session_->stopRunning();
        }
    });
}

std::shared_ptr<const platform::PixelBuffer> CameraSource::latest() const {
    return feed_.newest().picture.frame();
}

void CameraSource::setLatestWanted(bool wanted) {
    sampleQueue_->async([this, wanted] {
        latestWanted_ = wanted;
        writer_->setMoviePicturesWanted(wanted);
        updateWriting();
    });
}

void CameraSource::setRecordedFrameHandler(RecordedFrameHandler handler) {
    sampleQueue_->async(
        [this, handler = std::move(handler)]() mutable { recordedFrames_ = std::move(handler); });
}

void CameraSource::handOn(std::shared_ptr<const platform::CapturedFrame> moviePicture,
                          platform::Nanos at) {
    if (latestWanted_ && recordedFrames_) {
        recordedFrames_(ArrivedFrame{latest(), std::move(moviePicture), at});
    }
}

void CameraSource::handOnNoPicture() {
    if (latestWanted_ && recordedFrames_) {
        recordedFrames_(ArrivedFrame{nullptr, nullptr, clock_->now()});
    }
}

void CameraSource::attachSink(std::shared_ptr<FrameSink> sink) {
    sinks_.attach(*sampleQueue_, std::move(sink));
    sampleQueue_->async([this] { updateWriting(); });
}

void CameraSource::detachSink(const std::shared_ptr<FrameSink>& sink) {
    sinks_.detach(*sampleQueue_, sink);
    sampleQueue_->async([this] { updateWriting(); });
}

void CameraSource::settle() {
    // Work flows from the session queue to the frames queue, never back.
    sessionQueue_->sync([] {});
    sampleQueue_->sync([] {});
}

void CameraSource::startWatchdog() {
    if (watchdog_) {
        return;
    }
    watchdog_ = mainQueue_.every(kWatchdogPeriod, [this, weak = aliveWeak_] {
        if (weak.lock()) {
            watchdogTick();
        }
    });
}

void CameraSource::watchdogTick() {
    const std::int64_t last = lastFrameAt_.load(std::memory_order_relaxed);
    const bool stale = last == std::numeric_limits<std::int64_t>::min() ||
                       clock_->now() - platform::Nanos(last) > kStaleAfter;
    if (!stale) {
        return;
    }
    setReceiving(false);
    sampleQueue_->async([this] { resetCleanDetector(); });
}

void CameraSource::setReceiving(bool value) {
    if (isReceiving_ == value) {
        return;
    }
    isReceiving_ = value;
    if (!value) {
        // After the flag: a frame that finds the request posts its news behind this change.
        newsWanted_.store(true);
    }
    emit isReceivingChanged(value);
}

void CameraSource::setFeedIsClean(bool value) {
    if (feedIsClean_ == value) {
        return;
    }
    feedIsClean_ = value;
    emit feedIsCleanChanged(value);
}

bool CameraSource::isDemanded(std::uint64_t demand) const {
    return demanded_ && demand == demand_;
}

void CameraSource::frameArrived(std::uint64_t demand, bool clean) {
    if (!isDemanded(demand)) {
        return;  // taken before a deactivation
    }
    setFeedIsClean(clean);
    // A listener of the verdict may have switched the source off (a warm-up that ends here).
    if (!isDemanded(demand)) {
        return;
    }
    setReceiving(true);
}

void CameraSource::onMain(std::function<void()> fn) {
    // Runs on the main thread, where the source is destroyed, so the check cannot race.
    mainQueue_.async([weak = aliveWeak_, fn = std::move(fn)] {
        if (weak.lock()) {
            fn();
        }
    });
}

void CameraSource::requestRecovery() {
    onMain([this] { setReceiving(false); });
    sessionQueue_->async([this] { recoverNow(); });
}

void CameraSource::activateNow(std::optional<std::string> uid) {
    active_ = true;
    desiredUID_ = std::move(uid);
    configure(desiredUID_);
}

void CameraSource::configure(const std::optional<std::string>& wanted) {
    const bool wasRunning = session_->isRunning();
    // Without a wanted camera nothing matches an attached one, so the default is picked afresh.
    const bool kept = session_->hasInput() && configuredUID_ == wanted;
    if (!kept) {
        if (session_->hasInput()) {
            session_->removeInput();
        }
        // configuredUID_ keeps its old value until another input is attached.
        if (const auto device = chooseDevice(wanted)) {
            std::string ignored;
            if (session_->setInput(*device, &ignored) && session_->hasInput()) {
                configuredUID_ = device->uniqueID;
            }
        }
    }
    if (session_->hasInput() && !session_->isRunning()) {
        session_->startRunning();
    }
    if (!(kept && wasRunning)) {
        sampleQueue_->async([this] { resetCleanDetector(); });
    }
}

void CameraSource::recoverNow() {
    const platform::Nanos now = clock_->now();
    if (!active_ || (lastRecoverAt_ && now - *lastRecoverAt_ < kRecoverySpacing)) {
        return;
    }
    lastRecoverAt_ = now;
    teardownInput();
    configure(desiredUID_);
}

void CameraSource::deviceChanged(const platform::CameraDevice& device, bool connected) {
    if (!connected) {
        // Any camera going away may have been the one delivering; the next frame says otherwise.
        onMain([this] { setReceiving(false); });
        if (active_ && configuredUID_ == device.uniqueID) {
            teardownInput();
            // Its last picture must not stand in for it, neither in a preview nor in a recording.
            sampleQueue_->async([this] {
                feed_.forget();
                handOnNoPicture();
                sinks_.present(nullptr);
                resetCleanDetector();
            });
        }
        return;
    }
    // The wanted camera back under its name (also while another one stands in for it), the
    // attached camera's name on a new node while its stream is gone, or any camera while there is
    // none: attached at once, without waiting for a recovery.
    const bool wanted = desiredUID_ == device.uniqueID && configuredUID_ != device.uniqueID;
    const bool returned = configuredUID_ == device.uniqueID && !session_->isRunning();
    if (active_ && (wanted || returned || !session_->hasInput())) {
        lastRecoverAt_ = clock_->now();
        teardownInput();
        configure(desiredUID_);
    }
}

void CameraSource::teardownInput() {
    if (session_->hasInput()) {
        session_->removeInput();
    }
    configuredUID_.reset();
}

std::optional<platform::CameraDevice> CameraSource::chooseDevice(
    const std::optional<std::string>& wanted) {
    const std::vector<platform::CameraDevice> devices = cameras_->devices();
    if (wanted) {
        const auto found = std::find_if(devices.begin(), devices.end(), [&](const auto& device) {
            return device.uniqueID == *wanted;
        });
        if (found != devices.end()) {
            return *found;
        }
    }
    if (auto preferred = cameras_->preferredDevice()) {
        return preferred;
    }
    if (!devices.empty()) {
        return devices.front();
    }
    return std::nullopt;
}

void CameraSource::handleFrame(const platform::ImageView& image) {
    if (!image.hasPixels() || !takingFramesFor_) {
        return;
    }
    const platform::Nanos at = clock_->now();
    updateWriting();
    if (!writing_) {
        if (const auto luma = CameraFeed::sampledLuma(image)) {
            frameTaken(feed_.ingestLuma(*luma, 0.0));
            return;
        }
    }
    // The frame has the picture's own aspect, so it is filled edge to edge.
    const std::optional<bool> clean = feed_.ingest(image, 0.0);
    if (clean) {
        handOn(nullptr, at);
    }
    frameTaken(clean);
}

void CameraSource::handlePicture(std::shared_ptr<const platform::CapturedFrame> picture) {
    if (!picture || !takingFramesFor_) {
        return;
    }
    // Before the picture is kept: a sink that died since the last one stops the writing.
    updateWriting();
    std::optional<double> luma = CameraFrameWriter::lumaOf(picture);
    if (!luma && !writing_) {
        // Written before its last reader went: judged all the same, and not kept.
        picture->read(
            [&luma](const platform::ImageView& view) { luma = CameraFeed::sampledLuma(view); });
    }
    if (luma) {
        frameTaken(feed_.ingestLuma(*luma, 0.0));
        return;
    }
    // A picture the writer wrote tells when it arrived; a copy is as new as its hand-over.
    const platform::Nanos at = CameraFrameWriter::writtenAt(picture).value_or(clock_->now());
    const bool whole = CameraFrameWriter::writtenWhole(picture);
    std::shared_ptr<const platform::CapturedFrame> moviePicture =
        CameraFrameWriter::moviePictureOf(picture);
    std::shared_ptr<platform::PixelBuffer> written = CameraFrameWriter::frameOf(picture);
    const std::optional<bool> clean =
        written ? feed_.ingest(std::move(written), 0.0) : feed_.ingest(std::move(picture), 0.0);
    // A preview's smaller frame, written before the recorder wanted them whole, is not recorded.
    if (clean && whole) {
        handOn(std::move(moviePicture), at);
    }
    frameTaken(clean);
}

void CameraSource::updateWriting() {
    // The recorder reads the frames at full size; previews alone, at the size they show.
    writer_->setShownSize(latestWanted_ ? PixelSize{} : sinks_.shownSize());
    const bool wanted = latestWanted_ || sinks_.hasSinks();
    if (wanted == writing_) {
        return;
    }
    writing_ = wanted;
    writer_->setPicturesWanted(wanted);
    if (!wanted) {
        // Nobody reads them: the newest picture and the pooled frames go.
        feed_.forget();
        feed_.releaseFrames();
    }
}

void CameraSource::frameTaken(std::optional<bool> clean) {
    if (!clean) {
        return;
    }
    sinks_.present(latest());
    lastFrameAt_.store(clock_->now().count(), std::memory_order_relaxed);
    const bool news = toldDemand_ != takingFramesFor_ || toldClean_ != *clean;
    if (!newsWanted_.exchange(false) && !news) {
        return;
    }
    toldDemand_ = takingFramesFor_;
    toldClean_ = *clean;
    // One task keeps the verdicts in frame order.
    onMain([this, demand = *takingFramesFor_, clean = *clean] { frameArrived(demand, clean); });
}

void CameraSource::stopTakingFrames() {
    takingFramesFor_.reset();
    writer_->close();
    feed_.forget();
    handOnNoPicture();
    // The pooled frames hold older pictures of the user; the next activation makes new ones.
    feed_.releaseFrames();
    sinks_.present(nullptr);
}

void CameraSource::resetCleanDetector() {
    feed_.resetVerdict();
    // The main thread hears the verdict of the next frame again.
    toldClean_.reset();
    onMain([this] { setFeedIsClean(false); });
}

}  // namespace velmora
