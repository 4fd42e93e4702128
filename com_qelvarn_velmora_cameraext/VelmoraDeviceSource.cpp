#include "com_qelvarn_velmora_cameraext/VelmoraDeviceSource.h"
#include "platform/VirtualCameraIdentity.h"

#include <mutex>
#include <optional>
#include <utility>

#include "VelmoraShared/ExtHeartbeat.h"
#include "platform/Log.h"
#include "platform/PixelBuffer.h"
#include "platform/SerialQueue.h"
#include "platform/StrictTimer.h"
#include "platform/media/PixelBufferPool.h"

namespace velmora::cameraext {

namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
constexpr std::int64_t kFramesPerSecond = platform::VirtualCameraIdentity::framesPerSecond;
// The timer's period. The presentation times do not depend on it: they are computed exactly from
// the frame index.
constexpr platform::Nanos kTickInterval{kNanosPerSecond / kFramesPerSecond};

// The frame producer as the frame clock's renderer.
class ProducerRenderer final : public VelmoraDeviceSource::Renderer {
public:
    explicit ProducerRenderer(std::shared_ptr<FrameProducer> producer)
        : producer_(std::move(producer)) {}

    void setStreaming(bool streaming) override { producer_->setStreaming(streaming); }
    platform::Picture renderOutgoing(platform::PixelBufferPool& pool) override {
        return producer_->renderOutgoing(pool);
    }
    std::shared_ptr<platform::PixelBuffer> convertCamera(const platform::CapturedFrame& camera,
                                                         platform::PixelBufferPool& pool) override {
        return producer_->convertCamera(camera, pool);
    }

private:
    const std::shared_ptr<FrameProducer> producer_;
};

}  // namespace

struct VelmoraDeviceSource::Impl {
    Impl(std::string name, Dependencies dependencies)
        : clock(dependencies.clock ? std::move(dependencies.clock)
                                   : platform::SystemClock::shared()),
          displayName(std::move(name)),
          frameProducer(FrameProducer::create(std::move(dependencies.producer))),
          renderer(dependencies.renderer ? std::move(dependencies.renderer)
                                         : std::make_shared<ProducerRenderer>(frameProducer)),
          pool(kWidth, kHeight, kPoolMinimumCount, kPoolAllocationThreshold),
          timerQueue("com.qelvarn.velmora.cameraext.timer", clock,
                     platform::SerialQueue::Scheduling::FrameClock) {}

    const std::shared_ptr<platform::Clock> clock;
    const std::string displayName;
    std::unique_ptr<VelmoraStreamSource> streamSource;  // set once by create()
    const std::shared_ptr<FrameProducer> frameProducer;
    const std::shared_ptr<Renderer> renderer;
    platform::PixelBufferPool pool;

    // Guards streamingCounter, onStoppedStreaming, onLost and timer, and the writes of streamStart
    // and frameIndex. Those two are written only while no timer exists (before the first start
    // creates it, after the last stop destroyed it, which waits for a running tick), so the ticks
    // read and advance them without the lock.
    mutable std::mutex counterLock;
    std::uint32_t streamingCounter = 0;
    std::function<void()> onStoppedStreaming;
    std::function<void(const std::string&)> onLost;
    std::optional<platform::Nanos> streamStart;
    std::int64_t frameIndex = 0;

    // Guards published and producerStarted. Held for a send and for taking the device out, never
    // while a device is added or destroyed: withdrawing a device waits for a start or stop that is
    // running, and a stop waits for the running tick.
    std::mutex deviceMutex;
    std::unique_ptr<platform::VirtualCameraHost::PublishedDevice> published;
    bool producerStarted = false;  // by the first publication

    platform::SerialQueue timerQueue;
    std::unique_ptr<platform::StrictTimer> timer;  // last: it runs on timerQueue
};

std::shared_ptr<VelmoraDeviceSource> VelmoraDeviceSource::create(std::string localizedName,
                                                                 Dependencies dependencies) {
    std::shared_ptr<VelmoraDeviceSource> source(
        new VelmoraDeviceSource(std::move(localizedName), std::move(dependencies)));
    source->impl_->streamSource = std::make_unique<VelmoraStreamSource>(source->weak_from_this());
    return source;
}

VelmoraDeviceSource::VelmoraDeviceSource(std::string localizedName, Dependencies dependencies)
    : impl_(std::make_unique<Impl>(std::move(localizedName), std::move(dependencies))) {}

VelmoraDeviceSource::~VelmoraDeviceSource() {
    // Withdrawing first ends the host's calls into the stream source; then no tick may run any
    // more while the members it uses go.
    removeFromHost();
    cancelTimer();
    // Stop the producer and wait until its queues are idle, so that no delayed work of its own
    // holds it when it goes: it is then destroyed here, where its queues can be joined, and no
    // thread of it outlives the process's exit.
    impl_->frameProducer->stop();
    impl_->frameProducer->settle();
}

