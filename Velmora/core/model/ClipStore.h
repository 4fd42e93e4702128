#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VelmoraShared/ClipMetadata.h"

namespace velmora {

// The clip records the models read and change. The program's store is the App Group clips folder
// (ClipLibrary); tests and screenshot runs hand in a store of their own, so that no container is
// needed. Calls behave as ClipLibrary's of the same name: save() throws StorageError when the
// record cannot be written; the others never fail.
// Main thread only.
class ClipStore {
public:
    virtual ~ClipStore() = default;

    // Every listed clip, newest first.
    [[nodiscard]] virtual std::vector<ClipMetadata> all() const = 0;
    // The stored record of id; none when there is none.
    [[nodiscard]] virtual std::optional<ClipMetadata> clip(std::string_view id) const = 0;
    virtual void save(const ClipMetadata& clip) = 0;
    // Removes the clip's movies and record; nothing happens when there is no such clip.
    virtual void deleteClip(std::string_view id) = 0;
    // The movie a player shows for the clip (its loop variant when it has one).
    [[nodiscard]] virtual std::filesystem::path playbackURL(const ClipMetadata& clip) const = 0;

    // The App Group clips folder, through ClipLibrary.
    [[nodiscard]] static std::shared_ptr<ClipStore> library();
};

}  // namespace velmora
