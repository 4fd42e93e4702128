#include "platform/Files.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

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

ReadResult readFile(const fs::path& file) {
    ReadResult out;
    int raw;
    do {
        raw = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    } while (raw < 0 && errno == EINTR);
    const UniqueFd fd(raw);
    if (!fd) {
        out.error = errno;
        return out;
    }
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
        out.bytes.append(buffer.data(), static_cast<std::size_t>(n));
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
    return {};
}

std::string describeFailure(const fs::path& target, const WriteResult& result) {
    return "Could not write " + target.filename().string() + " (" + std::string(result.step) +
           "): " + std::strerror(result.error);
}

}  // namespace velmora::platform::Files
