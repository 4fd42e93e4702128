/*
 * Moves the running bundle into the user's Applications folder. relocateToApplications checks the
 * target, copies the bundle through a temporary sibling folder, writes the desktop entry and icon,
 * then launches the copy and quits this process on the main queue. registerDesktopEntryAtLaunch
 * rewrites the same entry on each start when the bundle already lies under an allowed install
 * root. revealAppInFinder asks the file manager over its own session-bus connection to select the
 * bundle, and falls back to opening its parent folder. Icon and entry writes are skipped when the
 * file already holds the same bytes.
 */
#include "Velmora/extension/InstallLocation.h"

#include <stdlib.h>

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QProcess>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "Velmora/runtime/DesktopEntry.h"
#include "Velmora/runtime/MainQueue.h"
#include "Velmora/runtime/SessionBus.h"
#include "VelmoraShared/AppFlavor.h"
#include "VelmoraShared/InstallLocationRule.h"
#include "platform/Bundle.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/XdgPaths.h"

namespace velmora {

namespace fs = std::filesystem;

namespace {

const platform::Log& logger() {
    static const platform::Log log("com.qelvarn.velmora", "InstallLocation");
    return log;
}

constexpr std::string_view kTranslocationMarker = "/AppTranslocation/";
constexpr const char* kBundleName = "Velmora";

bool startDetached(const QString& program, const QStringList& arguments) {
    return QProcess::startDetached(program, arguments);
}

}  // namespace

InstallLocation::Options InstallLocation::defaultOptions() {
    Options options;
    options.bundleRoot = platform::Bundle::main().root();
    options.home = platform::XdgPaths::home();
    options.dataHome = platform::XdgPaths::dataHome();
    return options;
}

// The bus connection name includes this object's address, so two instances never share or close
// each other's connection.
InstallLocation::InstallLocation(MainQueue& mainQueue, Options options)
    : mainQueue_(mainQueue),
      options_(std::move(options)),
      busName_(QStringLiteral("velmora-install-location-%1").arg(quintptr(this))) {}

InstallLocation::~InstallLocation() {
    // Closes only a connection that revealAppInFinder opened and did not already drop after a
    // failed connect.
    if (busOpened_) {
        SessionBus::close(busName_);
    }
}

fs::path InstallLocation::destination() const {
    return options_.home / "Applications" / kBundleName;
}

fs::path InstallLocation::desktopEntryFile() const {
    // The entry's file name follows the running bundle's identifier, falling back to the direct
    // edition's base when Info.json gives none.
    const auto id =
        platform::Bundle::fromInfo(
            options_.bundleRoot,
            platform::Bundle::readInfo(options_.bundleRoot / "share" / "velmora" / "Info.json"))
            .identifier();
    return options_.dataHome / "applications" /
           (std::string(AppFlavor::base(id.value_or(std::string(AppFlavor::directBase)))) +
            ".desktop");
}

bool InstallLocation::registerDesktopEntryAtLaunch() {
    if (options_.bundleRoot.empty() || options_.dataHome.empty()) {
        return false;
    }
    std::error_code ec;
    // Links are resolved so the bundle is judged by where it really lies; if resolving fails, the
    // unresolved path is judged instead.
    fs::path resolved = fs::weakly_canonical(options_.bundleRoot, ec);
    if (ec) {
        resolved = options_.bundleRoot;
    }
    if (!InstallLocationRule::allowsSystemExtension(resolved.string()) ||
        !isVelmoraBundle(options_.bundleRoot)) {
        return false;
    }
    return registerDesktopEntry(options_.bundleRoot);
}

bool InstallLocation::relocateToApplications() {
    if (options_.home.empty() || options_.bundleRoot.empty()) {
        logger().error("Relocate failed: no home folder or no bundle");
        return false;
    }
    const fs::path target = destination();
    std::error_code ec;
    // symlink_status makes a dangling link at the target count as present, so it is refused by the
    // bundle check instead of being copied over.
    if (fs::exists(fs::symlink_status(target, ec))) {
        // Only a Velmora bundle is started: whatever else sits there is neither run nor touched.
        if (!isVelmoraBundle(target)) {
            logger().error("Relocate failed: " + target.string() + " is not a Velmora bundle");
            return false;
        }
        logger().info("/Applications copy already exists; launching it");
        return launchRelocatedCopy(target);
    }
    // A program run from outside a bundle (say ~/bin/velmora, whose "bundle" is the home
    // folder) must not copy that folder, least of all into itself.
    fs::path source = options_.bundleRoot.lexically_normal();
    if (!source.has_filename()) {
        source = source.parent_path();  // a trailing slash
    }
    // Reaching the end of source means every component of source begins the target, so the target
    // lies inside the bundle. Example: bundleRoot /home/u and target /home/u/Applications/Velmora
    // match all of source and are refused.
    const auto [end, rest] =
        std::mismatch(source.begin(), source.end(), target.begin(), target.end());
    if (!isVelmoraBundle(options_.bundleRoot) || end == source.end()) {
        logger().error("Relocate failed: " + options_.bundleRoot.string() +
                       " is not a Velmora bundle that can be copied there");
        return false;
    }
    if (const std::string error = copyBundle(target); !error.empty()) {
        logger().error("Relocate failed: " + error);
        return false;
    }
    logger().info("Copied Velmora into /Applications");
    // The registration result is not checked: a copy that could not be registered is still
    // launched.
    registerDesktopEntry(target);
    return launchRelocatedCopy(target);
}

std::string InstallLocation::copyBundle(const fs::path& target) const {
    const fs::path parent = target.parent_path();
    if (!platform::Files::ensureFolder(parent)) {
        return "could not create " + parent.string();
    }
    // A partial copy never carries the bundle's name: copy beside it, then rename.
    std::string pattern = (parent / ".Velmora.relocating-XXXXXX").native();
    // mkdtemp replaces the trailing XXXXXX in place and creates the folder, so pattern then holds
    // the real path.
    if (::mkdtemp(pattern.data()) == nullptr) {
        return "could not create a folder in " + parent.string() + ": " + std::strerror(errno);
    }
    const fs::path temporary = pattern;
    std::error_code ec;
    // copy_symlinks keeps links inside the bundle as links instead of copying what they point to.
    fs::copy(options_.bundleRoot, temporary / kBundleName,
             fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (!ec) {
        // The rename is skipped after a failed copy; since both paths share a parent, the finished
        // copy gets its final name in one step.
        fs::rename(temporary / kBundleName, target, ec);
    }
    std::error_code cleanup;
    // Removed on success and failure alike; after a successful rename the folder is empty.
    fs::remove_all(temporary, cleanup);
    return ec ? ec.message() + " (" + options_.bundleRoot.string() + ")" : std::string();
}

void InstallLocation::installIcon(const fs::path& bundle) const {
    const fs::path source = bundle / "share" / DesktopEntry::kIconFile;
    const auto icon = platform::Files::readFile(source);
    if (icon.error != 0) {
        logger().error(
            platform::Files::describeReadFailure(source, icon, platform::Files::kDefaultReadLimit));
        return;
    }
    const fs::path target = options_.dataHome / DesktopEntry::kIconFile;
    if (const auto present = platform::Files::readFile(target);
        present.error == 0 && present.bytes == icon.bytes) {
        return;
    }
    platform::Files::ensureFolder(target.parent_path());
    if (const auto written = platform::Files::writeAtomically(target, icon.bytes);
        written.error != 0) {
        logger().error(platform::Files::describeFailure(target, written));
    }
}

bool InstallLocation::registerDesktopEntry(const fs::path& bundle) const {
    installIcon(bundle);
    // render yields nothing for a path that cannot go into an entry; by then the icon has already
    // been installed.
    const auto entry = DesktopEntry::render(kBundleName, bundle / "bin" / "velmora");
    const fs::path file = desktopEntryFile();
    if (!entry) {
        logger().error("Could not register " + bundle.string() +
                       ": its path holds a control character");
        return false;
    }
    // An entry with identical content counts as success without a write.
    if (const auto present = platform::Files::readFile(file);
        present.error == 0 && present.bytes == *entry) {
        return true;
    }
    platform::Files::ensureFolder(file.parent_path());
    const auto written = platform::Files::writeAtomically(file, *entry);
    if (written.error != 0) {
        logger().error(platform::Files::describeFailure(file, written));
        return false;
    }
    return true;
}

bool InstallLocation::launchRelocatedCopy(const fs::path& bundle) {
    const QString program = QString::fromStdString((bundle / "bin" / "velmora").string());
    const bool started =
        options_.launch ? options_.launch(program, {}) : startDetached(program, {});
    if (!started) {
        logger().error("Could not launch " + program.toStdString());
        return false;
    }
    auto quit = options_.quit;
    // Quitting is posted instead of done here, so the caller receives true and finishes its
    // current work first.
    mainQueue_.async([quit] {
        if (quit) {
            quit();
        } else {
            QCoreApplication::quit();
        }
    });
    return true;
}

void InstallLocation::revealAppInFinder(std::function<void(bool)> done) {
    QDBusConnection bus = SessionBus::open(options_.busAddress, busName_);
    busOpened_ = true;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    const QString uri = QUrl::fromLocalFile(QString::fromStdString(options_.bundleRoot.string()))
                            .toString(QUrl::FullyEncoded);
    // ShowItems takes the list of URIs and a startup id, which is passed empty.
    call.setArguments({QStringList{uri}, QString()});
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    // The call is issued even on an unconnected bus; the watcher then reports an error and the
    // fallback below runs.
    if (!bus.isConnected()) {
        SessionBus::close(busName_);  // so that a later call tries again
        busOpened_ = false;
    }
    const QUrl folder =
        QUrl::fromLocalFile(QString::fromStdString(options_.bundleRoot.parent_path().string()));
    QObject::connect(
        watcher, &QDBusPendingCallWatcher::finished, watcher,
        [watcher, uri, folder, openFolder = options_.openFolder, done = std::move(done)] {
            bool shown = !watcher->isError();
            // openFolder is tried only after the D-Bus call failed; when it is null, the error
            // line is logged directly.
            if (!shown && openFolder && openFolder(folder)) {
                shown = true;
                logger().info("No file manager showed " + uri.toStdString() + "; opened " +
                              folder.toLocalFile().toStdString() + " instead");
            } else if (!shown) {
                logger().error("Could not show " + uri.toStdString() +
                               ": no file manager answered (" +
                               watcher->error().message().toStdString() +
                               ") and its folder could not be opened");
            }
            watcher->deleteLater();
            if (done) {
                done(shown);
            }
        });
}

bool InstallLocation::isAppTranslocated() const {
    return isTranslocated(options_.bundleRoot);
}

bool InstallLocation::isTranslocated(const fs::path& bundlePath) {
    // A plain substring test on the native path, without resolving links.
    return bundlePath.native().find(kTranslocationMarker) != std::string::npos;
}

bool InstallLocation::isVelmoraBundle(const fs::path& bundle) {
    const auto id =
        platform::Bundle::fromInfo(
            bundle, platform::Bundle::readInfo(bundle / "share" / "velmora" / "Info.json"))
            .identifier();
    if (!id) {
        return false;
    }
    const std::string_view base = AppFlavor::directBase;
    // Accepts the base identifier itself, or the base followed by a dot or a dash. Example: with
    // base a.b, the identifiers a.b.x and a.b-x pass but a.bx fails.
    return *id == base || (id->starts_with(base) && id->size() > base.size() &&
                           ((*id)[base.size()] == '.' || (*id)[base.size()] == '-'));
}

}  // namespace velmora
