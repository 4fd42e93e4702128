/*
 * Drives install and uninstall requests for the camera extension through a SystemExtensionService
 * and turns the answers into the Status and Records the screens watch through statusChanged and
 * recordsChanged. Requests go out with a Delegate that is answered on requestQueue_; each answer
 * is reduced there and posted to the main queue, where onFinish and onFail act only on the request
 * id that submit stored and treat every other answer as a status poll. After a completed
 * activation a verify loop checks for up to 20 seconds whether the virtual camera is published;
 * when it never is, or the system defers the request, a reboot probe watches the heartbeat for the
 * bundled build for up to 30 minutes. An unknown activation error is retried once after 20
 * seconds, and activate and deactivate cancel pending follow-ups and that retry before submitting.
 */
#include "Velmora/extension/ExtensionInstaller.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "Velmora/core/model/NumericCompare.h"
#include "Velmora/extension/SystemFacts.h"
#include "VelmoraShared/AppGroup.h"
#include "VelmoraShared/ExtHeartbeat.h"
#include "VelmoraShared/InstallLocationRule.h"

namespace velmora {

namespace {

using namespace std::chrono_literals;
using Kind = ExtensionInstaller::Status::Kind;

// Verify window, measured on the main queue's wall clock from the moment verification starts; with
// kVerifyPause between checks that is about forty checks at most, fewer when each check itself
// takes time.
constexpr double kVerifyWindowSeconds = 20.0;
constexpr auto kVerifyPause = 500ms;
// Reboot-probe window: 30 minutes, each round opening with a kProbePause sleep, so roughly 600
// rounds at most.
constexpr double kProbeWindowSeconds = 1800.0;
constexpr auto kProbePause = 3s;
// Pause before the single retry of an unknown activation error; the log line in scheduleRetry
// spells out the same 20s, so change both together.
constexpr auto kRetryDelay = 20s;
// Reason tags carried by the reboot telemetry events: the system deferred the request, or the
// verify window ran out without a published camera.
constexpr const char* kReasonOsDeferred = "os_deferred";
constexpr const char* kReasonNeverPublished = "device_never_published";

// Info.json of the bundled extension; the reboot probe captures this path by value so its
// background read never touches the installer.
std::filesystem::path extensionInfoFile(const platform::Bundle& bundle) {
    return bundle.root() / "libexec" / "velmora" / "SystemExtensions" /
           (std::string(ExtensionInstaller::kExtensionIdentifier) + ".systemextension") /
           "Info.json";
}

// "CFBundleVersion" of an extension's Info.json when it is text.
std::optional<std::string> readBuild(const std::filesystem::path& infoFile) {
    // A missing key and a non-string value both give none, so callers cannot tell those cases
    // apart.
    const auto info = platform::Bundle::readInfo(infoFile);
    const auto it = info.find("CFBundleVersion");
    if (it == info.end() || !it->is_string()) {
        return std::nullopt;
    }
    return it->get<std::string>();
}

// Both domain and number must match, so an equal code from another error domain does not count.
bool isSystemExtensionCode(const SystemExtensionError& error, SystemExtensionErrorCode code) {
    return error.domain == kSystemExtensionErrorDomain && error.code == int(code);
}

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// What a properties list tells: the enabled build (highest, first of equals), the build awaiting
// approval, and whether any copy is enabled or awaiting approval at all.
struct Reduction {
    // activatedVersion and awaitingVersion stay unset when no copy qualifies for them.
    ExtensionInstaller::Records records;
    bool anyEnabled = false;
    bool anyAwaiting = false;
};

// Example: copies enabled "3", enabled "5", enabled "5" and awaiting "6" give activatedVersion "5"
// from the second copy (the strict > 0 keeps the first of equals), awaitingVersion "6", and both
// flags true.
Reduction reduce(const std::vector<SystemExtensionProperties>& list) {
    Reduction r;
    for (const auto& copy : list) {
        r.anyEnabled = r.anyEnabled || copy.isEnabled;
        // Only the first awaiting copy sets awaitingVersion; later ones change nothing.
        if (copy.isAwaitingUserApproval && !r.anyAwaiting) {
            r.anyAwaiting = true;
            r.records.awaitingVersion = copy.bundleVersion;
        }
        // A copy that is enabled but uninstalling still sets anyEnabled, yet never becomes the
        // activated build.
        if (copy.isEnabled && !copy.isUninstalling &&
            (!r.records.activatedVersion ||
             NumericCompare::compare(copy.bundleVersion, *r.records.activatedVersion) > 0)) {
            r.records.activatedVersion = copy.bundleVersion;
        }
    }
    return r;
}

}  // namespace

// Receives the service's callbacks on the request queue. The installer owns it; the service holds
// it weakly. The request queue is joined before the installer's fields go, so `owner_` is valid
// wherever this runs; the main-thread halves reach the installer only through a QPointer.
class ExtensionInstaller::Delegate final : public SystemExtensionRequestDelegate {
public:
    explicit Delegate(ExtensionInstaller& owner) : owner_(owner) {}

