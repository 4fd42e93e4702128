#pragma once

#include <filesystem>
#include <vector>

namespace velmora::platform {

// The user's home and XDG base folders, read from the environment at each call, all under one
// rule: a value that is unset, empty or relative counts as unset (relative values are invalid by
// the XDG rules, and a relative home would put files below the working folder). With no usable
// value and no usable fallback, the result is empty and callers have no such folder.
// Any thread that does not change the environment.
namespace XdgPaths {

// $HOME.
[[nodiscard]] std::filesystem::path home();
// $XDG_DATA_HOME, else $HOME/.local/share.
[[nodiscard]] std::filesystem::path dataHome();
// $XDG_CONFIG_HOME, else $HOME/.config.
[[nodiscard]] std::filesystem::path configHome();
// $XDG_STATE_HOME, else $HOME/.local/state.
[[nodiscard]] std::filesystem::path stateHome();
// $XDG_CACHE_HOME, else $HOME/.cache.
[[nodiscard]] std::filesystem::path cacheHome();
// $XDG_RUNTIME_DIR; empty when unset (it has no fallback).
[[nodiscard]] std::filesystem::path runtimeDir();
// The absolute entries of $XDG_DATA_DIRS in order; "/usr/local/share" and "/usr/share" when it is
// unset or empty.
[[nodiscard]] std::vector<std::filesystem::path> dataDirs();

}  // namespace XdgPaths

}  // namespace velmora::platform
