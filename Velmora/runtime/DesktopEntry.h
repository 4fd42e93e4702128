#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace velmora {

// The desktop entry that registers an installed copy of the program with the desktop
// (freedesktop.org desktop entry format, version 1.5). Values; any thread.
namespace DesktopEntry {

// One argument of an Exec= key: always double-quoted, with '"', '`', '$' and '\' escaped by a
// backslash inside the quotes; then, as the key's value is a string, every backslash doubled;
// then every '%' doubled, so that none reads as a field code. None when the argument holds a
// control character, which an Exec= line cannot carry safely.
[[nodiscard]] std::optional<std::string> execArgument(const std::string& argument);

// The program's icon as entries name it, and its file in a data folder's hicolor theme (the
// bundle's "share" folder, $XDG_DATA_HOME): a scalable SVG, which serves every size.
inline constexpr const char* kIconName = "com.qelvarn.velmora";
inline constexpr const char* kIconFile = "icons/hicolor/scalable/apps/com.qelvarn.velmora.svg";

// The entry of an application named `name` started by running `program` with no arguments, with
// the program's icon and its tagline as the comment; none when the program's path cannot be
// written (see execArgument).
[[nodiscard]] std::optional<std::string> render(const std::string& name,
                                                const std::filesystem::path& program);

}  // namespace DesktopEntry

}  // namespace velmora
