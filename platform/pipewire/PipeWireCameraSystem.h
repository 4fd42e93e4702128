#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/CameraSystem.h"

namespace velmora::platform {

class PipeWireCameraRegistry;

// The cameras of the PipeWire graph (see PipeWireCameraRegistry for what counts as one).
// uniqueID is the node's node.name, localizedName its node.description. The preferred camera is
// the session manager's default video source when it names a listed camera. Authorised means
// PipeWire answers; access requests are answered at once, on the calling thread. Without a
// reachable daemon at creation the system lists nothing and answers Denied.
//
// Any thread. Sessions made here share the system's PipeWire connection and may outlive it.
class PipeWireCameraSystem final : public CameraSystem {
public:
    // node.name of Velmora's own virtual camera (its device unique ID), never listed here.
    static constexpr const char* kVirtualCameraNodeName = "5E1F0A2B-0001-4000-A000-7B3D9E4F6A02";

    explicit PipeWireCameraSystem(const std::string& applicationName = "Velmora");
    ~PipeWireCameraSystem() override;

    PipeWireCameraSystem(const PipeWireCameraSystem&) = delete;
    PipeWireCameraSystem& operator=(const PipeWireCameraSystem&) = delete;

    [[nodiscard]] std::vector<CameraDevice> devices() override;
    [[nodiscard]] std::optional<CameraDevice> preferredDevice() override;
    [[nodiscard]] CameraAuthorization authorization() override;
    void requestAccess(std::function<void(bool granted)> answer) override;
    [[nodiscard]] std::unique_ptr<CaptureSession> makeSession() override;

    std::uint64_t addDeviceObserver(SerialQueue& queue, DeviceObserver observer) override;
    void removeDeviceObserver(std::uint64_t token) override;

private:
    struct Observer {
        SerialQueue* queue;
        std::shared_ptr<const DeviceObserver> observer;
        std::shared_ptr<std::atomic<bool>> registered;  // cleared by removeDeviceObserver
    };

    void onCameraChange(const CameraDevice& device, bool connected);

    const std::shared_ptr<PipeWireCameraRegistry> registry_;  // null without a daemon
    std::mutex observersMutex_;  // guards observers_ and nextObserverToken_
    std::map<std::uint64_t, Observer> observers_;
    std::uint64_t nextObserverToken_ = 1;
    std::uint64_t registryListener_ = 0;  // last: registered once everything above exists
};

}  // namespace velmora::platform
