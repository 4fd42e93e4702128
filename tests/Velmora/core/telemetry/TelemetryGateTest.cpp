/*
 * Tests TelemetryGate, which reads the bundle's Info.json keys and the user's setting to decide
 * whether the analytics client and the crash reporter run, and TelemetryEndpoint's URL check. Each
 * launch() writes Info.json into the sandbox, reads it back into a Bundle and builds a new gate on
 * the shared main queue and defaults. A setting or opt-out written by one launch is therefore what
 * the next one reads. One local collector stands for both services: /batch takes analytics batches
 * and /42 takes error reports. Reports are posted at once, while batches wait for the virtual
 * flush interval.
 */
#include "Velmora/core/telemetry/TelemetryGate.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Velmora/core/telemetry/TelemetryEndpoint.h"
#include "Velmora/runtime/MainQueue.h"
#include "platform/Bundle.h"
#include "platform/Defaults.h"
#include "tests/Velmora/support/TelemetryCollector.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/VirtualClock.h"

namespace velmora {
namespace {

using Names = std::vector<std::string>;

// The tests expect these fixed values back unchanged, in the batch's api_key and in the
// x-crash-report-key header.
constexpr const char* kKey = "key_Zk5Tn8Wq2Lr7Vx4Hm9Pd3Gy6Fc1Bs0Nj5Qa8Ue2Xo7Rw";
constexpr const char* kCrashKey = "3f9c0d7e21b84a6f5c0e9d2b7a418c63";

// Writes the bundle's Info.json and reads it back, as the program does at launch.
platform::Bundle writeBundle(const nlohmann::json& info) {
    // Info.json sits under share/velmora below a sandbox root named Velmora, and that same root is
    // given to Bundle::fromInfo.
    const auto root = test::sandbox() / "Velmora";
    std::filesystem::create_directories(root / "share" / "velmora");
    const auto file = root / "share" / "velmora" / "Info.json";
    std::ofstream(file) << info.dump(2);
    return platform::Bundle::fromInfo(root, platform::Bundle::readInfo(file));
}

class TelemetryGateTest : public ::testing::Test {
protected:
    // info() takes its URLs from collector.url(), so the collector must be listening before any
    // launch.
    void SetUp() override { ASSERT_TRUE(collector.listening()); }

    // The baseline Info.json holds every key both clients need, with both service URLs aimed at
    // the collector. Tests change single keys from here.
    nlohmann::json info() const {
        return {{"CFBundleIdentifier", "com.qelvarn.velmora"},
                {"CFBundleShortVersionString", "1.4"},
                {"CFBundleVersion", "27"},
                {"VMAnalyticsKey", kKey},
                {"VMAnalyticsHost", collector.url("/batch")},
                {"VMCrashReportKey", kCrashKey},
                {"VMCrashReportEndpoint", collector.url("/42")}};
    }

    // One launch of the program: a gate over the bundle and the program's defaults.
    std::unique_ptr<TelemetryGate> launch(std::optional<nlohmann::json> infoJson = std::nullopt) {
        TelemetryGate::Config config;
        config.bundle = writeBundle(infoJson.value_or(info()));
        // Every launch shares the fixture's defaults object, so the setting and the analytics
        // opt-out carry over from one launch to the next.
        config.userDefaults = defaults;
        return std::make_unique<TelemetryGate>(mainQueue,
                                               TelemetryGate::withSystemDefaults(config));
    }

    // What the settings screen does when the user flips the switch.
    void flipSwitch(TelemetryGate& gate, bool on) {
        // The setting is written before setEnabled because setEnabled(true) alone does not start a
        // gate while the setting reads false, as the opt-out test shows.
        defaults->set(TelemetryGate::kSettingKey, on);
        gate.setEnabled(on);
    }

    // Steps the clock by exactly one flush interval and runs the due work, which sends any queued
    // analytics batch.
    void passFlushInterval() {
        clock->advance(AnalyticsClient::kFlushInterval);
        mainQueue.runDue();
    }

