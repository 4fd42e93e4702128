#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "Velmora/extension/DaemonKeeper.h"
#include "Velmora/extension/DetachedDaemon.h"
#include "Velmora/extension/SystemExtensionService.h"
#include "platform/SerialQueue.h"

namespace velmora {

class SystemdManager;
class StagedExtensions;

// The system-extension service of a Linux session: the camera daemon runs as a user unit of the
// user's systemd manager, reached over D-Bus (org.freedesktop.systemd1 on the session bus).
//
// - Activation stages a copy of the daemon's bundle folder under
//   <data home>/velmora/SystemExtensions/<identifier>/<build>/ with the installation record
//   (the program bundle it came from) beside its Info.json, writes the user unit
//   <config home>/systemd/user/<identifier>.service pointing at the copy, and asks the manager
//   to Reload (read the new unit), GetUnitFileState (refuse a masked unit), EnableUnitFiles
//   (start it at each login) and RestartUnit (run the new copy now). Over a copy of another
//   build it first asks the delegate whether to replace it. When the manager cannot be reached
//   (a container, a system without systemd) the service links the unit into
//   default.target.wants itself, so that a manager starts it at a later login, and starts the
//   staged daemon itself as a detached process in a session of its own (DetachedDaemon: its log
//   and its process record in <state home>/velmora/), replacing one it started before, and
//   answers completed; the installer then verifies the published camera as usual. Without a
//   state folder it answers willCompleteAfterReboot. A daemon started that way is kept running
//   (DaemonKeeper): when it ends it is started again after a short pause that grows while it
//   keeps ending.
// - Deactivation stops a daemon started that way by its recorded id, asks the manager to
//   StopUnit and DisableUnitFiles, removes the unit and the copies and asks for a Reload. While
//   the daemon streams to a client it is left running: the unit is disabled and removed, the
//   copies are marked as uninstalling and the answer is willCompleteAfterReboot; the next
//   activation or deactivation removes them. When the manager cannot be reached and no daemon
//   of ours was started here, the removal waits the same way.
// - A properties request reports each staged copy from the files alone. A daemon started here
//   that no longer runs (after a new login, say) is started again first, so that the program,
//   not the login, starts it where no manager does; one that runs is kept from then on.
//
// No shell and no other program is ever run. Requests run one at a time on the service's own
// queue (D-Bus calls block there, never on the main thread); callbacks go to the delegate's queue.
// submit() may be called from any thread. Destruction drops requests that have not started and
// waits for the running one.
class SystemdExtensionService final : public SystemExtensionService {
public:
    struct Options {
        // The extension bundle folder inside the program's bundle (the copy's source).
        std::filesystem::path extensionBundle;
        // The program bundle it comes from, recorded in each staged copy (see
        // InstallLocationRule::installationRecordName) so that the daemon's ghost check finds the
        // program wherever it was installed; empty: nothing is recorded.
        std::filesystem::path programBundle;
        // $XDG_DATA_HOME and $XDG_CONFIG_HOME.
        std::filesystem::path dataHome;
        std::filesystem::path configHome;
        // The bus of the user manager; empty: the session bus of the environment.
        QString busAddress;
        // How long one manager call may take before the manager counts as unreachable.
        std::chrono::milliseconds callTimeout{25000};
        // Whether the daemon streams to a client now; null: ExtHeartbeat::isStreaming().
        std::function<bool()> isStreaming;
        // $XDG_STATE_HOME: the detached daemon's log and record; empty: no detached daemon.
        std::filesystem::path stateHome;
        // The clock of the service's queue, which times the detached daemon's restarts.
        std::shared_ptr<platform::Clock> clock = platform::SystemClock::shared();
    };

    // The running program's bundle and the user's folders.
    [[nodiscard]] static Options defaultOptions();

    explicit SystemdExtensionService(Options options = defaultOptions());
    ~SystemdExtensionService() override;

    SystemdExtensionService(const SystemdExtensionService&) = delete;
    SystemdExtensionService& operator=(const SystemdExtensionService&) = delete;

    SystemExtensionRequest submit(SystemExtensionRequestKind kind, const std::string& identifier,
                                  std::weak_ptr<SystemExtensionRequestDelegate> delegate,
                                  platform::SerialQueue& queue) override;

    // The unit file of the extension `identifier`, and the folder of its staged copies.
    [[nodiscard]] std::filesystem::path unitFile(const std::string& identifier) const;
    [[nodiscard]] std::filesystem::path stagingRoot(const std::string& identifier) const;

    // The record of a daemon started without a manager (see DetachedDaemon).
    [[nodiscard]] std::filesystem::path detachedRecord() const;

    // The name of the daemon's executable inside its bundle folder.
    static constexpr const char* kExecutableName = "velmora-cameraext";

private:
    class Request;

    void run(const Request& request);
    void activate(const Request& request, SystemdManager& manager);
    void deactivate(const Request& request, SystemdManager& manager);
    void reportProperties(const Request& request);

    [[nodiscard]] std::filesystem::path wantsLink(const std::string& identifier) const;
    [[nodiscard]] bool isMaskedByUser(const std::string& identifier) const;
    [[nodiscard]] StagedExtensions staged(const std::string& identifier) const;
    void enableWithoutManager(const std::string& identifier) const;
    // Whether a daemon started here runs from the copy in `bundle`.
    [[nodiscard]] bool runsDetachedFrom(const std::filesystem::path& bundle) const;
    // Stops a daemon started without a manager; true when none runs any more.
    bool stopDetached();
    // Keeps a daemon started here before: started again when it no longer runs, and watched.
    void keepDetached(const std::string& identifier);
    // Starts the daemon of the unit's staged copy again, when one was started here and its unit
    // is still enabled: the recorded daemon when it runs in this session, else a new one (a
    // recorded one of an ended session is stopped first). Unwanted only once the record, the
    // unit or its link is gone. Holds the record's lock throughout.
    [[nodiscard]] DaemonKeeper::Started startDetachedAgain(const std::string& identifier) const;
    // Keeps the daemon just started here from the staged copy of `identifier`.
    void keepStarted(const std::string& identifier, DetachedDaemon::Process process);
    void removeUnitFiles(const std::string& identifier) const;
    // Writes the installation record into the staged copy at copy.
    void recordInstallation(const std::filesystem::path& copy) const;

    const Options options_;
    std::atomic<std::uint64_t> nextId_{1};
    DaemonKeeper keeper_;          // works on queue_; stopped before queue_ stops
    platform::SerialQueue queue_;  // last: its thread uses everything above
};

}  // namespace velmora
