#pragma once

#include <filesystem>
#include <string>

namespace velmora {

// Starting the program when the user signs in: the XDG autostart entry
// $XDG_CONFIG_HOME/autostart/<edition's base identifier>.desktop, which runs the program.
// The state is read back from the entry each time, so what the settings show is what the desktop
// will do: on while an entry exists that the desktop does not skip (Hidden=true, or
// X-GNOME-Autostart-enabled=false, skip it). Failures are logged.
//
// Main thread only.
class LaunchAtLogin {
public:
    struct Options {
        std::filesystem::path configHome;  // $XDG_CONFIG_HOME; empty: there is none
        std::filesystem::path program;     // what the entry runs
        std::string identifier;            // the entry's name without ".desktop"
    };

    // The user's config folder, the running program and its edition.
    [[nodiscard]] static Options defaultOptions();

    explicit LaunchAtLogin(Options options = defaultOptions());

    // Empty when there is no config folder.
    [[nodiscard]] std::filesystem::path entryFile() const;

    [[nodiscard]] bool isEnabled() const;

    // Writes the entry (on) or removes it (off). False when that failed; the error is logged.
    bool setEnabled(bool enabled);

private:
    const Options options_;
};

}  // namespace velmora
