#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/UniqueFd.h"

namespace velmora::cameraext {

// Keeps a second camera daemon of the same user from publishing a second camera with the same
// node name: the running daemon holds an advisory lock (flock on an O_CLOEXEC descriptor, so a
// child never inherits it) on one file per user for the life of its process. The kernel drops
// the lock however the process ends, so a crashed daemon never blocks the next one.
//
// One owner; any thread.
class InstanceLock {
public:
    enum class Outcome {
        Acquired,       // this process is the daemon
        HeldElsewhere,  // another process holds the lock: a daemon runs already
        Unavailable,    // the file cannot be made or locked; *error says why
    };

    // "velmora/cameraext.lock" in $XDG_RUNTIME_DIR (the user's own runtime folder), else in
    // $XDG_STATE_HOME (default $HOME/.local/state); empty when neither names a folder. Relative
    // values count as unset, as the XDG rules ask.
    [[nodiscard]] static std::filesystem::path defaultPath();

    // Takes the lock on path, creating the file (mode 0600) and its folder (0700) when missing.
    [[nodiscard]] Outcome acquire(const std::filesystem::path& path, std::string* error = nullptr);

    [[nodiscard]] bool held() const { return bool(fd_); }

private:
    platform::UniqueFd fd_;
};

}  // namespace velmora::cameraext
