/*
 * Tests the hub that owns an installer, a lifecycle built from a config, and an updater. It passes
 * refreshStatus and evaluate on to them, answers installed, healthy and restartNeeded from the
 * installer's status and the lifecycle's state, and re-emits the change signals of both as
 * announced. The fixture's pass advances the virtual clock in 100 ms steps and drains the
 * installer's request queue, the background queue and due main-queue tasks after each step. The
 * constructor is checked to throw invalid_argument when the installer or the updater is null.
 */
#include "Velmora/extension/ExtensionServicesHub.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <stdexcept>

#include "tests/Velmora/support/ExtensionTestBed.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using LKind = ExtensionLifecycle::State::Kind;
using IKind = ExtensionInstaller::Status::Kind;
using Fake = FakeSystemExtensionService;
using RKind = SystemExtensionRequestKind;

const Fake::Step kCompleted = Fake::Finish{SystemExtensionResult::completed};

class ExtensionServicesHubTest : public ::testing::Test, public test::ExtensionTestBed {
protected:
    // The camera is published and the uptime counts as a fresh boot, so an evaluation with build
    // 41 enabled goes on to update.
    ExtensionServicesHubTest() {
        userDefaults->removeAll();
        userDefaults->set("didCompleteOnboarding", true);
        uptime = 300.0;
        published = true;
        makeHub();
    }

    // A new hub over a new installer; the updater has no feed.
    void makeHub() {
        // The old hub is destroyed before a new installer is made and handed over to the new hub.
        hub.reset();
        makeInstaller();
        hub = std::make_unique<ExtensionServicesHub>(
            handOverInstaller(), lifecycleConfig(),
            std::make_unique<Updater>(main, Updater::Options{}), main, background);
    }

    ExtensionLifecycle::Config lifecycleConfig() {
        ExtensionLifecycle::Config config;
        // An empty info dictionary leaves the bundle without the urgent flag.
        config.bundle = platform::Bundle::fromInfo(installedRoot, {});
        config.userDefaults = userDefaults;
        config.appGroupDefaults = suite;
        config.isVirtualCameraInUse = [this] { return inUse.load(); };
        // The boot time is always known in these tests.
        config.secondsSinceBoot = [this] { return std::optional(uptime.load()); };
        return config;
    }

    // Every status poll finds an enabled copy of `build`.
    void activatedBuild(const std::string& build) {
        service->setScript(RKind::properties,
                           {Fake::Properties{{test::copyOf(build, true)}}, kCompleted});
    }

    // The test bed's settle, for the installer the hub owns.
    void pass(std::chrono::nanoseconds total) {
        // Work on the main queue can post more work to the other two queues, so the loop repeats
        // until a pass of the main queue runs nothing; sync with an empty task waits for each
        // queue's earlier work.
        const auto settleAll = [this] {
            do {
                hub->installer().requestQueue().sync([] {});
                background.sync([] {});
            } while (main.runDue() > 0);
        };
        settleAll();
        // The last step is cut to what is left: 250 ms becomes steps of 100, 100 and 50 ms.
        for (std::chrono::nanoseconds t{0}; t < total; t += 100ms) {
            clock->advance(std::min<std::chrono::nanoseconds>(100ms, total - t));
            settleAll();
        }
    }

    std::shared_ptr<platform::Defaults> userDefaults =
        platform::Defaults::open("com.qelvarn.velmora");
    std::atomic<bool> inUse{false};
    std::unique_ptr<ExtensionServicesHub> hub;
};

// Before any poll the hub reports not installed and no version; one refresh gives one poll,
// Installed, version 42 and at least one announcement, and a completed deactivation takes
// installed back to false.
TEST_F(ExtensionServicesHubTest, RefreshStatusReachesTheInstallerAndInstalledFollowsItsStatus) {
    EXPECT_FALSE(hub->installed());
    EXPECT_EQ(hub->activatedVersion(), std::nullopt);
    QSignalSpy announced(hub.get(), &ExtensionServices::announced);
    activatedBuild("42");

    hub->refreshStatus();
    pass(100ms);

    EXPECT_EQ(service->count(RKind::properties), 1u);
    EXPECT_EQ(hub->installer().status(), IKind::Installed);
    EXPECT_TRUE(hub->installed());
    EXPECT_EQ(hub->activatedVersion(), "42");
    EXPECT_GE(announced.count(), 1);

    hub->installer().deactivate();
    answer(RKind::deactivation, {kCompleted});
    pass(100ms);
    EXPECT_NE(hub->installer().status(), IKind::Installed);
    EXPECT_FALSE(hub->installed());
}

