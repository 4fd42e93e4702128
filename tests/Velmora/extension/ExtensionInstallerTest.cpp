/*
 * Checks ExtensionInstaller, which submits activation, deactivation and status-poll requests to a
 * system-extension service and turns their answers into a Status, Records, log lines and
 * telemetry. Most tests drive it through the fixture: a call such as activate() submits a request
 * to FakeSystemExtensionService, answer() plays scripted steps (finish, fail, properties,
 * approval, replacement) back for a request of that kind, and settle() and run() let queued and
 * timed work proceed. The timed paths covered are the wait for the virtual camera after
 * activation, the single retry after an unknown failure, and the probe that watches the heartbeat
 * while a restart is pending. The last test uses a service whose request outlives the installer,
 * to check the order of teardown.
 */
#include "Velmora/extension/ExtensionInstaller.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "tests/Velmora/support/ExtensionTestBed.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using Status = ExtensionInstaller::Status;
using SKind = Status::Kind;
using Records = ExtensionInstaller::Records;
using Fake = FakeSystemExtensionService;
using RKind = SystemExtensionRequestKind;
using Code = SystemExtensionErrorCode;

// Scripted finish steps: the log lines in FinishOutcomes show these two results printed as 0 and
// 1.
const Fake::Step kCompleted = Fake::Finish{SystemExtensionResult::completed};
const Fake::Step kAfterReboot = Fake::Finish{SystemExtensionResult::willCompleteAfterReboot};

// Builds a scripted failure step; the default message is used where a test checks only the status
// kind or the retry, not the text.
Fake::Step failure(Code code, std::string message = "The operation failed.") {
    return Fake::Fail{Fake::error(code, std::move(message))};
}

// The first log line of every allowed request; the tests compare whole log vectors, so these
// strings must match the installer exactly.
const std::string kSubmittedActivation =
    "info: Submitted activation request for com.qelvarn.velmora.cameraext";
const std::string kSubmittedDeactivation =
    "info: Submitted deactivation request for com.qelvarn.velmora.cameraext";

// Each test gets a fresh installer from the test bed. Tests that need another root or another
// bundled build call makeInstaller again.
class ExtensionInstallerTest : public ::testing::Test, public test::ExtensionTestBed {
protected:
    void SetUp() override { makeInstaller(); }

    // An installer that knows an enabled copy of build `activated` and shows `installed`.
    void knowInstalled(const std::string& activated) {
        // A poll must be submitted and settled before answer() has a properties request to reply
        // to. Answering with one enabled copy moves the status to Installed and records
        // `activated` as the active build.
        installer->refreshStatus();
        settle();
        answer(RKind::properties, {Fake::Properties{{test::copyOf(activated, true)}}, kCompleted});
        ASSERT_EQ(installer->status(), Status(SKind::Installed));
    }

    // Captures the "ExtensionInstaller" log category. lines() hands back what was logged since the
    // last call, so the tests call it and discard the result to start a comparison from an empty
    // log.
    test::LogCapture log{"ExtensionInstaller"};
};

TEST_F(ExtensionInstallerTest, LabelsOfEveryStatus) {
    // Failed carries its message, so both an empty and a non-empty message are checked. Failed
    // statuses compare by message, as the two checks after the loop show.
    const std::vector<std::pair<Status, std::string>> cases = {
        {SKind::Idle, "Not installed"},
        {SKind::Requesting, "Requesting…"},
        {SKind::NeedsApproval, "Approve in Settings → Privacy & Security"},
        {SKind::WillCompleteAfterReboot, "Will finish after reboot"},
        {SKind::BlockedByPolicy, "Blocked by management profile"},
        {SKind::NeedsRelocation, "Move Velmora to Applications first"},
        {SKind::Installed, "Installed"},
        {SKind::Uninstalled, "Uninstalled"},
        {Status::failed("x"), "Failed: x"},
        {Status::failed(""), "Failed: "},
    };
    for (const auto& [status, label] : cases) {
        EXPECT_EQ(status.label(), label);
    }
    EXPECT_EQ(Status::failed("a"), Status::failed("a"));
    EXPECT_NE(Status::failed("a"), Status::failed("b"));
    // A new installer starts Idle, with empty records and the Idle label, before any request has
    // been made.
    EXPECT_EQ(installer->status(), Status(SKind::Idle));
    EXPECT_EQ(installer->records(), Records{});
    EXPECT_EQ(installer->statusLabel(), QStringLiteral("Not installed"));
}

