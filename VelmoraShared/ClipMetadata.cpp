/*
 * Reads and writes a clip's JSON metadata record, and derives the clip's file locations and
 * display name. decode() parses the bytes into an object, and fromObject() checks each key with
 * the strict JsonFields readers. A required key that is missing or of the wrong type refuses the
 * whole record. encode() first makes sure every number is finite, then writes the keys through an
 * ordered JSON object. Each location joins the clips directory with the id on every call.
 */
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
#include "VelmoraShared/JsonFields.h"
#include "VelmoraShared/StorageError.h"

namespace velmora {

namespace {

using Json = nlohmann::json;
using JsonFields::boolValue;
using JsonFields::field;
using JsonFields::optionalField;
using JsonFields::stringValue;
using JsonFields::wholeNumber;

constexpr std::string_view kId = "id";
constexpr std::string_view kCreatedAt = "createdAt";
constexpr std::string_view kDurationSeconds = "durationSeconds";
constexpr std::string_view kWidth = "width";
constexpr std::string_view kHeight = "height";
constexpr std::string_view kName = "name";
constexpr std::string_view kHasLoopVariant = "hasLoopVariant";
constexpr std::string_view kLoopStyle = "loopStyle";
constexpr std::string_view kLoopDurationSeconds = "loopDurationSeconds";

// Any finite JSON number. The parser turns an out-of-range literal into infinity, which no
// record may hold.
std::optional<double> doubleValue(const Json& value) {
    // Integers count too: is_number() covers every numeric kind, and get<double>() converts each
    // of them.
    if (!value.is_number()) {
        return std::nullopt;
    }
    const double d = value.get<double>();
    if (!std::isfinite(d)) {
        return std::nullopt;
    }
    return d;
}

// The byte range of text without leading and trailing Unicode white space (line breaks
// included). Malformed UTF-8 counts as text.
std::string_view trimmedWhiteSpace(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t begin = 0;
    int32_t end = 0;
    bool seenText = false;
    // Walks code point by code point, recording where the first non-white-space code point starts
    // and where the last one ends. For two spaces, "hi" and a line break, begin is 2 and end is 4.
    // When every code point is white space, both stay 0 and the result is empty.
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        // U8_NEXT makes c negative for a malformed sequence, so that sequence counts as text.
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
    // ICU takes milliseconds since 1970, hence the conversion from reference-date seconds; a
    // failed format leaves the result empty.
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
        // A name that is empty or only white space, such as three spaces, trims to nothing and
        // falls through to the date.
        const std::string_view trimmed = trimmedWhiteSpace(*name);
        if (!trimmed.empty()) {
            return std::string(trimmed);
        }
    }
    return formattedDate(createdAt);
}

std::optional<ClipMetadata> ClipMetadata::decode(std::string_view bytes) {
    const auto parsed = JsonFields::parseObject(bytes);
    if (!parsed) {
        return std::nullopt;
    }
    return fromObject(*parsed);
}

std::optional<ClipMetadata> ClipMetadata::fromObject(const Json& json) {
    auto id = stringValue(field(json, kId));
    const auto createdAt = doubleValue(field(json, kCreatedAt));
    const auto duration = doubleValue(field(json, kDurationSeconds));
    const auto width = wholeNumber(field(json, kWidth));
    const auto height = wholeNumber(field(json, kHeight));
    const auto hasLoopVariant = boolValue(field(json, kHasLoopVariant));
    // Every required key is read before any is checked, so this one test covers them all; a value
    // of the wrong type reads as none, just like a missing key.
    if (!id || !createdAt || !duration || !width || !height || !hasLoopVariant) {
        return std::nullopt;
    }
    ClipMetadata clip{std::move(*id), Date(*createdAt), *duration,    *width,      *height,
                      std::nullopt,   *hasLoopVariant,  std::nullopt, std::nullopt};
    // Each optional key may be absent or null, but a present value of the wrong type, such as
    // "name": 5, refuses the whole record.
    if (!optionalField(json, kName, stringValue, clip.name) ||
        !optionalField(json, kLoopStyle, stringValue, clip.loopStyle) ||
        !optionalField(json, kLoopDurationSeconds, doubleValue, clip.loopDurationSeconds)) {
        return std::nullopt;
    }
    return clip;
}

std::string ClipMetadata::encode() const {
    // These checks run before anything is built. nlohmann writes NaN or infinity as null, which
    // fromObject then refuses, so such a record could be written but never read back.
    requireFinite(createdAt.timeIntervalSinceReferenceDate(), kCreatedAt);
    requireFinite(durationSeconds, kDurationSeconds);
    if (loopDurationSeconds) {
        requireFinite(*loopDurationSeconds, kLoopDurationSeconds);
    }
    // ordered_json keeps insertion order, which puts the keys in field order. Optional values are
    // set only when present, so they are left out rather than written as null.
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
    // dump throws on a string that is not valid UTF-8; the error is rethrown as StorageError.
    try {
        return json.dump(2);
    } catch (const nlohmann::json::exception& error) {
        throw StorageError(std::string("Could not encode the clip metadata: ") + error.what());
    }
}

}  // namespace velmora
