#pragma once

#include <optional>
#include <string>

namespace velmora {

// Which Qt platform plug-in the program asks for. The panel's placement under the tray icon and
// the global shortcuts need X11, so on a Wayland session that also offers an X display
// (XWayland) the program runs on "xcb"; a platform the user chose with QT_QPA_PLATFORM always
// stands, and without both displays Qt chooses on its own. Empty values count as unset.
namespace QtPlatformChoice {

// The platform to ask for, from the values of QT_QPA_PLATFORM, WAYLAND_DISPLAY and DISPLAY (null:
// unset); none: leave it to Qt.
[[nodiscard]] std::optional<std::string> forEnvironment(const char* qtPlatform,
                                                        const char* waylandDisplay,
                                                        const char* display);

// Sets QT_QPA_PLATFORM for the QApplication about to be made, when forEnvironment asks for a
// platform; true when it did. Main thread, before the QApplication and any other thread.
bool apply();

}  // namespace QtPlatformChoice

}  // namespace velmora