// Where the program runs decides whether it may touch the daemon at all.
TEST_F(ExtensionInstallerTest, LocationTestGuardsActivationAndRemoval) {
    namespace fs = std::filesystem;
    // Two desktop roots: a plain folder, which is refused, and a symlink to the installed root,
    // which is allowed because the link leads to the installed location.
    const fs::path desktop = home() / "Desktop";
    fs::create_directories(desktop / "Velmora");
    fs::create_directory_symlink(installedRoot, desktop / "Linked");
    struct Case {
        const char* name;
        fs::path root;
        bool translocated;
        bool allowed;
    };
    // Each case gives a root, whether the system reports the app as translocated, and whether
    // requests may go through. The translocated path is never created; the flag alone decides that
    // case.
    const Case cases[] = {
        {"installed", installedRoot, false, true},
        {"started through a link", desktop / "Linked", false, true},
        {"on the desktop", desktop / "Velmora", false, false},
        {"translocated", fs::path("/tmp/AppTranslocation/ABCD/d/Velmora"), true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The translocation flag and the root take effect only on a new installer, so the
        // installer is rebuilt after they are set; clearing telemetry keeps events from the
        // previous case out of this one.
        translocated = c.translocated;
        telemetry.events.clear();
        telemetry.errors.clear();
        makeInstaller(c.root);
        (void)log.lines();

        // A refused location does not even submit the properties request: the count rises by 1
        // only when requests are allowed, and the status becomes NeedsRelocation right away.
        const auto polls = service->count(RKind::properties);
        installer->refreshStatus();
        settle();
        EXPECT_EQ(service->count(RKind::properties), polls + (c.allowed ? 1 : 0));
        EXPECT_EQ(installer->status(),
                  c.allowed ? Status(SKind::Idle) : Status(SKind::NeedsRelocation));
        EXPECT_TRUE(telemetry.events.empty()) << "a poll reports nothing";
        EXPECT_TRUE(log.lines().empty()) << "a poll logs nothing";

        // Both directions are tried on the same installer. A refusal reports an error whose
        // "operation" is "install" or "uninstall" and leaves the status at NeedsRelocation.
        for (const bool removing : {false, true}) {
            const auto before = service->submitted().size();
            removing ? installer->deactivate() : installer->activate();
            settle();
            EXPECT_EQ(service->submitted().size(), before + (c.allowed ? 1 : 0));
            if (c.allowed) {
                EXPECT_EQ(installer->status(), Status(SKind::Requesting));
                // An allowed request logs exactly its submit line, because the log was drained
                // after the poll.
                EXPECT_EQ(log.lines(), std::vector<std::string>{removing ? kSubmittedDeactivation
                                                                         : kSubmittedActivation});
                continue;
            }
            EXPECT_EQ(installer->status(), Status(SKind::NeedsRelocation));
            ASSERT_FALSE(telemetry.errors.empty());
            EXPECT_EQ(
                telemetry.errors.back(),
                (test::RecordingTelemetry::Event{"extension_blocked_not_in_applications",
                                                 {{"operation", removing ? "uninstall" : "install"},
                                                  {"translocated", c.translocated},
                                                  {"macos", "Debian GNU/Linux 12 (bookworm)"}}}));
            EXPECT_EQ(log.lines(), std::vector<std::string>{
                                       "error: Refused system-extension request: app is not in "
                                       "/Applications"});
        }
    }
}

TEST_F(ExtensionInstallerTest, CameraShowingUpThreeSecondsAfterActivationInstalls) {
    // The scripted activation finishes at once, so the camera check decides the outcome. The
    // camera appears at 2.9 s and the status is Installed by 3.5 s. The extra 30 s checks that
    // verification does not go on to report a restart: only two statusChanged signals arrive.
    service->setScript(RKind::activation, {kCompleted});
    QSignalSpy changes(installer.get(), &ExtensionInstaller::statusChanged);
    installer->activate();
    settle();
    EXPECT_EQ(installer->status(), Status(SKind::Requesting));
    run(2900ms);
    EXPECT_EQ(installer->status(), Status(SKind::Requesting));
    published = true;
    run(600ms);
    EXPECT_EQ(installer->status(), Status(SKind::Installed));
    run(30s);
    EXPECT_EQ(changes.count(), 2) << "requesting, then installed";
    // The three lines follow the success path: submit, the raw result 0, then the verify outcome.
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{kSubmittedActivation, "info: Request finished: 0",
                                        "info: Post-install verify: virtual camera published"}));
    EXPECT_TRUE(telemetry.events.empty());
}

// A completed activation does not wait for the next status poll to know the build it made
// active: the screens compare that build at once.
TEST_F(ExtensionInstallerTest, ACompletedActivationKnowsItsBuildBeforeTheCameraShows) {
    service->setScript(RKind::activation, {kCompleted});
    // This properties answer serves the poll that the completed activation starts itself. Within
    // 100 ms the records hold build 42 while the camera check is still pending.
    service->setScript(RKind::properties,
                       {Fake::Properties{{test::copyOf("42", true)}}, kCompleted});
    installer->activate();
    run(100ms);
    EXPECT_EQ(installer->records().activatedVersion, std::optional<std::string>("42"));
    EXPECT_EQ(installer->status(), Status(SKind::Requesting)) << "still verifying";
    published = true;
    run(600ms);
    EXPECT_EQ(installer->status(), Status(SKind::Installed));
    EXPECT_EQ(installer->records().activatedVersion, std::optional<std::string>("42"));
}

