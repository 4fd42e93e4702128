#include "platform/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace velmora::platform::FileLock {

namespace {

// flock sleeps interruptibly; a signal handled elsewhere in the process must not read as a
// refused lock.
bool flockRetrying(int fd, int operation) {
    int r;
    do {
        r = ::flock(fd, operation);
    } while (r < 0 && errno == EINTR);
    return r == 0;
}

}  // namespace

int open(const std::filesystem::path& path, bool create, unsigned mode) {
    const int flags = O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0);
    int fd;
    do {
        fd = ::open(path.c_str(), flags, static_cast<mode_t>(mode));
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool tryLockExclusive(int fd) {
    return fd >= 0 && flockRetrying(fd, LOCK_EX | LOCK_NB);
}

bool lockExclusive(int fd) {
    return fd >= 0 && flockRetrying(fd, LOCK_EX);
}

void unlock(int fd) {
    if (fd >= 0) {
        flockRetrying(fd, LOCK_UN);
    }
}

void close(int fd) {
    if (fd >= 0) {
        // Linux releases the descriptor even when close reports EINTR, so never retry.
        ::close(fd);
    }
}

}  // namespace velmora::platform::FileLock
