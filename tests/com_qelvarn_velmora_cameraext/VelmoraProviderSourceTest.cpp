/*
 * Tests VelmoraProviderSource, which publishes the camera through a VelmoraDeviceSource on a
 * FakeVirtualCameraHost and writes the ExtHeartbeat. It applies renames stored in the AppGroup
 * defaults, withdraws the camera once hourly checks find the app absent GhostRule::checksRequired
 * times in a row, and publishes it again after failures and lost devices. The fixture builds each
 * provider from dependencies() over a scratch folder, drives time with a VirtualClock and reads
 * state through snapshot(), which the tests call after moving the clock so that due checks and
 * retries have run. Notifications arrive asynchronously, so eventually() polls snapshots against a
 * real deadline. Stderr is captured for each test and read once through log().
 */
#include "com_qelvarn_velmora_cameraext/VelmoraProviderSource.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "VelmoraShared/AppGroup.h"
#include "VelmoraShared/CameraNameConfig.h"
#include "VelmoraShared/DarwinNotifier.h"
#include "VelmoraShared/ExtHeartbeat.h"
#include "platform/Defaults.h"
#include "platform/PixelBuffer.h"
#include "platform/media/PixelBufferPool.h"
#include "tests/support/FakeCameraSystem.h"
#include "tests/support/FakeVirtualCameraHost.h"
#include "tests/support/VirtualClock.h"

namespace velmora::cameraext {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using GhostRule::Verdict;
using Snapshot = VelmoraProviderSource::Snapshot;

// Written into installApp's Info.json and given as appBundleID, so an installed app matches what
// the checks look for.
constexpr const char* kAppID = "com.qelvarn.velmora";

// Plain frames straight from the pool; these tests only count devices.
class PlainRenderer final : public VelmoraDeviceSource::Renderer {
public:
    void setStreaming(bool) override {}
    platform::Picture renderOutgoing(platform::PixelBufferPool& pool) override {
        return pool.take();
    }
};

// Counts how often a line occurs in captured log output.
int occurrences(const std::string& log, const std::string& line) {
    int count = 0;
    // Each search restarts one byte after the last match, so overlapping matches are counted too.
    for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) {
        ++count;
    }
    return count;
}