    // Waits for a batch holding `sentinel`, then gives stray posts a moment on the event loop.
    Names eventsUpTo(const std::string& sentinel) {
        // This is an EXPECT, not an ASSERT, so a missing sentinel still returns the names seen for
        // the caller's comparison.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const auto names = collector.eventNames("/batch");
                return std::find(names.begin(), names.end(), sentinel) != names.end();
            },
            10000))
            << "no batch with " << sentinel;
        QCoreApplication::processEvents();
        return collector.eventNames("/batch");
    }

    // The clock moves only in passFlushInterval, so analytics batches leave only there, while
    // error reports do not wait for it.
    std::shared_ptr<platform::VirtualClock> clock = std::make_shared<platform::VirtualClock>();
    MainQueue mainQueue{clock};
    std::shared_ptr<platform::Defaults> defaults = platform::Defaults::open("com.qelvarn.velmora");
    test::TelemetryCollector collector;
};

// With no setting stored, the gate starts enabled. The batch begins with two life-cycle events
// from the first start, then the captured event. A reported error then appears by name as an
// analytics event too.
TEST_F(TelemetryGateTest, WithoutTheSettingTelemetryIsOnAndReachesBothServices) {
    auto gate = launch();
    ASSERT_TRUE(gate->isEnabled());
    gate->start();
    ASSERT_TRUE(gate->isStarted());

    gate->capture("app_launched", {{"source", "login"}});
    gate->reportError("extension_activation_failed", {{"code", 4}, {"domain", "sysext"}});

    ASSERT_TRUE(collector.waitFor("/42", 1)) << "the error report never arrived";
    const auto report = collector.to("/42").front();
    EXPECT_EQ(report.method, "POST");
    EXPECT_EQ(report.headers.value("x-crash-report-key"), kCrashKey);
    const QJsonObject event = report.json();
    EXPECT_EQ(event.value("level").toString(), "error");
    EXPECT_EQ(event.value("message").toString(), "extension_activation_failed");
    EXPECT_EQ(event.value("extra").toObject(), (QJsonObject{{"code", 4}, {"domain", "sysext"}}));
    EXPECT_EQ(event.value("environment").toString(), "production");
    EXPECT_EQ(event.value("release").toString(), "velmora@1.4+27");
    EXPECT_FALSE(event.contains("server_name")) << "personal information is off";

    EXPECT_TRUE(collector.to("/batch").empty()) << "analytics events wait for their batch";
    passFlushInterval();
    ASSERT_TRUE(collector.waitFor("/batch", 1));
    EXPECT_EQ(collector.eventNames("/batch"),
              (Names{"Application Installed", "Application Opened", "app_launched",
                     "extension_activation_failed"}));
    const QJsonObject batch = collector.to("/batch").front().json();
    EXPECT_EQ(batch.value("api_key").toString(), kKey);
    // Index 2 is app_launched, because the two life-cycle events come first.
    const QJsonObject launched = batch.value("batch").toArray().at(2).toObject();
    EXPECT_EQ(launched.value("properties").toObject(), (QJsonObject{{"source", "login"}}));
    EXPECT_FALSE(launched.value("distinct_id").toString().isEmpty());

    // A second start adds no life-cycle events and sends nothing new, so after another interval
    // the collector still holds one batch.
    gate->start();  // started once per process
    passFlushInterval();
    QCoreApplication::processEvents();
    EXPECT_EQ(collector.to("/batch").size(), 1U);
}

