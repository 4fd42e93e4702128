#include "platform/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

#include "platform/UniqueFd.h"

namespace velmora::platform::Files {

namespace {

namespace fs = std::filesystem;

// mkostemp's pattern; the six X become random characters.
constexpr std::string_view kTempPattern = ".XXXXXX";
// The part of the target's name that fits in a temporary name: "." + part + kTempPattern.
constexpr std::size_t kTempNameRoom = NAME_MAX - 1 - kTempPattern.size();

// 0, or the errno that stopped the write. A write that makes no progress counts as EIO.
int writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return n < 0 ? errno : EIO;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

void syncFolder(const fs::path& folder) {
    const UniqueFd fd(
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd) {
        ::fsync(fd.get());
    }
}

}  // namespace

bool isSafeName(std::string_view name, std::size_t maxLength) {
    return !name.empty() && name.size() <= maxLength && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

bool ensureFolder(const fs::path& folder) {
    fs::path partial;
    for (const fs::path& part : folder) {
        partial /= part;
        ::mkdir(partial.c_str(), 0700);
    }
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

ReadResult readFile(const fs::path& file, std::size_t maxBytes) {
    ReadResult out;
    int raw;
    do {
        raw = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (raw < 0 && errno == EINTR);
    const UniqueFd fd(raw);
    if (!fd) {
        out.error = errno;
        return out;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        out.error = errno;
        return out;
    }
    if (!S_ISREG(st.st_mode)) {
        out.error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return out;
    }
    if (st.st_size < 0 || static_cast<std::uintmax_t>(st.st_size) > maxBytes) {
        out.error = EFBIG;
        return out;
    }
    out.bytes.reserve(static_cast<std::size_t>(st.st_size));
    std::array<char, 16384> buffer{};
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
        if (n == 0) {
            return out;
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            out.error = errno;
            out.bytes.clear();
            return out;
        }
        if (static_cast<std::size_t>(n) > maxBytes - out.bytes.size()) {
            out.error = EFBIG;
            out.bytes.clear();
            return out;
        }
        out.bytes.append(buffer.data(), static_cast<std::size_t>(n));
    }
}

std::string describeReadFailure(const fs::path& file, const ReadResult& result,
                                std::size_t maxBytes) {
    const std::string name = file.filename().string();
    switch (result.error) {
        case EINVAL:
        case EISDIR:
            return name + " is not a regular file";
        case EFBIG:
            return name + " is larger than " + std::to_string(maxBytes) + " bytes";
        default:
            return name + " cannot be read: " + std::strerror(result.error);
    }
}

WriteResult writeAtomically(const fs::path& target, std::string_view bytes, Flush flush) {
    const std::string name = target.filename().string();
    if (name.size() > NAME_MAX) {
        return {ENAMETOOLONG, "create"};  // no temporary file could ever be renamed onto it
    }
    std::string temp =
        (target.parent_path() / ("." + name.substr(0, kTempNameRoom) + std::string(kTempPattern)))
            .string();
    UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (!fd) {
        return {errno, "create"};
    }
    const auto discard = [&temp](std::string_view step, int error) {
        ::unlink(temp.c_str());
        return WriteResult{error, step};
    };
    if (const int error = writeAll(fd.get(), bytes); error != 0) {
        return discard("write", error);
    }
    if (flush == Flush::BeforeRename && ::fsync(fd.get()) != 0) {
        return discard("sync", errno);
    }
    // close() can report a write the file system deferred (NFS, quotas), so it is checked.
    if (::close(fd.release()) != 0) {
        return discard("close", errno);
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        return discard("rename", errno);
    }
    if (flush == Flush::BeforeRename) {
        // The new content is in place whatever happens now, so a failure here is not the
        // write's: the rename may merely be lost in a crash, leaving the old content whole.
        syncFolder(target.parent_path());
    }
    return {};
}

std::optional<std::string_view> temporaryTarget(std::string_view name) {
    constexpr std::size_t kRandom = kTempPattern.size() - 1;
    if (name.size() < 2 + kTempPattern.size() || name.front() != '.' ||
        name[name.size() - kTempPattern.size()] != '.') {
        return std::nullopt;
    }
    for (const char c : name.substr(name.size() - kRandom)) {
        const bool alphanumeric =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alphanumeric) {
            return std::nullopt;
        }
    }
    return name.substr(1, name.size() - 1 - kTempPattern.size());
}

UniqueFd openFolder(const fs::path& path, int at) {
    return UniqueFd(::openat(at, path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

namespace {

// The names in the open folder that ours accepts and that name regular files (links are not
// followed), with what lstat tells of each.
std::vector<std::pair<std::string, struct stat>> regularFilesIn(int folder,
                                                                const NameFilter& ours) {
    std::vector<std::pair<std::string, struct stat>> found;
    // The listing gets a descriptor of its own; the caller's stays open and where it was.
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) {
        return found;
    }
    DIR* dir = ::fdopendir(listing);
    if (dir == nullptr) {
        ::close(listing);
        return found;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        struct stat info {};
        if (name == "." || name == ".." || !ours(name) ||
            ::fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode)) {
            continue;
        }
        found.emplace_back(std::string(name), info);
    }
    ::closedir(dir);
    return found;
}

}  // namespace

std::size_t removeStaleTemporaries(int folder, const NameFilter& ours,
                                   std::chrono::seconds minimumAge) {
    std::size_t removed = 0;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    for (const auto& [name, info] : regularFilesIn(folder, ours)) {
        if (now.tv_sec - info.st_mtim.tv_sec < minimumAge.count()) {
            continue;
        }
        // A name that became a link meanwhile loses the link, never what it points to.
        if (::unlinkat(folder, name.c_str(), 0) == 0) {
            ++removed;
        }
    }
    return removed;
}

std::size_t removeUnlocked(int folder, const NameFilter& ours) {
    std::size_t removed = 0;
    for (const auto& [name, info] : regularFilesIn(folder, ours)) {
        // Held while it is checked and removed, so no writer takes the file over in between; a
        // writer that locks it afterwards sees that its name no longer leads to it.
        const UniqueFd fd(
            ::openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        if (!fd || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            continue;
        }
        struct stat opened {};
        struct stat named {};
        if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
            ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
            opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
            continue;
        }
        if (::unlinkat(folder, name.c_str(), 0) == 0) {
            ++removed;
        }
    }
    return removed;
}

std::string describeFailure(const fs::path& target, const WriteResult& result) {
    return "Could not write " + target.filename().string() + " (" + std::string(result.step) +
           "): " + std::strerror(result.error);
}

}  // namespace velmora::platform::Files