TEST_F(ExtensionInstallerTest, CameraNeverShowingUpRequiresRestartAndStartsProbe) {
    // Verification gives up between 19.9 s and 20.1 s. It then marks a restart as required, with
    // reason "device_never_published", which goes to analytics events only and not to errors, and
    // it starts the probe.
    service->setScript(RKind::activation, {kCompleted});
    installer->activate();
    run(19900ms);
    EXPECT_EQ(installer->status(), Status(SKind::Requesting));
    run(200ms);
    EXPECT_EQ(installer->status(), Status(SKind::WillCompleteAfterReboot));
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{kSubmittedActivation, "info: Request finished: 0",
                                        "error: Activation completed but the virtual camera never "
                                        "published — restart required"}));
    EXPECT_EQ(telemetry.events,
              (std::vector<test::RecordingTelemetry::Event>{
                  {"extension_reboot_required", {{"reason", "device_never_published"}}}}));
    EXPECT_TRUE(telemetry.errors.empty()) << "analytics only";

    // A daemon of the previous build with its camera published keeps the probe waiting.
    ExtHeartbeat::beat(suite.get(), "41");
    published = true;
    run(60s);
    EXPECT_EQ(installer->status(), Status(SKind::WillCompleteAfterReboot));

    // The bundled build comes up: the next probe turn (every 3 s) clears the restart.
    ExtHeartbeat::beat(suite.get(), "42");
    // With the heartbeat at 42 and the camera published, one probe turn is enough. The recovery
    // event repeats the reason the restart was marked with.
    run(3s);
    EXPECT_EQ(installer->status(), Status(SKind::Installed));
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{
                  "info: Camera published after all — clearing restart-pending state"});
    EXPECT_EQ(eventNames(), (std::vector<std::string>{"extension_reboot_required",
                                                      "extension_reboot_self_recovered"}));
    EXPECT_EQ(telemetry.events.back().properties,
              (TelemetryProperties{{"reason", "device_never_published"}}));
    // Once the restart is cleared the probe stops, so another minute adds no events.
    run(60s);
    EXPECT_EQ(telemetry.events.size(), 2u) << "the probe ended";
}

TEST_F(ExtensionInstallerTest, ProbeWatchesHalfAnHourOnly) {
    // The probe starts with the heartbeat already matching, but the camera is published only after
    // 1801 s. It is never seen, because the probe has stopped watching by then.
    installer->markRebootRequired("os_deferred");
    ExtHeartbeat::beat(suite.get(), "42");
    run(1801s, 1s);
    published = true;
    run(30s, 1s);
    EXPECT_EQ(installer->status(), Status(SKind::WillCompleteAfterReboot));
    EXPECT_EQ(eventNames(), std::vector<std::string>{"extension_reboot_required"});
}

TEST_F(ExtensionInstallerTest, ProbeWithoutBundledBuildEndsAtOnce) {
    // An empty bundled build makes bundledExtensionVersion() return nullopt, so the probe has
    // nothing to match the heartbeat against and stops.
    setBundledBuild("");
    EXPECT_EQ(installer->bundledExtensionVersion(), std::nullopt);
    installer->markRebootRequired("device_never_published");
    ExtHeartbeat::beat(suite.get(), "42");
    published = true;
    // Waits until the background queue has run the probe's first step. The later setBundledBuild
    // cannot revive the probe: the restart stays pending and no recovery event is sent.
    background.sync([] {});  // the probe has read the bundle
    setBundledBuild("42");   // too late: the probe read the bundle when it started
    run(10s);
    EXPECT_EQ(installer->status(), Status(SKind::WillCompleteAfterReboot));
    EXPECT_EQ(eventNames(), std::vector<std::string>{"extension_reboot_required"});
}

TEST_F(ExtensionInstallerTest, BundledExtensionVersion) {
    namespace fs = std::filesystem;
    // The bundled version is read from this Info.json under the installed root. It is read again
    // on every call, since each rewrite below changes the result.
    const fs::path info =
        installedRoot /
        "libexec/velmora/SystemExtensions/com.qelvarn.velmora.cameraext.systemextension/Info.json";
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {R"({"CFBundleVersion":"57"})", "57"},
        {R"({"CFBundleVersion":57})", std::nullopt},
        {R"({"CFBundleShortVersionString":"1.4"})", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const auto& [content, expected] : cases) {
        std::ofstream(info) << content;
        EXPECT_EQ(installer->bundledExtensionVersion(), expected) << content;
    }
}

