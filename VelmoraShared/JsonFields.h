#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// Strict readings of the JSON record files (the shared state file, the clip records): a value
// either has exactly the expected JSON type or is refused, and a missing key reads like null.
// Nothing here throws. Any thread.
namespace velmora::JsonFields {

// A record file holds a few hundred bytes; anything near these limits is not one of ours, and
// refusing it early keeps a hostile file from costing time, memory or stack.
inline constexpr std::size_t kMaxRecordBytes = 256 * 1024;
inline constexpr int kMaxRecordDepth = 64;

// bytes as one JSON object; none when they are not valid JSON, not an object or nested deeper
// than kMaxRecordDepth.
[[nodiscard]] std::optional<nlohmann::json> parseObject(std::string_view bytes);

struct RecordFile {
    // The file's JSON object; none when the file is missing, refused or not a JSON object.
    std::optional<nlohmann::json> object;
    // Why the file was refused, naming it ("state.json is not a regular file"): it exists but is
    // not a regular file, holds more than kMaxRecordBytes, nests deeper than kMaxRecordDepth or
    // cannot be read. Empty otherwise; a missing file or plain malformed JSON is no problem to
    // report, only the fallback the reader already gives.
    std::string problem;
};

// Reads the record file at path without ever blocking on it (see platform::Files::readFile).
[[nodiscard]] RecordFile readRecord(const std::filesystem::path& path);

// The value under key, or null when the key is missing: readers treat both alike.
[[nodiscard]] const nlohmann::json& field(const nlohmann::json& object, std::string_view key);

// A JSON string; none for any other type.
[[nodiscard]] std::optional<std::string> stringValue(const nlohmann::json& value);

// A JSON Boolean; none for any other type (numbers included).
[[nodiscard]] std::optional<bool> boolValue(const nlohmann::json& value);

// A JSON number that holds a whole 64-bit signed value. An integral float in range counts.
[[nodiscard]] std::optional<std::int64_t> wholeNumber(const nlohmann::json& value);

// Reads an optional key with read (one of the readings above, or alike): missing or null leaves
// out as it is and gives true; a present value that read refuses gives false, which makes the
// whole record unreadable.
template <typename T, typename Read>
[[nodiscard]] bool optionalField(const nlohmann::json& object, std::string_view key, Read read,
                                 std::optional<T>& out) {
    const nlohmann::json& value = field(object, key);
    if (value.is_null()) {
        return true;
    }
    out = read(value);
    return out.has_value();
}

}  // namespace velmora::JsonFields
