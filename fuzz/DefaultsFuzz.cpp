// Feeds arbitrary bytes to the domain-file parser and reads every value it finds the way the
// typed accessors do: nothing may crash, throw or read as a non-finite number.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/Defaults.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using velmora::platform::Defaults;
    const nlohmann::json object =
        Defaults::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!object.is_object()) {
        std::abort();
    }
    for (const auto& [key, value] : object.items()) {
        static_cast<void>(key);
        static_cast<void>(Defaults::readBool(value));
        if (!std::isfinite(Defaults::readDouble(value))) {
            std::abort();
        }
        static_cast<void>(Defaults::readString(value));
    }
    return 0;
}