TEST_F(ExtensionInstallerTest, FinishOutcomes) {
    struct Case {
        const char* name;
        bool removing;
        Fake::Step finish;
        Status status;
        std::vector<std::string> events;
        std::string finishedLog;
    };
    // Each case gives the direction, the scripted finish, the expected status, the expected event
    // names and the final log line. A result the installer does not know, here 7, becomes
    // Failed("Unknown result") with no telemetry.
    const Case cases[] = {
        {"removal completed",
         true,
         kCompleted,
         SKind::Uninstalled,
         {},
         "info: Request finished: 0"},
        {"removal after restart",
         true,
         kAfterReboot,
         SKind::WillCompleteAfterReboot,
         {"extension_reboot_required"},
         "info: Request finished: 1"},
        {"activation after restart",
         false,
         kAfterReboot,
         SKind::WillCompleteAfterReboot,
         {"extension_reboot_required"},
         "info: Request finished: 1"},
        {"unknown result",
         false,
         Fake::Finish{SystemExtensionResult(7)},
         Status::failed("Unknown result"),
         {},
         "info: Request finished: 7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        telemetry.events.clear();
        // A new installer for each case keeps the status of one case from leaking into the next;
        // the log is drained so only this case's last line is compared.
        makeInstaller();
        (void)log.lines();
        c.removing ? installer->deactivate() : installer->activate();
        answer(c.removing ? RKind::deactivation : RKind::activation, {c.finish});
        EXPECT_EQ(installer->status(), c.status);
        EXPECT_EQ(eventNames(), c.events);
        // A finish deferred by the system is reported with reason "os_deferred", unlike the
        // "device_never_published" reason that verification uses.
        if (!c.events.empty()) {
            EXPECT_EQ(telemetry.events[0].properties,
                      (TelemetryProperties{{"reason", "os_deferred"}}));
        }
        EXPECT_EQ(log.lines().back(), c.finishedLog);
    }
}

// A removal the system finishes only after a restart, while the old daemon of the same build
// still runs and publishes its camera, shows as installed again at the probe's next test.
TEST_F(ExtensionInstallerTest, DeferredRemovalShowsInstalledWhileDaemonStillRuns) {
    // The heartbeat reports the bundled build 42 and the camera is published, so the probe started
    // by the deferred removal sees a working daemon. It flips the status to Installed at its first
    // turn, between 2.9 s and 3.1 s.
    ExtHeartbeat::beat(suite.get(), "42");
    published = true;
    installer->deactivate();
    answer(RKind::deactivation, {kAfterReboot});
    EXPECT_EQ(installer->status(), Status(SKind::WillCompleteAfterReboot));
    run(2900ms);
    EXPECT_EQ(installer->status(), Status(SKind::WillCompleteAfterReboot));
    run(200ms);
    EXPECT_EQ(installer->status(), Status(SKind::Installed));
    // The recovery event keeps the reason the removal was deferred with.
    EXPECT_EQ(telemetry.events.back(),
              (test::RecordingTelemetry::Event{"extension_reboot_self_recovered",
                                               {{"reason", "os_deferred"}}}));
}

TEST_F(ExtensionInstallerTest, FailureTable) {
    struct Case {
        const char* name;
        bool removing;
        bool activatedKnown;
        SystemExtensionError error;
        Status status;
        std::string log;
        bool reported;
    };
    // Every case fails with the message "Boom.", so the log line and the Failed status can be
    // checked as fixed strings.
    const auto err = [](Code code) { return Fake::error(code, "Boom."); };
    const std::string deferred =
        "info: Activation request canceled/superseded — deferred, not failed";
    const std::string failedLog = "error: Request failed: Boom.";
    // A canceled or superseded request is deferred, not failed: the status falls back to Installed
    // when a build is known and to Idle otherwise. A removal that finds nothing counts as
    // uninstalled. Policy errors map to BlockedByPolicy in both directions. Every other error,
    // including one from another error domain, becomes Failed with its message and one error
    // report.
    const Case cases[] = {
        {"canceled, version known", false, true, err(Code::requestCanceled), SKind::Installed,
         deferred, false},
        {"superseded, no version", false, false, err(Code::requestSuperseded), SKind::Idle,
         deferred, false},
        {"removal canceled", true, false, err(Code::requestCanceled), SKind::Idle, deferred, false},
        {"removal found nothing", true, false, err(Code::extensionNotFound), SKind::Uninstalled,
         "info: Deactivation found no extension to remove — treating as uninstalled", false},
        {"activation found nothing", false, false, err(Code::extensionNotFound),
         Status::failed("Boom."), failedLog, true},
        {"policy", false, true, err(Code::forbiddenBySystemPolicy), SKind::BlockedByPolicy,
         failedLog, true},
        {"policy while removing", true, false, err(Code::forbiddenBySystemPolicy),
         SKind::BlockedByPolicy, failedLog, true},
        {"unknown while removing", true, false, err(Code::unknown), Status::failed("Boom."),
         failedLog, true},
        {"other domain", false, false, SystemExtensionError{1, "org.freedesktop.systemd1", "Boom."},
         Status::failed("Boom."), failedLog, true},
        {"validation", false, false, err(Code::validationFailed), Status::failed("Boom."),
         failedLog, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        telemetry.errors.clear();
        makeInstaller();
        // Makes an active build known before the request, which is what lets a canceled activation
        // fall back to Installed instead of Idle.
        if (c.activatedKnown) {
            knowInstalled("41");
        }
        // The log is drained after the submit, so the comparison sees only the one outcome line.
        c.removing ? installer->deactivate() : installer->activate();
        (void)log.lines();
        answer(c.removing ? RKind::deactivation : RKind::activation, {Fake::Fail{c.error}});
        EXPECT_EQ(installer->status(), c.status);
        EXPECT_EQ(log.lines(), std::vector<std::string>{c.log});
        EXPECT_EQ(telemetry.errors.size(), c.reported ? 1u : 0u);
        if (c.reported) {
            EXPECT_EQ(telemetry.errors[0].name, "extension_install_failed");
            EXPECT_EQ(telemetry.errors[0].properties.value("operation"),
                      c.removing ? "uninstall" : "install");
            // The report keeps the raw error code of the failure; "operation" tells the two
            // directions apart.
            EXPECT_EQ(telemetry.errors[0].properties.value("code"), c.error.code);
        }
    }
}

TEST_F(ExtensionInstallerTest, FailureReportCarriesTheFacts) {
    // Sets up each fact the report carries: build 41 as active, a streaming flag in the heartbeat
    // suite, and the test bed's bundled build 42 and boot time of 4321 s. A validation failure
    // (code 9) is not retried, so "retried" is false.
    knowInstalled("41");
    suite->set(ExtHeartbeat::Key::streaming, true);
    installer->activate();
    answer(RKind::activation,
           {Fake::Fail{Fake::error(Code::validationFailed, "Validation failed.")}});
    ASSERT_EQ(telemetry.errors.size(), 1u);
    EXPECT_EQ(telemetry.errors[0].properties,
              (TelemetryProperties{{"operation", "install"},
                                   {"domain", "OSSystemExtensionErrorDomain"},
                                   {"code", 9},
                                   {"message", "Validation failed."},
                                   {"macos", "Debian GNU/Linux 12 (bookworm)"},
                                   {"seconds_since_boot", qint64(4321)},
                                   {"streaming", true},
                                   {"activated_engine", "41"},
                                   {"bundled_engine", "42"},
                                   {"retried", false}}));
    // The same name and properties also go out as an analytics event.
    EXPECT_EQ(telemetry.events.back(), telemetry.errors[0]) << "also sent as an analytics event";
}

TEST_F(ExtensionInstallerTest, TwoUnknownFailuresRetryOnceThenFail) {
    // An empty bundled build makes the retry event report "?" for bundled_engine; with no known
    // active build it reports "none".
    setBundledBuild("");
    installer->activate();
    answer(RKind::activation, {failure(Code::unknown, "Unknown.")});
    // The first unknown failure (code 1) is not shown as a failure: the status stays Requesting, a
    // retry is scheduled for 20 s later, and only an analytics event is sent.
    EXPECT_EQ(installer->status(), Status(SKind::Requesting));
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               kSubmittedActivation,
                               "info: Activation failed with unknown (1) — retrying once in 20s"}));
    EXPECT_EQ(telemetry.events,
              (std::vector<test::RecordingTelemetry::Event>{{"extension_activation_retry",
                                                             {{"seconds_since_boot", qint64(4321)},
                                                              {"streaming", false},
                                                              {"activated_engine", "none"},
                                                              {"bundled_engine", "?"}}}}));
    EXPECT_TRUE(telemetry.errors.empty());

    // The retry fires between 19.9 s and 20.1 s and submits a second activation, which logs only
    // its submit line.
    run(19900ms);
    EXPECT_EQ(service->count(RKind::activation), 1u);
    run(200ms);
    EXPECT_EQ(service->count(RKind::activation), 2u);
    EXPECT_EQ(log.lines(), std::vector<std::string>{kSubmittedActivation});

    answer(RKind::activation, {failure(Code::unknown, "Unknown.")});
    // The second unknown failure is final: it is reported once with "retried" true, and a further
    // minute brings no third submission.
    EXPECT_EQ(installer->status(), Status::failed("Unknown."));
    ASSERT_EQ(telemetry.errors.size(), 1u);
    EXPECT_EQ(telemetry.errors[0].properties.value("retried"), true);
    EXPECT_EQ(telemetry.errors[0].properties.value("bundled_engine"), "?");
    run(60s);
    EXPECT_EQ(service->count(RKind::activation), 2u);
}