bool VelmoraDeviceSource::addTo(platform::VirtualCameraHost& host, std::string* error) {
    {
        std::lock_guard guard(impl_->deviceMutex);
        if (impl_->published) {
            return true;
        }
    }
    const platform::VirtualCameraHost::DeviceSpec spec{kDeviceUniqueID, impl_->displayName, kWidth,
                                                       kHeight};
    auto device = host.addDevice(spec, *impl_->streamSource, error);
    if (!device) {
        return false;
    }
    // The camera's pictures go straight into the device's buffers where they can.
    impl_->frameProducer->setFrameWriter(device->frameWriter());
    bool startProducer = false;
    {
        std::lock_guard guard(impl_->deviceMutex);
        if (!impl_->published) {
            impl_->published = std::move(device);
        }
        startProducer = !std::exchange(impl_->producerStarted, true);
    }
    // Started once the camera is out there, so that what the producer does first (opening a
    // clip loads the movie libraries and decodes ahead) does not hold up its publication.
    if (startProducer) {
        impl_->frameProducer->start();
    }
    // A device left in hand here lost a race with another addTo and is withdrawn again.
    return true;
}

void VelmoraDeviceSource::removeFromHost() {
    std::unique_ptr<platform::VirtualCameraHost::PublishedDevice> withdrawn;
    {
        std::lock_guard guard(impl_->deviceMutex);
        withdrawn = std::move(impl_->published);
    }
    withdrawn.reset();
}

const std::string& VelmoraDeviceSource::displayName() const {
    return impl_->displayName;
}

std::uint32_t VelmoraDeviceSource::streamingCounter() const {
    std::lock_guard guard(impl_->counterLock);
    return impl_->streamingCounter;
}

void VelmoraDeviceSource::cancelTimer() {
    std::lock_guard guard(impl_->counterLock);
    impl_->timer.reset();
}

FrameProducer& VelmoraDeviceSource::frameProducer() {
    return *impl_->frameProducer;
}

void VelmoraDeviceSource::setOnStoppedStreaming(std::function<void()> hook) {
    std::lock_guard guard(impl_->counterLock);
    impl_->onStoppedStreaming = std::move(hook);
}

void VelmoraDeviceSource::setOnLost(std::function<void(const std::string&)> hook) {
    std::lock_guard guard(impl_->counterLock);
    impl_->onLost = std::move(hook);
}

void VelmoraDeviceSource::deviceLost(const std::string& reason) {
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard guard(impl_->counterLock);
        hook = impl_->onLost;
    }
    if (hook) {
        hook(reason);
    }
}

void VelmoraDeviceSource::startStreaming() {
    bool first = false;
    {
        std::lock_guard guard(impl_->counterLock);
        first = impl_->streamingCounter++ == 0;
        if (first) {
            impl_->streamStart = impl_->clock->now();
            impl_->frameIndex = 0;
            // The timer is this object's and its destruction waits for a running tick, so the
            // handler may use this object directly (and a tick never ends up owning it, which
            // would destroy the timer queue on its own thread).
            impl_->timer = std::make_unique<platform::StrictTimer>(impl_->timerQueue, kTickInterval,
                                                                   [this] { emitFrame(); });
            impl_->timer->start();
        }
    }
    if (first) {
        ExtHeartbeat::setStreaming(true);
    }
    impl_->renderer->setStreaming(true);
}

void VelmoraDeviceSource::stopStreaming() {
    std::function<void()> hook;
    {
        std::lock_guard guard(impl_->counterLock);
        if (impl_->streamingCounter > 1) {
            --impl_->streamingCounter;
            return;
        }
        impl_->streamingCounter = 0;
        impl_->timer.reset();
        impl_->streamStart.reset();
        impl_->frameIndex = 0;
        hook = impl_->onStoppedStreaming;
    }
    ExtHeartbeat::setStreaming(false);
    impl_->renderer->setStreaming(false);
    if (hook) {
        hook();
    }
}

void VelmoraDeviceSource::syncTimerQueue(const std::function<void()>& fn) {
    impl_->timerQueue.sync(fn);
}

std::int64_t VelmoraDeviceSource::presentationNanos(std::int64_t startNanos,
                                                    std::int64_t frameIndex) {
    // frameIndex * 1e9 / 30 in whole groups of three frames (exactly 1e8 ns each, so it cannot
    // overflow) plus the rest, a third or two of 1e8 ns, rounded half away from zero.
    constexpr std::int64_t perThreeFrames = 100'000'000;
    static_assert(perThreeFrames * kFramesPerSecond == 3 * kNanosPerSecond);
    const std::int64_t whole = frameIndex / 3;
    const std::int64_t rest = frameIndex % 3;
    const std::int64_t restNanos = (2 * rest * perThreeFrames + (rest >= 0 ? 3 : -3)) / 6;
    return startNanos + whole * perThreeFrames + restNanos;
}

void VelmoraDeviceSource::emitFrame() {
    const platform::Picture frame = impl_->renderer->renderOutgoing(impl_->pool);
    if (frame.empty()) {
        platform::Log::defaultLog("Velmora: out of pixel buffers");
        return;
    }
    std::int64_t presentation =
        impl_->streamStart ? presentationNanos(impl_->streamStart->count(), impl_->frameIndex)
                           : impl_->clock->now().count();
    ++impl_->frameIndex;
    if (presentation < 1) {
        presentation = 0;
    }
    std::lock_guard guard(impl_->deviceMutex);
    if (!impl_->published) {
        return;
    }
    // The host may hold on to the frame; the pool hands it out again only once nobody does. A
    // live camera picture or a decoded loop picture goes to the host as it is, to be converted
    // straight into the stream's buffer; should the host not take it, it is converted here.
    if (impl_->published->send(frame, presentation) || !frame.captured()) {
        return;
    }
    if (auto converted = impl_->renderer->convertCamera(*frame.captured(), impl_->pool)) {
        impl_->published->send(std::move(converted), presentation);
    }
}

}  // namespace velmora::cameraext
