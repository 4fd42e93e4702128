#pragma once

#include <fcntl.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/UniqueFd.h"

namespace velmora::platform {

// Whole-file reads and atomic replacement for the small files (records, settings, notification
// markers) that several processes share. Every descriptor is opened with O_CLOEXEC. Nothing is
// cached and nothing is logged. Any thread.
namespace Files {

// True when name is one file-name component of at most maxLength bytes: not empty, not "." or
// "..", without '/' or NUL. Names from outside input pass this before they are joined to a folder.
[[nodiscard]] bool isSafeName(std::string_view name, std::size_t maxLength);

// mkdir -p, with mode 0700 (less the umask) for every folder it makes; existing folders are left
// as they are. Errors on the way are not decisive (an existing parent may refuse mkdir with
// EACCES): true when folder is a folder afterwards.
bool ensureFolder(const std::filesystem::path& folder);

struct ReadResult {
    // 0 when bytes is the whole file; ENOENT when there is no such file; EISDIR for a folder;
    // EINVAL for anything else that is not a regular file (a FIFO, a device, a socket); EFBIG when
    // the file holds more than the reader's limit; else the errno that stopped the read.
    int error = 0;
    // Empty unless error is 0.
    std::string bytes;
};

// The default limit of readFile: far above any file the programs share, far below what would hurt.
inline constexpr std::size_t kDefaultReadLimit = std::size_t{64} << 20;

// Reads a whole regular file of at most maxBytes bytes. Files in shared folders may be anything
// another program put there, so the file is opened without blocking (a FIFO never stalls the
// caller) and refused unless it is a regular file; a symbolic link counts as what it points to.
// A file that grows past maxBytes while being read is refused as well.
[[nodiscard]] ReadResult readFile(const std::filesystem::path& file,
                                  std::size_t maxBytes = kDefaultReadLimit);

// "<file's name> is not a regular file", "<file's name> is larger than <maxBytes> bytes" or
// "<file's name> cannot be read: <strerror(error)>", for a failed read with that limit.
[[nodiscard]] std::string describeReadFailure(const std::filesystem::path& file,
                                              const ReadResult& result, std::size_t maxBytes);

// Whether writeAtomically makes the new content durable before it becomes visible (and the rename
// durable after it).
enum class Flush { No, BeforeRename };

struct WriteResult {
    // 0 on success, else the errno of the failed step.
    int error = 0;
    // The step that failed: "create", "write", "sync", "close" or "rename"; empty on success.
    std::string_view step;
};

// Replaces target with bytes so that a reader sees the old or the new content, never a mix: writes
// a fresh temporary file beside target, then renames it over target. The temporary name starts
// with "." and ends in six random characters (never in ".json"), so a reader that lists the folder
// never takes it for a record; it is shortened to fit where target's name fits. On failure the
// temporary file is removed and target is left as it was. A target name longer than NAME_MAX fails
// at "create" with ENAMETOOLONG.
[[nodiscard]] WriteResult writeAtomically(const std::filesystem::path& target,
                                          std::string_view bytes, Flush flush = Flush::No);

// The name of the file that a temporary name of writeAtomically stands for: name without its
// leading "." and its "." + six letters or digits; none when name is not such a name. A target
// name that had to be shortened for its temporary name comes back shortened.
[[nodiscard]] std::optional<std::string_view> temporaryTarget(std::string_view name);

// Opens a folder for the removals below, without following a symbolic link: path relative to at
// (AT_FDCWD: the working folder, or an absolute path) whose last component must be a folder
// itself, not a link to one (O_DIRECTORY | O_NOFOLLOW). Empty when it is not.
[[nodiscard]] UniqueFd openFolder(const std::filesystem::path& path, int at = AT_FDCWD);

// Which names a removal may take: the caller's own, never anybody else's.
using NameFilter = std::function<bool(std::string_view name)>;

// Removes the regular files in the open folder (not below it; a link is never followed nor
// removed) whose name ours accepts and whose last change is at least minimumAge old: what writers
// killed in the middle of a write left behind. Younger ones may belong to a write in progress and
// stay. Returns how many were removed.
std::size_t removeStaleTemporaries(int folder, const NameFilter& ours,
                                   std::chrono::seconds minimumAge);

// Removes the regular files in the open folder (not below it; a link is never followed nor
// removed) whose name ours accepts and on which no descriptor holds a flock: what writers that
// hold such a lock while they write (MovieWriter) left when they were killed. A file a live writer
// holds stays. Returns how many were removed.
std::size_t removeUnlocked(int folder, const NameFilter& ours);

// "Could not write <target's file name> (<step>): <strerror(error)>", for a failed result.
[[nodiscard]] std::string describeFailure(const std::filesystem::path& target,
                                          const WriteResult& result);

}  // namespace Files

}  // namespace velmora::platform