TEST_F(ExtensionInstallerTest, UserActivationCancelsPendingRetryAndRearmsIt) {
    // The first failure schedules the retry for 20 s later. The user's activate() at 5 s cancels
    // it, so after 30 s only two activations have been submitted.
    installer->activate();
    answer(RKind::activation, {failure(Code::unknown)});
    run(5s);
    installer->activate();  // the user presses "try again"
    settle();
    run(30s);
    EXPECT_EQ(service->count(RKind::activation), 2u) << "the pending retry was cancelled";
    answer(RKind::activation, {failure(Code::unknown)});
    // A failure of the new user request schedules a retry again, which submits the third
    // activation 20 s later.
    EXPECT_EQ(installer->status(), Status(SKind::Requesting))
        << "a fresh user activation may retry again";
    run(20s);
    EXPECT_EQ(service->count(RKind::activation), 3u);
}

// A retry left pending would re-install the daemon the user has just removed.
TEST_F(ExtensionInstallerTest, RemovalCancelsPendingRetry) {
    // The retry is pending when the removal starts; after the removal completes, a minute passes
    // with no further activation.
    installer->activate();
    answer(RKind::activation, {failure(Code::unknown)});
    run(5s);
    installer->deactivate();
    answer(RKind::deactivation, {kCompleted});
    EXPECT_EQ(installer->status(), Status(SKind::Uninstalled));
    run(60s);
    EXPECT_EQ(service->count(RKind::activation), 1u);
    EXPECT_EQ(installer->status(), Status(SKind::Uninstalled));

    // The flag stays used: a code-1 failure of the removal reports "retried" true.
    installer->deactivate();
    answer(RKind::deactivation, {failure(Code::unknown)});
    ASSERT_EQ(telemetry.errors.size(), 1u);
    EXPECT_EQ(telemetry.errors[0].properties.value("operation"), "uninstall");
    EXPECT_EQ(telemetry.errors[0].properties.value("retried"), true);
}

TEST_F(ExtensionInstallerTest, TelemetryOffSendsNothingAndBehavesTheSame) {
    // With telemetry off, the retry and the failure follow the same path as in
    // TwoUnknownFailuresRetryOnceThenFail, and a pending restart still sets the status; only the
    // events and errors stay empty.
    telemetry.enabled = false;
    installer->activate();
    answer(RKind::activation, {failure(Code::unknown)});
    run(20s);
    answer(RKind::activation, {failure(Code::unknown, "Unknown.")});
    EXPECT_EQ(installer->status(), Status::failed("Unknown."));
    installer->markRebootRequired("os_deferred");
    EXPECT_EQ(installer->status(), Status(SKind::WillCompleteAfterReboot));
    EXPECT_TRUE(telemetry.events.empty());
    EXPECT_TRUE(telemetry.errors.empty());
}

