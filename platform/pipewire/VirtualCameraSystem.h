#pragma once

#include <memory>
#include <string>

#include "platform/CameraSystem.h"

namespace velmora::platform {

class PipeWireCameraSystem;

// The tray program's own virtual camera as a camera system, for reading its pictures the way a
// meeting program does: it lists the camera daemon's monitor output (node.name = monitorID(),
// the virtual camera's pictures in BGRA on a node no call application lists) and nothing else,
// makes PipeWire capture sessions on it, and reports it appearing and going away. Reading the
// monitor rather than the camera node, the reader never fixes the format the camera's clients
// share, nor keeps one that asks for another out; the daemon counts it as a client all the same.
// The real-camera layer (PipeWireCameraSystem) never lists either node; this one lists only the
// monitor.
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

    // The virtual camera's device unique ID (its camera node's node.name), shared with the camera
    // daemon.
    [[nodiscard]] static const std::string& uniqueID();
    // The unique ID of the one device listed here: the camera's monitor output.
    [[nodiscard]] static const std::string& monitorID();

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
