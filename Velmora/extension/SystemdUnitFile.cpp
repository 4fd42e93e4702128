/*
 * Writes the camera daemon's user unit and reads its executable back. quotedExecPath turns an
 * absolute path into one quoted ExecStart word, and render places that word in fixed unit text.
 * executable finds the first ExecStart= line, applies the same refusals and undoes the %%
 * doubling, so for any path render accepts, executable(*render(p)) gives p again.
 */
#include "Velmora/extension/SystemdUnitFile.h"

namespace velmora::SystemdUnitFile {

namespace {

// The "=" is part of the key, so a line starting "ExecStartPre=" does not match.
constexpr std::string_view kExecStartKey = "ExecStart=";

// What systemd does not accept in an executable's path.
bool isRefused(char c) {
    // Cast to unsigned so that UTF-8 bytes of 0x80 and above are not negative; they pass, while C0
    // controls and DEL are refused.
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f || c == '"' || c == '\'' || c == '\\';
}

}  // namespace

std::optional<std::string> quotedExecPath(const std::filesystem::path& path) {
    const std::string& text = path.native();
    // A relative path is refused before any character is looked at.
    if (!path.is_absolute()) {
        return std::nullopt;
    }
    std::string quoted = "\"";
    for (const char c : text) {
        if (isRefused(c)) {
            return std::nullopt;
        }
        quoted += c;
        // Each percent sign is doubled: "/home/u/50%/bin" becomes "\"/home/u/50%%/bin\"".
        if (c == '%') {
            quoted += '%';
        }
    }
    quoted += '"';
    return quoted;
}

std::optional<std::string> render(const std::filesystem::path& executable) {
    const auto exec = quotedExecPath(executable);
    if (!exec) {
        return std::nullopt;
    }
    return "[Unit]\n"
           "Description=Velmora camera extension\n"
           "After=pipewire.service\n"
           "PartOf=pipewire.service\n"
           "\n"
           "[Service]\n"
           "Type=simple\n"
           "ExecStart=" +
           *exec +
           "\n"
           "Restart=on-failure\n"
           "RestartSec=3\n"
           "\n"
           "[Install]\n"
           "WantedBy=default.target\n";
}

std::optional<std::filesystem::path> executable(std::string_view unitText) {
    std::string_view line;
    while (!unitText.empty()) {
        const auto end = unitText.find('\n');
        const std::string_view candidate = unitText.substr(0, end);
        // When no newline is left, the rest becomes the last candidate and the loop ends once
        // unitText is empty.
        unitText = end == std::string_view::npos ? std::string_view() : unitText.substr(end + 1);
        // Only the first ExecStart= line is read; later ones are ignored.
        if (candidate.starts_with(kExecStartKey)) {
            line = candidate.substr(kExecStartKey.size());
            break;
        }
    }
    // With no ExecStart= line, line stays empty and fails here, as does an unquoted value such as
    // ExecStart=/bin/x.
    if (line.size() < 2 || line.front() != '"' || line.back() != '"') {
        return std::nullopt;
    }
    line = line.substr(1, line.size() - 2);
    std::string path;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // The ++i consumes the second "%" of a pair, so "\"/a/50%%x\"" yields "/a/50%x", while a
        // lone or trailing "%" as in "\"/a/50%x\"" is refused.
        if (isRefused(c) || (c == '%' && (i + 1 >= line.size() || line[++i] != '%'))) {
            return std::nullopt;
        }
        path += c;
    }
    return std::filesystem::path(path);
}

}  // namespace velmora::SystemdUnitFile
