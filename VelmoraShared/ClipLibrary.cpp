#include "VelmoraShared/ClipLibrary.h"

#include <algorithm>
#include <limits>
#include <string>
#include <system_error>

#include "VelmoraShared/AppGroup.h"
#include "VelmoraShared/JsonFields.h"
#include "VelmoraShared/StorageError.h"
#include "platform/Files.h"

namespace velmora::ClipLibrary {

namespace {

namespace fs = std::filesystem;
namespace Files = platform::Files;

// Ids have no length limit of their own: a file name too long for the file system fails when it
// is written.
constexpr std::size_t kAnyLength = std::numeric_limits<std::size_t>::max();

bool isSafeId(std::string_view id) {
    return Files::isSafeName(id, kAnyLength);
}

Lookup readRecord(const fs::path& file) {
    JsonFields::RecordFile contents = JsonFields::readRecord(file);
    if (!contents.object) {
        return {std::nullopt, std::move(contents.problem)};
    }
    auto record = ClipMetadata::fromObject(*contents.object);
    if (!record || !isSafeId(record->id)) {
        return {};
    }
    return {std::move(record), {}};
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
        auto record = readRecord(directory / name).clip;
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
    return clipReporting(id).clip;
}

Lookup clipReporting(std::string_view id) {
    if (!isSafeId(id)) {
        return {};
    }
    return readRecord(AppGroup::clipsDirectory() / (std::string(id) + ".json"));
}

void save(const ClipMetadata& clip) {
    if (!isSafeId(clip.id)) {
        throw StorageError("Could not save the clip: its id is not a single file name");
    }
    const std::string bytes = clip.encode();
    // The temporary file's name never ends in ".json", so all() never takes it for a record.
    const fs::path target = AppGroup::clipsDirectory() / (clip.id + ".json");
    // Flushed before it becomes visible: after a power loss a movie whose record was written
    // just before must not be left unlisted, nor its record empty.
    const Files::WriteResult written =
        Files::writeAtomically(target, bytes, Files::Flush::BeforeRename);
    if (written.error != 0) {
        throw StorageError(Files::describeFailure(target, written));
    }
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