TEST_F(ExtensionServicesHubTest, EvaluateDrivesTheLifecycleAndHealthyFollowsItsState) {
    struct Case {
        const char* name;
        bool published;
        bool inUse;
        LKind state;
    };
    // None of the three outcomes is Healthy, so healthy turns false in each, and restartNeeded is
    // true only for the camera that never shows up.
    const Case cases[] = {
        {"update applied", true, false, LKind::Updating},
        {"camera busy", true, true, LKind::UpdatePending},
        {"camera never shows up", false, false, LKind::RestartNeeded},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        makeHub();
        activatedBuild("41");
        published = c.published;
        inUse = c.inUse;
        EXPECT_TRUE(hub->healthy()) << "a new lifecycle starts healthy";

        hub->evaluate(false);
        pass(3300ms);

        EXPECT_EQ(hub->lifecycle().state().kind(), c.state);
        EXPECT_FALSE(hub->healthy());
        EXPECT_EQ(hub->restartNeeded(), c.state == LKind::RestartNeeded);
        EXPECT_EQ(hub->lifecycle().cameraOccupied(), c.inUse);
    }
}

TEST_F(ExtensionServicesHubTest, AnnouncesEveryChangeOfInstallerAndLifecycle) {
    activatedBuild("41");
    auto& lifecycle = hub->lifecycle();
    // Both calls return the same object, so spies attached to it keep counting for the whole test.
    EXPECT_EQ(&hub->lifecycle(), &lifecycle) << "the lifecycle is made once and kept";
    QSignalSpy announced(hub.get(), &ExtensionServices::announced);
    QSignalSpy stateChangedOut(hub.get(), &ExtensionServices::lifecycleStateChanged);
    QSignalSpy status(&hub->installer(), &ExtensionInstaller::statusChanged);
    QSignalSpy records(&hub->installer(), &ExtensionInstaller::recordsChanged);
    QSignalSpy state(&lifecycle, &ExtensionLifecycle::stateChanged);
    QSignalSpy occupied(&lifecycle, &ExtensionLifecycle::cameraOccupiedChanged);

    // Busy camera: pending update; then free: applied, and once installed healthy again.
    inUse = true;
    hub->evaluate(false);
    pass(3300ms);
    EXPECT_EQ(lifecycle.state().kind(), LKind::UpdatePending);
    inUse = false;
    hub->evaluate(false);
    pass(3300ms);
    EXPECT_EQ(lifecycle.state().kind(), LKind::Updating);
    // Once the activation completes, polls report 42, which is the bundled build, so the lifecycle
    // returns to Healthy.
    activatedBuild("42");
    answer(RKind::activation, {kCompleted});
    pass(3300ms);
    EXPECT_EQ(lifecycle.state().kind(), LKind::Healthy);

    EXPECT_GE(state.count(), 3);
    // The occupied flag changes at least twice: true on the busy evaluation, false on the next
    // one.
    EXPECT_GE(occupied.count(), 2);
    EXPECT_GE(status.count(), 1);
    EXPECT_GE(records.count(), 1);
    EXPECT_EQ(stateChangedOut.count(), state.count());
    // Announced equals the sum of the four source signals, so each change is announced exactly
    // once.
    EXPECT_EQ(announced.count(),
              status.count() + records.count() + state.count() + occupied.count());
}

TEST_F(ExtensionServicesHubTest, RefusesMissingParts) {
    // Fills the installer member, which the first constructor call takes by move.
    makeInstaller();
    EXPECT_THROW(
        ExtensionServicesHub(std::move(installer), lifecycleConfig(), nullptr, main, background),
        std::invalid_argument);
    EXPECT_THROW(
        ExtensionServicesHub(nullptr, lifecycleConfig(),
                             std::make_unique<Updater>(main, Updater::Options{}), main, background),
        std::invalid_argument);
}

}  // namespace
}  // namespace velmora
