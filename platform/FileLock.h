#pragma once

#include <filesystem>

namespace velmora::platform {

// Advisory whole-file locks (flock). Descriptors are opened with O_CLOEXEC so that a child
// process never inherits a lock. Any thread.
namespace FileLock {

// Opens path for reading and writing (O_RDWR | O_CLOEXEC, plus O_CREAT with the given mode when
// create is true). Returns the descriptor or -1.
int open(const std::filesystem::path& path, bool create, unsigned mode = 0644);

// flock(LOCK_EX | LOCK_NB): true when granted.
bool tryLockExclusive(int fd);
// flock(LOCK_EX), waiting: true when granted.
bool lockExclusive(int fd);
void unlock(int fd);
void close(int fd);

}  // namespace FileLock

}  // namespace velmora::platform
