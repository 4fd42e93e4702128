// Feeds arbitrary bytes to the shared state file's decoder. Whatever decodes must encode, and the
// encoded bytes must decode to the same state and encode to the same bytes again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "VelmoraShared/SharedState.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto state = velmora::SharedState::decode(bytes);
    if (!state) {
        return 0;
    }
    const std::string encoded = state->encode();
    const auto again = velmora::SharedState::decode(encoded);
    if (!again || *again != *state || again->encode() != encoded) {
        __builtin_trap();
    }
    return 0;
}