// Whatever was captured or reported while off is dropped, not held. After the switch the batch has
// the life-cycle events and what followed, and /42 has just the one report.
TEST_F(TelemetryGateTest, OffAtLaunchStartsNothingUntilTheUserSwitchesItOn) {
    defaults->set(TelemetryGate::kSettingKey, false);
    auto gate = launch();
    gate->start();
    EXPECT_FALSE(gate->isEnabled());
    EXPECT_FALSE(gate->isStarted());
    gate->capture("app_launched");
    gate->reportError("dropped_error", {});
    passFlushInterval();

    flipSwitch(*gate, true);
    EXPECT_TRUE(gate->isStarted());
    gate->capture("after_switch");
    gate->reportError("counted_error", {{"code", 1}});
    // Error reports leave at once; virtual time moves only once they arrived.
    ASSERT_TRUE(collector.waitFor("/42", 1));
    passFlushInterval();
    EXPECT_EQ(eventsUpTo("after_switch"), (Names{"Application Installed", "Application Opened",
                                                 "after_switch", "counted_error"}));
    ASSERT_EQ(collector.to("/42").size(), 1U);
    EXPECT_EQ(collector.to("/42").front().json().value("message").toString(), "counted_error");
}

// Switching off drops the event still queued, and errors while off are never reported.
// queued_before_off never arrives, because the expected batch begins at back_on.
TEST_F(TelemetryGateTest, SwitchingOffStopsEventsAtOnceAndClosesTheCrashReporter) {
    auto gate = launch();
    gate->start();
    gate->capture("queued_before_off");

    flipSwitch(*gate, false);
    EXPECT_FALSE(gate->isStarted());
    gate->capture("while_off");
    gate->reportError("error_while_off", {});
    passFlushInterval();

    // On again in the same process: a new start, without a second round of life-cycle events.
    flipSwitch(*gate, true);
    EXPECT_TRUE(gate->isStarted());
    gate->capture("back_on");
    gate->reportError("error_back_on", {});
    ASSERT_TRUE(collector.waitFor("/42", 1));
    passFlushInterval();
    EXPECT_EQ(eventsUpTo("back_on"), (Names{"back_on", "error_back_on"}));
    EXPECT_EQ(collector.to("/42").size(), 1U);
    EXPECT_EQ(collector.to("/42").front().json().value("message").toString(), "error_back_on");
}

// Four launches share the same defaults. Switching off opts the analytics client out, and that
// opt-out outlives the setting being set true by hand. Only setEnabled(true) opts back in, even
// when it does not start the gate. The final launch therefore sees only events from after the
// opt-in, and since nothing reports an error, /42 stays empty.
TEST_F(TelemetryGateTest, OptOutPersistsAndSwitchingOnWhileTheSettingReadsFalseOnlyOptsIn) {
    {
        auto gate = launch();
        gate->start();
        flipSwitch(*gate, false);  // opts out
    }
    {
        // Setting on again behind the program's back: the client's own opt-out still holds.
        defaults->set(TelemetryGate::kSettingKey, true);
        auto gate = launch();
        gate->start();
        EXPECT_TRUE(gate->isStarted());
        // The gate is started, but the client is still opted out, so this event never reaches the
        // collector even after the interval.
        gate->capture("opted_out_event");
        passFlushInterval();
    }
    {
        defaults->set(TelemetryGate::kSettingKey, false);
        auto gate = launch();
        gate->setEnabled(true);  // the setting still reads false
        EXPECT_FALSE(gate->isStarted());
        // The gate did not start, so this capture is dropped.
        gate->capture("not_started_event");
        passFlushInterval();
    }
    {
        defaults->set(TelemetryGate::kSettingKey, true);
        auto gate = launch();
        gate->start();  // the launch does not opt in: the earlier setEnabled(true) did
        gate->capture("opted_in_event");
        passFlushInterval();
        const Names names = eventsUpTo("opted_in_event");
        // Neither earlier event may appear in any batch, not even one sent late by a later launch.
        EXPECT_EQ(std::count(names.begin(), names.end(), "opted_out_event"), 0);
        EXPECT_EQ(std::count(names.begin(), names.end(), "not_started_event"), 0);
    }
    EXPECT_TRUE(collector.to("/42").empty());
}

