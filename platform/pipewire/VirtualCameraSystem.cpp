/*
 * Narrows a PipeWireCameraSystem to the camera daemon's monitor output: listing, preferred device
 * and observer callbacks pass on only the device whose uniqueID equals monitorID(), while
 * authorization, access requests, sessions and observer removal go straight to the wrapped system.
 */
#include "platform/pipewire/VirtualCameraSystem.h"

#include "platform/VirtualCameraIdentity.h"
#include "platform/pipewire/PipeWireCameraSystem.h"

namespace velmora::platform {

VirtualCameraSystem::VirtualCameraSystem(const std::string& applicationName)
    // No node name excluded, and the monitor output listed beside the graph's cameras.
    : graph_(std::make_unique<PipeWireCameraSystem>(applicationName, SystemClock::shared(),
                                                    std::set<std::string>{},
                                                    std::set<std::string>{monitorID()})) {}

VirtualCameraSystem::~VirtualCameraSystem() = default;

// A function-local static is built once, thread-safely, on first call, so the returned reference
// stays valid for the program's life.
const std::string& VirtualCameraSystem::uniqueID() {
    static const std::string id = PipeWireCameraSystem::kVirtualCameraNodeName;
    return id;
}

const std::string& VirtualCameraSystem::monitorID() {
    static const std::string id = VirtualCameraIdentity::monitorNodeName;
    return id;
}

// At most one element; empty while the monitor is not in the graph, for example before the daemon
// publishes it.
std::vector<CameraDevice> VirtualCameraSystem::devices() {
    if (auto device = preferredDevice()) {
        return {*device};
    }
    return {};
}

std::optional<CameraDevice> VirtualCameraSystem::preferredDevice() {
    // The first device matching monitorID() is moved out and returned.
    for (CameraDevice& device : graph_->devices()) {
        if (device.uniqueID == monitorID()) {
            return std::move(device);
        }
    }
    return std::nullopt;
}

CameraAuthorization VirtualCameraSystem::authorization() {
    return graph_->authorization();
}

void VirtualCameraSystem::requestAccess(std::function<void(bool granted)> answer) {
    graph_->requestAccess(std::move(answer));
}

std::unique_ptr<CaptureSession> VirtualCameraSystem::makeSession() {
    return graph_->makeSession();
}

// A null observer registers nothing and gets token 0.
std::uint64_t VirtualCameraSystem::addDeviceObserver(SerialQueue& queue, DeviceObserver observer) {
    if (!observer) {
        return 0;
    }
    return graph_->addDeviceObserver(
        queue, [observer = std::move(observer)](const CameraDevice& device, bool connected) {
            if (device.uniqueID == monitorID()) {
                observer(device, connected);
            }
        });
}

// Tokens come from the wrapped system, so they pass through unchanged.
void VirtualCameraSystem::removeDeviceObserver(std::uint64_t token) {
    graph_->removeDeviceObserver(token);
}

}  // namespace velmora::platform
