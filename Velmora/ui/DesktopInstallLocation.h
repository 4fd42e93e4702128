#pragma once

#include "Velmora/extension/InstallLocation.h"

namespace velmora::ui {

// The running program's install location, falling back on the desktop's default handler
// (QDesktopServices::openUrl) to open the program's folder where no file manager shows it.
[[nodiscard]] InstallLocation::Options desktopInstallLocation();

}  // namespace velmora::ui
