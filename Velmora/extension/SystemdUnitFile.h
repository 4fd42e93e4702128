#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// The user unit that runs the camera daemon, as text. Values; any thread.
//
// The executable's path goes into ExecStart= as one double-quoted word: systemd unquotes it and
// then expands "%" specifiers, so a percent sign is written "%%"; spaces and "$" need nothing
// inside the quotes. systemd refuses to run an executable whose path holds a quote, a backslash
// or a control character ("Executable name contains special characters"), so such a path, and
// one that is not absolute, is refused here rather than written into a unit that never starts.
namespace SystemdUnitFile {

// The quoted ExecStart word for path; none when the path cannot be written safely.
[[nodiscard]] std::optional<std::string> quotedExecPath(const std::filesystem::path& path);

// The whole unit: the daemon at executable, started after PipeWire, stopped and restarted with
// it, and wanted by default.target. A daemon that fails (PipeWire briefly away at its start, say)
// is restarted 3 s later, so that a few such starts stay below systemd's start-rate limit (five
// in ten seconds) and the unit is not left failed. None when the path cannot be written safely.
[[nodiscard]] std::optional<std::string> render(const std::filesystem::path& executable);

// The executable of a unit written by render(): its ExecStart= line unquoted; none when the text
// has no such line or it is not one quoted word as render() writes it.
[[nodiscard]] std::optional<std::filesystem::path> executable(std::string_view unitText);

}  // namespace SystemdUnitFile

}  // namespace velmora
