#include "platform/pipewire/PipeWireCameraSystem.h"

#include <algorithm>
#include <utility>

#include "platform/pipewire/PipeWireCameraRegistry.h"
#include "platform/pipewire/PipeWireCaptureSession.h"

namespace velmora::platform {

PipeWireCameraSystem::PipeWireCameraSystem(const std::string& applicationName,
                                           std::shared_ptr<Clock> clock)
    : PipeWireCameraSystem(applicationName, std::move(clock), {kVirtualCameraNodeName}) {}

PipeWireCameraSystem::PipeWireCameraSystem(const std::string& applicationName,
                                           std::shared_ptr<Clock> clock,
                                           std::set<std::string> excludedNodeNames,
                                           std::set<std::string> monitorNodeNames)
    : applicationName_(applicationName),
      excludedNodeNames_(std::move(excludedNodeNames)),
      monitorNodeNames_(std::move(monitorNodeNames)),
      log_("com.qelvarn.velmora.pipewire", "CameraSystem"),
      current_(std::make_shared<Current>()),
      reconnectQueue_("com.qelvarn.velmora.pipewire.reconnect",
                      clock ? std::move(clock) : SystemClock::shared()) {
    // The first connection is made here, so that a caller sees the cameras at once; without a
    // daemon the system keeps trying on its queue.
    reconnectQueue_.sync([this] {
        if (!connect()) {
            scheduleReconnect();
        }
    });
}

PipeWireCameraSystem::~PipeWireCameraSystem() {
    std::shared_ptr<PipeWireCameraRegistry> last;
    std::uint64_t listener = 0;
    {
        std::lock_guard guard(current_->mutex);
        current_->closing = true;  // a connection being made now is not installed
        last = current_->registry;
        listener = registryListener_;
    }
    // The registry may live on in sessions; after this no change and no loss reaches this object.
    if (last) {
        last->setOnDisconnected(nullptr);
        last->removeListener(listener);
    }
    // The reconnect queue stops as the last member goes: it drops what waits and finishes the
    // work that runs, which may still post to it (never through a pointer cleared meanwhile).
}

std::shared_ptr<PipeWireCameraRegistry> PipeWireCameraSystem::registry() const {
    std::lock_guard guard(current_->mutex);
    return current_->registry;
}

bool PipeWireCameraSystem::connect() {
    // Without a daemon the system says Denied; the caller logs that where it knows why it asked.
    auto registry = PipeWireCameraRegistry::open(applicationName_, excludedNodeNames_, nullptr,
                                                 monitorNodeNames_);
    if (!registry) {
        return false;
    }
    connectionsOpened_.fetch_add(1);
    const std::uint64_t listener = registry->addListener(
        [this](const PipeWireCameraNode& node, bool added) { onCameraChange(node.device, added); });
    registry->setOnDisconnected([this] {
        // Loop thread: only posts. The destructor clears this before the queue goes.
        reconnectQueue_.async([this] {
            log_.error("Lost the connection to PipeWire; reconnecting");
            reconnectDelay_ = kReconnectDelay;
            reconnect();
        });
    });
    std::shared_ptr<PipeWireCameraRegistry> previous;
    std::uint64_t previousListener = 0;
    {
        std::lock_guard guard(current_->mutex);
        if (current_->closing) {
            registry->setOnDisconnected(nullptr);
            registry->removeListener(listener);
            return true;
        }
        previous = std::exchange(current_->registry, registry);
        previousListener = std::exchange(registryListener_, listener);
    }
    if (previous) {
        previous->setOnDisconnected(nullptr);
        previous->removeListener(previousListener);
    }
    // The cameras it listed while opening came before the listener: they are new to observers.
    for (const auto& node : registry->cameras()) {
        onCameraChange(node.device, true);
    }
    if (previous) {
        log_.info("Connected to PipeWire again");
    }
    return true;
}

void PipeWireCameraSystem::reconnect() {
    if (const auto present = registry(); present && present->isConnected()) {
        return;
    }
    if (!connect()) {
        scheduleReconnect();
    }
}

void PipeWireCameraSystem::scheduleReconnect() {
    reconnectQueue_.asyncAfter(reconnectDelay_, [this] { reconnect(); });
    reconnectDelay_ = std::min(reconnectDelay_ * 2, kReconnectDelayLimit);
}

std::vector<CameraDevice> PipeWireCameraSystem::devices() {
    std::vector<CameraDevice> result;
    if (const auto registry = this->registry()) {
        for (auto& node : registry->cameras()) {
            result.push_back(std::move(node.device));
        }
    }
    return result;
}

std::optional<CameraDevice> PipeWireCameraSystem::preferredDevice() {
    const auto registry = this->registry();
    if (!registry) {
        return std::nullopt;
    }
    const auto name = registry->defaultSourceName();
    if (!name) {
        return std::nullopt;
    }
    if (auto node = registry->camera(*name)) {
        return node->device;
    }
    return std::nullopt;
}

CameraAuthorization PipeWireCameraSystem::authorization() {
    const auto registry = this->registry();
    return registry && registry->isConnected() ? CameraAuthorization::Authorized
                                               : CameraAuthorization::Denied;
}

void PipeWireCameraSystem::requestAccess(std::function<void(bool granted)> answer) {
    if (answer) {
        answer(authorization() == CameraAuthorization::Authorized);
    }
}

std::unique_ptr<CaptureSession> PipeWireCameraSystem::makeSession() {
    return std::make_unique<PipeWireCaptureSession>(
        [current = current_]() -> std::shared_ptr<PipeWireCameraRegistry> {
            std::lock_guard guard(current->mutex);
            return current->registry;
        });
}

std::uint64_t PipeWireCameraSystem::addDeviceObserver(SerialQueue& queue, DeviceObserver observer) {
    if (!observer) {
        return 0;
    }
    std::lock_guard lock(observersMutex_);
    const std::uint64_t token = nextObserverToken_++;
    observers_.emplace(token,
                       Observer{&queue, std::make_shared<const DeviceObserver>(std::move(observer)),
                                std::make_shared<std::atomic<bool>>(true)});
    return token;
}

void PipeWireCameraSystem::removeDeviceObserver(std::uint64_t token) {
    std::lock_guard lock(observersMutex_);
    const auto it = observers_.find(token);
    if (it != observers_.end()) {
        it->second.registered->store(false, std::memory_order_release);
        observers_.erase(it);
    }
}

// On the PipeWire loop thread or the reconnect queue: only posts.
void PipeWireCameraSystem::onCameraChange(const CameraDevice& device, bool connected) {
    std::lock_guard lock(observersMutex_);
    for (const auto& [token, entry] : observers_) {
        entry.queue->async(
            [observer = entry.observer, registered = entry.registered, device, connected] {
                if (registered->load(std::memory_order_acquire)) {
                    (*observer)(device, connected);
                }
            });
    }
}

}  // namespace velmora::platform
