/*
 * Tests the lifecycle that decides, once onboarding is done, whether the engine build shipped in
 * the bundle replaces the one the system reports as enabled, and when. Each test builds an
 * installer and a lifecycle over the fake system extension service, scripts the service's answers
 * and moves the virtual clock with run or settle before checking the state. An evaluation polls
 * the extension's properties, waits, and tests twice whether the camera is published. Its outcome
 * depends on version order, time since boot, the bundle's urgent flag, streaming and camera use. A
 * camera that never appears gives RestartNeeded and a bounded series of rechecks, and
 * applyUpdateNow watches the installer until its first ending status.
 */
#include "Velmora/extension/ExtensionLifecycle.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "Velmora/core/model/NumericCompare.h"
#include "tests/Velmora/support/ExtensionTestBed.h"

namespace velmora {

// Lets gtest print a State in failure messages as its kind number and available text; it is found
// by argument-dependent lookup because it sits in the namespace of State.
inline void PrintTo(const ExtensionLifecycle::State& s, std::ostream* os) {
    *os << "State(" << int(s.kind()) << ", \"" << s.available() << "\")";
}

namespace {

using namespace std::chrono_literals;
using State = ExtensionLifecycle::State;
using LKind = State::Kind;
using IStatus = ExtensionInstaller::Status;
using IKind = IStatus::Kind;
using Fake = FakeSystemExtensionService;
using RKind = SystemExtensionRequestKind;

// Ends a scripted request with a completed result; it follows the properties answer so that each
// poll finishes.
const Fake::Step kCompleted = Fake::Finish{SystemExtensionResult::completed};

// One evaluation: the refresh, its 1.2 s wait and the 2 s second published test.
constexpr auto kEvaluation = 3300ms;

class ExtensionLifecycleTest : public ::testing::Test, public test::ExtensionTestBed {
protected:
    // Onboarding is marked done because evaluations do nothing without it, as the first test
    // shows; 300 s since boot counts as a fresh boot, which the decision table puts below 900 s.
    ExtensionLifecycleTest() {
        userDefaults->removeAll();
        userDefaults->set("didCompleteOnboarding", true);
        uptime = 300.0;
    }

    // Each test starts with a bundle that is not marked urgent.
    void SetUp() override { rebuild(false); }

    // A new installer (program bundle at `root`, default: installed) and lifecycle.
    void rebuild(bool urgent, std::filesystem::path root = {}) {
        // The lifecycle is given *installer, so it is destroyed before makeInstaller replaces that
        // installer.
        lifecycle.reset();
        makeInstaller(std::move(root));
        makeLifecycle(urgent);
    }

    void makeLifecycle(bool urgent) {
        lifecycle.reset();
        ExtensionLifecycle::Config config;
        // The urgent flag lets an update go ahead after an old boot, but not while the camera is
        // streaming.
        config.bundle =
            platform::Bundle::fromInfo(installedRoot, {{"VMExtensionUpdateUrgent", urgent}});
        config.userDefaults = userDefaults;
        config.appGroupDefaults = suite;
        // Both lambdas read the test's fields at each call, so a test can change inUse or uptime
        // without building a new lifecycle.
        config.isVirtualCameraInUse = [this] { return inUse.load(); };
        // With bootKnown false the lifecycle gets no uptime; the decision table shows that this
        // leaves the update pending, as an old boot would.
        config.secondsSinceBoot = [this]() -> std::optional<double> {
            return bootKnown ? std::optional(uptime.load()) : std::nullopt;
        };
        lifecycle = std::make_unique<ExtensionLifecycle>(*installer, main, background, config);
    }

    // Every status poll finds an enabled copy of `build` (none: an empty list).
    void activatedBuild(std::optional<std::string> build) {
        // An empty list means no enabled copy, which the decision table expects to stay Healthy.
        std::vector<SystemExtensionProperties> found;
        if (build) {
            found.push_back(test::copyOf(*build, true));
        }
        // Each properties request is answered with the list and then completes.
        service->setScript(RKind::properties, {Fake::Properties{found}, kCompleted});
    }

    // Runs a whole evaluation on the virtual clock so that the assertions see its final state.
    void evaluate(bool isRecheck = false) {
        lifecycle->evaluate(isRecheck);
        run(kEvaluation);
    }