class VelmoraProviderSourceTest : public testing::Test {
protected:
    VelmoraProviderSourceTest() {
        std::string pattern = (fs::temp_directory_path() / "provider-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, so pattern must be a writable buffer. The returned
        // path is what applications() builds on.
        scratch_ = ::mkdtemp(pattern.data());
        fs::create_directories(applications());
    }
    ~VelmoraProviderSourceTest() override {
        // The provider is destroyed before its scratch folder is removed. The error_code form of
        // remove_all keeps a failed removal from throwing in a destructor.
        provider_.reset();
        std::error_code ec;
        fs::remove_all(scratch_, ec);
    }

    void SetUp() override { testing::internal::CaptureStderr(); }
    std::string log() {
        // Stop capturing only once; later calls see what was captured by then.
        if (!logTaken_) {
            logTaken_ = true;
            captured_ = testing::internal::GetCapturedStderr();
        }
        return captured_;
    }
    // Ends the capture even when a test never reads the log, so stderr is not left captured past
    // the test.
    void TearDown() override { (void)log(); }

    [[nodiscard]] fs::path installLocation() const { return scratch_ / "Velmora"; }
    [[nodiscard]] fs::path applications() const { return scratch_ / "applications"; }

    VelmoraProviderSource::Dependencies dependencies() {
        VelmoraProviderSource::Dependencies deps;
        deps.clock = clock_;
        deps.device.clock = clock_;
        deps.device.producer.clock = clock_;
        deps.device.producer.cameras = cameras_;
        deps.device.renderer = std::make_shared<PlainRenderer>();
        // The heartbeat reports this version, and HeartbeatVersionFallsBackToZero swaps in other
        // Info values.
        deps.bundle = platform::Bundle::fromInfo(scratch_, {{"CFBundleVersion", "1234"}});
        deps.suite = AppGroup::defaults();
        deps.appBundleID = kAppID;
        // Nothing exists at installLocation() until a test makes it, so by default every check
        // finds the app absent.
        deps.ghostLocations = {.bundles = {installLocation()},
                               .applicationFolders = {applications()}};
        return deps;
    }

    VelmoraProviderSource& start() { return start(dependencies()); }
    VelmoraProviderSource& start(VelmoraProviderSource::Dependencies deps) {
        provider_ = VelmoraProviderSource::create(host_, std::move(deps));
        return *provider_;
    }

    // Makes the next checks absent (nothing installed), present or inconclusive.
    void installApp() {
        fs::create_directories(installLocation() / "share" / "velmora");
        // The identifier matches kAppID, which makes the checks count the app as present.
        std::ofstream(installLocation() / "share" / "velmora" / "Info.json")
            << R"({"CFBundleIdentifier": "com.qelvarn.velmora"})";
    }
    void removeApp() { fs::remove_all(installLocation()); }
    void makeChecksInconclusive() {
        fs::create_directories(installLocation());  // a bundle without Info.json
    }

    // Runs the given number of hourly checks.
    Snapshot check(int times = 1) {
        for (int i = 0; i < times; ++i) {
            // Each hour of virtual time makes one check due, and the discarded snapshot lets it
            // run before the next hour is added.
            clock_->advance(1h);
            (void)provider_->snapshot();
        }
        return provider_->snapshot();
    }
    Snapshot withdraw() {
        // Exactly checksRequired absent checks in a row withdraw the camera; the tests below show
        // that number is 24.
        const Snapshot snapshot = check(GhostRule::checksRequired);
        EXPECT_TRUE(snapshot.isGhosted);
        return snapshot;
    }

    void storeName(const std::string& name) {
        AppGroup::defaults()->set(CameraNameConfig::Key::displayName, name);
    }
    // Stores the name and tells the daemon, as the tray program does.
    void changeName(const std::string& name) {
        storeName(name);
        // storeName alone is picked up only when something reads the store, and the posted
        // notification makes the provider do so.
        DarwinNotifier::post(DarwinNotifier::cameraNameChangedNotification());
    }

    // Notifications travel through the file system, so their effect is awaited with a deadline.
    Snapshot eventually(const std::function<bool(const Snapshot&)>& done) {
        // The deadline is on real time, not the virtual clock, since the notification's delivery
        // does not wait on clock_.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        Snapshot snapshot = provider_->snapshot();
        while (!done(snapshot) && std::chrono::steady_clock::now() < deadline) {
            snapshot = provider_->snapshot();
        }
        EXPECT_TRUE(done(snapshot)) << "the notification did not arrive in time";
        return snapshot;
    }

    [[nodiscard]] std::optional<std::string> hostName() const {
        const auto device = host_.publishedSpec();
        // Gives nullopt while no device is published, which the ghost and lost-device tests
        // assert.
        return device ? std::optional(device->localizedName) : std::nullopt;
    }

    fs::path scratch_;
    const std::shared_ptr<platform::VirtualClock> clock_ =
        std::make_shared<platform::VirtualClock>();
    const std::shared_ptr<test::FakeCameraSystem> cameras_ =
        std::make_shared<test::FakeCameraSystem>();
    test::FakeVirtualCameraHost host_;
    std::shared_ptr<VelmoraProviderSource> provider_;
    bool logTaken_ = false;
    std::string captured_;
};

TEST_F(VelmoraProviderSourceTest, StartWritesHeartbeatAndPublishesTheStoredName) {
    storeName("Desk Cam");
    // Set before start so that the start can be seen to clear it.
    ExtHeartbeat::setStreaming(true);
    start();
    // The heartbeat carries the bundle's CFBundleVersion from dependencies().
    const auto beat = ExtHeartbeat::lastBeat();
    ASSERT_TRUE(beat);
    EXPECT_EQ(beat->version, "1234");
    EXPECT_FALSE(ExtHeartbeat::isStreaming());

    const auto device = host_.publishedSpec();
    ASSERT_TRUE(device);
    EXPECT_EQ(device->uniqueID, kDeviceUniqueID);
    EXPECT_EQ(device->localizedName, "Desk Cam");
    const Snapshot snapshot = provider_->snapshot();
    EXPECT_EQ(snapshot.publishedName, "Desk Cam");
    EXPECT_FALSE(snapshot.isGhosted);
    EXPECT_FALSE(snapshot.pendingName);
    // Starting publishes the device with a single add.
    EXPECT_EQ(host_.addCalls(), 1);
}

TEST_F(VelmoraProviderSourceTest, HeartbeatVersionFallsBackToZero) {
    struct Case {
        const char* name;
        nlohmann::json info;
        const char* expected;
    };
    const Case cases[] = {
        {"string version", {{"CFBundleVersion", "77"}}, "77"},
        {"missing", nlohmann::json::object(), "0"},
        {"not a string", {{"CFBundleVersion", 77}}, "0"},
    };
    for (const auto& c : cases) {
        auto deps = dependencies();
        deps.bundle = platform::Bundle::fromInfo(scratch_, c.info);
        // Each case starts a fresh provider and resets it, so each heartbeat is written from that
        // case's bundle.
        start(std::move(deps));
        const auto beat = ExtHeartbeat::lastBeat();
        ASSERT_TRUE(beat) << c.name;
        EXPECT_EQ(beat->version, c.expected) << c.name;
        provider_.reset();
    }
}

TEST_F(VelmoraProviderSourceTest, WorksWithoutAppGroupSuite) {
    auto deps = dependencies();
    // With no suite, the name stored in the shared defaults is not read, so the default name is
    // published and no heartbeat is written. Withdrawal stores no ghosted-at time, and an
    // inconclusive check still republishes.
    deps.suite = nullptr;
    AppGroup::defaults()->set(CameraNameConfig::Key::displayName, "Ignored");
    start(std::move(deps));
    EXPECT_EQ(hostName(), std::string(CameraNameConfig::defaultName));
    EXPECT_FALSE(ExtHeartbeat::lastBeat());
    withdraw();
    EXPECT_FALSE(AppGroup::defaults()->contains(VelmoraProviderSource::kGhostedAtKey));
    makeChecksInconclusive();
    EXPECT_FALSE(check().isGhosted);
}

// The death test reads the child's stderr itself, so this fixture leaves stderr alone.
class VelmoraProviderSourceDeathTest : public VelmoraProviderSourceTest {
protected:
    void SetUp() override {}
    void TearDown() override {}
};

TEST_F(VelmoraProviderSourceDeathTest, FirstDeviceThatCannotBeAddedIsFatal) {
    // The threadsafe style runs the death statement in a newly started copy of the test binary,
    // not in a plain fork of this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A failed first add during start ends the process, and the pattern must match the message in
    // the child's stderr.
    EXPECT_DEATH(
        {
            host_.setAddFailure("no graph");
            start();
        },
        "Failed to add device: no graph");
}

TEST_F(VelmoraProviderSourceTest, RenameReplacesTheDevice) {
    start();
    changeName("Studio");
    const Snapshot snapshot =
        eventually([](const Snapshot& s) { return s.publishedName == "Studio"; });
    EXPECT_FALSE(snapshot.pendingName);
    EXPECT_EQ(hostName(), "Studio");
    // A rename withdraws the old device and adds another, which makes one more add and one
    // withdrawal.
    EXPECT_EQ(host_.addCalls(), 2);
    EXPECT_EQ(host_.withdrawals(), 1);
}

TEST_F(VelmoraProviderSourceTest, RenameWaitsForTheLastStopAndTakesTheNewestName) {
    start();
    ASSERT_TRUE(host_.startStream());
    ASSERT_TRUE(host_.startStream());
    changeName("First");
    // With two clients streaming, the rename waits as pendingName, and a newer name replaces the
    // waiting one.
    eventually([](const Snapshot& s) { return s.pendingName == "First"; });
    changeName("Second");
    eventually([](const Snapshot& s) { return s.pendingName == "Second"; });
    EXPECT_EQ(hostName(), "Velmora");

    // One client still streams after this stop, so the published name stays.
    ASSERT_TRUE(host_.stopStream());
    EXPECT_EQ(provider_->snapshot().publishedName, "Velmora");
    ASSERT_TRUE(host_.stopStream());
    const Snapshot snapshot = provider_->snapshot();
    EXPECT_EQ(snapshot.publishedName, "Second");
    EXPECT_FALSE(snapshot.pendingName);
    EXPECT_EQ(hostName(), "Second");
    // Only the newest name was published at the last stop: two adds in all, not three.
    EXPECT_EQ(host_.addCalls(), 2);
}

TEST_F(VelmoraProviderSourceTest, RenameToTheCurrentNameClearsTheWaitingOne) {
    start();
    ASSERT_TRUE(host_.startStream());
    changeName("Elsewhere");
    eventually([](const Snapshot& s) { return s.pendingName == "Elsewhere"; });
    // Renaming back to the published name drops the waiting name, so the stop below changes
    // nothing.
    changeName("Velmora");
    eventually([](const Snapshot& s) { return !s.pendingName; });
    ASSERT_TRUE(host_.stopStream());
    EXPECT_EQ(provider_->snapshot().publishedName, "Velmora");
    EXPECT_EQ(host_.addCalls(), 1);
    EXPECT_EQ(host_.withdrawals(), 0);
}

TEST_F(VelmoraProviderSourceTest, WithdrawsAfterTwentyFourAbsentChecks) {
    start();
    // 23 absent hourly checks are one short of the rule, so the camera stays and no ghosted-at
    // time is stored.
    Snapshot snapshot = check(GhostRule::checksRequired - 1);
    EXPECT_EQ(snapshot.streak, 23);
    EXPECT_FALSE(snapshot.isGhosted);
    EXPECT_EQ(hostName(), "Velmora");
    EXPECT_FALSE(AppGroup::defaults()->contains(VelmoraProviderSource::kGhostedAtKey));

    snapshot = check();
    EXPECT_TRUE(snapshot.isGhosted);
    EXPECT_FALSE(snapshot.publishedName);
    EXPECT_FALSE(hostName());
    // The ghosted-at key holds the wall time of the check that withdrew the camera.
    EXPECT_EQ(AppGroup::defaults()->doubleValue(VelmoraProviderSource::kGhostedAtKey),
              clock_->wallSeconds());
    EXPECT_EQ(occurrences(log(),
                          "Velmora ghost: app absent for 24 consecutive checks — "
                          "unpublishing camera\n"),
              1);

    // Further absent checks keep it withdrawn and log nothing more.
    snapshot = check(3);
    EXPECT_TRUE(snapshot.isGhosted);
    // Still one add: absent checks after the withdrawal publish nothing.
    EXPECT_EQ(host_.addCalls(), 1);
}

TEST_F(VelmoraProviderSourceTest, DoesNotWithdrawWhileStreaming) {
    start();
    ASSERT_TRUE(host_.startStream());
    // 25 absent checks while a client streams leave the camera published, yet the streak keeps
    // counting.
    EXPECT_FALSE(check(GhostRule::checksRequired + 1).isGhosted);
    ASSERT_TRUE(host_.stopStream());
    const Snapshot snapshot = check();
    EXPECT_TRUE(snapshot.isGhosted);
    // The streak reached 26, and the first check after the last stop withdraws at once, logging
    // the count reached.
    EXPECT_EQ(snapshot.streak, 26);
    EXPECT_EQ(occurrences(log(), "Velmora ghost: app absent for 26 consecutive checks"), 1);
    EXPECT_EQ(occurrences(log(), "unpublishing camera"), 1);
}

TEST_F(VelmoraProviderSourceTest, ChecksThatAreNotAbsentRepublish) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    const Case cases[] = {
        {"present", [this] { installApp(); }},
        {"inconclusive", [this] { makeChecksInconclusive(); }},
    };
    start();
    for (const auto& c : cases) {
        // Removing whatever the previous case made starts each case from absent checks.
        removeApp();
        withdraw();
        // Stored without a notification, so only the check below can pick it up.
        storeName(std::string("After ") + c.name);
        c.arrange();
        // One present or inconclusive check republishes with the stored name, resets the streak
        // and deletes the ghosted-at key.
        const Snapshot snapshot = check();
        EXPECT_FALSE(snapshot.isGhosted) << c.name;
        EXPECT_EQ(snapshot.streak, 0) << c.name;
        EXPECT_EQ(hostName(), std::string("After ") + c.name) << c.name;
        EXPECT_FALSE(AppGroup::defaults()->contains(VelmoraProviderSource::kGhostedAtKey))
            << c.name;
    }
    EXPECT_EQ(occurrences(log(), "Velmora ghost: camera republished\n"), 2);
}

