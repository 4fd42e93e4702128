/*
 * Takes and probes an exclusive file lock in the App Group container. acquire keeps the lock's
 * descriptor in a process-wide static. appIsRunning opens its own descriptor and releases at once
 * any lock it manages to take.
 */
#include "VelmoraShared/AppAliveLock.h"

#include <filesystem>

#include "VelmoraShared/AppGroup.h"
#include "platform/FileLock.h"

namespace velmora::AppAliveLock {

namespace {

namespace FileLock = platform::FileLock;

// The descriptor that holds the lock, or -1. Never closed: the lock ends with the process.
int& heldDescriptor() {
    static int fd = -1;
    return fd;
}

std::filesystem::path lockFile() {
    return AppGroup::containerURL() / "app.alive.lock";
}

}  // namespace

void acquire() {
    int& held = heldDescriptor();
    // A held descriptor makes repeat calls do nothing.
    if (held >= 0) {
        return;
    }
    const int fd = FileLock::open(lockFile(), true, 0644);
    if (fd < 0) {
        return;
    }
    if (!FileLock::tryLockExclusive(fd)) {
        // A refused lock closes the descriptor and leaves held at -1, so a later acquire can try
        // again.
        FileLock::close(fd);
        return;
    }
    held = fd;
}

bool appIsRunning() {
    const int fd = FileLock::open(lockFile(), false);
    if (fd < 0) {
        return false;
    }
    const bool free = FileLock::tryLockExclusive(fd);
    // Getting the lock means nobody holds it, so it is released right away to leave it free for
    // the main program.
    if (free) {
        FileLock::unlock(fd);
    }
    FileLock::close(fd);
    return !free;
}

}  // namespace velmora::AppAliveLock
