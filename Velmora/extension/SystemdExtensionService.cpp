/*
 * Installs, replaces, removes and reports the camera daemon as a systemd user unit. Each submitted
 * request is wrapped in a Request, run in submission order on the service's own queue, and
 * answered through callbacks posted to the caller's queue. Activation checks the bundle, stages a
 * copy per build under the data home, writes the unit file under the config home, then asks the
 * session manager to reload, enable and restart it. When no manager answers, the wants link is
 * made by hand and, given a state home, the daemon is started detached and watched by keeper_,
 * which restarts it through startDetachedAgain. Deactivation stops and removes, or only disables
 * and marks the copies while the camera streams.
 */
#include "Velmora/extension/SystemdExtensionService.h"

#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "Velmora/extension/DetachedDaemon.h"
#include "Velmora/extension/StagedExtensions.h"
#include "Velmora/extension/SystemdManager.h"
#include "Velmora/extension/SystemdUnitFile.h"
#include "Velmora/runtime/SessionBus.h"
#include "VelmoraShared/ExtHeartbeat.h"
#include "VelmoraShared/InstallLocationRule.h"
#include "platform/Bundle.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/XdgPaths.h"

namespace velmora {

namespace fs = std::filesystem;
using Code = SystemExtensionErrorCode;
using Status = SystemdManager::Reply::Status;

namespace {

// Built on first use and shared by every request.
const platform::Log& logger() {
    static const platform::Log log("com.qelvarn.velmora", "SystemExtension");
    return log;
}

constexpr const char* kBundleSuffix = ".systemextension";
constexpr std::size_t kMaxNameLength = 200;

// The unit and its wants link take the identifier's name: com.qelvarn.velmora.cameraext becomes
// com.qelvarn.velmora.cameraext.service.
std::string unitName(const std::string& identifier) {
    return identifier + ".service";
}

QString qUnitName(const std::string& identifier) {
    return QString::fromStdString(unitName(identifier));
}

// The unit file's executable, when it is a regular file written by us.
std::optional<fs::path> unitExecutable(const fs::path& unitFile) {
    std::error_code ec;
    // A symlink, the user's mask to /dev/null included, or a missing file gives none, so a masked
    // or absent unit has no current executable.
    if (fs::is_symlink(unitFile, ec) || !fs::is_regular_file(unitFile, ec)) {
        return std::nullopt;
    }
    const auto read = platform::Files::readFile(unitFile);
    if (read.error != 0) {
        return std::nullopt;
    }
    return SystemdUnitFile::executable(read.bytes);
}

// Values missing from the bundle's info fall back to the requested identifier and the staged
// folder's build, the short version to empty; isEnabled and isAwaitingUserApproval stay false for
// the caller to set.
SystemExtensionProperties propertiesOf(const platform::Bundle& bundle,
                                       const std::string& identifier, const std::string& build) {
    SystemExtensionProperties properties;
    properties.bundleIdentifier = bundle.identifier().value_or(identifier);
    properties.bundleVersion = bundle.string("CFBundleVersion").value_or(build);
    properties.bundleShortVersion = bundle.string("CFBundleShortVersionString").value_or("");
    properties.path = bundle.root().string();
    return properties;
}

SystemExtensionProperties propertiesOf(const StagedExtensions::Copy& copy,
                                       const std::string& identifier) {
    auto properties =
        propertiesOf(platform::Bundle::fromInfo(copy.bundle, copy.info), identifier, copy.build);
    properties.isUninstalling = copy.uninstalling;
    return properties;
}

}  // namespace

// One submitted request and the way back to its delegate.
class SystemdExtensionService::Request {
public:
    // The caller's queue is kept by pointer only, so it must outlive this Request and every
    // callback posted to it.
    Request(SystemExtensionRequest request, std::weak_ptr<SystemExtensionRequestDelegate> delegate,
            platform::SerialQueue& queue)
        : request_(std::move(request)), delegate_(std::move(delegate)), queue_(&queue) {}

