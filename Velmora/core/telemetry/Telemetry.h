#pragma once

#include <QString>
#include <QVariantMap>

namespace velmora {

// Properties of an analytics event or an error report: names to values (strings, numbers,
// Booleans, nested lists and maps), as they are sent.
using TelemetryProperties = QVariantMap;

// The telemetry gate: every usage event and every error report of the tray program goes through
// it. One user setting ("telemetryEnabled", absent means on) switches both the analytics client and
// the crash reporter; while it is off, or before the clients were started in this process, events
// and reports are dropped silently. Nothing here fails or reports a failure, and a caller never
// waits for or retries a send.
//
// Main thread only.
class Telemetry {
public:
    virtual ~Telemetry() = default;

    // The setting; true when it was never written.
    [[nodiscard]] virtual bool isEnabled() const = 0;
    // Called by the settings screen after the user flips the switch: on starts the clients (once)
    // and opts the analytics client in; off opts out, closes the crash reporter and stops events.
    virtual void setEnabled(bool enabled) = 0;

    // Sends an analytics event, fire-and-forget, when the gate is open.
    virtual void capture(const QString& event, const TelemetryProperties& properties = {}) = 0;
    // Reports a failure worth counting, when the gate is open: an error-level crash-reporter event
    // whose message is `name` and whose extra data are `properties`, then an analytics event with
    // the same name and properties.
    virtual void reportError(const QString& name, const TelemetryProperties& properties) = 0;

    // "<short version>+<build>" of the running program ("1.4+27"); "0" stands for a missing part.
    [[nodiscard]] virtual QString appVersion() const = 0;
};

}  // namespace velmora
