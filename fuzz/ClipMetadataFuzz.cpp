// Feeds arbitrary bytes to the clip metadata decoder. Whatever decodes must encode, and the
// encoded bytes must decode to the same record and encode to the same bytes again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "VelmoraShared/ClipMetadata.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto clip = velmora::ClipMetadata::decode(bytes);
    if (!clip) {
        return 0;
    }
    const std::string encoded = clip->encode();
    const auto again = velmora::ClipMetadata::decode(encoded);
    if (!again || *again != *clip || again->encode() != encoded) {
        __builtin_trap();
    }
    return 0;
}
