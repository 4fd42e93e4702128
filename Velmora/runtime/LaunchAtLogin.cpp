/*
 * Turns launching at login on and off through an autostart entry named after the flavour's
 * identifier in the config home's autostart folder. It counts as enabled when that file reads and
 * neither sets Hidden=true nor X-GNOME-Autostart-enabled=false; setEnabled writes the rendered
 * entry or removes the file. Each failure is logged and reported as false.
 */
#include "Velmora/runtime/LaunchAtLogin.h"

#include <cerrno>
#include <sstream>
#include <system_error>

#include "Velmora/runtime/DesktopEntry.h"
#include "VelmoraShared/AppFlavor.h"
#include "platform/Bundle.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/XdgPaths.h"

namespace velmora {

namespace fs = std::filesystem;

namespace {

const platform::Log& logger() {
    static const platform::Log log{"com.qelvarn.velmora", "LaunchAtLogin"};
    return log;
}

// The value of key in the [Desktop Entry] group; empty when absent.
std::string entryValue(const std::string& entry, std::string_view key) {
    // Only keys inside [Desktop Entry] count; spaces around '=' are allowed, so "Hidden = true"
    // gives "true". "Hidden[x]=" or "HiddenFoo=" do not match, as the next character is not ' ' or
    // '='. The first match wins.
    std::istringstream lines(entry);
    std::string line;
    bool inMainGroup = false;
    while (std::getline(lines, line)) {
        if (line.starts_with('[')) {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup || !line.starts_with(key)) {
            continue;
        }
        std::string_view rest = std::string_view(line).substr(key.size());
        while (rest.starts_with(' ')) {
            rest.remove_prefix(1);
        }
        if (!rest.starts_with('=')) {
            continue;
        }
        rest.remove_prefix(1);
        while (rest.starts_with(' ')) {
            rest.remove_prefix(1);
        }
        return std::string(rest);
    }
    return {};
}

}  // namespace

LaunchAtLogin::Options LaunchAtLogin::defaultOptions() {
    return {platform::XdgPaths::configHome(), platform::Bundle::main().executable(),
            std::string(AppFlavor::base())};
}

LaunchAtLogin::LaunchAtLogin(Options options) : options_(std::move(options)) {}

fs::path LaunchAtLogin::entryFile() const {
    // No config home means no file, so isEnabled is false and setEnabled fails.
    if (options_.configHome.empty()) {
        return {};
    }
    // For example, config home /home/u/.config and identifier "app" give
    // /home/u/.config/autostart/app.desktop.
    return options_.configHome / "autostart" / (options_.identifier + ".desktop");
}

bool LaunchAtLogin::isEnabled() const {
    const fs::path file = entryFile();
    if (file.empty()) {
        return false;
    }
    // Reads at most 64 KiB.
    const auto read = platform::Files::readFile(file, 64 * 1024);
    if (read.error != 0) {
        // A missing file or folder simply means disabled and is not logged.
        if (read.error != ENOENT && read.error != ENOTDIR) {
            logger().error(platform::Files::describeReadFailure(file, read, 64 * 1024));
        }
        return false;
    }
    // Any other value, or none, counts as enabled.
    return entryValue(read.bytes, "Hidden") != "true" &&
           entryValue(read.bytes, "X-GNOME-Autostart-enabled") != "false";
}

bool LaunchAtLogin::setEnabled(bool enabled) {
    const fs::path file = entryFile();
    if (file.empty()) {
        logger().error("Launch at login failed: no config folder ($XDG_CONFIG_HOME or $HOME)");
        return false;
    }
    if (!enabled) {
        std::error_code ec;
        // Removing a file that does not exist sets no error, so disabling twice succeeds.
        fs::remove(file, ec);
        if (ec) {
            logger().error("Could not remove " + file.string() + ": " + ec.message());
            return false;
        }
        return true;
    }
    const auto entry = DesktopEntry::render("Velmora", options_.program);
    if (!entry) {
        logger().error("Launch at login failed: the program's path holds a control character");
        return false;
    }
    // The autostart folder may not exist yet.
    if (!platform::Files::ensureFolder(file.parent_path())) {
        logger().error("Launch at login failed: could not create " + file.parent_path().string());
        return false;
    }
    const auto written = platform::Files::writeAtomically(file, *entry);
    if (written.error != 0) {
        logger().error(platform::Files::describeFailure(file, written));
        return false;
    }
    return true;
}

}  // namespace velmora
