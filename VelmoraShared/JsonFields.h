#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// Strict readings of the JSON record files (the shared state file, the clip records): a value
// either has exactly the expected JSON type or is refused, and a missing key reads like null.
// Nothing here throws. Any thread.
namespace velmora::JsonFields {

// bytes as one JSON object; none when they are not valid JSON or not an object.
[[nodiscard]] std::optional<nlohmann::json> parseObject(std::string_view bytes);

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