TEST_F(ExtensionInstallerTest, PropertiesReduction) {
    using test::copyOf;
    struct Case {
        const char* name;
        Status before;
        std::vector<SystemExtensionProperties> found;
        Records records;
        Status after;
    };
    // copyOf takes a build and flags; as the case names show, the second flag marks an enabled
    // copy, the third a copy awaiting approval and the fourth one being uninstalled. Records pair
    // the active build with the build awaiting approval. An enabled copy turns Idle, Failed and
    // Uninstalled into Installed but leaves Requesting and a pending restart alone. Approval shows
    // only from Idle. An empty list changes nothing.
    const Case cases[] = {
        {"highest enabled build",
         SKind::Idle,
         {copyOf("9", true), copyOf("10", true)},
         {"10", {}},
         SKind::Installed},
        {"uninstalling copy ignored for the version",
         SKind::Idle,
         {copyOf("11", true, false, true), copyOf("9", true)},
         {"9", {}},
         SKind::Installed},
        {"uninstalling copy still counts as enabled",
         SKind::Idle,
         {copyOf("11", true, false, true)},
         {},
         SKind::Installed},
        {"first of equal builds",
         SKind::Idle,
         {copyOf("1.10", true), copyOf("1.9", true)},
         {"1.10", {}},
         SKind::Installed},
        {"request in flight",
         SKind::Requesting,
         {copyOf("10", true)},
         {"10", {}},
         SKind::Requesting},
        {"restart pending",
         SKind::WillCompleteAfterReboot,
         {copyOf("10", true)},
         {"10", {}},
         SKind::WillCompleteAfterReboot},
        {"after failure", Status::failed("x"), {copyOf("10", true)}, {"10", {}}, SKind::Installed},
        {"after removal", SKind::Uninstalled, {copyOf("10", true)}, {"10", {}}, SKind::Installed},
        {"awaiting approval",
         SKind::Idle,
         {copyOf("7", false, true), copyOf("8", false, true)},
         {{}, "7"},
         SKind::NeedsApproval},
        {"awaiting after failure",
         Status::failed("x"),
         {copyOf("7", false, true)},
         {{}, "7"},
         Status::failed("x")},
        {"awaiting after removal",
         SKind::Uninstalled,
         {copyOf("7", false, true)},
         {{}, "7"},
         SKind::Uninstalled},
        {"empty list", SKind::Uninstalled, {}, {}, SKind::Uninstalled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        makeInstaller();
        // Bring the installer to the starting status through ordinary requests.
        switch (c.before.kind()) {
            case SKind::Requesting:
                installer->activate();
                break;
            case SKind::WillCompleteAfterReboot:
                installer->markRebootRequired("os_deferred");
                break;
            case SKind::Failed:
                installer->activate();
                answer(RKind::activation, {failure(Code::validationFailed, "x")});
                break;
            case SKind::Uninstalled:
                installer->deactivate();
                answer(RKind::deactivation, {kCompleted});
                break;
            default:
                break;
        }
        ASSERT_EQ(installer->status(), c.before);
        installer->refreshStatus();
        settle();
        // The poll needs a properties answer and a completion to take effect.
        answer(RKind::properties, {Fake::Properties{c.found}, kCompleted});
        EXPECT_EQ(installer->records(), c.records);
        EXPECT_EQ(installer->status(), c.after);
    }
}

TEST_F(ExtensionInstallerTest, EqualRecordsAreNotPublishedAgain) {
    // recordsChanged fires only when the records differ: two identical polls give one signal, and
    // the empty list that follows gives a second.
    QSignalSpy records(installer.get(), &ExtensionInstaller::recordsChanged);
    for (int i = 0; i < 2; ++i) {
        installer->refreshStatus();
        settle();
        answer(RKind::properties, {Fake::Properties{{test::copyOf("10", true)}}, kCompleted});
    }
    EXPECT_EQ(records.count(), 1);
    installer->refreshStatus();
    settle();
    answer(RKind::properties, {Fake::Properties{{}}, kCompleted});
    EXPECT_EQ(records.count(), 2);
    EXPECT_EQ(installer->records(), Records{});
    // Emptied records do not undo Installed, in line with the "empty list" case of
    // PropertiesReduction.
    EXPECT_EQ(installer->status(), Status(SKind::Installed)) << "an empty list changes no status";
}

TEST_F(ExtensionInstallerTest, PollOutcomesNeverTouchTheRequestInFlight) {
    // A poll during an activation must not end it: its completion and its failure are both logged
    // and dropped, and the status stays Requesting.
    installer->activate();
    installer->refreshStatus();
    settle();
    (void)log.lines();
    answer(RKind::properties, {Fake::Properties{{}}, kCompleted});
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"info: Ignoring completion of a status-poll request"});
    installer->refreshStatus();
    settle();
    answer(RKind::properties, {failure(Code::unknown, "Nope.")});
    EXPECT_EQ(log.lines(), std::vector<std::string>{"info: Status poll failed: Nope. — ignoring"});
    EXPECT_EQ(installer->status(), Status(SKind::Requesting));
    EXPECT_TRUE(telemetry.events.empty());

    // The activation is still the current request.
    answer(RKind::activation, {failure(Code::validationFailed, "Bad.")});
    EXPECT_EQ(installer->status(), Status::failed("Bad."));

    // Its late repeats are not current any more.
    answer(RKind::activation, {kCompleted});
    EXPECT_EQ(installer->status(), Status::failed("Bad."));
    EXPECT_EQ(log.lines().back(), "info: Ignoring completion of a status-poll request");
}

