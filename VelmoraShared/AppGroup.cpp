#include "VelmoraShared/AppGroup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <system_error>

#include "VelmoraShared/AppFlavor.h"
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

// Movies being written (a recording, a loop render) carry this ending until they are complete.
constexpr std::string_view kPartialMovieSuffix = ".tmp.mov";

}  // namespace

std::vector<std::string> tidyContainer() {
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
    std::vector<fs::path> folders = {container, container / "clips", container / ".notify"};
    if (const auto& suite = defaults()) {
        folders.push_back(suite->file().parent_path());
    }
    if (const std::size_t removed =
            platform::Files::removeUnlocked(container / "clips", kPartialMovieSuffix);
        removed > 0) {
        done.push_back("Removed " + std::to_string(removed) +
                       " partial movie(s) that no writer holds from " +
                       (container / "clips").string());
    }
    for (const fs::path& folder : folders) {
        constexpr std::chrono::seconds kStaleAfter{60};
        if (const std::size_t removed =
                platform::Files::removeStaleTemporaries(folder, kStaleAfter);
            removed > 0) {
            done.push_back("Removed " + std::to_string(removed) + " stale temporary file(s) from " +
                           folder.string());
        }
    }
    return done;
}

}  // namespace velmora::AppGroup
