#pragma once

#include <filesystem>

namespace velmora {

// The user's XDG base folders, read from the environment at each call. A relative value is
// invalid by the XDG rules and counts as unset; with no usable value either, the result is empty.
// Any thread that does not change the environment.
namespace XdgPaths {

// $XDG_DATA_HOME, else $HOME/.local/share.
[[nodiscard]] std::filesystem::path dataHome();
// $XDG_CONFIG_HOME, else $HOME/.config.
[[nodiscard]] std::filesystem::path configHome();
// $HOME.
[[nodiscard]] std::filesystem::path home();

}  // namespace XdgPaths

}  // namespace velmora
