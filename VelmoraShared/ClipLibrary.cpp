#include "VelmoraShared/ClipLibrary.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "VelmoraShared/AppGroup.h"
#include "VelmoraShared/StorageError.h"

namespace velmora::ClipLibrary {

namespace {

namespace fs = std::filesystem;

bool isSafeId(std::string_view id) {
    return !id.empty() && id != "." && id != ".." && id.find('/') == std::string_view::npos &&
           id.find('\0') == std::string_view::npos;
}

std::optional<std::string> readFile(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string bytes;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ::close(fd);
            // A folder, say, opens but does not read.
            return n == 0 ? std::optional<std::string>(std::move(bytes)) : std::nullopt;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

std::optional<ClipMetadata> readRecord(const fs::path& file) {
    const auto bytes = readFile(file);
    if (!bytes) {
        return std::nullopt;
    }
    auto record = ClipMetadata::decode(*bytes);
    if (!record || !isSafeId(record->id)) {
        return std::nullopt;
    }
    return record;
}

[[noreturn]] void fail(const fs::path& target, const char* step, int error) {
    throw StorageError("Could not write " + target.filename().string() + " (" + step +
                       "): " + std::strerror(error));
}

// Writes bytes to a fresh temporary file beside target and renames it over target, so that a
// reader sees either the old or the new content. On failure the temporary file is removed and
// target is left as it was.
void writeAtomically(const fs::path& target, std::string_view bytes) {
    // The temporary name starts with a dot and does not end in ".json", so all() never takes it
    // for a record.
    std::string temp =
        (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        fail(target, "create", errno);
    }
    const auto discard = [&](const char* step, int error) {
        ::unlink(temp.c_str());
        fail(target, step, error);
    };
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            ::close(fd);
            discard("write", error);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) {
        discard("close", errno);
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        discard("rename", errno);
    }
}

}  // namespace

std::vector<ClipMetadata> all() {
    const fs::path directory = AppGroup::clipsDirectory();
    std::vector<ClipMetadata> clips;
    std::error_code ec;
    for (auto it = fs::directory_iterator(directory, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.ends_with(".json")) {
            continue;
        }
        auto record = readRecord(directory / name);
        // The record's own id, not the file name, names the movie that must exist.
        std::error_code movieError;
        if (!record || !fs::exists(directory / (record->id + ".mov"), movieError)) {
            continue;
        }
        clips.push_back(std::move(*record));
    }
    if (ec) {
        return {};
    }
    std::stable_sort(clips.begin(), clips.end(), [](const ClipMetadata& a, const ClipMetadata& b) {
        return a.createdAt > b.createdAt;
    });
    return clips;
}

std::optional<ClipMetadata> clip(std::string_view id) {
    if (!isSafeId(id)) {
        return std::nullopt;
    }
    return readRecord(AppGroup::clipsDirectory() / (std::string(id) + ".json"));
}

void save(const ClipMetadata& clip) {
    if (!isSafeId(clip.id)) {
        throw StorageError("Could not save the clip: its id is not a single file name");
    }
    const std::string bytes = clip.encode();
    writeAtomically(AppGroup::clipsDirectory() / (clip.id + ".json"), bytes);
}

void deleteClip(std::string_view id) {
    const auto record = clip(id);
    if (!record) {
        return;
    }
    const fs::path directory = AppGroup::clipsDirectory();
    std::error_code ec;
    for (const char* suffix : {".mov", "_loop.mov", ".json"}) {
        fs::remove(directory / (record->id + suffix), ec);
    }
}

}  // namespace velmora::ClipLibrary
