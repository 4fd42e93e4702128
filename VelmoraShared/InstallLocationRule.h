#pragma once

#include <string_view>

namespace velmora::InstallLocationRule {

// Whether an application bundle at bundlePath may run its camera daemon: true when the path text
// begins with one of the install roots "$HOME/Applications/" or "/opt/" (a plain, case-sensitive
// prefix test; the caller resolves links first if it needs to). $HOME is read at each call; when
// it is unset or empty only "/opt/" counts. Any thread that does not change the environment.
[[nodiscard]] bool allowsSystemExtension(std::string_view bundlePath);

// The installation record the installer leaves in each staged copy of the camera daemon's bundle
// folder: a JSON object whose installedFromKey names, as an absolute path, the program bundle the
// copy was installed from. The daemon's ghost check looks for the program there too.
inline constexpr std::string_view installationRecordName = "Installation.json";
inline constexpr std::string_view installedFromKey = "installedFrom";

}  // namespace velmora::InstallLocationRule
