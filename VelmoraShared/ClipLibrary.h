#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VelmoraShared/ClipMetadata.h"

// The clip store: the clips folder of the App Group container (AppGroup::clipsDirectory()).
//
// A clip is listed once both its metadata record <id>.json and its movie <id>.mov exist. Ids are
// outside input (they come from the shared state file and from record files), so an id is used
// only when it is one safe file-name component: not empty, not "." or "..", without "/" or NUL.
// A record whose own id is not safe counts as unreadable.
//
// No state in memory: every call reads the folder afresh. Any thread, any process; atomic
// replacement of the record files means a reader sees an old or a new record, never a partial
// one. Every operation stops the process when the container is missing.
namespace velmora::ClipLibrary {

// Every readable record whose movie exists, newest createdAt first; records with equal dates keep
// the folder's listing order. An unreadable folder gives an empty list.
[[nodiscard]] std::vector<ClipMetadata> all();

// The record in <id>.json, even when its movie is missing or its own id differs; none when the id
// is not safe or the record is missing or unreadable.
[[nodiscard]] std::optional<ClipMetadata> clip(std::string_view id);

// Writes the record atomically and durably (flushed before it is renamed into place, the folder
// after) to <clip.id>.json; the movies are not touched. Throws StorageError
// when the id is not safe, the record cannot be encoded (a duration that is not finite, say) or
// the file cannot be written; the previous record then stays as it was.
void save(const ClipMetadata& clip);

struct Lookup {
    std::optional<ClipMetadata> clip;
    // Names the record file and why it was refused when it exists but is no record of ours (not
    // a regular file, far too large, nested too deep, unreadable); empty otherwise.
    std::string problem;
};
// clip(id), with the reason a hostile record file was refused, for callers that log it.
[[nodiscard]] Lookup clipReporting(std::string_view id);

// Removes the movie, the loop variant and the record of the clip that clip(id) reads, named by the
// record's own id; each removal's failure is ignored. Does nothing when clip(id) gives none. The
// thumbnail is left to its owner.
void deleteClip(std::string_view id);

}  // namespace velmora::ClipLibrary
