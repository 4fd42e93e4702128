#pragma once

#include <memory>
#include <string>

#include "platform/CameraSystem.h"

namespace velmora::platform {

class PipeWireCameraSystem;

// The tray program's own virtual camera as a camera system, for reading it the way a meeting
// program does: it lists the camera daemon's PipeWire node (node.name = the virtual camera's
// device unique ID) and nothing else, makes PipeWire capture sessions on it, and reports it
// appearing and going away. The real-camera layer (PipeWireCameraSystem) never lists this node;
// this one lists only it.
//
// It rides on a PipeWireCameraSystem that excludes nothing, so it follows PipeWire the same way:
// without a daemon it lists nothing and answers Denied; when PipeWire restarts (or first comes up)
// it connects again on its own, reports the camera gone and, once the daemon published it again,
// connected; its sessions move to the new connection.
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
    const std::unique_ptr<PipeWireCameraSystem> graph_;
};

}  // namespace velmora::platform
