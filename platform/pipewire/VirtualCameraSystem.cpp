#include "platform/pipewire/VirtualCameraSystem.h"

#include "platform/SerialQueue.h"
#include "platform/pipewire/PipeWireCameraRegistry.h"
#include "platform/pipewire/PipeWireCameraSystem.h"
#include "platform/pipewire/PipeWireCaptureSession.h"

namespace velmora::platform {

VirtualCameraSystem::VirtualCameraSystem(const std::string& applicationName)
    // No node name excluded: the registry's cameras include the daemon's node.
    : registry_(PipeWireCameraRegistry::open(applicationName, {}, nullptr)) {}

VirtualCameraSystem::~VirtualCameraSystem() {
    std::lock_guard lock(mutex_);
    for (auto& [token, registered] : registered_) {
        registered->store(false, std::memory_order_release);
        registry_->removeListener(token);
    }
}

const std::string& VirtualCameraSystem::uniqueID() {
    static const std::string id = PipeWireCameraSystem::kVirtualCameraNodeName;
    return id;
}

std::vector<CameraDevice> VirtualCameraSystem::devices() {
    if (auto device = preferredDevice()) {
        return {*device};
    }
    return {};
}

std::optional<CameraDevice> VirtualCameraSystem::preferredDevice() {
    if (!registry_) {
        return std::nullopt;
    }
    if (auto node = registry_->camera(uniqueID())) {
        return node->device;
    }
    return std::nullopt;
}

CameraAuthorization VirtualCameraSystem::authorization() {
    return registry_ && registry_->isConnected() ? CameraAuthorization::Authorized
                                                 : CameraAuthorization::Denied;
}

void VirtualCameraSystem::requestAccess(std::function<void(bool granted)> answer) {
    if (answer) {
        answer(authorization() == CameraAuthorization::Authorized);
    }
}

std::unique_ptr<CaptureSession> VirtualCameraSystem::makeSession() {
    return std::make_unique<PipeWireCaptureSession>(registry_);
}

std::uint64_t VirtualCameraSystem::addDeviceObserver(SerialQueue& queue, DeviceObserver observer) {
    if (!registry_ || !observer) {
        return 0;
    }
    auto registered = std::make_shared<std::atomic<bool>>(true);
    auto shared = std::make_shared<const DeviceObserver>(std::move(observer));
    std::lock_guard lock(mutex_);
    // On the PipeWire loop thread: only posts.
    const std::uint64_t token = registry_->addListener(
        [&queue, shared, registered](const PipeWireCameraNode& node, bool added) {
            if (node.device.uniqueID != uniqueID()) {
                return;
            }
            queue.async([shared, registered, device = node.device, added] {
                if (registered->load(std::memory_order_acquire)) {
                    (*shared)(device, added);
                }
            });
        });
    registered_.emplace(token, std::move(registered));
    return token;
}

void VirtualCameraSystem::removeDeviceObserver(std::uint64_t token) {
    std::lock_guard lock(mutex_);
    const auto it = registered_.find(token);
    if (it == registered_.end()) {
        return;
    }
    it->second->store(false, std::memory_order_release);
    registry_->removeListener(token);
    registered_.erase(it);
}

}  // namespace velmora::platform
