/*
 * Runs the uninstall flow as a phase machine: Idle, Confirming, Removing, an optional Notice, then
 * Finished. confirm() asks the installer to deactivate the camera extension and waits for a final
 * installer status or a time-out. It then removes the user's data on the background queue and
 * finally moves the program's folder to the Trash or leaves it in place. A notice shown along the
 * way holds the next step in afterNotice_, which acknowledge() runs. The static removalList and
 * removeData work from Options alone, so they do not depend on the object.
 */
#include "Velmora/extension/Uninstaller.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>

#include <system_error>
#include <utility>

#include "Velmora/runtime/DesktopEntry.h"
#include "Velmora/runtime/MainQueue.h"
#include "Velmora/runtime/MainTask.h"
#include "VelmoraShared/AppFlavor.h"
#include "VelmoraShared/AppGroup.h"
#include "platform/Bundle.h"
#include "platform/Defaults.h"
#include "platform/XdgPaths.h"

namespace velmora {

namespace fs = std::filesystem;

namespace {

using Kind = ExtensionInstaller::Status::Kind;

// The fixed names of the direct edition, whatever edition runs.
constexpr const char* kBaseIdentifier = "com.qelvarn.velmora";
constexpr const char* kDaemonIdentifier = "com.qelvarn.velmora.cameraext";

// Final installer states map to an outcome; anything other than a confirmed uninstall counts as
// deferred, so the uninstall still goes on. In-progress states give none, and the wait continues.
std::optional<Uninstaller::ExtensionOutcome> outcomeOf(const ExtensionInstaller::Status& status) {
    switch (status.kind()) {
        case Kind::Uninstalled:
            return Uninstaller::ExtensionOutcome::removed;
        case Kind::WillCompleteAfterReboot:
        case Kind::BlockedByPolicy:
        case Kind::NeedsRelocation:
        case Kind::Failed:
            return Uninstaller::ExtensionOutcome::deferred;
        case Kind::Idle:
        case Kind::Requesting:
        case Kind::NeedsApproval:
        case Kind::Installed:
            break;
    }
    return std::nullopt;
}

// What the note after a deferred removal says: what happens on this system, by what the
// installer last reported.
QString deferredNote(const std::optional<ExtensionInstaller::Status>& status) {
    // With no status (the time-out fired) or a reboot answer, the note says the running copy stops
    // at logout; otherwise the installer's label is named in the note.
    if (!status || status->kind() == Kind::WillCompleteAfterReboot) {
        return QCoreApplication::translate(
            "Uninstaller",
            "The camera extension won't start again. A copy that is still running stops when "
            "you log out or restart your computer.");
    }
    return QCoreApplication::translate(
               "Uninstaller",
               "The camera extension could not be removed (%1). It keeps running as the user "
               "service %2 until you remove that service.")
        .arg(QString::fromStdString(status->label()), QString::fromLatin1(kDaemonIdentifier));
}

bool isUnderOpt(const fs::path& bundle) {
    std::error_code ec;
    // Resolves links so that a bundle reached through a link into /opt still counts; if resolution
    // fails, the path is used as given. "/opt/velmora" matches, while "/opt" alone does not.
    auto path = fs::weakly_canonical(bundle, ec);
    if (ec) {
        path = bundle;
    }
    return path.string().starts_with("/opt/");
}

// Whether bundle is a folder of the program's own, which the Trash may take whole: it holds the
// bundle's "share/velmora/Info.json" and is neither the home folder nor a folder holding it. A
// program copied into a folder of other things runs with that folder as its root.
bool isOwnBundle(const fs::path& bundle, const fs::path& home) {
    std::error_code ec;
    const auto root = fs::weakly_canonical(bundle, ec);
    // A path that does not resolve, is not absolute, or resolves to "/" is never treated as the
    // program's own folder.
    if (ec || !root.is_absolute() || root == root.root_path()) {
        return false;
    }
    const auto resolvedHome = fs::weakly_canonical(home, ec);
    // When home is empty or does not resolve, the home test is skipped and only the Info.json test
    // decides.
    if (!ec && !home.empty()) {
        // If every component of root matches the start of home, root is home or an ancestor of it.
        // With home /home/u, root /home is refused, while /home/u/apps/v differs at "apps" and
        // goes on.
        const auto [end, _] =
            std::mismatch(root.begin(), root.end(), resolvedHome.begin(), resolvedHome.end());
        if (end == root.end()) {
            return false;  // the home folder or one that holds it
        }
    }
    // symlink_status makes a link named Info.json not count as the bundle's own file.
    return fs::is_regular_file(fs::symlink_status(root / "share" / "velmora" / "Info.json", ec));
}

// A function-local logger for the static members, which have no log_.
const platform::Log& logger() {
    static const platform::Log log("com.qelvarn.velmora", "Uninstaller");
    return log;
}

}  // namespace

Uninstaller::Options Uninstaller::defaultOptions() {
    Options options;
    options.home = platform::XdgPaths::home();
    options.dataHome = platform::XdgPaths::dataHome();
    options.configHome = platform::XdgPaths::configHome();
    options.stateHome = platform::XdgPaths::stateHome();
    options.cacheHome = platform::XdgPaths::cacheHome();
    const auto& bundle = platform::Bundle::main();
    options.bundleRoot = bundle.root();
    options.bundleIdentifier = bundle.identifier().value_or("");
    options.appGroupIdentifier = AppGroup::identifier();
    options.editionBase = AppFlavor::base();
    return options;
}

Uninstaller::Uninstaller(ExtensionInstaller& installer, MainQueue& mainQueue,
                         platform::SerialQueue& background, Options options, QObject* parent)
    : QObject(parent),
      installer_(installer),
      mainQueue_(mainQueue),
      background_(background),
      options_(std::move(options)) {}

// Cancels the pending removal task so its follow-up does not run for an object that is gone.
Uninstaller::~Uninstaller() {
    if (task_) {
        task_->cancel();
    }
}

// Only Idle moves to Confirming; repeated calls in any other phase do nothing.
void Uninstaller::begin() {
    if (phase_ == Phase::Idle) {
        setPhase(Phase::Confirming);
    }
}

void Uninstaller::cancel() {
    if (phase_ == Phase::Confirming) {
        setPhase(Phase::Idle);
    }
}

void Uninstaller::confirm() {
    if (phase_ != Phase::Confirming) {
        return;
    }
    // The phase changes before deactivation starts, so a second confirm() returns at the check
    // above.
    setPhase(Phase::Removing);
    log_.info("Uninstalling: removing the camera extension");
    installer_.deactivate();
    // The QPointer guard drops the answer if the Uninstaller is destroyed before the installer
    // decides.
    awaitDeactivation(installer_, mainQueue_, kDeactivationTimeoutSeconds,
                      [guard = QPointer<Uninstaller>(this)](
                          ExtensionOutcome outcome, std::optional<ExtensionInstaller::Status> s) {
                          if (guard) {
                              guard->decided(outcome, std::move(s));
                          }
                      });
}

void Uninstaller::acknowledge() {
    if (phase_ != Phase::Notice) {
        return;
    }
    // afterNotice_ is cleared before it runs, so a second acknowledge() does nothing. It also lets
    // the step being run, such as removed() calling leaveInPlace, set a new afterNotice_ without
    // overwriting the one that is running.
    auto next = std::exchange(afterNotice_, {});
    if (next) {
        next();
    }
}

void Uninstaller::awaitDeactivation(
    ExtensionInstaller& installer, MainQueue& mainQueue, double timeoutSeconds,
    std::function<void(ExtensionOutcome, std::optional<ExtensionInstaller::Status>)> done) {
    // The first decision wins; the subscription and the time-out go with it.
    struct Wait {
        bool decided = false;
        QMetaObject::Connection subscription;
        std::shared_ptr<MainTask> timeout;
        std::function<void(ExtensionOutcome, std::optional<ExtensionInstaller::Status>)> done;
    };
    // The Wait is shared by the time-out, the status subscription and decide. Its decided flag
    // lets only the first of them report.
    auto wait = std::make_shared<Wait>();
    wait->done = std::move(done);
    auto decide = [wait](ExtensionOutcome outcome,
                         std::optional<ExtensionInstaller::Status> status) {
        if (wait->decided) {
            return;
        }
        wait->decided = true;
        QObject::disconnect(wait->subscription);
        wait->timeout->cancel();
        // done is moved out before it is called, so it can run only once and the Wait no longer
        // holds it.
        auto done = std::move(wait->done);
        done(outcome, std::move(status));
    };
    wait->timeout = std::make_shared<MainTask>(mainQueue);
    // Seconds become nanoseconds: a 20.0 s time-out gives 20 000 000 000 ns. When it fires, the
    // result is deferred with no status.
    wait->timeout->sleep(platform::Nanos(static_cast<std::int64_t>(timeoutSeconds * 1e9)),
                         [decide] { decide(ExtensionOutcome::deferred, std::nullopt); });
    // installer is captured by reference, so it must outlive the wait.
    auto check = [decide, &installer] {
        if (const auto outcome = outcomeOf(installer.status())) {
            decide(*outcome, installer.status());
        }
    };
    wait->subscription =
        QObject::connect(&installer, &ExtensionInstaller::statusChanged, &installer, check);
    // Checks once right away, since the status may already be final before the subscription was
    // made.
    check();
}

void Uninstaller::decided(ExtensionOutcome outcome,
                          std::optional<ExtensionInstaller::Status> status) {
    log_.info(outcome == ExtensionOutcome::removed
                  ? "The camera extension is removed"
                  : "The camera extension was not confirmed removed: " +
                        (status ? status->label() : std::string("no answer in time")));
    // The hook runs on the main queue before the background removal is queued.
    if (willRemoveData_) {
        willRemoveData_();
    }
    task_ = std::make_shared<MainTask>(mainQueue_);
    task_->await<bool>(
        background_,
        [options = options_] {
            removeData(options);
            return true;
        },
        [guard = QPointer<Uninstaller>(this), outcome, status](bool) {
            if (!guard) {
                return;
            }
            // A deferred removal shows its note first and reaches removed() only after
            // acknowledge(); a confirmed one goes straight to removed().
            if (outcome == ExtensionOutcome::deferred) {
                guard->afterNotice_ = [guard] {
                    if (guard) {
                        guard->removed();
                    }
                };
                guard->showNotice(
                    QCoreApplication::translate("Uninstaller", "Velmora data removed"),
                    deferredNote(status));
                return;
            }
            guard->removed();
        });
}

void Uninstaller::removed() {
    const fs::path& bundle = options_.bundleRoot;
    // The program's folder stays: the note (with %1 for the folder) says why, then it quits.
    const auto leaveInPlace = [this, &bundle](const char* text) {
        afterNotice_ = [this] { finish(); };
        showNotice(QCoreApplication::translate("Uninstaller", "Remove Velmora's program files"),
                   QCoreApplication::translate("Uninstaller", text)
                       .arg(QString::fromStdString(bundle.string())));
    };
    // The /opt test comes before the own-folder test, so a packaged install always gets the
    // package-manager note.
    if (isUnderOpt(bundle)) {
        // The package manager owns it: moving it would break the package, and it is not ours
        // to move without the administrator.
        leaveInPlace(QT_TRANSLATE_NOOP(
            "Uninstaller",
            "Your data is removed. The program in %1 was installed by your package manager and "
            "stays in place: remove the Velmora package with your package manager, or delete "
            "that folder as administrator."));
        return;
    }
    if (!isOwnBundle(bundle, options_.home)) {
        log_.error("Left " + bundle.string() + " in place: it is no folder of Velmora's own");
        leaveInPlace(QT_TRANSLATE_NOOP(
            "Uninstaller",
            "Your data is removed. The program in %1 shares that folder with other files, so it "
            "stays in place: delete Velmora's program files there yourself."));
        return;
    }
    // An injected moveToTrash replaces QFile::moveToTrash. A failure is only logged, and the
    // program finishes either way.
    const bool moved = options_.moveToTrash
                           ? options_.moveToTrash(bundle)
                           : QFile::moveToTrash(QString::fromStdString(bundle.string()));
    if (moved) {
        log_.info("Moved " + bundle.string() + " to the Trash");
    } else {
        log_.error("Could not move " + bundle.string() + " to the Trash");
    }
    finish();
}

void Uninstaller::showNotice(QString title, QString text) {
    noticeTitle_ = std::move(title);
    noticeText_ = std::move(text);
    // The title and text are set before the phase changes, so listeners of phaseChanged already
    // read the new notice.
    setPhase(Phase::Notice);
    emit noticeChanged();
}

void Uninstaller::finish() {
    setPhase(Phase::Finished);
    // An injected quit replaces QCoreApplication::quit.
    if (options_.quit) {
        options_.quit();
    } else {
        QCoreApplication::quit();
    }
}

void Uninstaller::setPhase(Phase phase) {
    // Setting the current phase again emits nothing.
    if (phase == phase_) {
        return;
    }
    phase_ = phase;
    emit phaseChanged();
}

// MARK: - Removal

bool Uninstaller::isSafeHome(const fs::path& home) {
    // Every removal depends on this check: an empty or relative home is refused, and so is one
    // that resolves to "/".
    if (home.empty() || !home.is_absolute()) {
        return false;
    }
    std::error_code ec;
    const auto resolved = fs::weakly_canonical(home, ec);
    return !ec && resolved != resolved.root_path();
}

std::vector<fs::path> Uninstaller::removalList(const Options& options) {
    if (!isSafeHome(options.home)) {
        return {};
    }
    std::vector<fs::path> list;
    auto add = [&](const fs::path& base, const fs::path& relative) {
        // A base folder that is relative or the root would aim the removal at the wrong place.
        if (base.is_absolute() && base != base.root_path()) {
            list.push_back(base / relative);
        }
    };
    add(options.dataHome, fs::path("group-containers") / options.appGroupIdentifier);
    // The base edition's group container is also removed when the running edition uses another
    // one. With "group.com.qelvarn.velmora" as the identifier, only one entry is added.
    if (options.appGroupIdentifier != std::string("group.") + kBaseIdentifier) {
        add(options.dataHome,
            fs::path("group-containers") / (std::string("group.") + kBaseIdentifier));
    }
    // What the program's file dialogs remember (WidgetFileDialogs::keepSettingsIn).
    add(options.configHome, fs::path("velmora") / "QtProject.conf");
    add(options.cacheHome, kBaseIdentifier);
    add(options.dataHome, kBaseIdentifier);
    add(options.dataHome, "velmora");
    add(options.stateHome, "velmora");
    // The edition's own entries; another edition's stay, and so does the icon they share while
    // the other edition's menu entry names it.
    const std::string entry = options.editionBase + ".desktop";
    add(options.configHome, fs::path("autostart") / entry);
    add(options.dataHome, fs::path("applications") / entry);
    const std::string_view other = options.editionBase == AppFlavor::orbiskBase
                                       ? AppFlavor::directBase
                                       : AppFlavor::orbiskBase;
    std::error_code ec;
    // symlink_status makes even a dangling link to the other edition's menu entry count as
    // present, and then the shared icon stays.
    if (!fs::exists(fs::symlink_status(
            options.dataHome / "applications" / (std::string(other) + ".desktop"), ec))) {
        add(options.dataHome, DesktopEntry::kIconFile);
    }
    return list;
}

void Uninstaller::removeData(const Options& options) {
    if (!isSafeHome(options.home)) {
        logger().error("The home folder is not set to a safe folder: nothing is removed");
        return;
    }
    auto removeDomain = [&](const std::string& domain) {
        // An empty domain or config home is skipped, so no file named only ".json" is touched.
        if (domain.empty() || options.configHome.empty()) {
            return;
        }
        // Each domain's defaults file under <config home>/velmora is cleared through
        // platform::Defaults; the folder itself is handled at the end.
        platform::Defaults defaults(options.configHome / "velmora" / (domain + ".json"));
        defaults.removeAll();
    };
    removeDomain(options.bundleIdentifier);
    removeDomain(options.appGroupIdentifier);
    for (const auto& path : removalList(options)) {
        std::error_code ec;
        // symlink_status lets a dangling link still be removed; missing entries are skipped
        // silently.
        const auto status = fs::symlink_status(path, ec);
        if (ec || !fs::exists(status)) {
            continue;
        }
        // remove_all takes a link itself, never what it points to, at every level.
        fs::remove_all(path, ec);
        // A failure is logged and the loop goes on with the next path.
        if (ec) {
            logger().error("Could not remove " + path.string() + ": " + ec.message());
        }
    }
    // The folders that hold only what is ours (the defaults, the shared containers) go when
    // nothing else is left in them.
    const std::pair<fs::path, fs::path> ours[] = {{options.configHome, "velmora"},
                                                  {options.dataHome, "group-containers"}};
    // These run after the list, so a folder emptied above goes too; one still holding other
    // entries stays.
    for (const auto& [base, name] : ours) {
        std::error_code ec;
        const fs::path folder = base / name;
        // symlink_status makes a link to a folder not count as the folder, so it is never removed
        // here.
        if (base.is_absolute() && base != base.root_path() &&
            fs::is_directory(fs::symlink_status(folder, ec)) && fs::is_empty(folder, ec)) {
            fs::remove(folder, ec);
        }
    }
}

}  // namespace velmora
