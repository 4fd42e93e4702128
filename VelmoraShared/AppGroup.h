#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace velmora::platform {
class Defaults;
}

namespace velmora::AppGroup {

// The signing-team prefix followed by AppFlavor::base(); worked out once. Any thread.
[[nodiscard]] const std::string& identifier();

// The App Group defaults suite, opened once with the suite name identifier() (again only if
// $XDG_CONFIG_HOME changes); null when the platform refuses the suite. Shared by all users in the
// process. Any thread.
[[nodiscard]] const std::shared_ptr<platform::Defaults>& defaults();

// $XDG_DATA_HOME/group-containers/<identifier>/, created with mode 0700, worked out on every
// call. When it cannot be created or used the process stops with the fatal message
// "App Group container not available. Check entitlements for <identifier>."
[[nodiscard]] std::filesystem::path containerURL();

// containerURL()/clips, created when missing (a failure to create it is ignored).
[[nodiscard]] std::filesystem::path clipsDirectory();

// containerURL()/state.json. Nothing is created.
[[nodiscard]] std::filesystem::path stateFile();

// Start-up care of the container, for each program to call once at launch: a container whose
// mode lets anybody else in is narrowed to 0700, and temporary files that writers killed in the
// middle of a write left in the container, its clips and notification folders and the defaults
// suite's folder (older than a minute, so that a write in progress is never disturbed) are
// removed, and so are the partial movies (names ending in ".tmp.mov": a recording or a loop
// render) in the clips folder that no running writer holds. Returns one line per thing done, for
// the caller's log; empty when all was in order.
// Stops the process when the container is missing.
[[nodiscard]] std::vector<std::string> tidyContainer();

}  // namespace velmora::AppGroup
