/*
 * In-memory implementations of the clip store and the state publisher. Their public fields let a
 * test seed clips, make saves throw, and check every state written and every notification posted.
 */
#pragma once

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Velmora/core/model/ClipStore.h"
#include "Velmora/core/model/StatePublisher.h"
#include "VelmoraShared/StorageError.h"

namespace velmora::test {

// A clip store in memory: clips listed in the order they were saved, newest first; movies named
// below `folder`, which need not exist.
class MemoryClipStore final : public ClipStore {
public:
    explicit MemoryClipStore(std::filesystem::path folder) : folder_(std::move(folder)) {}

    [[nodiscard]] std::vector<ClipMetadata> all() const override { return clips; }
    [[nodiscard]] std::optional<ClipMetadata> clip(std::string_view id) const override {
        const auto found = std::ranges::find(clips, id, &ClipMetadata::id);
        return found == clips.end() ? std::nullopt : std::optional(*found);
    }
    void save(const ClipMetadata& clip) override {
        // Throws before touching `clips`, so a refused save leaves the list as it was.
        if (failSaves) {
            throw StorageError("refused by the test");
        }
        const auto found = std::ranges::find(clips, clip.id, &ClipMetadata::id);
        if (found == clips.end()) {
            // A new id goes to the front to keep newest first; a known id is overwritten where it
            // stands, so saving it again does not reorder the list.
            clips.insert(clips.begin(), clip);
        } else {
            *found = clip;
        }
    }
    void deleteClip(std::string_view id) override {
        // Removes every clip with that id; an unknown id changes nothing.
        std::erase_if(clips, [id](const ClipMetadata& each) { return each.id == id; });
    }
    [[nodiscard]] std::filesystem::path playbackURL(const ClipMetadata& clip) const override {
        // Clip "a" gives folder/a_loop.mov when it has a loop variant and folder/a.mov when it
        // does not.
        return folder_ / (clip.id + (clip.hasLoopVariant ? "_loop.mov" : ".mov"));
    }

    std::vector<ClipMetadata> clips;
    bool failSaves = false;

private:
    const std::filesystem::path folder_;
};

// The state file and the notifications in memory.
class MemoryStatePublisher final : public StatePublisher {
public:
    [[nodiscard]] SharedState read() const override {
        // The last state written, or the fallback before any write.
        return written.empty() ? SharedState::fallback() : written.back();
    }
    void write(const SharedState& state) override { written.push_back(state); }
    void post(std::string_view name) override { posted.emplace_back(name); }

    std::vector<SharedState> written;
    std::vector<std::string> posted;
};

}  // namespace velmora::test
