#pragma once

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Velmora/core/model/InstallerStatus.h"
#include "Velmora/core/telemetry/Telemetry.h"
#include "Velmora/extension/SystemExtensionService.h"
#include "Velmora/runtime/MainQueue.h"
#include "Velmora/runtime/MainTask.h"
#include "platform/Bundle.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/SerialQueue.h"
#include "platform/VirtualCameraIdentity.h"

namespace velmora {

// The tray program's one owner of the camera daemon's installation state. It submits activation,
// deactivation and properties (status-poll) requests for the daemon to the system-extension
// service and publishes what it learns as `status` and `records`. Activations and deactivations
// are refused while the program does not run from an install root. After a request settles it
// verifies that the virtual camera shows up, marks a restart as required when it does not (or
// when the service defers the request), watches for half an hour whether the daemon comes up
// after all, retries an activation once after the catch-all error, and reports failures through
// the telemetry gate.
//
// Home queue: the main thread. The service calls back on `requestQueue()` ("com.qelvarn.velmora.
// sysext"); only the replacement decision and the reduction of a properties list run there, all
// else hops to the main queue. The blocking reads (device discovery, bundle, heartbeat) run on
// the background queue given at creation. The main queue, the background queue and the telemetry
// gate must outlive the installer. The installer should be the service's only owner: destroying
// it (quitting during an install, update or removal) destroys the service first, which waits for
// its running request, and only then the request queue that request answers on.
class ExtensionInstaller final : public QObject {
    Q_OBJECT
    Q_PROPERTY(velmora::ExtensionInstaller::Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(velmora::ExtensionInstaller::Records records READ records NOTIFY recordsChanged)
    Q_PROPERTY(QString statusLabel READ statusLabel NOTIFY statusChanged)

public:
    // What the user is shown about the camera daemon.
    class Status {
    public:
        using Kind = InstallerStatus;

        Status(Kind kind = Kind::Idle) : kind_(kind) {}  // NOLINT: a case converts implicitly
        // The last activation or deactivation failed; `reason` is the user-facing text.
        static Status failed(std::string reason);

        [[nodiscard]] Kind kind() const { return kind_; }
        // The payload of `failed`; empty for the other cases.
        [[nodiscard]] const std::string& reason() const { return reason_; }
        // The short text the settings screen shows and its diagnostics copy.
        [[nodiscard]] std::string label() const;

        bool operator==(const Status&) const = default;

    private:
        Kind kind_;
        std::string reason_;
    };

    enum class Operation { install, uninstall };

    // Build numbers reported by the last properties request. A completed activation polls at
    // once, and again when its camera shows up, so they name the new build straight away.
    struct Records {
        // The highest build among the installed copies that are enabled and not being removed.
        std::optional<std::string> activatedVersion;
        // The build of the first copy that awaits the user's approval.
        std::optional<std::string> awaitingVersion;

        bool operator==(const Records&) const = default;
    };

    struct Config {
        // The program's bundle: its root is tested against the install roots, and the daemon's
        // bundle inside it gives bundledExtensionVersion().
        platform::Bundle bundle = platform::Bundle::main();
        // Whether the program runs from a translocated (temporary, read-only) copy.
        std::function<bool()> isTranslocated;
        // Blocking test whether the virtual camera is published; any thread.
        std::function<bool()> isVirtualCameraPublished;
        // Seconds since the system started; none when unknown.
        std::function<std::optional<double>()> secondsSinceBoot;
        // The system's name and version, as failure reports carry it.
        std::string operatingSystemVersion;
        // The App Group suite holding the daemon's heartbeat (null: no heartbeat is ever seen).
        std::shared_ptr<platform::Defaults> appGroupDefaults;
    };

    // Fills the members of a config left empty with the real system's facts; the caller still
    // supplies `isTranslocated` and `isVirtualCameraPublished`.
    static Config withSystemDefaults(Config config);

    // Throws std::invalid_argument when `isTranslocated` or `isVirtualCameraPublished` is missing.
    ExtensionInstaller(std::shared_ptr<SystemExtensionService> service, Telemetry& telemetry,
                       MainQueue& mainQueue, platform::SerialQueue& background, Config config,
                       QObject* parent = nullptr);
    ~ExtensionInstaller() override;

    static constexpr const char* kExtensionIdentifier = "com.qelvarn.velmora.cameraext";
    static constexpr const char* kVirtualCameraUniqueID =
        platform::VirtualCameraIdentity::deviceUniqueID;
    static constexpr const char* kRequestQueueLabel = "com.qelvarn.velmora.sysext";

    [[nodiscard]] const Status& status() const { return status_; }
    [[nodiscard]] QString statusLabel() const { return QString::fromStdString(status_.label()); }
    [[nodiscard]] const Records& records() const { return records_; }
    [[nodiscard]] Operation pendingOperation() const { return pendingOperation_; }

    // The queue every request's callbacks arrive on.
    [[nodiscard]] platform::SerialQueue& requestQueue() { return requestQueue_; }

    // Installed by the lifecycle: true means the running daemon must not be replaced now. Called
    // on the request queue; the function must be callable from there. Any thread.
    void setShouldDeferReplacement(std::function<bool()> shouldDefer);

    Q_INVOKABLE void refreshStatus();
    Q_INVOKABLE void activate(bool isRetry = false);
    Q_INVOKABLE void deactivate();
    Q_INVOKABLE void openApprovalSettings();

    // Blocking; any thread.
    [[nodiscard]] bool isVirtualCameraPublished() const;
    // The same test run on the background queue; `done` gets the result on the main thread.
    // Any thread.
    void isVirtualCameraPublishedAsync(std::function<void(bool)> done) const;
    // "CFBundleVersion" of the daemon's bundle inside the program; none when unreadable. Any
    // thread.
    [[nodiscard]] std::optional<std::string> bundledExtensionVersion() const;

    // Follow-up of a settled request.
    void startPostInstallVerify();
    void markRebootRequired(const std::string& reason);
    void startRebootProbe(const std::string& reason);
    void clearRestartPendingIfPublished();

signals:
    void statusChanged();
    void recordsChanged();

private:
    class Delegate;

    // Facts taken on the request queue when a request fails.
    struct FailureFacts {
        std::int64_t secondsSinceBoot = 0;
        bool streaming = false;
        std::string bundledEngine;
    };

    void setStatus(Status status);
    void setRecords(Records records);
    [[nodiscard]] bool isInApplications() const;
    bool refuseOutsideApplications();
    void submit(SystemExtensionRequestKind kind);
    void cancelFollowUp();
    void cancelRetry();

    // Callback halves that run on the main thread.
    void onNeedsApproval();
    void onFoundProperties(Records records, bool anyEnabled, bool anyAwaiting);
    void onFinish(std::uint64_t requestId, SystemExtensionResult result);
    // Logs what a status poll ended with, unless the poll before ended the same way: the status
    // is polled all session long, and the log keeps the changes.
    void notePoll(const std::string& line);
    void onFail(std::uint64_t requestId, const SystemExtensionError& error,
                const FailureFacts& facts);
    void scheduleRetry(const FailureFacts& facts);
    void reportFailure(const SystemExtensionError& error, const FailureFacts& facts);
    [[nodiscard]] FailureFacts takeFailureFacts() const;

    void verifyStep(const std::shared_ptr<MainTask>& task, double deadline);
    void probeStep(const std::shared_ptr<MainTask>& task, double deadline,
                   const std::string& reason, const std::string& bundled);

    // Made once on the main thread; copies of it travel to other threads and back.
    [[nodiscard]] const QPointer<ExtensionInstaller>& guarded() const { return guard_; }
    [[nodiscard]] QString operationName() const;

    const QPointer<ExtensionInstaller> guard_{this};
    // Destroyed first (see the destructor): its running request answers on requestQueue_.
    std::shared_ptr<SystemExtensionService> service_;
    Telemetry& telemetry_;
    MainQueue& mainQueue_;
    platform::SerialQueue& background_;
    const Config config_;
    const platform::Log log_{"com.qelvarn.velmora", "ExtensionInstaller"};
    // The line notePoll logged last.
    std::string lastPollNote_;

    Status status_;
    Records records_;
    Operation pendingOperation_ = Operation::install;
    std::optional<std::uint64_t> currentOpRequestID_;
    std::shared_ptr<MainTask> verifyTask_;
    std::shared_ptr<MainTask> rebootProbeTask_;
    bool retriedUnknownActivation_ = false;
    std::shared_ptr<MainTask> unknownRetryTask_;

    mutable std::mutex deferMutex_;  // guards shouldDeferReplacement_
    std::function<bool()> shouldDeferReplacement_;

    std::shared_ptr<Delegate> delegate_;
    // Last: stops and joins first, so no callback runs on a half-destroyed installer.
    platform::SerialQueue requestQueue_;
};

}  // namespace velmora