TEST_F(VelmoraProviderSourceTest, AnyNotificationRepublishesAndResetsTheStreak) {
    // All three notification names are expected to republish a withdrawn camera.
    const std::string* notifications[] = {&DarwinNotifier::cameraNameChangedNotification(),
                                          &DarwinNotifier::stateChangedNotification(),
                                          &DarwinNotifier::liveFXChangedNotification()};
    start();
    int round = 0;
    for (const auto* notification : notifications) {
        withdraw();
        const std::string name = "Back " + std::to_string(++round);
        storeName(name);
        // Any of these notifications republishes with the name stored at that moment.
        DarwinNotifier::post(*notification);
        const Snapshot snapshot = eventually([](const Snapshot& s) { return !s.isGhosted; });
        EXPECT_EQ(snapshot.streak, 0) << *notification;
        EXPECT_EQ(hostName(), name);
        EXPECT_FALSE(snapshot.pendingName);
        EXPECT_FALSE(AppGroup::defaults()->contains(VelmoraProviderSource::kGhostedAtKey));
    }
}

TEST_F(VelmoraProviderSourceTest, NotificationResetsTheStreakWhilePublished) {
    start();
    // Five absent checks give a streak of 5.
    EXPECT_EQ(check(5).streak, 5);
    DarwinNotifier::post(DarwinNotifier::stateChangedNotification());
    eventually([](const Snapshot& s) { return s.streak == 0; });
    // Had the notification not reset the streak, 5 + 23 = 28 absent checks would pass the 24
    // needed. Instead the camera stays, with only the first add.
    EXPECT_FALSE(check(GhostRule::checksRequired - 1).isGhosted);
    EXPECT_EQ(host_.addCalls(), 1);
}

