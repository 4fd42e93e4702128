#include "VelmoraShared/AppFlavor.h"

#include "platform/Bundle.h"

namespace velmora::AppFlavor {

std::string_view base(std::string_view bundleId) {
    // Only the store edition is tested for: its program and its extension both extend its base.
    return bundleId.starts_with(orbiskBase) ? orbiskBase : directBase;
}

const std::string& base() {
    static const std::string value(
        base(platform::Bundle::main().identifier().value_or(std::string(directBase))));
    return value;
}

bool isOrbisk() {
    return base() == orbiskBase;
}

}  // namespace velmora::AppFlavor
