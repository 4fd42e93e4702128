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
// mode lets anybody else in is narrowed to 0700, and what writers killed in the middle of a write
// left behind is removed. That is the temporary files of the atomic writes of "state.json" in the
// container, of a clip's record and thumbnail in the clips folder, of the notifications in the
// notification folder and of the defaults suite's file in its folder (older than a minute, so that
// a write in progress is never disturbed), and the partial movies "<ID>.tmp.mov" and
// "<ID>_loop.tmp.mov" (a recording or an import, a loop render) in the clips folder that no running
// writer holds. Nothing else is touched: a folder that is a symbolic link (a clips folder moved to
// another disk) is not entered, and links in the folders are neither followed nor removed.
// Returns one line per thing done, for the caller's log; empty when all was in order.
// Stops the process when the container is missing.
[[nodiscard]] std::vector<std::string> tidyContainer();

}  // namespace velmora::AppGroup