TEST_F(VelmoraProviderSourceTest, FailedRepublicationStaysWithdrawnUntilTheNextTry) {
    start();
    withdraw();
    // Makes the republishing add fail at the next check, which would otherwise republish.
    host_.setAddFailure("graph busy");
    makeChecksInconclusive();
    // The failed add keeps the camera withdrawn, logs the host's error and keeps the ghosted-at
    // key.
    EXPECT_TRUE(check().isGhosted);
    EXPECT_EQ(occurrences(log(), "Velmora ghost: addDevice failed: graph busy\n"), 1);
    EXPECT_EQ(occurrences(log(), "Velmora ghost: camera republished"), 0);
    EXPECT_TRUE(AppGroup::defaults()->contains(VelmoraProviderSource::kGhostedAtKey));

    host_.setAddFailure(std::nullopt);
    // The next hourly check tries again and succeeds.
    EXPECT_FALSE(check().isGhosted);
    EXPECT_EQ(hostName(), "Velmora");
}

// When the device with the new name cannot be added, the camera must not stay unpublished: a
// retry, the next notification or the next check publishes it again with the stored name.
TEST_F(VelmoraProviderSourceTest, FailedRenameIsRepublishedLater) {
    enum class Restorer { Retry, Notification, Check };
    for (const Restorer restorer : {Restorer::Retry, Restorer::Notification, Restorer::Check}) {
        SCOPED_TRACE(static_cast<int>(restorer));
        // Each round starts from the original name, since the shared defaults keep the previous
        // round's rename.
        storeName("Velmora");
        start();
        if (restorer == Restorer::Check) {
            // Just before the first hourly check, so that it comes before the first retry.
            clock_->advance(1h - 1s);
        }
        host_.setAddFailure("graph gone");
        changeName("Renamed");
        // The old device is gone and the new one failed, so nothing is published, yet this is not
        // a ghost withdrawal.
        Snapshot snapshot = eventually([](const Snapshot& s) { return !s.publishedName; });
        EXPECT_FALSE(snapshot.isGhosted);
        EXPECT_FALSE(hostName());

        switch (restorer) {
            case Restorer::Retry:
                // The retry keeps failing: 2 s, then 4 s later.
                clock_->advance(2s);
                EXPECT_FALSE(provider_->snapshot().publishedName);
                host_.setAddFailure(std::nullopt);
                // At 5 s, one second before the second retry at 6 s, still nothing is published.
                clock_->advance(3s);
                EXPECT_FALSE(provider_->snapshot().publishedName);
                // At 6 s the second retry runs and succeeds.
                clock_->advance(1s);
                break;
            case Restorer::Notification:
                host_.setAddFailure(std::nullopt);
                DarwinNotifier::post(DarwinNotifier::liveFXChangedNotification());
                eventually([](const Snapshot& s) { return s.publishedName.has_value(); });
                break;
            case Restorer::Check:
                host_.setAddFailure(std::nullopt);
                // Reaches the first hourly check, which republishes before the 2 s retry would
                // have run.
                clock_->advance(1s);
                break;
        }
        snapshot = provider_->snapshot();
        EXPECT_EQ(snapshot.publishedName, "Renamed");
        EXPECT_FALSE(snapshot.isGhosted);
        EXPECT_EQ(hostName(), "Renamed");
        const int addCalls = host_.addCalls();
        clock_->advance(2min);
        EXPECT_EQ(provider_->snapshot().publishedName, "Renamed");
        // No retry is left pending once the camera is back: two minutes later the add count has
        // not moved.
        EXPECT_EQ(host_.addCalls(), addCalls) << "a retry ran after the camera was back";
        provider_.reset();
    }
    // Four failures are logged: two in the retry round (the rename and the 2 s retry) and one in
    // each of the other rounds.
    EXPECT_EQ(occurrences(log(), "Velmora: camera rename failed: graph gone\n"), 4);
}

