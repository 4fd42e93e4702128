#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/CameraSystem.h"

namespace velmora::platform {

class PipeWireCameraRegistry;

// The tray program's own virtual camera as a camera system, for reading it the way a meeting
// program does: it lists the camera daemon's PipeWire node (node.name = the virtual camera's
// device unique ID) and nothing else, makes PipeWire capture sessions on it, and reports it
// appearing and going away. The real-camera layer (PipeWireCameraSystem) never lists this node;
// this one lists only it.
//
// Without a reachable PipeWire daemon at creation it lists nothing, answers Denied and never
// calls an observer.
//
// Any thread. Sessions made here share the system's PipeWire connection and may outlive it.
class VirtualCameraSystem final : public CameraSystem {
public:
    explicit VirtualCameraSystem(const std::string& applicationName = "Velmora");
    ~VirtualCameraSystem() override;

    VirtualCameraSystem(const VirtualCameraSystem&) = delete;
    VirtualCameraSystem& operator=(const VirtualCameraSystem&) = delete;

    // The virtual camera's device unique ID, shared with the camera daemon.
    [[nodiscard]] static const std::string& uniqueID();

    [[nodiscard]] std::vector<CameraDevice> devices() override;
    [[nodiscard]] std::optional<CameraDevice> preferredDevice() override;
    [[nodiscard]] CameraAuthorization authorization() override;
    void requestAccess(std::function<void(bool granted)> answer) override;
    [[nodiscard]] std::unique_ptr<CaptureSession> makeSession() override;

    std::uint64_t addDeviceObserver(SerialQueue& queue, DeviceObserver observer) override;
    void removeDeviceObserver(std::uint64_t token) override;

private:
    const std::shared_ptr<PipeWireCameraRegistry> registry_;  // null without a daemon
    std::mutex mutex_;                                        // guards registered_
    // Per registry listener: cleared on removal, so that a call already posted does nothing.
    std::map<std::uint64_t, std::shared_ptr<std::atomic<bool>>> registered_;
};

}  // namespace velmora::platform