    std::shared_ptr<platform::Defaults> userDefaults =
        platform::Defaults::open("com.qelvarn.velmora");
    std::atomic<bool> inUse{false};
    std::atomic<bool> bootKnown{true};
    test::LogCapture log{"ExtensionLifecycle"};
    std::unique_ptr<ExtensionLifecycle> lifecycle;
};

// Runs of digits compare by value, so leading zeros count for nothing ("007" equals "7") and
// length is not bounded by an integer type (a 30-digit run beats "99"). Other characters compare
// as characters ("b1" over "a2"), a prefix is smaller ("1.2" under "1.2.1") and the empty string
// is smaller than "0".
TEST(ExtensionLifecycleVersionOrder, RunsOfDigitsCompareByValue) {
    const std::vector<std::tuple<std::string, std::string, int>> cases = {
        {"10", "9", 1},       {"9", "10", -1},     {"42", "42", 0},
        {"1.10", "1.9", 1},   {"1.9", "1.10", -1}, {"0", "41", -1},
        {"1.2", "1.2.1", -1}, {"007", "7", 0},     {"2a", "10a", -1},
        {"b1", "a2", 1},      {"", "0", -1},       {"123456789012345678901234567890", "99", 1},
    };
    for (const auto& [a, b, sign] : cases) {
        const int c = NumericCompare::compare(a, b);
        // The subtraction maps any result to -1, 0 or 1, so only the sign is checked.
        EXPECT_EQ((c > 0) - (c < 0), sign) << a << " vs " << b;
    }
}

// Covers both a stored false and a missing key; in neither case does the lifecycle poll, change
// state or submit a request, even with build 41 enabled and the camera in use.
TEST_F(ExtensionLifecycleTest, NothingHappensBeforeOnboardingIsFinished) {
    activatedBuild("41");
    inUse = true;
    for (const bool stored : {false, true}) {
        // The casts give both branches of the conditional the type void, which it needs when set
        // and remove return different types.
        stored ? (void)userDefaults->set("didCompleteOnboarding", false)
               : (void)userDefaults->remove("didCompleteOnboarding");
        evaluate();
        evaluate();
        EXPECT_EQ(lifecycle->state(), State(LKind::Healthy));
        EXPECT_FALSE(lifecycle->cameraOccupied());
        EXPECT_TRUE(service->submitted().empty());
    }
}

// Three installer states are checked in turn: a request without an answer, a request waiting for
// approval, and a bundle outside the install roots; none of them lets an evaluation poll.
TEST_F(ExtensionLifecycleTest, SkippedWhileInstallerIsBusyOrRefusing) {
    activatedBuild("41");
    installer->activate();  // requesting
    evaluate();
    installer->activate();
    answer(RKind::activation, {Fake::Approval{}});  // needsApproval
    evaluate();
    EXPECT_EQ(service->count(RKind::properties), 0u);
    // A bundle under the Desktop is outside the install roots, so refreshing the status gives
    // NeedsRelocation.
    rebuild(false, home() / "Desktop" / "Velmora");
    installer->refreshStatus();  // needsRelocation
    evaluate();
    EXPECT_EQ(installer->status(), IStatus(IKind::NeedsRelocation));
    EXPECT_EQ(service->count(RKind::properties), 0u);
}

// The second call arrives 500 ms into the first evaluation and is dropped rather than queued, so
// only one properties poll is counted.
TEST_F(ExtensionLifecycleTest, SecondEvaluationIsDroppedWhileTheFirstRuns) {
    activatedBuild("42");
    published = true;
    lifecycle->evaluate(false);
    run(500ms);
    lifecycle->evaluate(false);
    run(kEvaluation);
    EXPECT_EQ(service->count(RKind::properties), 1u);
    evaluate();
    EXPECT_EQ(service->count(RKind::properties), 2u) << "the next one runs once the first finished";
}

// Each case rebuilds the installer and lifecycle after its settings are made, so the bundled
// build, urgency and boot time are read afresh.
TEST_F(ExtensionLifecycleTest, DecisionTable) {
    struct Case {
        const char* name;
        std::optional<std::string> activated;
        std::string bundled;  // empty: unreadable
        std::optional<double> sinceBoot;
        bool urgent;
        bool streaming;
        bool inUse;
        State state;
        bool occupied;
        std::string log;  // the info line, when the update is applied
    };
    // 899.9 s still applies the update while 900.0 s leaves it pending, so a fresh boot is
    // strictly under 900 s. Streaming or a camera in use sets the occupied flag and keeps the
    // update pending (urgent while streaming gives the urgent kind). Only an enabled build that
    // orders below the bundled one is replaced, so 9 to 10 applies while 10 over 10 and 11 over 10
    // stay Healthy. An unreadable bundled build is reported as "0".
    const Case cases[] = {
        {"fresh boot, idle", "41", "42", 300.0, false, false, false, LKind::Updating, false,
         "info: Applying engine update 41 → 42 (freshBoot: 1)"},
        {"old boot", "41", "42", 1000.0, false, false, false, State::updatePending("42"), false,
         ""},
        {"old boot, urgent", "41", "42", 1000.0, true, false, false, LKind::Updating, false,
         "info: Applying engine update 41 → 42 (freshBoot: 0)"},
        {"boot time unknown", "41", "42", std::nullopt, false, false, false,
         State::updatePending("42"), false, ""},
        {"899 s", "41", "42", 899.9, false, false, false, LKind::Updating, false,
         "info: Applying engine update 41 → 42 (freshBoot: 1)"},
        {"900 s", "41", "42", 900.0, false, false, false, State::updatePending("42"), false, ""},
        {"streaming", "41", "42", 300.0, false, true, false, State::updatePending("42"), true, ""},
        {"streaming, urgent", "41", "42", 300.0, true, true, false,
         State::updatePendingUrgent("42"), true, ""},
        {"camera in use", "41", "42", 300.0, false, false, true, State::updatePending("42"), true,
         ""},
        {"9 to 10", "9", "10", 300.0, false, false, false, LKind::Updating, false,
         "info: Applying engine update 9 → 10 (freshBoot: 1)"},
        {"10 and 10", "10", "10", 300.0, false, false, false, LKind::Healthy, false, ""},
        {"bundled older", "11", "10", 300.0, true, false, false, LKind::Healthy, false, ""},
        {"bundled unreadable", "41", "", 300.0, true, false, false, LKind::Healthy, false, ""},
        {"nothing activated", std::nullopt, "42", 300.0, true, false, true, LKind::Healthy, true,
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setBundledBuild(c.bundled);
        activatedBuild(c.activated);
        // The camera is published in every case, so the outcome depends only on versions, boot
        // time and occupancy.
        published = true;
        bootKnown = c.sinceBoot.has_value();
        // With bootKnown false the 0 is never read.
        uptime = c.sinceBoot.value_or(0);
        suite->set(ExtHeartbeat::Key::streaming, c.streaming);
        inUse = c.inUse;
        rebuild(c.urgent);
        EXPECT_EQ(lifecycle->bundledVersion(), c.bundled.empty() ? "0" : c.bundled);
        // Counted before evaluating, so exactly one more activation is expected when, and only
        // when, the case ends in Updating.
        const auto activations = service->count(RKind::activation);
        (void)log.lines();

        evaluate();
        EXPECT_EQ(lifecycle->state(), c.state);
        EXPECT_EQ(lifecycle->cameraOccupied(), c.occupied);
        const bool applied = c.state == State(LKind::Updating);
        EXPECT_EQ(service->count(RKind::activation), activations + (applied ? 1 : 0));
        EXPECT_EQ(log.lines(),
                  c.log.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.log});
    }
}

// The never-published camera fails the second test at about 3.2 s, giving RestartNeeded and one
// error line.
TEST_F(ExtensionLifecycleTest, CameraNeverPublishedGivesRestartNeededAndSixRechecks) {
    activatedBuild("41");
    lifecycle->evaluate(false);
    run(3100ms);
    EXPECT_EQ(lifecycle->state(), State(LKind::Healthy))
        << "the second test comes 2 s after the first";
    run(200ms);
    EXPECT_EQ(lifecycle->state(), State(LKind::RestartNeeded));
    const std::string error = "error: Engine 41 enabled but camera not published — restart needed";
    EXPECT_EQ(log.lines(), std::vector<std::string>{error});

    // Each recheck starts 3.0 s after the failing evaluation before it.
    run(2800ms);
    // The first recheck is due at about 3.2 + 3.0 = 6.2 s; at 6.1 s only the evaluation's own poll
    // has run.
    EXPECT_EQ(service->count(RKind::properties), 1u);
    run(200ms);
    EXPECT_EQ(service->count(RKind::properties), 2u);
    // Ten minutes is far longer than six rechecks take, so a count of 7 shows the series stops
    // after six.
    run(10min);
    EXPECT_EQ(service->count(RKind::properties), 7u) << "one evaluation and six rechecks";
    // The evaluation's error was already read above, so these six lines are the six rechecks'
    // errors.
    EXPECT_EQ(log.lines().size(), 6u);
    EXPECT_EQ(lifecycle->state(), State(LKind::RestartNeeded));

    // Opening the panel starts a new series.
    evaluate();
    run(10min);
    EXPECT_EQ(service->count(RKind::properties), 14u);

    // The camera shows up with the bundled build: the next evaluation is healthy again.
    published = true;
    // Build 42 is also the bundled build, so nothing remains to update and the published camera
    // passes the test.
    activatedBuild("42");
    evaluate();
    EXPECT_EQ(lifecycle->state(), State(LKind::Healthy));
}

TEST_F(ExtensionLifecycleTest, RestartPendingInstaller) {
    activatedBuild("41");
    installer->markRebootRequired("device_never_published");
    evaluate();
    EXPECT_EQ(lifecycle->state(), State(LKind::RestartNeeded));
    EXPECT_EQ(installer->status(), IStatus(IKind::WillCompleteAfterReboot));
    // Marked at 1.2 s (no camera), so the recheck starts at 4.2 s.
    run(800ms);
    EXPECT_EQ(service->count(RKind::properties), 1u);
    run(200ms);
    EXPECT_EQ(service->count(RKind::properties), 2u) << "a recheck is scheduled";

    // The camera is there by now: the installer turns installed and the update is applied.
    published = true;
    // Now the camera is found, the installer reports Installed, and the evaluation replaces 41
    // with the bundled 42; the activation is left unanswered, so the status stays Requesting.
    evaluate();
    EXPECT_EQ(installer->status(), IStatus(IKind::Requesting))
        << "activation of build 42 submitted";
    EXPECT_EQ(lifecycle->state(), State(LKind::Updating));
    EXPECT_EQ(service->count(RKind::activation), 1u);
}

// Each case starts an update with applyUpdateNow and then answers the activation: completion with
// a published camera, or approval followed by completion, gives Healthy; a failure or a policy
// block goes back to pending 42; completion after reboot gives RestartNeeded.
TEST_F(ExtensionLifecycleTest, OutcomeWatch) {
    using Step = Fake::Step;
    struct Case {
        const char* name;
        std::vector<Step> outcome;
        bool published;
        State state;
    };
    const Case cases[] = {
        {"installed", {kCompleted}, true, LKind::Healthy},
        {"failed",
         {Fake::Fail{Fake::error(SystemExtensionErrorCode::validationFailed, "any")}},
         false,
         State::updatePending("42")},
        {"blocked",
         {Fake::Fail{Fake::error(SystemExtensionErrorCode::forbiddenBySystemPolicy, "no")}},
         false,
         State::updatePending("42")},
        {"after restart",
         {Fake::Finish{SystemExtensionResult::willCompleteAfterReboot}},
         false,
         LKind::RestartNeeded},
        {"approval first", {Fake::Approval{}, kCompleted}, true, LKind::Healthy},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new installer and lifecycle per case keep the previous case's watch from seeing this
        // case's answers.
        rebuild(false);
        activatedBuild("41");
        lifecycle->applyUpdateNow();
        settle();
        EXPECT_EQ(lifecycle->state(), State(LKind::Updating));
        published = c.published;
        const auto polls = service->count(RKind::properties);
        // The new script is set before the activation is answered, so the polls that follow it see
        // build 42.
        activatedBuild("42");  // what the system reports once the update is in
        answer(RKind::activation, c.outcome);
        run(1s);
        EXPECT_EQ(lifecycle->state(), c.state);
        if (c.state == State(LKind::Healthy)) {
            // A fresh evaluation follows and finds build 42 active; the installer itself polled
            // when the activation completed and when its camera showed.
            run(kEvaluation);
            EXPECT_EQ(service->count(RKind::properties), polls + 3);
            EXPECT_EQ(lifecycle->state(), State(LKind::Healthy));
        } else if (c.state == State(LKind::RestartNeeded)) {
            // Ten seconds is past the 3 s recheck delay, yet no poll runs, so the watch does not
            // start a recheck series.
            run(10s);
            EXPECT_EQ(service->count(RKind::properties), polls) << "no recheck after the watch";
        }
    }
}

// The failed activation ends the watch at pending 42; the reboot marked later, with the camera now
// published, leaves that state alone.
TEST_F(ExtensionLifecycleTest, WatchEndsWithItsFirstEndingStatus) {
    activatedBuild("41");
    lifecycle->applyUpdateNow();
    answer(RKind::activation,
           {Fake::Fail{Fake::error(SystemExtensionErrorCode::validationFailed, "x")}});
    EXPECT_EQ(lifecycle->state(), State::updatePending("42"));
    // A later success of another request no longer reaches the finished watch.
    published = true;
    installer->markRebootRequired("os_deferred");
    settle();
    EXPECT_EQ(lifecycle->state(), State::updatePending("42"));
}

// An urgent bundle after an old boot with the camera in use gives the urgent pending state;
// applyUpdateNow then submits nothing, because it goes by the occupied flag the evaluation left.
TEST_F(ExtensionLifecycleTest, ApplyNowDoesNothingWhileOccupied) {
    activatedBuild("41");
    published = true;
    uptime = 5000.0;
    inUse = true;
    // Keeps the installer and only builds a lifecycle whose bundle is marked urgent.
    makeLifecycle(true);
    evaluate();
    EXPECT_EQ(lifecycle->state(), State::updatePendingUrgent("42"));
    EXPECT_TRUE(lifecycle->cameraOccupied());
    inUse = false;  // not tested again by applyUpdateNow
    lifecycle->applyUpdateNow();
    settle();
    EXPECT_EQ(lifecycle->state(), State::updatePendingUrgent("42"));
    EXPECT_EQ(service->count(RKind::activation), 0u);
}

// The installer refuses because the bundle needs relocation, so the state set by applyUpdateNow
// stays Updating; a later evaluation is skipped for the same reason and changes nothing.
TEST_F(ExtensionLifecycleTest, RefusedUpdateStaysUpdating) {
    rebuild(false, home() / "Desktop" / "Velmora");
    lifecycle->applyUpdateNow();
    run(10s);
    EXPECT_EQ(installer->status(), IStatus(IKind::NeedsRelocation));
    EXPECT_EQ(lifecycle->state(), State(LKind::Updating));
    evaluate();
    EXPECT_EQ(lifecycle->state(), State(LKind::Updating));
}

// The installer asks the lifecycle before it lets the system replace a daemon that streams.
TEST_F(ExtensionLifecycleTest, ReplacementDeclinedWhileStreamingEndsInstalledThenPending) {
    // The evaluation finds the camera free and starts replacing 41 with 42.
    activatedBuild("41");
    published = true;
    evaluate();
    ASSERT_EQ(lifecycle->state(), State(LKind::Updating));
    ExtHeartbeat::setStreaming(suite.get(), true);  // a call starts before the system asks
    // The system asks to replace the enabled 41 with the new 42; with streaming on, the only
    // answer given is cancel, the installer reports Installed, and the next evaluation marks the
    // camera occupied and the update pending, without an error reported to telemetry.
    answer(RKind::activation,
           {Fake::Replacement{test::copyOf("41", true), test::copyOf("42", false)}});
    EXPECT_EQ(service->replacementAnswers(), std::vector<SystemExtensionReplacementAction>{
                                                 SystemExtensionReplacementAction::cancel});
    EXPECT_EQ(installer->status(), IStatus(IKind::Installed));
    run(kEvaluation);
    EXPECT_EQ(lifecycle->state(), State::updatePending("42"))
        << "the following evaluation decided afresh";
    EXPECT_TRUE(lifecycle->cameraOccupied());
    EXPECT_TRUE(telemetry.errors.empty());
}

// Two evaluations that both find 42 healthy emit no state change; making the camera busy over two
// evaluations emits exactly one occupied change.
TEST_F(ExtensionLifecycleTest, PublishesChangesOnly) {
    activatedBuild("42");
    published = true;
    QSignalSpy state(lifecycle.get(), &ExtensionLifecycle::stateChanged);
    QSignalSpy occupied(lifecycle.get(), &ExtensionLifecycle::cameraOccupiedChanged);
    evaluate();
    evaluate();
    EXPECT_EQ(state.count(), 0);
    inUse = true;
    evaluate();
    evaluate();
    EXPECT_EQ(occupied.count(), 1);
}

}  // namespace
}  // namespace velmora
