/*
 * Backs ClipStore::library() with a stateless store whose clip calls go to the ClipLibrary
 * functions of the same name; playbackURL is the one call that asks the clip record itself
 * instead.
 */
#include "Velmora/core/model/ClipStore.h"

#include "VelmoraShared/ClipLibrary.h"

namespace velmora {

namespace {

class LibraryClipStore final : public ClipStore {
public:
    [[nodiscard]] std::vector<ClipMetadata> all() const override { return ClipLibrary::all(); }
    [[nodiscard]] std::optional<ClipMetadata> clip(std::string_view id) const override {
        return ClipLibrary::clip(id);
    }
    void save(const ClipMetadata& clip) override { ClipLibrary::save(clip); }
    void deleteClip(std::string_view id) override { ClipLibrary::deleteClip(id); }
    [[nodiscard]] std::filesystem::path playbackURL(const ClipMetadata& clip) const override {
        return clip.playbackURL();
    }
};

}  // namespace

// Every call makes a new store, but since each one only calls ClipLibrary's static functions, all
// of them read and change the same records.
std::shared_ptr<ClipStore> ClipStore::library() {
    return std::make_shared<LibraryClipStore>();
}

}  // namespace velmora
