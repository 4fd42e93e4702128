/*
 * Implements Telemetry by pairing the stored setting with a started_ flag: capture() and
 * reportError() pass only while both hold. start() reads keys and endpoints from the bundle and
 * starts each client whose settings are usable; setEnabled(false) opts analytics out, closes the
 * crash reporter and clears started_, so a later setEnabled(true) runs start() again. The
 * analytics client receives the same userDefaults as the gate and keeps its opt-out state there.
 */
#include "Velmora/core/telemetry/TelemetryGate.h"

#include "Velmora/core/telemetry/TelemetryEndpoint.h"
#include "VelmoraShared/AppFlavor.h"
#include "platform/Defaults.h"

namespace velmora {

namespace {

constexpr const char* kAnalyticsKey = "VMAnalyticsKey";
constexpr const char* kAnalyticsHost = "VMAnalyticsHost";
constexpr const char* kCrashReportKey = "VMCrashReportKey";
constexpr const char* kCrashReportEndpoint = "VMCrashReportEndpoint";

}  // namespace

TelemetryGate::Config TelemetryGate::withSystemDefaults(Config config) {
    // Only a missing store is filled; the domain is the bundle identifier, or the flavor's base
    // name when the bundle has none.
    if (!config.userDefaults) {
        config.userDefaults =
            platform::Defaults::open(config.bundle.identifier().value_or(AppFlavor::base()));
    }
    return config;
}

// Members initialise in declaration order, so config_ is built first and analytics_ gets
// config_.userDefaults, not the moved-from parameter.
TelemetryGate::TelemetryGate(MainQueue& mainQueue, Config config)
    : config_(std::move(config)),
      crashReporter_(mainQueue),
      analytics_(mainQueue, config_.userDefaults) {}

TelemetryGate::~TelemetryGate() = default;

bool TelemetryGate::settingIn(const platform::Defaults* defaults) {
    // Only a stored false turns telemetry off; no store or no value means on.
    return defaults == nullptr || !defaults->contains(kSettingKey) ||
           defaults->boolValue(kSettingKey);
}

bool TelemetryGate::isEnabled() const {
    return settingIn(config_.userDefaults.get());
}

void TelemetryGate::start() {
    // started_ makes a second call, such as at launch and then from setEnabled(true), do nothing.
    if (!isEnabled() || started_) {
        return;
    }
    started_ = true;
    // Each client is started on its own; one with unusable settings does not hold back the other,
    // and started_ stays true even if neither starts.
    if (auto options = configureCrashReporter()) {
        crashReporter_.start(std::move(*options));
    }
    if (auto configuration = analyticsConfiguration()) {
        analytics_.setup(std::move(*configuration), appVersion());
    }
}

void TelemetryGate::setEnabled(bool enabled) {
    if (enabled) {
        start();
        // start() does not opt in, and the client may still hold an opt-out stored by an earlier
        // switch-off.
        analytics_.optIn();
        return;
    }
    analytics_.optOut();
    crashReporter_.close();
    // Clearing started_ both stops events and lets the next setEnabled(true) start the clients
    // again.
    started_ = false;
}

void TelemetryGate::capture(const QString& event, const TelemetryProperties& properties) {
    // The setting is read on every call, so a stored false stops events even before
    // setEnabled(false) runs.
    if (started_ && isEnabled()) {
        analytics_.capture(event, properties);
    }
}

void TelemetryGate::reportError(const QString& name, const TelemetryProperties& properties) {
    if (!started_ || !isEnabled()) {
        return;
    }
    // The crash report goes first, then an analytics event with the same name and properties.
    crashReporter_.capture({QStringLiteral("error"), name, properties});
    analytics_.capture(name, properties);
}

QString TelemetryGate::appVersion() const {
    const auto part = [&](const char* key) {
        const auto value = config_.bundle.string(key);
        // A missing key becomes "0": short version "1.4" with no build gives "1.4+0".
        return value ? QString::fromStdString(*value) : QStringLiteral("0");
    };
    return part("CFBundleShortVersionString") + QLatin1Char('+') + part("CFBundleVersion");
}

QString TelemetryGate::releaseName() const {
    return QStringLiteral("velmora@") + appVersion();
}

std::string TelemetryGate::setting(const char* key) const {
    // A missing key reads as empty, which every caller treats as that client being off.
    return config_.bundle.string(key).value_or(std::string());
}

std::optional<CrashReporter::Options> TelemetryGate::configureCrashReporter() const {
    const std::string key = setting(kCrashReportKey);
    auto endpoint = TelemetryEndpoint::parse(setting(kCrashReportEndpoint));
    if (key.empty() || !endpoint) {
        return std::nullopt;
    }
    // The key goes into the user part, which CrashReporter::start() requires and capture() moves
    // into a header.
    endpoint->setUserName(QString::fromStdString(key));
    CrashReporter::Options options;
    options.endpoint = *endpoint;
    options.environment = QStringLiteral("production");
    options.release = releaseName();
    options.sendDefaultPii = false;
    return options;
}

std::optional<AnalyticsClient::Configuration> TelemetryGate::analyticsConfiguration() const {
    const std::string key = setting(kAnalyticsKey);
    auto host = TelemetryEndpoint::parse(setting(kAnalyticsHost));
    if (key.empty() || !host) {
        return std::nullopt;
    }
    AnalyticsClient::Configuration configuration;
    configuration.projectKey = QString::fromStdString(key);
    configuration.host = *host;
    configuration.captureApplicationLifecycleEvents = true;
    configuration.captureScreenViews = false;
    return configuration;
}

}  // namespace velmora
