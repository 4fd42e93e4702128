/*
 * Picks "xcb" only when QT_QPA_PLATFORM is unset or empty and both WAYLAND_DISPLAY and DISPLAY are
 * non-empty, then writes that choice into the environment.
 */
#include "Velmora/app/QtPlatformChoice.h"

#include <cstdlib>

namespace velmora::QtPlatformChoice {

namespace {

bool isSet(const char* value) {
    return value != nullptr && *value != '\0';
}

}  // namespace

std::optional<std::string> forEnvironment(const char* qtPlatform, const char* waylandDisplay,
                                          const char* display) {
    if (isSet(qtPlatform) || !isSet(waylandDisplay) || !isSet(display)) {
        return std::nullopt;
    }
    return "xcb";
}

bool apply() {
    const auto platform = forEnvironment(std::getenv("QT_QPA_PLATFORM"),
                                         std::getenv("WAYLAND_DISPLAY"), std::getenv("DISPLAY"));
    // The third argument 1 lets setenv overwrite an existing value; false when no platform was
    // chosen or setenv failed.
    return platform && ::setenv("QT_QPA_PLATFORM", platform->c_str(), 1) == 0;
}

}  // namespace velmora::QtPlatformChoice
