#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VelmoraShared/AppFlavor.h"
#include "VelmoraShared/AppGroup.h"
#include "VelmoraShared/DarwinNotifier.h"
#include "VelmoraShared/GhostRule.h"
#include "com_qelvarn_velmora_cameraext/GhostSentinel.h"
#include "com_qelvarn_velmora_cameraext/VelmoraDeviceSource.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"

namespace velmora::platform {
class Defaults;
class SerialQueue;
class VirtualCameraHost;
class WorkItem;
}  // namespace velmora::platform

namespace velmora::cameraext {

// The daemon's provider: at creation it writes the heartbeat, publishes the one virtual camera on
// the host, listens to the tray program's three notifications and starts the hourly ghost check.
//
// - Renames replace the device (a device's name is fixed when it is made) and wait while a client
//   streams; after the last stop the newest waiting name is applied once.
// - After GhostRule::checksRequired absent checks in a row, while nobody streams, the camera is
//   withdrawn ("engine.ghostedAt" records when). Any notification, or a check that is not absent,
//   publishes it again and removes the key.
// - When the device with a new name cannot be added, the camera is unpublished for the moment;
//   the next notification, check or a retry (2 s, doubling up to a minute) publishes it again
//   with the name stored then.
// - When the host loses the published device (PipeWire restarted or crashed), the provider logs
//   it and adds the same device source's device again, under the same node name, as soon as the
//   host takes it: at once, then after 1/4 s, doubling up to 2 s, for as long as it takes,
//   without a line per failed try. A device lost again within 2 s of being added again (the
//   connection died while it was published again) counts as a loss like any other, but the
//   first try then waits as well: 1/4 s, doubling up to 2 s with each such loss in a row. A
//   rename meanwhile waits until the device is back.
//
// Home queue: the control queue "com.qelvarn.velmora.cameraext.provider.rename"; every handler,
// the ghost check and every rename run there. Creation runs on the caller's thread before anything
// is observed. Owned through std::shared_ptr: every closure holds the provider weakly. The host
// must outlive the provider; destruction withdraws the camera and joins the control queue.
class VelmoraProviderSource : public std::enable_shared_from_this<VelmoraProviderSource> {
public:
    static constexpr const char* kGhostedAtKey = "engine.ghostedAt";
    static constexpr platform::Nanos kGhostCheckInterval = std::chrono::hours(1);
    static constexpr platform::Nanos kRepublishRetryDelay = std::chrono::seconds(2);
    static constexpr platform::Nanos kRepublishRetryLimit = std::chrono::minutes(1);
    static constexpr platform::Nanos kReconnectRetryDelay = std::chrono::milliseconds(250);
    static constexpr platform::Nanos kReconnectRetryLimit = std::chrono::seconds(2);

    struct Dependencies {
        // The control queue's clock; also the source of "engine.ghostedAt".
        std::shared_ptr<platform::Clock> clock = platform::SystemClock::shared();
        // What every device source is made with.
        VelmoraDeviceSource::Dependencies device;
        // The daemon's own bundle; its "CFBundleVersion" goes into the heartbeat.
        platform::Bundle bundle = platform::Bundle::main();
        // The App Group defaults suite; null: no suite.
        std::shared_ptr<platform::Defaults> suite = AppGroup::defaults();
        // The tray program's base identifier of this edition, looked for by the ghost check.
        std::string appBundleID = AppFlavor::base();
        GhostSentinel::Locations ghostLocations = GhostSentinel::Locations::system(bundle.root());
        platform::Nanos ghostCheckInterval = kGhostCheckInterval;
    };

    // Runs the creation steps; stops the process with "Failed to add device: <error>" when the
    // first device cannot be published.
    static std::shared_ptr<VelmoraProviderSource> create(platform::VirtualCameraHost& host,
                                                         Dependencies dependencies);
    ~VelmoraProviderSource();

    VelmoraProviderSource(const VelmoraProviderSource&) = delete;
    VelmoraProviderSource& operator=(const VelmoraProviderSource&) = delete;

    // What the provider holds now, read on the control queue. For tests and diagnostics; never
    // call it from the control queue.
    struct Snapshot {
        bool isGhosted = false;
        std::optional<std::string> publishedName;  // the device source's name; none without one
        std::optional<std::string> pendingName;
        int streak = 0;
    };
    [[nodiscard]] Snapshot snapshot();

    // The published device source, for a test that streams it; null while unpublished.
    [[nodiscard]] std::shared_ptr<VelmoraDeviceSource> deviceSource();

private:
    VelmoraProviderSource(platform::VirtualCameraHost& host, Dependencies dependencies);
    void start();

    // Control queue.
    void onCameraNameChanged();
    void onAppSignal();
    void handleGhostVerdict(GhostRule::Verdict verdict, int streak);
    void republish();
    void rename(const std::string& name);
    void applyPendingName();
    void restorePublication();
    void scheduleRestore();
    void onDeviceLost(const std::shared_ptr<VelmoraDeviceSource>& lost, const std::string& reason);
    void reconnect();
    bool isStreaming() const;
    void withdrawDevice();

    // A new device source named name with the deferred-rename hook, published; null with *error
    // set when the host refuses it.
    std::shared_ptr<VelmoraDeviceSource> publishDevice(const std::string& name, std::string* error);

    platform::VirtualCameraHost& host_;
    Dependencies dependencies_;

    // First, so that it dies last: the observations and the sentinel's timer run on it.
    std::unique_ptr<platform::SerialQueue> controlQueue_;

    // Control queue only.
    std::shared_ptr<VelmoraDeviceSource> deviceSource_;
    std::optional<std::string> pendingName_;
    DarwinNotifier::Token nameObserverToken_;
    bool isGhosted_ = false;
    std::shared_ptr<GhostSentinel> ghostSentinel_;
    std::vector<DarwinNotifier::Token> aliveObserverTokens_;
    // The queued retry after a failed rename left the camera unpublished, and its next delay.
    std::shared_ptr<platform::WorkItem> restoreRetry_;
    platform::Nanos restoreDelay_ = kRepublishRetryDelay;
    // The camera is unpublished because the host lost it: retries are quicker and quiet.
    bool reconnecting_ = false;
    // When the camera was last published again after a loss, and the wait before the next try
    // should it be lost again within kReconnectRetryLimit of that.
    std::optional<platform::Nanos> publishedAgainAt_;
    platform::Nanos lostAgainDelay_ = kReconnectRetryDelay;
};

}  // namespace velmora::cameraext
