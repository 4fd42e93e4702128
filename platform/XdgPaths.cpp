/*
 * Reads the home and XDG base folders from the environment: absoluteEnv turns an unset, empty or
 * relative value into an empty path, belowHome falls back to a folder under home, and dataDirs
 * splits a colon list.
 */
#include "platform/XdgPaths.h"

#include <cstdlib>
#include <string_view>

namespace velmora::platform::XdgPaths {

namespace fs = std::filesystem;

namespace {

fs::path absoluteEnv(const char* name) {
    const char* value = std::getenv(name);
    // An empty value fails here too, since its first byte is the terminator, not '/'.
    if (value == nullptr || value[0] != '/') {
        return {};
    }
    return value;
}

fs::path belowHome(const char* variable, const fs::path& fallback) {
    if (auto path = absoluteEnv(variable); !path.empty()) {
        return path;
    }
    const fs::path base = home();
    // Without a usable home the result stays empty rather than becoming a relative path such as
    // ".config".
    return base.empty() ? base : base / fallback;
}

}  // namespace

fs::path home() {
    return absoluteEnv("HOME");
}

fs::path dataHome() {
    return belowHome("XDG_DATA_HOME", fs::path(".local") / "share");
}

fs::path configHome() {
    return belowHome("XDG_CONFIG_HOME", ".config");
}

fs::path stateHome() {
    return belowHome("XDG_STATE_HOME", fs::path(".local") / "state");
}

fs::path cacheHome() {
    return belowHome("XDG_CACHE_HOME", ".cache");
}

fs::path runtimeDir() {
    return absoluteEnv("XDG_RUNTIME_DIR");
}

std::vector<fs::path> dataDirs() {
    const char* value = std::getenv("XDG_DATA_DIRS");
    const std::string_view dirs =
        value == nullptr || *value == '\0' ? "/usr/local/share:/usr/share" : value;
    std::vector<fs::path> folders;
    std::size_t begin = 0;
    // The test uses <= so the entry after the last colon is read; "/x::/y" yields "/x", ""
    // (skipped as relative) and "/y".
    while (begin <= dirs.size()) {
        // find gives npos past the last colon; min clamps it to the string's end.
        const std::size_t end = std::min(dirs.find(':', begin), dirs.size());
        const fs::path entry = dirs.substr(begin, end - begin);
        if (entry.is_absolute()) {
            folders.push_back(entry);
        }
        begin = end + 1;
    }
    return folders;
}

}  // namespace velmora::platform::XdgPaths
