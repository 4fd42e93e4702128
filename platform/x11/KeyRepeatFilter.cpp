/*
 * Remembers only the latest release; a press matching its keycode and time is a repeat, and every
 * press clears it.
 */
#include "platform/x11/KeyRepeatFilter.h"

namespace velmora::platform {

bool KeyRepeatFilter::pressed(std::uint8_t keycode, std::uint32_t time) {
    const bool repeat = lastRelease_ == Release{keycode, time};
    lastRelease_.reset();
    return !repeat;
}

void KeyRepeatFilter::released(std::uint8_t keycode, std::uint32_t time) {
    lastRelease_ = Release{keycode, time};
}

}  // namespace velmora::platform