// PipeWire restarting under the daemon takes the camera with it: the daemon adds it again, with
// quick, quiet retries until the graph takes it.
TEST_F(VelmoraProviderSourceTest, LostDeviceIsPublishedAgainOnceTheHostTakesIt) {
    start();
    // Kept so the test can see this same device source lose its client.
    const auto deviceSource = provider_->deviceSource();
    ASSERT_TRUE(host_.startStream());
    // The first try after the loss fails as well.
    host_.setAddFailure("PipeWire is not running");
    // The loss withdraws the dead device, drops its client and makes one immediate add, which
    // fails.
    ASSERT_TRUE(host_.loseDevice("connection lost"));
    Snapshot snapshot = provider_->snapshot();
    EXPECT_FALSE(hostName());
    EXPECT_FALSE(snapshot.isGhosted);
    EXPECT_EQ(deviceSource->streamingCounter(), 0u) << "its client is gone";
    EXPECT_EQ(host_.withdrawals(), 1) << "the dead device is let go";
    EXPECT_EQ(host_.addCalls(), 2) << "one try at once";

    // Then 1/4 s, doubling up to 2 s, on the provider's clock.
    int addCalls = 2;
    // The wait doubles from 250 ms up to a cap of 2 s. One nanosecond short of each wait no add
    // runs, and at the wait exactly one does.
    for (const platform::Nanos wait : {250ms, 500ms, 1000ms, 2000ms, 2000ms, 2000ms}) {
        clock_->advance(wait - 1ns);
        (void)provider_->snapshot();
        EXPECT_EQ(host_.addCalls(), addCalls);
        clock_->advance(1ns);
        (void)provider_->snapshot();
        EXPECT_EQ(host_.addCalls(), ++addCalls);
    }
    // A rename meanwhile waits for the camera (its notification tries once more at once).
    changeName("Renamed");
    eventually([](const Snapshot& s) { return s.pendingName == "Renamed"; });
    // The add tried by the rename's notification counts too.
    EXPECT_EQ(host_.addCalls(), ++addCalls);

    // PipeWire is back: the next try adds the same device source's device under the same node
    // name, and the waiting rename follows.
    host_.setAddFailure(std::nullopt);
    // The next 2 s retry adds the device, then the waiting rename adds the renamed one.
    clock_->advance(2s);
    snapshot = provider_->snapshot();
    EXPECT_EQ(snapshot.publishedName, "Renamed");
    EXPECT_FALSE(snapshot.pendingName);
    EXPECT_EQ(hostName(), "Renamed");
    // The same unique ID, so clients see the same camera again.
    EXPECT_EQ(host_.publishedSpec()->uniqueID, kDeviceUniqueID);
    EXPECT_EQ(host_.addCalls(), addCalls + 2) << "the device again, then the renamed one";
    EXPECT_TRUE(host_.startStream()) << "clients can read it again";
    clock_->advance(2min);
    EXPECT_EQ(host_.addCalls(), addCalls + 2) << "a retry ran after the camera was back";

    const std::string text = log();
    EXPECT_EQ(occurrences(text,
                          "Velmora: lost the camera's PipeWire connection (connection "
                          "lost); publishing it again once PipeWire answers\n"),
              1);
    EXPECT_EQ(occurrences(text, "Velmora: camera published again\n"), 1);
    EXPECT_EQ(occurrences(text, "camera rename failed"), 0) << "failed tries are quiet";
}