// The status is polled all session long: the log keeps what changes, not each repetition.
TEST_F(ExtensionInstallerTest, RepeatedPollOutcomesAreLoggedOnce) {
    const auto poll = [&](std::vector<Fake::Step> steps) {
        installer->refreshStatus();
        settle();
        answer(RKind::properties, std::move(steps));
    };
    (void)log.lines();
    // Three identical completions log one line, two identical failures one more, and the
    // completion after them logs again because it differs from the line before it.
    for (int i = 0; i < 3; ++i) {
        poll({Fake::Properties{{}}, kCompleted});
    }
    poll({failure(Code::unknown, "Nope.")});
    poll({failure(Code::unknown, "Nope.")});
    poll({Fake::Properties{{}}, kCompleted});
    poll({Fake::Properties{{}}, kCompleted});
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "info: Ignoring completion of a status-poll request",
                               "info: Status poll failed: Nope. — ignoring",
                               "info: Ignoring completion of a status-poll request",
                           }));
}

TEST_F(ExtensionInstallerTest, SupersededRequestIsIgnored) {
    installer->activate();
    // The activation's id is kept so that its stale completion can be played back after
    // deactivate() has replaced it as the current request.
    const auto first = last(RKind::activation)->id;
    installer->deactivate();
    service->play(first, {kCompleted});
    settle();
    // The stale completion is ignored and the status waits for the deactivation.
    EXPECT_EQ(installer->status(), Status(SKind::Requesting));
    answer(RKind::deactivation, {kCompleted});
    EXPECT_EQ(installer->status(), Status(SKind::Uninstalled));
}

TEST_F(ExtensionInstallerTest, ReplacementIsDeclinedWhileTheLifecycleSaysBusy) {
    // The callback is read when the service asks whether to replace the running copy. While it
    // returns true, the answer is cancel and the status returns to what it was before the request:
    // Idle at first, Installed once build 41 is known. No error is reported.
    std::atomic<bool> busy{true};
    installer->setShouldDeferReplacement([&busy] { return busy.load(); });
    const Fake::Replacement ask{test::copyOf("41", true), test::copyOf("42", false)};
    for (const bool known : {false, true}) {
        SCOPED_TRACE(known);
        if (known) {
            knowInstalled("41");
        }
        installer->activate();
        answer(RKind::activation, {ask, kCompleted});
        EXPECT_EQ(installer->status(), known ? Status(SKind::Installed) : Status(SKind::Idle));
    }
    EXPECT_TRUE(telemetry.errors.empty());

    // With the callback returning false, and then with no callback at all, the answer is replace.
    // The four answers are recorded in order.
    busy = false;
    installer->activate();
    answer(RKind::activation, {ask, kCompleted});
    EXPECT_EQ(installer->status(), Status(SKind::Requesting)) << "replaced; verifying";
    installer->setShouldDeferReplacement(nullptr);
    installer->activate();
    answer(RKind::activation, {ask});
    EXPECT_EQ(
        service->replacementAnswers(),
        (std::vector<SystemExtensionReplacementAction>{
            SystemExtensionReplacementAction::cancel, SystemExtensionReplacementAction::cancel,
            SystemExtensionReplacementAction::replace, SystemExtensionReplacementAction::replace}));
}

TEST_F(ExtensionInstallerTest, ApprovalThenCompletion) {
    installer->activate();
    // The approval step sets NeedsApproval. The later completion, with the camera already
    // published, goes straight to Installed.
    answer(RKind::activation, {Fake::Approval{}});
    EXPECT_EQ(installer->status(), Status(SKind::NeedsApproval));
    EXPECT_EQ(log.lines().back(), "info: Extension needs user approval in System Settings");
    published = true;
    answer(RKind::activation, {kCompleted});
    EXPECT_EQ(installer->status(), Status(SKind::Installed));
}

TEST_F(ExtensionInstallerTest, NewRequestCancelsVerificationAndProbe) {
    // deactivate() at 2 s ends the activation's verification, so the camera publishing later does
    // not make it Installed. The deactivation has no scripted answer and stays Requesting.
    service->setScript(RKind::activation, {kCompleted});
    installer->activate();
    run(2s);
    installer->deactivate();
    published = true;
    run(25s);
    EXPECT_EQ(installer->status(), Status(SKind::Requesting)) << "the verification ended";

    // The request that follows also ends the probe started here. The probe's conditions are met
    // (build 42, camera published), yet the last event is the failure, not a recovery.
    installer->markRebootRequired("os_deferred");
    ExtHeartbeat::beat(suite.get(), "42");
    installer->deactivate();
    answer(RKind::deactivation, {failure(Code::validationFailed, "Bad.")});
    run(10s);
    EXPECT_EQ(installer->status(), Status::failed("Bad."));
    EXPECT_EQ(eventNames().back(), "extension_install_failed")
        << "no self-recovery from a cancelled probe";
}

