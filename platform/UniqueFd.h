#pragma once

#include <unistd.h>

#include <utility>

namespace velmora::platform {

// Owns one file descriptor (or none: -1) and closes it when destroyed or reset. Closing also drops
// a flock taken through it. Move-only; one owner per descriptor. Not thread-safe: one thread uses
// an instance at a time.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    ~UniqueFd() { reset(); }

    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    [[nodiscard]] int get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }

    // Gives the descriptor up without closing it, for a caller that must see close()'s result.
    [[nodiscard]] int release() noexcept { return std::exchange(fd_, -1); }

    // Closes the owned descriptor (unless it is fd itself) and takes fd over.
    void reset(int fd = -1) noexcept {
        const int old = std::exchange(fd_, fd);
        if (old >= 0 && old != fd) {
            // Linux frees the descriptor even when close reports EINTR, so it is never retried.
            ::close(old);
        }
    }

private:
    int fd_ = -1;
};

}  // namespace velmora::platform
