#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "VelmoraShared/Date.h"

namespace velmora {

// One clip's metadata record, stored as <id>.json in the clips folder beside the clip's movie
// (<id>.mov), its loop variant (<id>_loop.mov) and its thumbnail.
//
// The file is one pretty-printed JSON object, keys in field order, absent optional values left
// out; "createdAt" is seconds since the reference date. Readers match keys by name, ignore
// unknown keys and read null like a missing key. A missing required key or any key of the wrong
// JSON type makes the whole record unreadable.
//
// A plain value; any thread. The locations are worked out from id on each call (nothing on disk
// is looked at) and go through AppGroup::clipsDirectory(), so they stop the process when the
// container is missing.
struct ClipMetadata {
    std::string id;
    Date createdAt;
    double durationSeconds;
    std::int64_t width;
    std::int64_t height;
    // The user's name for the clip; none when never named.
    std::optional<std::string> name;
    // True once <id>_loop.mov has been rendered.
    bool hasLoopVariant;
    // The raw loop style the variant was rendered with.
    std::optional<std::string> loopStyle;
    std::optional<double> loopDurationSeconds;

    bool operator==(const ClipMetadata&) const = default;

    [[nodiscard]] std::filesystem::path movURL() const;
    [[nodiscard]] std::filesystem::path loopMovURL() const;
    [[nodiscard]] std::filesystem::path metadataURL() const;
    // loopMovURL() when hasLoopVariant, whether or not the file exists; else movURL().
    [[nodiscard]] std::filesystem::path playbackURL() const;

    // The name without surrounding white space and line breaks when that leaves something; else
    // createdAt as a medium date and short time in the default locale and time zone (UTF-8).
    [[nodiscard]] std::string displayName() const;

    // A record file's bytes to a record by the rules above; none when unreadable.
    [[nodiscard]] static std::optional<ClipMetadata> decode(std::string_view bytes);
    // The same for the file's parsed JSON object.
    [[nodiscard]] static std::optional<ClipMetadata> fromObject(const nlohmann::json& json);
    // The pretty-printed bytes of the record file. Throws StorageError when a number is not
    // finite or a text is not valid UTF-8.
    [[nodiscard]] std::string encode() const;
};

}  // namespace velmora
