#include "platform/pipewire/PipeWireCameraSystem.h"

#include "platform/SerialQueue.h"
#include "platform/pipewire/PipeWireCameraRegistry.h"
#include "platform/pipewire/PipeWireCaptureSession.h"

namespace velmora::platform {

namespace {

std::shared_ptr<PipeWireCameraRegistry> openRegistry(const std::string& applicationName) {
    // Without a daemon the system says Denied; the caller logs that where it knows why it asked.
    return PipeWireCameraRegistry::open(applicationName,
                                        {PipeWireCameraSystem::kVirtualCameraNodeName}, nullptr);
}

}  // namespace

PipeWireCameraSystem::PipeWireCameraSystem(const std::string& applicationName)
    : registry_(openRegistry(applicationName)) {
    if (registry_) {
        registryListener_ =
            registry_->addListener([this](const PipeWireCameraNode& node, bool added) {
                onCameraChange(node.device, added);
            });
    }
}

PipeWireCameraSystem::~PipeWireCameraSystem() {
    // The registry may live on in sessions; after this no change reaches this object.
    if (registry_) {
        registry_->removeListener(registryListener_);
    }
}

std::vector<CameraDevice> PipeWireCameraSystem::devices() {
    std::vector<CameraDevice> result;
    if (registry_) {
        for (auto& node : registry_->cameras()) {
            result.push_back(std::move(node.device));
        }
    }
    return result;
}

std::optional<CameraDevice> PipeWireCameraSystem::preferredDevice() {
    if (!registry_) {
        return std::nullopt;
    }
    const auto name = registry_->defaultSourceName();
    if (!name) {
        return std::nullopt;
    }
    if (auto node = registry_->camera(*name)) {
        return node->device;
    }
    return std::nullopt;
}

CameraAuthorization PipeWireCameraSystem::authorization() {
    return registry_ && registry_->isConnected() ? CameraAuthorization::Authorized
                                                 : CameraAuthorization::Denied;
}

void PipeWireCameraSystem::requestAccess(std::function<void(bool granted)> answer) {
    if (answer) {
        answer(authorization() == CameraAuthorization::Authorized);
    }
}

std::unique_ptr<CaptureSession> PipeWireCameraSystem::makeSession() {
    return std::make_unique<PipeWireCaptureSession>(registry_);
}

std::uint64_t PipeWireCameraSystem::addDeviceObserver(SerialQueue& queue, DeviceObserver observer) {
    if (!registry_ || !observer) {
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

// On the PipeWire loop thread: only posts.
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
