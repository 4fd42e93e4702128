/*
 * Reads XDG base folders from the environment on each call and returns an empty path when no
 * absolute value is available; configHome is handled by platform::Defaults.
 */
#include "Velmora/extension/XdgPaths.h"

#include <cstdlib>

#include "platform/Defaults.h"

namespace velmora::XdgPaths {

namespace {

std::filesystem::path absoluteEnv(const char* name) {
    const char* value = std::getenv(name);
    // Only a value that starts with '/' counts: HOME=home/me or an empty HOME both give an empty
    // path.
    if (value == nullptr || value[0] != '/') {
        return {};
    }
    return value;
}

}  // namespace

std::filesystem::path dataHome() {
    if (auto data = absoluteEnv("XDG_DATA_HOME"); !data.empty()) {
        return data;
    }
    auto home = absoluteEnv("HOME");
    // An empty home stays empty instead of becoming the relative path ".local/share".
    return home.empty() ? home : home / ".local" / "share";
}

std::filesystem::path configHome() { return platform::Defaults::configHome(); }

std::filesystem::path home() { return absoluteEnv("HOME"); }

}  // namespace velmora::XdgPaths
