#include "VelmoraShared/AppGroup.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "VelmoraShared/AppFlavor.h"
#include "platform/Defaults.h"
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
    static const std::shared_ptr<platform::Defaults> suite = platform::Defaults::open(identifier());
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

}  // namespace velmora::AppGroup