    [[nodiscard]] const SystemExtensionRequest& request() const { return request_; }
    [[nodiscard]] const std::string& identifier() const { return request_.identifier; }

    void found(std::vector<SystemExtensionProperties> properties) const {
        post([properties = std::move(properties)](SystemExtensionRequestDelegate& d,
                                                  const SystemExtensionRequest& r) {
            d.foundProperties(r, properties);
        });
    }

    void finish(SystemExtensionResult result) const {
        post([result](SystemExtensionRequestDelegate& d, const SystemExtensionRequest& r) {
            d.didFinish(r, result);
        });
    }

    void fail(Code code, const std::string& message) const {
        logger().error("Request " + std::to_string(request_.id) + " failed (" +
                       std::to_string(int(code)) + "): " + message);
        SystemExtensionError error{int(code), kSystemExtensionErrorDomain, message};
        post([error](SystemExtensionRequestDelegate& d, const SystemExtensionRequest& r) {
            d.didFail(r, error);
        });
    }

    // Asked and answered on the delegate's queue; a delegate that is gone cancels.
    SystemExtensionReplacementAction askReplacing(
        const SystemExtensionProperties& existing,
        const SystemExtensionProperties& replacement) const {
        auto action = SystemExtensionReplacementAction::cancel;
        // The question runs on the delegate's queue and this call waits for it, so activation goes
        // on only once the answer is known.
        queue_->sync([&] {
            if (auto delegate = delegate_.lock()) {
                action = delegate->actionForReplacing(request_, existing, replacement);
            }
        });
        return action;
    }

private:
    template <typename Fn>
    void post(Fn fn) const {
        // The task carries its own copies of the request and the weak delegate, so it does not
        // depend on this Request living on; the delegate is locked only when the task runs.
        queue_->async([request = request_, delegate = delegate_, fn = std::move(fn)] {
            if (auto d = delegate.lock()) {
                fn(*d, request);
            }
        });
    }

