/*
 * Gives the current wall-clock time, converted from Unix seconds to reference-date seconds.
 */
#include "VelmoraShared/Date.h"

#include <chrono>

namespace velmora {

Date Date::now() {
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    return fromUnix(std::chrono::duration<double>(sinceEpoch).count());
}

}  // namespace velmora
