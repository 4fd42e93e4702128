/*
 * Checks the platform choice over a table of environments: xcb is chosen only when no platform is
 * set (unset or empty) and both the Wayland and the X display are set and non-empty. Any platform
 * the user set, or a missing or empty display, gives no choice.
 */
#include "Velmora/app/QtPlatformChoice.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// X11 under Wayland when both displays are offered; the user's own choice always stands.
TEST(QtPlatformChoiceTest, XcbOnlyWhenBothDisplaysAreOfferedAndTheUserChoseNothing) {
    // Each row is one environment: nullptr is an unset variable, distinct from an empty one, and
    // nullopt means no platform is forced.
    const struct {
        const char* qtPlatform;
        const char* wayland;
        const char* display;
        std::optional<std::string> expected;
    } cases[] = {
        {nullptr, "wayland-0", ":0", "xcb"},           {"", "wayland-0", ":0", "xcb"},
        {"wayland", "wayland-0", ":0", std::nullopt},  {"xcb", "wayland-0", ":0", std::nullopt},
        {nullptr, "wayland-0", nullptr, std::nullopt}, {nullptr, "wayland-0", "", std::nullopt},
        {nullptr, nullptr, ":0", std::nullopt},        {nullptr, "", ":0", std::nullopt},
        {nullptr, nullptr, nullptr, std::nullopt},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(QtPlatformChoice::forEnvironment(each.qtPlatform, each.wayland, each.display),
                  each.expected)
            << (each.qtPlatform ? each.qtPlatform : "(unset)") << " / "
            << (each.wayland ? each.wayland : "(unset)") << " / "
            << (each.display ? each.display : "(unset)");
    }
}

}  // namespace
}  // namespace velmora