TEST_F(ExtensionInstallerTest, ClearRestartPendingOnlyFromRestartPending) {
    // Outside a pending restart the call changes nothing, whether the status is Idle, Installed or
    // Failed, and it logs nothing.
    installer->clearRestartPendingIfPublished();
    EXPECT_EQ(installer->status(), Status(SKind::Idle));
    knowInstalled("41");
    (void)log.lines();
    installer->clearRestartPendingIfPublished();
    installer->activate();
    answer(RKind::activation, {failure(Code::validationFailed, "x")});
    (void)log.lines();
    installer->clearRestartPendingIfPublished();
    EXPECT_EQ(installer->status(), Status::failed("x"));
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(ExtensionInstallerTest, OpenApprovalSettingsOnlyLogs) {
    // Opening the settings logs one line; it submits no request and leaves the status unchanged.
    installer->openApprovalSettings();
    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(installer->status(), Status(SKind::Idle));
    EXPECT_TRUE(service->submitted().empty());
}

TEST_F(ExtensionInstallerTest, PublishedTestRunsOffTheMainThread) {
    std::optional<bool> result;
    published = true;
    // The callback is not run during the call. It runs only after settle(), with the background
    // test's result, which the synchronous isVirtualCameraPublished() also gives.
    installer->isVirtualCameraPublishedAsync([&result](bool r) { result = r; });
    EXPECT_FALSE(result.has_value());
    settle();
    EXPECT_EQ(result, true);
    EXPECT_TRUE(installer->isVirtualCameraPublished());
}

// Marks the end of the thread it was first touched on: thread-local objects die as it exits.
struct ThreadEndMark {
    std::shared_ptr<std::atomic<bool>> ended;
    ~ThreadEndMark() {
        if (ended) {
            ended->store(true);
        }
    }
};
// Each thread has its own mark. The one that matters is the mark on the installer's request queue
// thread.
thread_local ThreadEndMark threadEndMark;

// A service whose request is still running when it is destroyed, like a manager call that has
// not come back yet: its destruction waits for the request, which then answers on its queue.
class LingeringService final : public SystemExtensionService {
public:
    // Keeps only the latest request, its delegate as a weak pointer and the queue it must answer
    // on. No answer is given while the service lives.
    SystemExtensionRequest submit(SystemExtensionRequestKind kind, const std::string& identifier,
                                  std::weak_ptr<SystemExtensionRequestDelegate> delegate,
                                  platform::SerialQueue& queue) override {
        request_ = {++lastId_, kind, identifier};
        delegate_ = std::move(delegate);
        queue_ = &queue;
        // Touches the thread-local mark on the queue's own thread, so queueEnded turns true once
        // that thread has exited.
        queue.async([ended = queueEnded] { threadEndMark.ended = ended; });
        return request_;
    }

    ~LingeringService() override {
        // queueRanAtTheEnd is true only if a request was submitted and its queue thread was still
        // alive when the service was destroyed. Only then is the late answer posted.
        queueRanAtTheEnd->store(queue_ != nullptr && !queueEnded->load());
        if (*queueRanAtTheEnd) {
            queue_->async([delegate = delegate_, request = request_] {
                // The delegate is held weakly, so an answer that runs after the installer is gone
                // finds no one to call.
                if (const auto held = delegate.lock()) {
                    held->didFinish(request, SystemExtensionResult::completed);
                }
            });
        }
    }

    // Shared flags the test keeps a copy of, so they can be read after the service has been
    // destroyed.
    const std::shared_ptr<std::atomic<bool>> queueEnded =
        std::make_shared<std::atomic<bool>>(false);
    const std::shared_ptr<std::atomic<bool>> queueRanAtTheEnd =
        std::make_shared<std::atomic<bool>>(false);

private:
    std::uint64_t lastId_ = 0;
    SystemExtensionRequest request_;
    std::weak_ptr<SystemExtensionRequestDelegate> delegate_;
    platform::SerialQueue* queue_ = nullptr;
};

TEST(ExtensionInstallerTeardown, QuittingDuringARequestEndsTheServiceBeforeItsQueue) {
    // Runs for both directions. After one request is left unanswered, destroying the installer
    // must destroy the service while its queue still runs, and the answer it posts must not reach
    // a destroyed installer.
    for (const auto kind : {RKind::activation, RKind::deactivation}) {
        test::ExtensionTestBed bed;
        auto service = std::make_shared<LingeringService>();
        const auto queueRan = service->queueRanAtTheEnd;
        bed.installer = std::make_unique<ExtensionInstaller>(
            std::move(service), bed.telemetry, bed.main, bed.background, bed.installerConfig());
        kind == RKind::activation ? bed.installer->activate() : bed.installer->deactivate();
        bed.settle();
        ASSERT_EQ(bed.installer->status(), Status(SKind::Requesting));

        // Destroying the installer also destroys the service, because the installer holds the only
        // reference left after the std::move.
        bed.installer.reset();
        EXPECT_TRUE(queueRan->load()) << "the request's answer needs its queue";
        // Runs whatever the late answer posted to the main queue; with the installer gone, it must
        // do nothing.
        bed.main.runDue();  // an answer that got through finds no installer
    }
}

}  // namespace
}  // namespace velmora
