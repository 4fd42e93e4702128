/*
 * Builds the text of a desktop entry. execArgument escapes in two passes, first quoting for the
 * Exec command line, then doubling what the entry's string value and field codes would read;
 * render inserts the result and gives none when the path is refused.
 */
#include "Velmora/runtime/DesktopEntry.h"

namespace velmora::DesktopEntry {

std::optional<std::string> execArgument(const std::string& argument) {
    std::string quoted = "\"";
    for (const char c : argument) {
        const auto u = static_cast<unsigned char>(c);
        // Bytes of 0x80 and above pass, so UTF-8 paths are kept.
        if (u < 0x20 || u == 0x7f) {
            return std::nullopt;
        }
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    quoted += '"';
    std::string value;
    // For example, /a$b first becomes "/a\$b", then "/a\\$b"; 50% becomes "50%%".
    for (const char c : quoted) {
        value += c;
        if (c == '\\' || c == '%') {
            value += c;
        }
    }
    return value;
}

std::optional<std::string> render(const std::string& name, const std::filesystem::path& program) {
    const auto exec = execArgument(program.string());
    if (!exec) {
        return std::nullopt;
    }
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Version=1.5\n"
           "Name=" +
           name +
           "\n"
           "Comment=Loop your camera. Step away with confidence.\n"
           "Icon=" +
           kIconName +
           "\n"
           "Exec=" +
           *exec +
           "\n"
           "Terminal=false\n"
           "Categories=AudioVideo;Video;\n";
}

}  // namespace velmora::DesktopEntry
