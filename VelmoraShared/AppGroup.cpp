#include "VelmoraShared/AppGroup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>

#include "VelmoraShared/AppFlavor.h"
#include "VelmoraShared/DarwinNotifier.h"
#include "platform/Defaults.h"
#include "platform/Files.h"
#include "platform/XdgPaths.h"

namespace velmora::AppGroup {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTeamPrefix = "K8D2MX5RQW.";

[[noreturn]] void containerMissing() {
    std::fprintf(stderr, "App Group container not available. Check entitlements for %s.\n",
                 identifier().c_str());
    std::abort();
}

bool isUsableFolder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec) && ::access(path.c_str(), W_OK | X_OK) == 0;
}

}  // namespace

const std::string& identifier() {
    static const std::string value = std::string(kTeamPrefix) + AppFlavor::base();
    return value;
}

const std::shared_ptr<platform::Defaults>& defaults() {
    // Opened again only when the configuration folder moved: a program's stays where it started,
    // a test program's moves from one test to the next.
    static std::mutex mutex;
    static std::optional<fs::path> openedIn;
    static std::shared_ptr<platform::Defaults> suite;
    const std::lock_guard lock(mutex);
    fs::path home = platform::XdgPaths::configHome();
    if (openedIn != home) {
        suite = platform::Defaults::open(identifier());
        openedIn = std::move(home);
    }
    return suite;
}

fs::path containerURL() {
    const fs::path home = platform::XdgPaths::dataHome();
    if (home.empty()) {
        containerMissing();
    }
    const fs::path container = home / "group-containers" / identifier();
    std::error_code ec;
    if (fs::create_directories(container, ec)) {
        // Only the leaf is private; intermediate folders keep the usual defaults.
        fs::permissions(container, fs::perms::owner_all, fs::perm_options::replace, ec);
    }
    if (!isUsableFolder(container)) {
        containerMissing();
    }
    return container;
}

fs::path clipsDirectory() {
    const fs::path clips = containerURL() / "clips";
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(clips, ec))) {
        // A failure surfaces later, when a file inside it is read or written.
        fs::create_directories(clips, ec);
    }
    return clips;
}

fs::path stateFile() {
    return containerURL() / "state.json";
}

namespace {

// Movies being written (a recording or an import, a loop render) carry these endings after the
// clip's id until they are complete.
constexpr std::string_view kPartialMovieSuffixes[] = {"_loop.tmp.mov", ".tmp.mov"};
// The files of a clip that are written whole by a rename: its record and its thumbnail.
constexpr std::string_view kReplacedClipSuffixes[] = {".json", "_thumb.jpg"};
constexpr std::chrono::seconds kStaleAfter{60};

// A clip's id as the clip store makes it: an upper-case UUID.
bool isClipId(std::string_view id) {
    if (id.size() != 36) {
        return false;
    }
    for (std::size_t i = 0; i < id.size(); ++i) {
        const char c = id[i];
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

// Whether name is a clip's id followed by one of the suffixes.
template <std::size_t N>
bool isClipFile(std::string_view name, const std::string_view (&suffixes)[N]) {
    for (const std::string_view suffix : suffixes) {
        if (name.ends_with(suffix) && isClipId(name.substr(0, name.size() - suffix.size()))) {
            return true;
        }
    }
    return false;
}

// The temporary names of writeAtomically for the targets that targetIsOurs accepts.
platform::Files::NameFilter temporariesOf(std::function<bool(std::string_view)> targetIsOurs) {
    return [targetIsOurs = std::move(targetIsOurs)](std::string_view name) {
        const auto target = platform::Files::temporaryTarget(name);
        return target && targetIsOurs(*target);
    };
}

}  // namespace

std::vector<std::string> tidyContainer() {
    namespace Files = platform::Files;
    std::vector<std::string> done;
    const fs::path container = containerURL();
    struct stat st {};
    if (::stat(container.c_str(), &st) == 0 && (st.st_mode & 077) != 0) {
        const bool narrowed = ::chmod(container.c_str(), 0700) == 0;
        char modes[64];
        std::snprintf(modes, sizeof modes, "%s the App Group container's mode %04o to 0700",
                      narrowed ? "Narrowed" : "Could not narrow",
                      static_cast<unsigned>(st.st_mode & 07777));
        done.emplace_back(modes);
    }
    // Each folder is opened without following a link, and everything in it is reached through
    // that descriptor: a link (a clips folder moved to another disk) leads the sweep nowhere. Only
    // names this program makes are removed.
    struct Folder {
        fs::path path;
        platform::UniqueFd fd;
        Files::NameFilter ours;
    };
    std::vector<Folder> folders;
    const auto inContainer = [&](const std::string& name, Files::NameFilter ours) {
        folders.push_back(
            {container / name, Files::openFolder(name, folders.front().fd.get()), std::move(ours)});
    };
    folders.push_back({container, Files::openFolder(container),
                       temporariesOf([state = stateFile().filename().string()](
                                         std::string_view target) { return target == state; })});
    inContainer("clips", temporariesOf([](std::string_view target) {
                    return isClipFile(target, kReplacedClipSuffixes);
                }));
    inContainer(".notify", temporariesOf([](std::string_view target) {
                    return target == DarwinNotifier::stateChangedNotification() ||
                           target == DarwinNotifier::cameraNameChangedNotification() ||
                           target == DarwinNotifier::liveFXChangedNotification();
                }));
    if (const auto& suite = defaults()) {
        folders.push_back(
            {suite->file().parent_path(), Files::openFolder(suite->file().parent_path()),
             temporariesOf([name = suite->file().filename().string()](std::string_view target) {
                 return target == name;
             })});
    }
    if (const Folder& clips = folders[1]; clips.fd) {
        if (const std::size_t removed = Files::removeUnlocked(
                clips.fd.get(),
                [](std::string_view name) { return isClipFile(name, kPartialMovieSuffixes); });
            removed > 0) {
            done.push_back("Removed " + std::to_string(removed) +
                           " partial movie(s) that no writer holds from " + clips.path.string());
        }
    }
    for (const Folder& folder : folders) {
        if (!folder.fd) {
            continue;
        }
        if (const std::size_t removed =
                Files::removeStaleTemporaries(folder.fd.get(), folder.ours, kStaleAfter);
            removed > 0) {
            done.push_back("Removed " + std::to_string(removed) + " stale temporary file(s) from " +
                           folder.path.string());
        }
    }
    return done;
}

}  // namespace velmora::AppGroup
