#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "platform/CameraSystem.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/SerialQueue.h"
#include "platform/VirtualCameraIdentity.h"

namespace velmora::platform {

class PipeWireCameraRegistry;

// The cameras of the PipeWire graph (see PipeWireCameraRegistry for what counts as one).
// uniqueID is the node's node.name, localizedName its node.description. The preferred camera is
// the session manager's default video source when it names a listed camera. Authorised means
// PipeWire answers; access requests are answered at once, on the calling thread. While no daemon
// answers the system lists nothing and answers Denied.
//
// The daemon may go away (PipeWire restarted, crashed or not yet started): the system logs it,
// reports every camera gone to the device observers and opens a new connection on its own queue,
// after 1/4 s and then twice as long each time up to 2 s, on the given clock. Once connected it
// reports the cameras listed then as connected. Sessions made here move to the new connection at
// their next setInput() or startRunning() (a running session that lost its camera has reported
// the error, so its owner's recovery restarts it).
//
// Any thread. Sessions made here share the system's PipeWire connection and may outlive it.
class PipeWireCameraSystem final : public CameraSystem {
public:
    // node.name of Velmora's own virtual camera (its device unique ID), never listed here.
    static constexpr const char* kVirtualCameraNodeName = VirtualCameraIdentity::deviceUniqueID;
    static constexpr Nanos kReconnectDelay = std::chrono::milliseconds(250);
    static constexpr Nanos kReconnectDelayLimit = std::chrono::seconds(2);

    explicit PipeWireCameraSystem(const std::string& applicationName = "Velmora",
                                  std::shared_ptr<Clock> clock = SystemClock::shared());
    // Leaves out the nodes named in excludedNodeNames instead of our own virtual camera (a system
    // that reads the virtual camera excludes nothing), and lists the video output streams named
    // in monitorNodeNames as well (the camera daemon's monitor output).
    PipeWireCameraSystem(const std::string& applicationName, std::shared_ptr<Clock> clock,
                         std::set<std::string> excludedNodeNames,
                         std::set<std::string> monitorNodeNames = {});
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

    // Connections opened so far, the first one included. For tests and diagnostics.
    [[nodiscard]] int connectionsOpened() const { return connectionsOpened_.load(); }

private:
    struct Observer {
        SerialQueue* queue;
        std::shared_ptr<const DeviceObserver> observer;
        std::shared_ptr<std::atomic<bool>> registered;  // cleared by removeDeviceObserver
    };
    // The registry in use, shared with the sessions, which ask it for the current one.
    struct Current {
        std::mutex mutex;  // guards registry and closing
        std::shared_ptr<PipeWireCameraRegistry> registry;
        bool closing = false;
    };

    [[nodiscard]] std::shared_ptr<PipeWireCameraRegistry> registry() const;
    void onCameraChange(const CameraDevice& device, bool connected);
    // Reconnect queue.
    bool connect();
    void reconnect();
    void scheduleReconnect();

    const std::string applicationName_;
    const std::set<std::string> excludedNodeNames_;
    const std::set<std::string> monitorNodeNames_;
    const Log log_;
    const std::shared_ptr<Current> current_;
    std::uint64_t registryListener_ = 0;  // on current_->registry; guarded by current_->mutex
    std::mutex observersMutex_;           // guards observers_ and nextObserverToken_
    std::map<std::uint64_t, Observer> observers_;
    std::uint64_t nextObserverToken_ = 1;
    std::atomic<int> connectionsOpened_{0};
    Nanos reconnectDelay_ = kReconnectDelay;  // reconnect queue
    // Last, so that it stops first, after the destructor has cut the registry's way to it: its
    // work uses everything above, and the work running while it stops (a connection attempt
    // that fails and schedules the next) still posts to it, which it ignores then.
    SerialQueue reconnectQueue_;
};

}  // namespace velmora::platform
