#pragma once

#include <string_view>

namespace velmora::InstallLocationRule {

// Whether an application bundle at bundlePath may run its camera daemon: true when the path text
// begins with one of the install roots "$HOME/Applications/" or "/opt/" (a plain, case-sensitive
// prefix test; the caller resolves links first if it needs to). $HOME is read at each call; when
// it is unset or empty only "/opt/" counts. Any thread that does not change the environment.
[[nodiscard]] bool allowsSystemExtension(std::string_view bundlePath);

}  // namespace velmora::InstallLocationRule