    SystemExtensionRequest request_;
    std::weak_ptr<SystemExtensionRequestDelegate> delegate_;
    platform::SerialQueue* queue_;
};

// The extension is looked for inside the main bundle at
// libexec/velmora/SystemExtensions/com.qelvarn.velmora.cameraext.systemextension; the XDG homes
// may come back empty, which run and detachedRecord check.
SystemdExtensionService::Options SystemdExtensionService::defaultOptions() {
    Options options;
    const auto& bundle = platform::Bundle::main();
    options.extensionBundle = bundle.root() / "libexec" / "velmora" / "SystemExtensions" /
                              ("com.qelvarn.velmora.cameraext" + std::string(kBundleSuffix));
    options.programBundle = bundle.root();
    options.dataHome = platform::XdgPaths::dataHome();
    options.configHome = platform::XdgPaths::configHome();
    options.stateHome = platform::XdgPaths::stateHome();
    return options;
}

SystemdExtensionService::SystemdExtensionService(Options options)
    : options_(std::move(options)),
      keeper_("The camera extension", queue_),
      queue_("com.qelvarn.velmora.systemd", options_.clock) {}

SystemdExtensionService::~SystemdExtensionService() {
    // Nothing reaches the queue from the keeper's thread once this returns; the queue then drops
    // a restart that waits.
    keeper_.stop();
}

SystemExtensionRequest SystemdExtensionService::submit(
    SystemExtensionRequestKind kind, const std::string& identifier,
    std::weak_ptr<SystemExtensionRequestDelegate> delegate, platform::SerialQueue& queue) {
    // fetch_add hands out the value before the increment, so ids rise with submission order; the
    // request is returned before it runs.
    SystemExtensionRequest request{nextId_.fetch_add(1), kind, identifier};
    // Every request runs on this service's own queue, so staging, unit files and the pid record
    // are worked on by one request at a time.
    queue_.async([this, r = Request(request, std::move(delegate), queue)] { run(r); });
    return request;
}

fs::path SystemdExtensionService::unitFile(const std::string& identifier) const {
    return options_.configHome / "systemd" / "user" / unitName(identifier);
}

// An empty state home gives an empty path, meaning no pid record: the detached helpers below check
// for it and then do nothing.
fs::path SystemdExtensionService::detachedRecord() const {
    return options_.stateHome.empty() ? fs::path()
                                      : options_.stateHome / "velmora" / "cameraext.pid";
}

// The link enabling makes for a unit wanted by default.target; its presence is what counts as
// enabled here.
fs::path SystemdExtensionService::wantsLink(const std::string& identifier) const {
    return options_.configHome / "systemd" / "user" / "default.target.wants" / unitName(identifier);
}

fs::path SystemdExtensionService::stagingRoot(const std::string& identifier) const {
    return options_.dataHome / "velmora" / "SystemExtensions" / identifier;
}

// A fresh value holding only paths, so each call reads the disk anew.
StagedExtensions SystemdExtensionService::staged(const std::string& identifier) const {
    return StagedExtensions(stagingRoot(identifier), identifier + kBundleSuffix);
}

// The user masks a unit by making its file a symlink to /dev/null; only that exact target counts
// as a mask.
bool SystemdExtensionService::isMaskedByUser(const std::string& identifier) const {
    std::error_code ec;
    return fs::is_symlink(unitFile(identifier), ec) &&
           fs::read_symlink(unitFile(identifier), ec) == "/dev/null";
}

void SystemdExtensionService::run(const Request& r) {
    // The identifier names files and a unit: it must be one plain name before anything else.
    if (!platform::Files::isSafeName(r.identifier(), kMaxNameLength)) {
        // An unusable name is answered as not found, and nothing on disk is touched.
        r.fail(Code::extensionNotFound, "No system extension \"" + r.identifier() + "\"");
        return;
    }
    // Both homes are needed for every kind, properties included, since the staged copies and the
    // unit live under them; the state home is optional.
    if (options_.dataHome.empty() || options_.configHome.empty()) {
        r.fail(Code::unknown, "Neither XDG_DATA_HOME, XDG_CONFIG_HOME nor HOME names a folder");
        return;
    }
    if (r.request().kind == SystemExtensionRequestKind::properties) {
        reportProperties(r);
        return;
    }
    // The connection's name joins this instance's address and the request id, so concurrent
    // services and successive requests use distinct names.
    const QString busName =
        QStringLiteral("velmora-systemd-%1-%2").arg(quintptr(this)).arg(r.request().id);
    {
        // Scoped so the manager is gone before its named connection is closed below.
        SystemdManager manager(SessionBus::open(options_.busAddress, busName),
                               options_.callTimeout);
        if (r.request().kind == SystemExtensionRequestKind::activation) {
            activate(r, manager);
        } else {
            deactivate(r, manager);
        }
    }
    SessionBus::close(busName);
}

void SystemdExtensionService::activate(const Request& r, SystemdManager& manager) {
    const std::string& id = r.identifier();
    const fs::path& source = options_.extensionBundle;
    const auto bundle =
        platform::Bundle::fromInfo(source, platform::Bundle::readInfo(source / "Info.json"));
    std::error_code ec;
    // The bundle must declare the requested identifier and carry its executable; asking for any
    // other identifier fails here.
    if (bundle.identifier() != id || !fs::is_regular_file(source / kExecutableName, ec)) {
        r.fail(Code::extensionNotFound, "The system extension \"" + id +
                                            "\" is not in this bundle (" + source.string() + ")");
        return;
    }
    const std::string build = bundle.string("CFBundleVersion").value_or("");
    if (!StagedExtensions::isSafeBuild(build)) {
        r.fail(Code::validationFailed,
               "The build number \"" + build + "\" of \"" + id + "\" is not digits and dots");
        return;
    }
    // Checked before anything is staged, so a masked unit leaves the disk as it was.
    if (isMaskedByUser(id)) {
        r.fail(Code::forbiddenBySystemPolicy, "The unit " + unitName(id) + " is masked");
        return;
    }
    StagedExtensions copies = staged(id);
    // The unit is rendered for the executable's path inside the staged copy, where it will be once
    // stage has run.
    const fs::path executable = copies.bundlePath(build) / kExecutableName;
    const auto unitText = SystemdUnitFile::render(executable);
    // Rendering before staging lets an unusable path fail without leaving a new copy behind.
    if (!unitText) {
        r.fail(Code::validationFailed,
               "systemd cannot run the camera extension from " + executable.string() +
                   ": the path holds a quote, a backslash or a control character");
        return;
    }

    // Activating another build over the one the unit runs is a replacement: the delegate decides.
    if (const auto current = unitExecutable(unitFile(id))) {
        for (const auto& copy : copies.list()) {
            // Only the copy the unit runs now can match, and only when its build differs:
            // activating the same build again asks nothing.
            if (copy.bundle == current->parent_path() && copy.build != build) {
                auto replacement = propertiesOf(bundle, id, build);
                // The replacement is reported at the place it will be staged, not at the source
                // bundle.
                replacement.path = copies.bundlePath(build).string();
                auto existing = propertiesOf(copy, id);
                // existing.isEnabled follows the wants link alone.
                existing.isEnabled = fs::is_symlink(wantsLink(id), ec);
                if (r.askReplacing(existing, replacement) ==
                    SystemExtensionReplacementAction::cancel) {
                    r.fail(Code::requestCanceled,
                           "The replacement of build " + copy.build + " was canceled");
                    return;
                }
            }
        }
    }

    // Staging a build again moves its earlier copy aside and deletes it. A daemon started here
    // from that copy would then no longer run the recorded executable, could not be told from
    // another program, and would be left running: it stops first.
    if (runsDetachedFrom(copies.bundlePath(build)) && !stopDetached()) {
        r.fail(Code::unknown, "The running camera extension does not stop");
        return;
    }
    // On failure the earlier copy of this build stays and the unit file is not yet written.
    if (const auto error = copies.stage(source, build)) {
        r.fail(Code::unknown, *error);
        return;
    }
    // Written into the copy before the unit points at it; its failure is only logged.
    recordInstallation(copies.bundlePath(build));
    platform::Files::ensureFolder(unitFile(id).parent_path());
    // Written atomically, so the manager reads either the old unit or the complete new one.
    const auto written = platform::Files::writeAtomically(unitFile(id), *unitText);
    if (written.error != 0) {
        r.fail(Code::unknown, platform::Files::describeFailure(unitFile(id), written));
        return;
    }
    logger().info("Staged build " + build + " and wrote " + unitFile(id).string());

    const QString unit = qUnitName(id);
    // Each call below runs only when the one before answered ok, so reply ends up holding the
    // first failure, whose status decides the outcome.
    auto reply = manager.reload();
    if (reply.ok()) {
        // A manager answers now: a daemon started without one must not run beside its unit.
        stopDetached();
    }
    if (reply.ok()) {
        // The manager's own view is checked too: a state beginning with "masked" fails the request
        // as forbidden.
        reply = manager.unitFileState(unit);
        if (reply.ok() && !reply.arguments.isEmpty() &&
            reply.arguments.front().toString().startsWith(QStringLiteral("masked"))) {
            r.fail(Code::forbiddenBySystemPolicy, "The unit " + unitName(id) + " is masked");
            return;
        }
    }
    if (reply.ok()) {
        reply = manager.enableUnitFiles(unit);
    }
    if (reply.ok()) {
        reply = manager.restartUnit(unit);
    }
    // Only an unreachable manager takes this path; a manager that answered with an error fails
    // below.
    if (reply.status == Status::unreachable) {
        // Makes the link by hand, so the unit starts at the next login.
        enableWithoutManager(id);
        // Without a state home there is no record to start a daemon under; older copies are kept
        // as well.
        if (detachedRecord().empty()) {
            logger().notice("The user's systemd manager does not answer (" +
                            reply.message.toStdString() + "); the unit starts at the next login");
            r.finish(SystemExtensionResult::willCompleteAfterReboot);
            return;
        }
        logger().notice("The user's systemd manager does not answer (" +
                        reply.message.toStdString() + "); starting the camera extension here");
        // Any daemon started here before, of any build, ends before the new one starts.
        if (!stopDetached()) {
            r.fail(Code::unknown, "The running camera extension does not stop");
            return;
        }
        const DetachedDaemon daemon(detachedRecord());
        // held keeps the record's lock, the one startDetachedAgain also takes, for as long as this
        // start runs.
        const auto held = daemon.lock();
        auto started = daemon.start(executable);
        if (const auto* error = std::get_if<std::string>(&started)) {
            r.fail(Code::unknown, *error);
            return;
        }
        // From now keeper_ watches the process and, when it ends, runs startDetachedAgain.
        keepStarted(id, std::move(std::get<DetachedDaemon::Process>(started)));
        copies.removeAllExcept(build);
        r.finish(SystemExtensionResult::completed);
        return;
    }
    if (!reply.ok()) {
        // A manager refusing a masked unit is reported as forbidden; every other error as unknown.
        r.fail(reply.errorName == QLatin1String(SystemdManager::kUnitMaskedError)
                   ? Code::forbiddenBySystemPolicy
                   : Code::unknown,
               reply.message.toStdString());
        return;
    }
    // Older builds are removed only once this build's unit has been restarted.
    copies.removeAllExcept(build);
    r.finish(SystemExtensionResult::completed);
}

// Writes into the staged copy a JSON object with one key naming where the program bundle lies;
// without a program bundle nothing is written.
void SystemdExtensionService::recordInstallation(const fs::path& copy) const {
    if (options_.programBundle.empty()) {
        return;
    }
    std::error_code ec;
    // Symlinks in the existing part of the path are resolved; when that fails or gives nothing, an
    // absolute path, which only prefixes the current folder, is used instead.
    fs::path program = fs::weakly_canonical(options_.programBundle, ec);
    if (ec || program.empty()) {
        program = fs::absolute(options_.programBundle, ec);
    }
    const nlohmann::json record = {
        {std::string(InstallLocationRule::installedFromKey), program.string()}};
    const fs::path file = copy / std::string(InstallLocationRule::installationRecordName);
    // Without it the ghost check still finds the program in the usual places: not fatal.
    const auto written = platform::Files::writeAtomically(file, record.dump() + "\n");
    if (written.error != 0) {
        logger().error(platform::Files::describeFailure(file, written));
    }
}

void SystemdExtensionService::deactivate(const Request& r, SystemdManager& manager) {
    const std::string& id = r.identifier();
    StagedExtensions copies = staged(id);
    std::error_code ec;
    // symlink_status makes a mask or a dangling link count as a unit file.
    const bool hasUnit = fs::exists(fs::symlink_status(unitFile(id), ec));
    // Not installed only when there is neither a unit file nor any staged copy.
    if (!hasUnit && copies.list().empty()) {
        r.fail(Code::extensionNotFound, "The system extension \"" + id + "\" is not installed");
        return;
    }
    if (isMaskedByUser(id)) {
        // Nothing runs a masked unit; the user's mask stays as it is.
        copies.removeAll();
        r.finish(SystemExtensionResult::completed);
        return;
    }
    const QString unit = qUnitName(id);
    // A test can set isStreaming in the options; otherwise the heartbeat decides.
    const bool streaming =
        options_.isStreaming ? options_.isStreaming() : ExtHeartbeat::isStreaming();
    if (streaming) {
        // A call is using the camera: keep the daemon running, but never start it again.
        const auto reply = manager.disableUnitFiles(unit);
        removeUnitFiles(id);
        // A reload is asked for only when the disable reached a manager; the files are removed
        // either way.
        if (reply.status != Status::unreachable) {
            manager.reload();
        }
        // The copies stay, marked, until a later request removes them.
        copies.markUninstalling();
        logger().info("The camera streams; its removal finishes after the next login");
        r.finish(SystemExtensionResult::willCompleteAfterReboot);
        return;
    }
    // Taken before stopDetached, so it tells whether a daemon started here existed before this
    // request stopped it.
    const bool startedHere =
        !detachedRecord().empty() && DetachedDaemon(detachedRecord()).isRecorded();
    if (!stopDetached()) {
        r.fail(Code::unknown, "The running camera extension does not stop");
        return;
    }
    const auto stopped = manager.stopUnit(unit);
    // Without a manager the unit files still go; whether anything still waits depends on where the
    // daemon ran.
    if (stopped.status == Status::unreachable) {
        removeUnitFiles(id);
        if (startedHere) {
            // The daemon ran here, not under a manager: it is stopped, so nothing waits.
            copies.removeAll();
            r.finish(SystemExtensionResult::completed);
            return;
        }
        // A daemon run by the manager may still be running, so the copies stay, marked.
        copies.markUninstalling();
        r.finish(SystemExtensionResult::willCompleteAfterReboot);
        return;
    }
    // A unit the manager does not know is already stopped, so deactivation goes on.
    if (!stopped.ok() && stopped.errorName != QLatin1String(SystemdManager::kNoSuchUnitError)) {
        r.fail(Code::unknown, stopped.message.toStdString());
        return;
    }
    // A failed disable is of no consequence: the links go with the files below.
    manager.disableUnitFiles(unit);
    removeUnitFiles(id);
    copies.removeAll();
    // Reloaded after the files are gone, so the manager drops the unit.
    manager.reload();
    r.finish(SystemExtensionResult::completed);
}

// Lists every staged copy; one counts as enabled only when the wants link exists and the unit runs
// that copy. With builds 30 and 31 staged, the unit running 31 and the link present, only 31 is
// enabled.
void SystemdExtensionService::reportProperties(const Request& r) {
    const std::string& id = r.identifier();
    // A daemon started here that ended while unwatched is started again, since properties are
    // asked for repeatedly.
    keepDetached(id);
    const auto current = unitExecutable(unitFile(id));
    std::error_code ec;
    const bool enabled = fs::is_symlink(wantsLink(id), ec);
    std::vector<SystemExtensionProperties> found;
    for (const auto& copy : staged(id).list()) {
        auto properties = propertiesOf(copy, id);
        properties.isEnabled = enabled && current && current->parent_path() == copy.bundle;
        found.push_back(std::move(properties));
    }
    r.found(std::move(found));
    // The properties are posted before the final callback, in that order on the delegate's queue.
    r.finish(SystemExtensionResult::completed);
}

void SystemdExtensionService::enableWithoutManager(const std::string& identifier) const {
    // What EnableUnitFiles does for a user unit with WantedBy=default.target.
    const fs::path link = wantsLink(identifier);
    platform::Files::ensureFolder(link.parent_path());
    std::error_code ec;
    // A link or file already at that place goes first, because create_symlink fails on an existing
    // path; a failed remove is not reported.
    fs::remove(link, ec);
    fs::create_symlink(unitFile(identifier), link, ec);
    if (ec) {
        logger().error("Could not link " + link.string() + ": " + ec.message());
    }
}

// True only when the record names an executable inside bundle and that process still runs.
bool SystemdExtensionService::runsDetachedFrom(const fs::path& bundle) const {
    if (detachedRecord().empty()) {
        return false;
    }
    const DetachedDaemon daemon(detachedRecord());
    const auto executable = daemon.recordedExecutable();
    return executable && executable->parent_path() == bundle && daemon.running();
}

// Without a record location there is nothing to stop, which counts as stopped; otherwise the
// result is stop's.
bool SystemdExtensionService::stopDetached() {
    if (detachedRecord().empty()) {
        return true;
    }
    // Forgotten first: this end is wanted.
    keeper_.forget();
    const DetachedDaemon daemon(detachedRecord());
    // The lock covers both the check and the stop, as it does in startDetachedAgain.
    const auto held = daemon.lock();
    if (daemon.running()) {
        logger().info("Stopping the camera extension started here");
    }
    return daemon.stop();
}

void SystemdExtensionService::keepDetached(const std::string& identifier) {
    // Nothing to do without a record location, while keeper_ already watches, or when no daemon
    // was recorded.
    if (detachedRecord().empty() || keeper_.isKeeping() ||
        !DetachedDaemon(detachedRecord()).isRecorded()) {
        return;
    }
    // A different pid after the restart means a new process was started, and only that is logged.
    const auto before = DetachedDaemon(detachedRecord()).running();
    auto started = startDetachedAgain(identifier);
    if (started.outcome != DaemonKeeper::Started::Outcome::started) {
        return;  // the next poll tries again
    }
    if (started.pid != before) {
        logger().info("Started the camera extension again: it was started here and had ended");
    }
    keepStarted(identifier, {started.pid, std::move(started.pidfd)});
}

void SystemdExtensionService::keepStarted(const std::string& identifier,
                                          DetachedDaemon::Process process) {
    // The restart closure captures this, which the destructor's keeper_.stop() keeps from running
    // past the service's life.
    keeper_.watch(
        process.pid, [this, identifier] { return startDetachedAgain(identifier); },
        std::move(process.pidfd));
}

// Runs under the record's lock, from keepDetached and from keeper_ when the watched process ends;
// it tells keeper_ whether to watch a process, stop watching, or retry.
DaemonKeeper::Started SystemdExtensionService::startDetachedAgain(
    const std::string& identifier) const {
    const DetachedDaemon daemon(detachedRecord());
    const auto held = daemon.lock();
    if (!daemon.isRecorded()) {
        return DaemonKeeper::Started::notWanted();  // stopped on purpose
    }
    const auto executable = unitExecutable(unitFile(identifier));
    std::error_code ec;
    // A unit removed, masked or without its wants link means the daemon is no longer wanted.
    if (!executable || !fs::is_symlink(wantsLink(identifier), ec)) {
        return DaemonKeeper::Started::notWanted();  // removed or disabled meanwhile
    }
    if (auto running = daemon.runningProcess()) {
        // A daemon already running in this session is watched as it is, not restarted.
        if (DetachedDaemon::sharesThisSession(running->pid)) {
            return DaemonKeeper::Started::process(running->pid, std::move(running->pidfd));
        }
        // Its camera goes to a PipeWire nobody here reaches (the desktop session it was started
        // in has ended): one that serves this session takes its place.
        logger().notice("The camera extension started here (process " +
                        std::to_string(running->pid) +
                        ") runs in another session; starting one for this session");
        running.reset();
        if (!daemon.stop()) {
            logger().error("The camera extension of the other session does not stop");
            return DaemonKeeper::Started::failure();
        }
    }
    // Checked first so a copy that has vanished is logged by its path.
    if (!fs::is_regular_file(*executable, ec)) {
        logger().error("The camera extension " + executable->string() + " is missing");
        return DaemonKeeper::Started::failure();
    }
    auto started = daemon.start(*executable);
    if (const auto* error = std::get_if<std::string>(&started)) {
        logger().error(*error);
        return DaemonKeeper::Started::failure();
    }
    auto& process = std::get<DetachedDaemon::Process>(started);
    return DaemonKeeper::Started::process(process.pid, std::move(process.pidfd));
}

// The wants link is removed only when it is a symlink, and the unit file is kept when it is the
// user's mask, so a mask survives deactivation.
void SystemdExtensionService::removeUnitFiles(const std::string& identifier) const {
    std::error_code ec;
    if (fs::is_symlink(wantsLink(identifier), ec)) {
        fs::remove(wantsLink(identifier), ec);
    }
    if (!isMaskedByUser(identifier)) {
        fs::remove(unitFile(identifier), ec);
    }
}

}  // namespace velmora
