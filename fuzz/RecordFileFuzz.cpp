// Feeds files of arbitrary bytes and hostile shapes to the record readers, the way the camera
// daemon meets them in the shared container. The first byte picks the shape of the rest: as it
// is, nested inside many arrays (up to far deeper than any reader accepts) or repeated past the
// size a record may have. Nothing may crash or hang; a file too deep or too large is refused
// with a reason, and whatever reads as a record must survive its own round trip.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "VelmoraShared/ClipMetadata.h"
#include "VelmoraShared/JsonFields.h"
#include "VelmoraShared/SharedState.h"
#include "platform/Defaults.h"

namespace {

namespace JsonFields = velmora::JsonFields;

enum class Shape { AsIs, Nested, Huge };

std::string shaped(Shape shape, std::size_t amount, std::string_view rest) {
    switch (shape) {
        case Shape::AsIs:
            return std::string(rest);
        case Shape::Nested: {
            const std::size_t depth = amount * 64;  // up to 16320 levels
            return "{\"k\":" + std::string(depth, '[') + std::string(rest) +
                   std::string(depth, ']') + "}";
        }
        case Shape::Huge: {
            std::string out = "{\"mode\":\"loop\",\"pad\":\"";
            while (out.size() <= JsonFields::kMaxRecordBytes + amount) {
                out += rest.empty() ? std::string_view("x") : rest;
            }
            return out + "\"}";
        }
    }
    return {};
}

void requireRoundTrip(const nlohmann::json& object) {
    if (const auto state = velmora::SharedState::fromObject(object)) {
        const auto again = velmora::SharedState::decode(state->encode());
        if (!again || *again != *state) {
            __builtin_trap();
        }
    }
    if (const auto clip = velmora::ClipMetadata::fromObject(object)) {
        const auto again = velmora::ClipMetadata::decode(clip->encode());
        if (!again || *again != *clip) {
            __builtin_trap();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    const auto shape = static_cast<Shape>(data[0] % 3);
    const std::string bytes =
        shaped(shape, data[1], std::string_view(reinterpret_cast<const char*>(data + 2), size - 2));

    static const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("record-fuzz-" + std::to_string(::getpid()));
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;

    const JsonFields::RecordFile record = JsonFields::readRecord(file);
    const bool tooLarge = bytes.size() > JsonFields::kMaxRecordBytes;
    if (tooLarge && (record.object || record.problem.empty())) {
        __builtin_trap();
    }
    if (shape == Shape::Nested && data[1] > 0 && (record.object || record.problem.empty())) {
        __builtin_trap();  // 64 levels and more inside the object are always too deep
    }
    if (record.object) {
        requireRoundTrip(*record.object);
    }
    // The defaults take larger and deeper files; they must still read as an object.
    if (!velmora::platform::Defaults::parse(bytes).is_object()) {
        std::abort();
    }
    return 0;
}
