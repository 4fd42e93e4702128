/*
 * Finds the per-user lock file and takes an exclusive, non-blocking lock on it. The descriptor is
 * kept in fd_, so the lock lasts as long as the InstanceLock.
 */
#include "com_qelvarn_velmora_cameraext/InstanceLock.h"

#include <cerrno>
#include <cstring>

#include "platform/FileLock.h"
#include "platform/Files.h"
#include "platform/XdgPaths.h"

namespace velmora::cameraext {

namespace fs = std::filesystem;

fs::path InstanceLock::defaultPath() {
    fs::path folder = platform::XdgPaths::runtimeDir();
    if (folder.empty()) {
        folder = platform::XdgPaths::stateHome();
    }
    // An empty result stays empty, so acquire can report the unset variables instead of locking a
    // relative path.
    return folder.empty() ? folder : folder / "velmora" / "cameraext.lock";
}

InstanceLock::Outcome InstanceLock::acquire(const fs::path& path, std::string* error) {
    // The reason is written only when the caller passed a string; the outcome is always
    // Unavailable.
    const auto fail = [&](const std::string& why) {
        if (error != nullptr) {
            *error = why;
        }
        return Outcome::Unavailable;
    };
    // Already held: repeat calls return Acquired at once, whatever path they name.
    if (fd_) {
        return Outcome::Acquired;
    }
    if (path.empty()) {
        return fail(
            "no folder for the instance lock (neither XDG_RUNTIME_DIR, XDG_STATE_HOME "
            "nor HOME is set)");
    }
    // The folder must exist before the file in it can be opened.
    if (!platform::Files::ensureFolder(path.parent_path())) {
        return fail("cannot create " + path.parent_path().string());
    }
    platform::UniqueFd fd(platform::FileLock::open(path, true, 0600));
    if (!fd) {
        return fail("cannot open " + path.string() + ": " + std::strerror(errno));
    }
    if (!platform::FileLock::tryLockExclusive(fd.get())) {
        // EWOULDBLOCK marks a lock held by another process, unlike real failures. On either return
        // the local fd closes, so a failed attempt keeps no file open.
        if (errno == EWOULDBLOCK) {
            return Outcome::HeldElsewhere;
        }
        return fail("cannot lock " + path.string() + ": " + std::strerror(errno));
    }
    // Moving the descriptor into fd_ keeps it open, and with it the lock.
    fd_ = std::move(fd);
    return Outcome::Acquired;
}

}  // namespace velmora::cameraext