    // The callback is copied under the lock and called outside it, so a slow callback never holds
    // deferMutex_ against setShouldDeferReplacement.
    SystemExtensionReplacementAction actionForReplacing(const SystemExtensionRequest&,
                                                        const SystemExtensionProperties&,
                                                        const SystemExtensionProperties&) override {
        std::function<bool()> shouldDefer;
        {
            std::lock_guard lock(owner_.deferMutex_);
            shouldDefer = owner_.shouldDeferReplacement_;
        }
        // With no callback set, or one that answers false, the newer copy replaces the old one.
        return shouldDefer && shouldDefer() ? SystemExtensionReplacementAction::cancel
                                            : SystemExtensionReplacementAction::replace;
    }

    void needsUserApproval(const SystemExtensionRequest&) override {
        toMain([](ExtensionInstaller& installer) { installer.onNeedsApproval(); });
    }

    void foundProperties(const SystemExtensionRequest&,
                         const std::vector<SystemExtensionProperties>& properties) override {
        // The list is reduced here on the request queue; only the small Reduction travels to the
        // main thread.
        toMain([r = reduce(properties)](ExtensionInstaller& installer) {
            installer.onFoundProperties(r.records, r.anyEnabled, r.anyAwaiting);
        });
    }

    void didFinish(const SystemExtensionRequest& request, SystemExtensionResult result) override {
        toMain([id = request.id, result](ExtensionInstaller& installer) {
            installer.onFinish(id, result);
        });
    }

    void didFail(const SystemExtensionRequest& request,
                 const SystemExtensionError& error) override {
        // The facts are gathered on the request queue at the moment of failure, before the hop to
        // main, so uptime and streaming describe that moment; this includes a read of the bundled
        // Info.json.
        toMain([id = request.id, error, facts = owner_.takeFailureFacts()](
                   ExtensionInstaller& installer) { installer.onFail(id, error, facts); });
    }

private:
    template <typename F>
    void toMain(F fn) {
        // The guard is tested on the main thread: once the installer is gone the queued callback
        // does nothing.
        owner_.mainQueue_.async([guard = owner_.guarded(), fn = std::move(fn)] {
            if (guard) {
                fn(*guard);
            }
        });
    }

