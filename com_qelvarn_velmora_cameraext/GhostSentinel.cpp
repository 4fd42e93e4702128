/*
 * Checks, on a timer, whether the tray program is still installed. Locations::system lists the
 * bundle roots to examine in order: an installation record's absolute path first, then four fixed
 * install folders. It also lists the XDG data folders searched for a desktop entry. start arms a
 * StrictTimer on the home queue one interval later, and each tick runs check. check stats every
 * root, reads its bundle identifier, searches the desktop entries, folds the GhostRule verdict
 * into streak_ and passes both to onVerdict. The delayed start and the timer hold the sentinel
 * only weakly, so once the last owner lets go no further checks run.
 */
#include "com_qelvarn_velmora_cameraext/GhostSentinel.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <string>
#include <utility>

#include "VelmoraShared/InstallLocationRule.h"
#include "platform/Bundle.h"
#include "platform/Log.h"
#include "platform/SerialQueue.h"
#include "platform/StrictTimer.h"
#include "platform/XdgPaths.h"

namespace velmora::cameraext {

namespace fs = std::filesystem;

namespace {

// The XDG data folders in lookup order: $XDG_DATA_HOME, then every entry of $XDG_DATA_DIRS.
std::vector<fs::path> xdgDataFolders() {
    std::vector<fs::path> folders;
    // An empty data home adds nothing, so no relative "applications" folder is ever searched.
    if (auto dataHome = platform::XdgPaths::dataHome(); !dataHome.empty()) {
        folders.push_back(std::move(dataHome));
    }
    std::ranges::move(platform::XdgPaths::dataDirs(), std::back_inserter(folders));
    return folders;
}

// The program bundle the installation record in daemonBundle names; none without a record or
// when it does not name an absolute path.
std::optional<fs::path> installedFromRecord(const fs::path& daemonBundle) {
    // Without a bundle folder there is no record to read.
    if (daemonBundle.empty()) {
        return std::nullopt;
    }
    const auto record = platform::Bundle::fromInfo(
        daemonBundle, platform::Bundle::readInfo(
                          daemonBundle / std::string(InstallLocationRule::installationRecordName)));
    const auto path = record.string(InstallLocationRule::installedFromKey);
    // A missing key or a relative path yields nothing, so no location relative to the working
    // directory is ever examined.
    if (!path || !fs::path(*path).is_absolute()) {
        return std::nullopt;
    }
    fs::path bundle = fs::path(*path).lexically_normal();
    // lexically_normal keeps a trailing slash as an empty filename: "/opt/X/" has no filename, and
    // its parent "/opt/X" is what the duplicate check below compares.
    if (!bundle.has_filename() && bundle.has_parent_path()) {
        bundle = bundle.parent_path();  // a trailing slash
    }
    return bundle;
}

}  // namespace

GhostSentinel::Locations GhostSentinel::Locations::system(const fs::path& daemonBundle) {
    Locations locations;
    const fs::path home = platform::XdgPaths::home();
    // Home before /opt for each folder gives $HOME/Applications/Orbisk/Velmora,
    // /opt/Orbisk/Velmora, $HOME/Applications/Velmora, /opt/Velmora; the home ones are skipped
    // when no home is known.
    for (const char* folder : {"Orbisk/Velmora", "Velmora"}) {
        if (!home.empty()) {
            locations.bundles.push_back(home / "Applications" / folder);
        }
        locations.bundles.push_back(fs::path("/opt") / folder);
    }
    // The recorded path goes first only when it is none of the four fixed roots; a duplicate keeps
    // its fixed place, so no root is examined twice.
    if (const auto installedFrom = installedFromRecord(daemonBundle);
        installedFrom && std::find(locations.bundles.begin(), locations.bundles.end(),
                                   *installedFrom) == locations.bundles.end()) {
        locations.bundles.insert(locations.bundles.begin(), *installedFrom);
    }
    for (const auto& data : xdgDataFolders()) {
        locations.applicationFolders.push_back(data / "applications");
    }
    return locations;
}

std::shared_ptr<GhostSentinel> GhostSentinel::create(std::string appBundleID,
                                                     platform::SerialQueue& queue,
                                                     VerdictHandler onVerdict,
                                                     Locations locations) {
    return std::shared_ptr<GhostSentinel>(new GhostSentinel(
        std::move(appBundleID), queue, std::move(onVerdict), std::move(locations)));
}

GhostSentinel::GhostSentinel(std::string appBundleID, platform::SerialQueue& queue,
                             VerdictHandler onVerdict, Locations locations)
    : appBundleID_(std::move(appBundleID)),
      queue_(queue),
      onVerdict_(std::move(onVerdict)),
      locations_(std::move(locations)) {}

// timer_ stops (and, off the queue, waits for a running tick) in its own destructor.
GhostSentinel::~GhostSentinel() = default;

void GhostSentinel::start(platform::Nanos interval) {
    // The strict timer fires its first tick at once, so it is started one interval from now.
    queue_.asyncAfter(interval, [weak = weak_from_this(), interval] {
        // If the sentinel is gone by the time the delay ends, nothing is armed.
        const auto self = weak.lock();
        // An existing timer means a start already ran here, so a second call makes no second
        // timer.
        if (!self || self->timer_) {
            return;
        }
        // The tick holds the sentinel weakly: the sentinel owns the timer, and a strong capture
        // would keep both alive forever.
        self->timer_ = std::make_unique<platform::StrictTimer>(self->queue_, interval, [weak] {
            if (const auto sentinel = weak.lock()) {
                sentinel->check();
            }
        });
        self->timer_->start();
    });
}

void GhostSentinel::check() {
    const GhostRule::Verdict verdict = evaluate(appBundleID_);
    // The new streak is derived from the previous one by GhostRule, so streak_ must only change on
    // the home queue.
    streak_ = GhostRule::streak(verdict, streak_);
    // An empty handler still lets the check run and the streak count.
    if (onVerdict_) {
        onVerdict_(verdict, streak_);
    }
}

GhostRule::Verdict GhostSentinel::evaluate(std::string_view bundleID) const {
    std::vector<GhostRule::PathSighting> sightings;
    sightings.reserve(locations_.bundles.size());
    // One sighting per root, in the order of locations_.bundles, handed to GhostRule::verdict as
    // is.
    for (const auto& bundle : locations_.bundles) {
        sightings.push_back(sighting(bundle, bundleID));
    }
    return GhostRule::verdict(sightings, desktopEntryFindsApp(bundleID));
}

GhostRule::PathSighting GhostSentinel::sighting(const fs::path& bundle, std::string_view bundleID) {
    struct stat status {};
    if (::stat(bundle.c_str(), &status) != 0) {
        // Only ENOENT counts as missing; any other stat failure, such as EACCES, gives Unreadable,
        // so a root that cannot be examined is not taken as gone.
        return errno == ENOENT ? GhostRule::PathSighting::Missing
                               : GhostRule::PathSighting::Unreadable;
    }
    const auto identifier =
        platform::Bundle::fromInfo(
            bundle, platform::Bundle::readInfo(bundle / "share" / "velmora" / "Info.json"))
            .identifier();
    // The root exists but Info.json yields no identifier: it cannot be judged, so Unreadable.
    if (!identifier) {
        return GhostRule::PathSighting::Unreadable;
    }
    // Any other identifier means a different program sits at that root.
    return *identifier == bundleID ? GhostRule::PathSighting::OurApp
                                   : GhostRule::PathSighting::ForeignApp;
}

std::optional<bool> GhostSentinel::desktopEntryFindsApp(std::string_view bundleID) const {
    const std::string entry = std::string(bundleID) + ".desktop";
    for (const auto& folder : locations_.applicationFolders) {
        struct stat status {};
        // The first folder holding the entry decides; later folders are not searched.
        if (::stat((folder / entry).c_str(), &status) == 0) {
            return true;
        }
        // errno is read right after the failed stat. ENOENT moves on to the next folder, while any
        // other error ends the search as inconclusive.
        if (const int error = errno; error != ENOENT) {
            platform::Log::defaultLog("Velmora ghost: LS query failed (" + std::to_string(error) +
                                      "), treating as inconclusive");
            return std::nullopt;
        }
    }
    // Reached only when every folder reported ENOENT; an empty folder list also gives false.
    return false;
}

}  // namespace velmora::cameraext
