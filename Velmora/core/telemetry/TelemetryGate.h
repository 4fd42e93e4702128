#pragma once

#include <QString>

#include <memory>
#include <optional>

#include "Velmora/core/telemetry/AnalyticsClient.h"
#include "Velmora/core/telemetry/CrashReporter.h"
#include "Velmora/core/telemetry/Telemetry.h"
#include "platform/Bundle.h"

namespace velmora::platform {
class Defaults;
}

namespace velmora {

class MainQueue;

// The tray program's telemetry gate over its own analytics client and crash reporter.
//
// The setting is "telemetryEnabled" in the program's own defaults (absent means on). The clients
// start at most once per process (start(), at launch and from setEnabled(true)), unless telemetry
// is switched off and on again. Their addresses and keys come from the bundle's Info.json:
// "VMAnalyticsKey" and "VMAnalyticsHost" (the event endpoint), "VMCrashReportKey" (the public
// key) and "VMCrashReportEndpoint" ("https://<host>/<project>"). An empty or unusable value keeps
// that client off; none of them is ever logged. The analytics client keeps its own opt-out state
// in the program's defaults (see AnalyticsClient).
//
// Main thread only (the thread of mainQueue, which must outlive the gate).
class TelemetryGate final : public Telemetry {
public:
    static constexpr const char* kSettingKey = "telemetryEnabled";
    // The setting as `defaults` store it: on when they are null or hold no value.
    [[nodiscard]] static bool settingIn(const platform::Defaults* defaults);

    struct Config {
        // The program's bundle: its versions and the clients' settings.
        platform::Bundle bundle = platform::Bundle::main();
        // The program's own defaults, holding the setting and the analytics client's state.
        std::shared_ptr<platform::Defaults> userDefaults;
    };

    // Fills a missing userDefaults with the bundle identifier's domain.
    static Config withSystemDefaults(Config config);

    // Starts nothing.
    TelemetryGate(MainQueue& mainQueue, Config config);
    ~TelemetryGate() override;

    TelemetryGate(const TelemetryGate&) = delete;
    TelemetryGate& operator=(const TelemetryGate&) = delete;

    // The start steps: only while the setting is on and the clients were not started, starts the
    // crash reporter and sets the analytics client up. Does not opt in.
    void start();
    [[nodiscard]] bool isStarted() const { return started_; }

    [[nodiscard]] bool isEnabled() const override;
    void setEnabled(bool enabled) override;
    void capture(const QString& event, const TelemetryProperties& properties = {}) override;
    void reportError(const QString& name, const TelemetryProperties& properties) override;
    [[nodiscard]] QString appVersion() const override;

    // "velmora@" followed by appVersion().
    [[nodiscard]] QString releaseName() const;

    // The crash reporter's options: the endpoint with the public key as its user part,
    // environment "production", the release name, no personal information. None when the
    // settings leave the reporter off.
    [[nodiscard]] std::optional<CrashReporter::Options> configureCrashReporter() const;
    // The analytics configuration: project key and event endpoint, application life-cycle events
    // on, screen views off. None when the settings leave the client off.
    [[nodiscard]] std::optional<AnalyticsClient::Configuration> analyticsConfiguration() const;

private:
    [[nodiscard]] std::string setting(const char* key) const;

    const Config config_;
    bool started_ = false;
    CrashReporter crashReporter_;
    AnalyticsClient analytics_;
};

}  // namespace velmora
