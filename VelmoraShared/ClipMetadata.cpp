#include "VelmoraShared/ClipMetadata.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>

#include "VelmoraShared/AppGroup.h"
#include "VelmoraShared/StorageError.h"

namespace velmora {

namespace {

using Json = nlohmann::json;

constexpr std::string_view kId = "id";
constexpr std::string_view kCreatedAt = "createdAt";
constexpr std::string_view kDurationSeconds = "durationSeconds";
constexpr std::string_view kWidth = "width";
constexpr std::string_view kHeight = "height";
constexpr std::string_view kName = "name";
constexpr std::string_view kHasLoopVariant = "hasLoopVariant";
constexpr std::string_view kLoopStyle = "loopStyle";
constexpr std::string_view kLoopDurationSeconds = "loopDurationSeconds";

// The value under key, or null when the key is missing: readers treat both alike.
const Json& field(const Json& object, std::string_view key) {
    static const Json missing;
    const auto it = object.find(key);
    return it == object.end() ? missing : *it;
}

std::optional<std::string> stringValue(const Json& value) {
    if (!value.is_string()) {
        return std::nullopt;
    }
    return value.get<std::string>();
}

// Any finite JSON number. The parser turns an out-of-range literal into infinity, which no
// record may hold.
std::optional<double> doubleValue(const Json& value) {
    if (!value.is_number()) {
        return std::nullopt;
    }
    const double d = value.get<double>();
    if (!std::isfinite(d)) {
        return std::nullopt;
    }
    return d;
}

// A JSON number that holds a whole 64-bit signed value. An integral float in range counts.
std::optional<std::int64_t> integerValue(const Json& value) {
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
        if (std::isfinite(d) && d == std::trunc(d) && d >= -kTwoTo63 && d < kTwoTo63) {
            return static_cast<std::int64_t>(d);
        }
    }
    return std::nullopt;
}

std::optional<bool> boolValue(const Json& value) {
    if (!value.is_boolean()) {
        return std::nullopt;
    }
    return value.get<bool>();
}

// Decodes an optional key with read: missing or null gives none; a present value read refuses
// makes the record unreadable (false).
template <typename T, typename Read>
bool optionalField(const Json& object, std::string_view key, Read read, std::optional<T>& out) {
    const Json& value = field(object, key);
    if (value.is_null()) {
        return true;
    }
    out = read(value);
    return out.has_value();
}

// The byte range of text without leading and trailing Unicode white space (line breaks
// included). Malformed UTF-8 counts as text.
std::string_view trimmedWhiteSpace(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t begin = 0;
    int32_t end = 0;
    bool seenText = false;
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c >= 0 && u_isUWhiteSpace(c)) {
            continue;
        }
        if (!seenText) {
            begin = start;
            seenText = true;
        }
        end = i;
    }
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

std::string formattedDate(Date date) {
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::DateFormat> formatter(icu::DateFormat::createDateTimeInstance(
        icu::DateFormat::kMedium, icu::DateFormat::kShort, icu::Locale::getDefault()));
    if (!formatter) {
        return {};
    }
    icu::UnicodeString text;
    formatter->format(date.timeIntervalSince1970() * 1000.0, text, status);
    std::string utf8;
    if (U_SUCCESS(status)) {
        text.toUTF8String(utf8);
    }
    return utf8;
}

void requireFinite(double value, std::string_view key) {
    if (!std::isfinite(value)) {
        throw StorageError("Could not encode the clip metadata: \"" + std::string(key) +
                           "\" is not a finite number");
    }
}

}  // namespace

std::filesystem::path ClipMetadata::movURL() const {
    return AppGroup::clipsDirectory() / (id + ".mov");
}

std::filesystem::path ClipMetadata::loopMovURL() const {
    return AppGroup::clipsDirectory() / (id + "_loop.mov");
}

std::filesystem::path ClipMetadata::metadataURL() const {
    return AppGroup::clipsDirectory() / (id + ".json");
}

std::filesystem::path ClipMetadata::playbackURL() const {
    return hasLoopVariant ? loopMovURL() : movURL();
}

std::string ClipMetadata::displayName() const {
    if (name) {
        const std::string_view trimmed = trimmedWhiteSpace(*name);
        if (!trimmed.empty()) {
            return std::string(trimmed);
        }
    }
    return formattedDate(createdAt);
}

std::optional<ClipMetadata> ClipMetadata::decode(std::string_view bytes) {
    const Json json = Json::parse(bytes, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        return std::nullopt;
    }
    auto id = stringValue(field(json, kId));
    const auto createdAt = doubleValue(field(json, kCreatedAt));
    const auto duration = doubleValue(field(json, kDurationSeconds));
    const auto width = integerValue(field(json, kWidth));
    const auto height = integerValue(field(json, kHeight));
    const auto hasLoopVariant = boolValue(field(json, kHasLoopVariant));
    if (!id || !createdAt || !duration || !width || !height || !hasLoopVariant) {
        return std::nullopt;
    }
    ClipMetadata clip{std::move(*id), Date(*createdAt), *duration,    *width,      *height,
                      std::nullopt,   *hasLoopVariant,  std::nullopt, std::nullopt};
    if (!optionalField(json, kName, stringValue, clip.name) ||
        !optionalField(json, kLoopStyle, stringValue, clip.loopStyle) ||
        !optionalField(json, kLoopDurationSeconds, doubleValue, clip.loopDurationSeconds)) {
        return std::nullopt;
    }
    return clip;
}

std::string ClipMetadata::encode() const {
    requireFinite(createdAt.timeIntervalSinceReferenceDate(), kCreatedAt);
    requireFinite(durationSeconds, kDurationSeconds);
    if (loopDurationSeconds) {
        requireFinite(*loopDurationSeconds, kLoopDurationSeconds);
    }
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json[kId] = id;
    json[kCreatedAt] = createdAt.timeIntervalSinceReferenceDate();
    json[kDurationSeconds] = durationSeconds;
    json[kWidth] = width;
    json[kHeight] = height;
    if (name) {
        json[kName] = *name;
    }
    json[kHasLoopVariant] = hasLoopVariant;
    if (loopStyle) {
        json[kLoopStyle] = *loopStyle;
    }
    if (loopDurationSeconds) {
        json[kLoopDurationSeconds] = *loopDurationSeconds;
    }
    try {
        return json.dump(2);
    } catch (const nlohmann::json::exception& error) {
        throw StorageError(std::string("Could not encode the clip metadata: ") + error.what());
    }
}

}  // namespace velmora
