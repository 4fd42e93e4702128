#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmora {

// The staged copies of one system extension: root/<build>/<bundle folder name>/, each a copy of
// the extension's bundle folder (its executable and Info.json) made for one build. A copy whose
// removal waits (its daemon still streams) carries the marker file root/<build>/.uninstalling.
//
// Works on the file system only; one caller at a time (the system-extension service's queue).
class StagedExtensions {
public:
    struct Copy {
        std::string build;  // the folder's name
        std::filesystem::path bundle;
        nlohmann::json info;  // the copy's Info.json (an empty object when unreadable)
        bool uninstalling = false;
    };

    StagedExtensions(std::filesystem::path root, std::string bundleName);

    [[nodiscard]] const std::filesystem::path& root() const { return root_; }

    // A build text that is safe as a folder name: runs of digits joined by single dots
    // ("30", "1.4.27"), at most 32 characters.
    [[nodiscard]] static bool isSafeBuild(std::string_view build);

    // Where the copy of `build` lives (or would live). build must be safe.
    [[nodiscard]] std::filesystem::path bundlePath(const std::string& build) const;

    // The copies present, ordered by folder name. Folders that are not safe build names
    // (temporary folders of an interrupted copy, say) are not copies.
    [[nodiscard]] std::vector<Copy> list() const;

    // Copies the bundle folder `source` to a temporary folder beside the copies, then renames it
    // into place, replacing an earlier copy of the same build. On failure nothing new is left
    // behind and an earlier copy is kept; the result is the reason.
    [[nodiscard]] std::optional<std::string> stage(const std::filesystem::path& source,
                                                   const std::string& build);

    // Marks every copy as waiting for its removal.
    void markUninstalling();
    // Removes every copy but the one of `build`; the root itself when nothing is kept.
    void removeAllExcept(const std::string& build);
    void removeAll();

private:
    std::filesystem::path root_;
    std::string bundleName_;
};

}  // namespace velmora