// Each version part counts only as a string. A missing or non-string part becomes 0, the parts are
// joined with '+', and the release name puts velmora@ in front. The numbers 1.4 and 27 therefore
// give 0+0, and unlike versionLine a missing short version here is 0, not 1.0.
TEST_F(TelemetryGateTest, AppVersionAndReleaseNameUseZeroForMissingParts) {
    struct Case {
        nlohmann::json shortVersion;  // null: missing
        nlohmann::json build;
        const char* expected;
    };
    const Case cases[] = {
        {"1.4", "27", "1.4+27"}, {"1.4", nullptr, "1.4+0"}, {nullptr, "27", "0+27"},
        {1.4, 27, "0+0"},        {nullptr, nullptr, "0+0"},
    };
    for (const auto& c : cases) {
        nlohmann::json infoJson = info();
        // Both keys are removed first, so each case alone decides which parts are present.
        infoJson.erase("CFBundleShortVersionString");
        infoJson.erase("CFBundleVersion");
        if (!c.shortVersion.is_null())
            infoJson["CFBundleShortVersionString"] = c.shortVersion;
        if (!c.build.is_null())
            infoJson["CFBundleVersion"] = c.build;
        auto gate = launch(infoJson);
        EXPECT_EQ(gate->appVersion(), c.expected);
        EXPECT_EQ(gate->releaseName(), QString("velmora@") + c.expected);
        // configureCrashReporter returns an optional config; it is called a second time to read
        // its release.
        ASSERT_TRUE(gate->configureCrashReporter());
        EXPECT_EQ(gate->configureCrashReporter()->release, QString("velmora@") + c.expected);
    }
}

// An empty host or key, or a plain-http address off loopback, turns off only the client it belongs
// to, and the other still gets its configuration.
TEST_F(TelemetryGateTest, EmptyOrUnsafeSettingsSwitchThatClientOff) {
    struct Case {
        const char* key;
        std::string value;
        bool analyticsOn;
        bool crashReporterOn;
    };
    const Case cases[] = {
        {"VMAnalyticsHost", "", false, true},
        {"VMAnalyticsKey", "", false, true},
        {"VMAnalyticsHost", "http://analytics.example.com/batch", false, true},
        {"VMCrashReportEndpoint", "", true, false},
        {"VMCrashReportKey", "", true, false},
        {"VMCrashReportEndpoint", "http://crash.example.com/42", true, false},
    };
    for (const auto& c : cases) {
        nlohmann::json infoJson = info();
        // Only this one key changes; every other value stays as info() sets it.
        infoJson[c.key] = c.value;
        auto gate = launch(infoJson);
        EXPECT_EQ(gate->analyticsConfiguration().has_value(), c.analyticsOn) << c.key;
        EXPECT_EQ(gate->configureCrashReporter().has_value(), c.crashReporterOn) << c.key;
    }

    // With analytics off the crash reporter still works, and the gate still counts as started.
    nlohmann::json infoJson = info();
    infoJson["VMAnalyticsHost"] = "";
    auto gate = launch(infoJson);
    gate->start();
    EXPECT_TRUE(gate->isStarted());
    // The error reaches /42, but neither the capture nor the error's own analytics event ever
    // forms a batch.
    gate->reportError("only_crash_report", {});
    gate->capture("analytics_off");
    ASSERT_TRUE(collector.waitFor("/42", 1));
    passFlushInterval();
    QCoreApplication::processEvents();
    EXPECT_TRUE(collector.to("/batch").empty());
}

TEST(TelemetryEndpointTest, AcceptsHttpsAndPlainHttpOnlyOnLoopback) {
    struct Case {
        const char* setting;
        bool accepted;
    };
    const Case cases[] = {
        {"https://analytics.example.com/v1/batch", true},
        {"http://127.0.0.1:8080/batch", true},
        {"http://127.1.2.3/batch", true},
        {"http://localhost:9/batch", true},
        {"http://[::1]:9/batch", true},
        {"http://analytics.example.com/batch", false},
        {"http://127.0.0.1.example.com/batch", false},
        {"ftp://127.0.0.1/batch", false},
        {"https:///no-host", false},
        {"/relative/path", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TelemetryEndpoint::parse(c.setting).has_value(), c.accepted) << c.setting;
    }
}

}  // namespace
}  // namespace velmora