// PipeWire still going away when the camera is published again takes the new device too: that
// loss counts like the first, and the camera is published once more when the host takes it. A
// device lost again right after it was published again (a PipeWire that takes connections and
// drops them) is tried again after a wait that grows, never at once in a busy loop; one that
// stayed a while is tried again at once.
TEST_F(VelmoraProviderSourceTest, DeviceLostRightAfterItWasPublishedAgainIsTriedAgainAfterAWait) {
    start();
    // The first loss of a device publishes it again at once.
    ASSERT_TRUE(host_.loseDevice("disconnected"));
    (void)provider_->snapshot();
    EXPECT_EQ(host_.addCalls(), 2) << "published again at once";

    int addCalls = 2;
    for (const platform::Nanos wait : {250ms, 500ms, 1000ms, 2000ms, 2000ms}) {
        ASSERT_TRUE(hostName());
        // Lost again right after being published again, so there is no immediate try this time.
        ASSERT_TRUE(host_.loseDevice("disconnected"));
        (void)provider_->snapshot();
        // One nanosecond short of the wait nothing is tried. The waits go 250 ms, 500 ms and 1 s,
        // then stay at 2 s.
        clock_->advance(wait - 1ns);
        (void)provider_->snapshot();
        EXPECT_EQ(host_.addCalls(), addCalls) << "tried again before " << wait.count() << " ns";
        clock_->advance(1ns);
        (void)provider_->snapshot();
        EXPECT_EQ(host_.addCalls(), ++addCalls);
    }
    EXPECT_TRUE(hostName()) << "the camera is back";

    // A device that stayed published for 2 s is tried again at once when lost.
    clock_->advance(2s);
    ASSERT_TRUE(host_.loseDevice("disconnected"));
    (void)provider_->snapshot();
    EXPECT_EQ(host_.addCalls(), ++addCalls) << "a device that stayed is published again at once";
    EXPECT_TRUE(hostName());
    // Seven republications: the first, the five in the loop and the last.
    EXPECT_EQ(occurrences(log(), "Velmora: camera published again\n"), 7);
}

}  // namespace
}  // namespace velmora::cameraext
