/*
 * Implements the strict JSON readers. Both parsers go through BoundedJson with the depth limit,
 * and the field and value readers turn a missing key or a wrong type into null or none instead of
 * throwing.
 */
#include "VelmoraShared/JsonFields.h"

#include <cerrno>
#include <cmath>

#include "platform/BoundedJson.h"
#include "platform/Files.h"

namespace velmora::JsonFields {

namespace BoundedJson = platform::BoundedJson;
namespace Files = platform::Files;

std::optional<nlohmann::json> parseObject(std::string_view bytes) {
    auto parsed = BoundedJson::parse(bytes, kMaxRecordDepth);
    if (!parsed.value || !parsed.value->is_object()) {
        return std::nullopt;
    }
    return std::move(parsed.value);
}

RecordFile readRecord(const std::filesystem::path& path) {
    const Files::ReadResult file = Files::readFile(path, kMaxRecordBytes);
    // A missing file reads as an empty result with no problem text.
    if (file.error == ENOENT) {
        return {};
    }
    if (file.error != 0) {
        return {std::nullopt, Files::describeReadFailure(path, file, kMaxRecordBytes)};
    }
    auto parsed = BoundedJson::parse(file.bytes, kMaxRecordDepth);
    if (parsed.failure == BoundedJson::Failure::TooDeep) {
        return {std::nullopt, path.filename().string() + " nests deeper than " +
                                  std::to_string(kMaxRecordDepth) + " levels"};
    }
    // Malformed JSON or a non-object gives no object and no problem message.
    if (!parsed.value || !parsed.value->is_object()) {
        return {};
    }
    return {std::move(parsed.value), {}};
}

const nlohmann::json& field(const nlohmann::json& object, std::string_view key) {
    // A static null object, so the returned reference stays valid when the key is missing.
    static const nlohmann::json missing;
    const auto it = object.find(key);
    return it == object.end() ? missing : *it;
}

std::optional<std::string> stringValue(const nlohmann::json& value) {
    if (!value.is_string()) {
        return std::nullopt;
    }
    return value.get<std::string>();
}

std::optional<bool> boolValue(const nlohmann::json& value) {
    if (!value.is_boolean()) {
        return std::nullopt;
    }
    return value.get<bool>();
}

std::optional<std::int64_t> wholeNumber(const nlohmann::json& value) {
    // nlohmann counts unsigned numbers as integers too, so they are excluded here and
    // range-checked below; for example, 2^63 is refused.
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        return value.get<std::int64_t>();
    }
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(INT64_MAX)) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(u);
    }
    if (value.is_number_float()) {
        const double d = value.get<double>();
        constexpr double kTwoTo63 = 9223372036854775808.0;
        // The upper bound is exclusive because 2^63 itself does not fit in int64; 3.0 gives 3, and
        // 2.5 is refused.
        if (std::isfinite(d) && d == std::trunc(d) && d >= -kTwoTo63 && d < kTwoTo63) {
            return static_cast<std::int64_t>(d);
        }
    }
    return std::nullopt;
}

}  // namespace velmora::JsonFields