    ExtensionInstaller& owner_;
};

// The reason is what label() shows after "Failed: ".
ExtensionInstaller::Status ExtensionInstaller::Status::failed(std::string reason) {
    Status s(Kind::Failed);
    s.reason_ = std::move(reason);
    return s;
}

std::string ExtensionInstaller::Status::label() const {
    switch (kind_) {
        case Kind::Idle:
            return "Not installed";
        case Kind::Requesting:
            return "Requesting…";
        case Kind::NeedsApproval:
            return "Approve in Settings → Privacy & Security";
        case Kind::WillCompleteAfterReboot:
            return "Will finish after reboot";
        case Kind::BlockedByPolicy:
            return "Blocked by management profile";
        case Kind::NeedsRelocation:
            return "Move Velmora to Applications first";
        case Kind::Installed:
            return "Installed";
        case Kind::Uninstalled:
            return "Uninstalled";
        case Kind::Failed:
            return "Failed: " + reason_;
    }
    // Reached only by a value outside the listed kinds.
    return {};
}

// Only unset fields are filled; anything the caller supplied is kept.
ExtensionInstaller::Config ExtensionInstaller::withSystemDefaults(Config config) {
    if (!config.secondsSinceBoot) {
        config.secondsSinceBoot = &SystemFacts::secondsSinceBoot;
    }
    if (config.operatingSystemVersion.empty()) {
        config.operatingSystemVersion = SystemFacts::operatingSystemVersion();
    }
    if (!config.appGroupDefaults) {
        config.appGroupDefaults = AppGroup::defaults();
    }
    return config;
}

ExtensionInstaller::ExtensionInstaller(std::shared_ptr<SystemExtensionService> service,
                                       Telemetry& telemetry, MainQueue& mainQueue,
                                       platform::SerialQueue& background, Config config,
                                       QObject* parent)
    : QObject(parent),
      service_(std::move(service)),
      telemetry_(telemetry),
      mainQueue_(mainQueue),
      background_(background),
      config_(std::move(config)),
      delegate_(std::make_shared<Delegate>(*this)),
      requestQueue_(kRequestQueueLabel, mainQueue.clock()) {
    // The two tests are called later as functions, so an empty one is refused here rather than
    // failing at its first use.
    if (!service_ || !config_.isTranslocated || !config_.isVirtualCameraPublished) {
        throw std::invalid_argument(
            "ExtensionInstaller needs a service, a translocation test and a published-camera test");
    }
}

// Follow-up tasks and the retry are cancelled first so none of them submits to a service that is
// about to go.
ExtensionInstaller::~ExtensionInstaller() {
    cancelFollowUp();
    cancelRetry();
    // The service waits for its running request as it goes, and that request still answers on
    // requestQueue_: so the service goes first, while the queue and the delegate still stand.
    service_.reset();
}

// The lock orders this swap against the read in Delegate::actionForReplacing on the request queue.
void ExtensionInstaller::setShouldDeferReplacement(std::function<bool()> shouldDefer) {
    std::lock_guard lock(deferMutex_);
    shouldDeferReplacement_ = std::move(shouldDefer);
}

// MARK: - Requests

bool ExtensionInstaller::isInApplications() const {
    // A copy inside an install root reached through a link passes; the link is resolved first.
    std::error_code ec;
    // Resolving links first lets a copy reached through a link be judged by where it really lies;
    // when resolving fails, the raw root is judged instead.
    auto path = std::filesystem::weakly_canonical(config_.bundle.root(), ec);
    if (ec) {
        path = config_.bundle.root();
    }
    return InstallLocationRule::allowsSystemExtension(path.string());
}

// True when refused; the caller has already set pendingOperation_, so the telemetry names the
// operation that was refused.
bool ExtensionInstaller::refuseOutsideApplications() {
    if (isInApplications()) {
        return false;
    }
    setStatus(Kind::NeedsRelocation);
    telemetry_.reportError("extension_blocked_not_in_applications",
                           {{"operation", operationName()},
                            {"translocated", config_.isTranslocated()},
                            {"macos", q(config_.operatingSystemVersion)}});
    log_.error("Refused system-extension request: app is not in /Applications");
    return true;
}

// Goes to the service directly rather than through submit, so currentOpRequestID_ is untouched and
// this request's finish or failure is later ignored as a poll.
void ExtensionInstaller::refreshStatus() {
    if (!isInApplications()) {
        setStatus(Kind::NeedsRelocation);
        return;
    }
    // A poll never touches the request in flight nor the follow-up tasks.
    service_->submit(SystemExtensionRequestKind::properties, kExtensionIdentifier, delegate_,
                     requestQueue_);
}

// A fresh activation clears the once-only retry flag; the retry itself passes true, so a second
// unknown error is reported instead of retried.
void ExtensionInstaller::activate(bool isRetry) {
    cancelFollowUp();
    cancelRetry();
    if (!isRetry) {
        retriedUnknownActivation_ = false;
    }
    // Set before the location check so both the refusal telemetry and any later failure report
    // name "install".
    pendingOperation_ = Operation::install;
    if (refuseOutsideApplications()) {
        return;
    }
    setStatus(Kind::Requesting);
    submit(SystemExtensionRequestKind::activation);
    log_.info(std::string("Submitted activation request for ") + kExtensionIdentifier);
}

void ExtensionInstaller::deactivate() {
    cancelFollowUp();
    // A retry still pending would re-install what the user is removing.
    cancelRetry();
    pendingOperation_ = Operation::uninstall;
    if (refuseOutsideApplications()) {
        return;
    }
    setStatus(Kind::Requesting);
    submit(SystemExtensionRequestKind::deactivation);
    log_.info(std::string("Submitted deactivation request for ") + kExtensionIdentifier);
}

void ExtensionInstaller::submit(SystemExtensionRequestKind kind) {
    // Storing the id makes this the only request whose answers count; answers still arriving for
    // an earlier operation are then ignored as polls.
    const auto request = service_->submit(kind, kExtensionIdentifier, delegate_, requestQueue_);
    currentOpRequestID_ = request.id;
}

void ExtensionInstaller::openApprovalSettings() {
    // The daemon runs as a user service that needs no approval, so there is no pane to open.
    log_.info("No approval settings to open: the camera extension needs no approval here");
}

// MARK: - Probes

bool ExtensionInstaller::isVirtualCameraPublished() const {
    // Runs the test on the calling thread and may block it.
    return config_.isVirtualCameraPublished();
}

void ExtensionInstaller::isVirtualCameraPublishedAsync(std::function<void(bool)> done) const {
    runOffMain<bool>(background_, mainQueue_, config_.isVirtualCameraPublished, std::move(done));
}

// Reads the file from disk on every call; none when the file or its build is missing.
std::optional<std::string> ExtensionInstaller::bundledExtensionVersion() const {
    return readBuild(extensionInfoFile(config_.bundle));
}

// MARK: - Callbacks on the main thread

void ExtensionInstaller::onNeedsApproval() {
    setStatus(Kind::NeedsApproval);
    log_.info("Extension needs user approval in System Settings");
}

// Enabled copies lift the status to Installed unless a request or a reboot is pending, so a poll
// never overrides those states; awaiting copies only lift Idle to NeedsApproval, and otherwise the
// status stays.
void ExtensionInstaller::onFoundProperties(Records records, bool anyEnabled, bool anyAwaiting) {
    setRecords(std::move(records));
    const Kind kind = status_.kind();
    if (anyEnabled && kind != Kind::Requesting && kind != Kind::WillCompleteAfterReboot) {
        setStatus(Kind::Installed);
    } else if (anyAwaiting && kind == Kind::Idle) {
        setStatus(Kind::NeedsApproval);
    }
}

void ExtensionInstaller::onFinish(std::uint64_t requestId, SystemExtensionResult result) {
    // Poll answers, and answers to a request that a newer submit replaced, end here.
    if (!currentOpRequestID_ || *currentOpRequestID_ != requestId) {
        notePoll("Ignoring completion of a status-poll request");
        return;
    }
    // Cleared before acting, so a repeated answer for the same id is treated as a poll.
    currentOpRequestID_.reset();
    switch (result) {
        case SystemExtensionResult::completed:
            if (pendingOperation_ == Operation::uninstall) {
                setStatus(Kind::Uninstalled);
            } else {
                // Verification sets Requesting, so the properties answer of the poll below updates
                // the records without marking the extension Installed early.
                startPostInstallVerify();
                // The build just activated is the one the screens compare against: learn it now
                // rather than at the next poll.
                refreshStatus();
            }
            break;
        case SystemExtensionResult::willCompleteAfterReboot:
            markRebootRequired(kReasonOsDeferred);
            break;
        default:
            // Any other result is a failure, without telemetry.
            setStatus(Status::failed("Unknown result"));
            break;
    }
    log_.info("Request finished: " + std::to_string(int(result)));
}

// Only a line that differs from the previous one is logged, so a steady run of identical poll
// notes is logged once.
void ExtensionInstaller::notePoll(const std::string& line) {
    if (line == lastPollNote_) {
        return;
    }
    lastPollNote_ = line;
    log_.info(line);
}

ExtensionInstaller::FailureFacts ExtensionInstaller::takeFailureFacts() const {
    FailureFacts facts;
    // Example: an uptime of 12345.9 seconds becomes 12345; none, a negative value or 1e15 and
    // above become 0.
    const auto uptime = config_.secondsSinceBoot ? config_.secondsSinceBoot() : std::nullopt;
    // Whole seconds, truncated; an unknown or absurd uptime reads as 0.
    facts.secondsSinceBoot = uptime && *uptime >= 0 && *uptime < 1e15 ? std::int64_t(*uptime) : 0;
    facts.streaming = ExtHeartbeat::isStreaming(config_.appGroupDefaults.get());
    facts.bundledEngine = bundledExtensionVersion().value_or("?");
    return facts;
}

void ExtensionInstaller::onFail(std::uint64_t requestId, const SystemExtensionError& error,
                                const FailureFacts& facts) {
    if (!currentOpRequestID_ || *currentOpRequestID_ != requestId) {
        notePoll("Status poll failed: " + error.message + " — ignoring");
        return;
    }
    currentOpRequestID_.reset();
    // Cancelled or superseded requests are not failures: the status falls back to Installed when a
    // build is recorded as activated, otherwise to Idle, and nothing is reported.
    if (isSystemExtensionCode(error, SystemExtensionErrorCode::requestCanceled) ||
        isSystemExtensionCode(error, SystemExtensionErrorCode::requestSuperseded)) {
        setStatus(records_.activatedVersion ? Kind::Installed : Kind::Idle);
        log_.info("Activation request canceled/superseded — deferred, not failed");
    } else if (isSystemExtensionCode(error, SystemExtensionErrorCode::extensionNotFound) &&
               pendingOperation_ == Operation::uninstall) {
        setStatus(Kind::Uninstalled);
        log_.info("Deactivation found no extension to remove — treating as uninstalled");
    } else if (isSystemExtensionCode(error, SystemExtensionErrorCode::unknown) &&
               pendingOperation_ == Operation::install && !retriedUnknownActivation_) {
        scheduleRetry(facts);
    } else {
        // A policy refusal gets its own status; every other error becomes Failed with the
        // service's message, and both are reported.
        setStatus(isSystemExtensionCode(error, SystemExtensionErrorCode::forbiddenBySystemPolicy)
                      ? Status(Kind::BlockedByPolicy)
                      : Status::failed(error.message));
        reportFailure(error, facts);
    }
}

// MARK: - Follow-up: retry and failure report

void ExtensionInstaller::scheduleRetry(const FailureFacts& facts) {
    // Set before the retry runs, so the retry's own unknown failure is not retried again.
    retriedUnknownActivation_ = true;
    telemetry_.capture("extension_activation_retry",
                       {{"seconds_since_boot", qint64(facts.secondsSinceBoot)},
                        {"streaming", facts.streaming},
                        {"activated_engine", q(records_.activatedVersion.value_or("none"))},
                        {"bundled_engine", q(facts.bundledEngine)}});
    log_.info("Activation failed with unknown (1) — retrying once in 20s");
    // cancelRetry cancels and drops this task; the guard makes the retry do nothing once the
    // installer is gone.
    unknownRetryTask_ = std::make_shared<MainTask>(mainQueue_);
    unknownRetryTask_->sleep(kRetryDelay, [guard = guarded()] {
        if (guard) {
            guard->activate(true);
        }
    });
}

void ExtensionInstaller::reportFailure(const SystemExtensionError& error,
                                       const FailureFacts& facts) {
    telemetry_.reportError("extension_install_failed",
                           {{"operation", operationName()},
                            {"domain", q(error.domain)},
                            {"code", error.code},
                            {"message", q(error.message)},
                            {"macos", q(config_.operatingSystemVersion)},
                            {"seconds_since_boot", qint64(facts.secondsSinceBoot)},
                            {"streaming", facts.streaming},
                            {"activated_engine", q(records_.activatedVersion.value_or("none"))},
                            {"bundled_engine", q(facts.bundledEngine)},
                            {"retried", retriedUnknownActivation_}});
    log_.error("Request failed: " + error.message);
}

// MARK: - Follow-up: verification and reboot probe

void ExtensionInstaller::startPostInstallVerify() {
    // An earlier verify loop is cancelled so two loops never race to set the status.
    if (verifyTask_) {
        verifyTask_->cancel();
    }
    setStatus(Kind::Requesting);
    verifyTask_ = std::make_shared<MainTask>(mainQueue_);
    // The deadline is an absolute wall-clock time, shared by every step of this loop.
    verifyStep(verifyTask_, mainQueue_.clock()->wallSeconds() + kVerifyWindowSeconds);
}

void ExtensionInstaller::verifyStep(const std::shared_ptr<MainTask>& task, double deadline) {
    // Checked before each poll, so the last poll may start just before the deadline and still
    // count.
    if (mainQueue_.clock()->wallSeconds() >= deadline) {
        log_.error(
            "Activation completed but the virtual camera never published — restart required");
        markRebootRequired(kReasonNeverPublished);
        return;
    }
    // The test runs on background_ and its answer comes back through the task; a published camera
    // means Installed plus a poll that learns the activated build.
    task->await<bool>(background_, config_.isVirtualCameraPublished,
                      [guard = guarded(), task, deadline](bool published) {
                          if (!guard) {
                              return;
                          }
                          if (published) {
                              guard->setStatus(Kind::Installed);
                              guard->log_.info("Post-install verify: virtual camera published");
                              guard->refreshStatus();
                              return;
                          }
                          // Not yet published: wait kVerifyPause, then repeat with the same
                          // deadline.
                          task->sleep(kVerifyPause, [guard, task, deadline] {
                              if (guard) {
                                  guard->verifyStep(task, deadline);
                              }
                          });
                      });
}

// The reason is sent now and passed on, so a later recovery reports the same reason.
void ExtensionInstaller::markRebootRequired(const std::string& reason) {
    setStatus(Kind::WillCompleteAfterReboot);
    telemetry_.capture("extension_reboot_required", {{"reason", q(reason)}});
    startRebootProbe(reason);
}

// A new probe replaces any running one, which is cancelled first.
void ExtensionInstaller::startRebootProbe(const std::string& reason) {
    if (rebootProbeTask_) {
        rebootProbeTask_->cancel();
    }
    rebootProbeTask_ = std::make_shared<MainTask>(mainQueue_);
    const double deadline = mainQueue_.clock()->wallSeconds() + kProbeWindowSeconds;
    auto task = rebootProbeTask_;
    // The bundled build is read once, off the main thread, and is then what every round compares
    // the heartbeat against.
    task->await<std::optional<std::string>>(
        // The read may outlive the installer: it holds only the file's path.
        background_, [file = extensionInfoFile(config_.bundle)] { return readBuild(file); },
        [guard = guarded(), task, deadline, reason](std::optional<std::string> bundled) {
            // Without a build number to look for in the heartbeat there is nothing to wait for.
            if (guard && bundled) {
                guard->probeStep(task, deadline, reason, *bundled);
            }
        });
}

void ExtensionInstaller::probeStep(const std::shared_ptr<MainTask>& task, double deadline,
                                   const std::string& reason, const std::string& bundled) {
    // At the deadline the probe stops silently, leaving the status as it is.
    if (mainQueue_.clock()->wallSeconds() >= deadline) {
        return;
    }
    // Each retry runs a whole round again, which begins with the kProbePause sleep.
    auto again = [guard = guarded(), task, deadline, reason, bundled] {
        if (guard) {
            guard->probeStep(task, deadline, reason, bundled);
        }
    };
    // A published camera ends the probe; not published, or an installer that is gone, goes round
    // again, and again itself does nothing once the guard is empty.
    auto published = [guard = guarded(), reason, again](bool isPublished) {
        if (!isPublished || !guard) {
            again();
            return;
        }
        guard->clearRestartPendingIfPublished();
        guard->telemetry_.capture("extension_reboot_self_recovered", {{"reason", q(reason)}});
    };
    // The published test runs only after the heartbeat names exactly the bundled build.
    auto heartbeat = [guard = guarded(), task, bundled, again,
                      published](std::optional<std::string> version) {
        if (!guard) {
            return;
        }
        // Only the daemon of this program's build counts: an old one still running does not.
        if (!version || *version != bundled) {
            again();
            return;
        }
        task->await<bool>(guard->background_, guard->config_.isVirtualCameraPublished, published);
    };
    // One round: sleep kProbePause, read the last heartbeat on background_, compare its version,
    // then test whether the camera is published.
    task->sleep(kProbePause, [guard = guarded(), task, heartbeat] {
        if (!guard) {
            return;
        }
        // The defaults handle is copied into the background read so it does not reach through the
        // installer.
        auto suite = guard->config_.appGroupDefaults;
        task->await<std::optional<std::string>>(
            guard->background_,
            [suite]() -> std::optional<std::string> {
                const auto beat = ExtHeartbeat::lastBeat(suite.get());
                return beat ? std::optional(beat->version) : std::nullopt;
            },
            heartbeat);
    });
}

// Only a pending-reboot status becomes Installed; any other state, such as a request started
// since, is left alone.
void ExtensionInstaller::clearRestartPendingIfPublished() {
    if (status_.kind() != Kind::WillCompleteAfterReboot) {
        return;
    }
    log_.info("Camera published after all — clearing restart-pending state");
    setStatus(Kind::Installed);
}

// MARK: - Helpers

void ExtensionInstaller::cancelFollowUp() {
    // Both follow-up tasks are cancelled but kept; each start function cancels and replaces its
    // own task anyway.
    for (auto* task : {&verifyTask_, &rebootProbeTask_}) {
        if (*task) {
            (*task)->cancel();
        }
    }
}

void ExtensionInstaller::cancelRetry() {
    if (unknownRetryTask_) {
        unknownRetryTask_->cancel();
        unknownRetryTask_.reset();
    }
}

// An equal status emits nothing, so repeated polls do not wake the screens.
void ExtensionInstaller::setStatus(Status status) {
    if (status == status_) {
        return;
    }
    status_ = std::move(status);
    emit statusChanged();
}

void ExtensionInstaller::setRecords(Records records) {
    if (records == records_) {
        return;
    }
    records_ = std::move(records);
    emit recordsChanged();
}

// Any operation other than install is named "uninstall".
QString ExtensionInstaller::operationName() const {
    return pendingOperation_ == Operation::install ? QStringLiteral("install")
                                                   : QStringLiteral("uninstall");
}

}  // namespace velmora
