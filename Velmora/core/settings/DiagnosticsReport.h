#pragma once

#include <QString>

#include <optional>
#include <string>

namespace velmora {

// The short plain-text report the settings screen copies for a support request: six lines,
// joined by a line feed, without one at the end.
//   Velmora <short version> (<build>) · Direct edition
//   System: <distribution>; kernel <release>
//   Extension status: <the installer's status label>
//   Virtual camera visible: yes|no
//   Engine activated: <active build>|none · bundled: <build carried in the program>
//   Engine heartbeat: <version> at <yyyy-MM-dd HH:mm:ss +0000>|never
// A missing program version or build reads "?". Pure; any thread.
struct DiagnosticsReport {
    struct Heartbeat {
        std::string version;
        // Seconds since 1970-01-01 00:00:00 UTC.
        double at = 0.0;
    };

    std::optional<std::string> shortVersion;
    std::optional<std::string> build;
    // The distribution and the kernel, as SystemFacts::operatingSystemVersion gives them.
    std::string system;
    QString statusLabel;
    bool virtualCameraVisible = false;
    std::optional<std::string> activatedVersion;
    std::optional<std::string> bundledVersion;
    std::optional<Heartbeat> heartbeat;

    [[nodiscard]] QString text() const;
};

}  // namespace velmora
