/*
 * Checks two things: the heartbeat, which keeps a version string, a floating-point beat time and a
 * streaming flag in a defaults suite, and the alive lock, which tells whether any process holds a
 * lock file in the app group container. The heartbeat tests use a suite file made for each test
 * or, through the plain overloads, AppGroup::defaults(). The lock tests run VELMORA_CHILD
 * functions as separate processes through test::Child. They talk to those processes only through
 * marker files and exit statuses, because a process that takes the lock keeps it until it ends.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "VelmoraShared/AppAliveLock.h"
#include "VelmoraShared/AppGroup.h"
#include "VelmoraShared/Date.h"
#include "VelmoraShared/ExtHeartbeat.h"
#include "platform/Defaults.h"
#include "tests/support/ChildProcess.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
namespace Key = ExtHeartbeat::Key;

class ExtHeartbeatTest : public ::testing::Test {
protected:
    // Each test gets its own suite file in the sandbox, so stored keys never carry over between
    // tests.
    platform::Defaults suite_{test::sandbox() / "suite.json"};
};

TEST_F(ExtHeartbeatTest, BeatStoresVersionAndTimeAsTheirTypes) {
    // Reading the clock before and after the beat bounds the stored time without needing a fixed
    // clock.
    const double before = Date::now().timeIntervalSince1970();
    ExtHeartbeat::beat(&suite_, "31");
    const double after = Date::now().timeIntervalSince1970();

    EXPECT_EQ(suite_.object(Key::version), nlohmann::json("31"));
    ASSERT_TRUE(suite_.object(Key::beatAt).has_value());
    // The time must be stored as a float, not an integer, so fractions of a second survive.
    EXPECT_TRUE(suite_.object(Key::beatAt)->is_number_float());
    const auto beat = ExtHeartbeat::lastBeat(&suite_);
    ASSERT_TRUE(beat.has_value());
    EXPECT_EQ(beat->version, "31");
    EXPECT_GE(beat->at, before);
    EXPECT_LE(beat->at, after);
}

TEST_F(ExtHeartbeatTest, LastBeatNeedsBothValues) {
    // lastBeat gives nullopt unless both the version and the time are stored, and removing either
    // one brings nullopt back.
    EXPECT_EQ(ExtHeartbeat::lastBeat(&suite_), std::nullopt);
    suite_.set(Key::version, "30");
    EXPECT_EQ(ExtHeartbeat::lastBeat(&suite_), std::nullopt);
    suite_.set(Key::beatAt, 1767225600.5);
    EXPECT_EQ(ExtHeartbeat::lastBeat(&suite_), (ExtHeartbeat::Beat{"30", 1767225600.5}));
    suite_.remove(Key::version);
    EXPECT_EQ(ExtHeartbeat::lastBeat(&suite_), std::nullopt);
}

TEST_F(ExtHeartbeatTest, StreamingFlag) {
    EXPECT_FALSE(ExtHeartbeat::isStreaming(&suite_));
    ExtHeartbeat::setStreaming(&suite_, true);
    EXPECT_EQ(suite_.object(Key::streaming), nlohmann::json(true));
    EXPECT_TRUE(ExtHeartbeat::isStreaming(&suite_));
    ExtHeartbeat::setStreaming(&suite_, false);
    EXPECT_FALSE(ExtHeartbeat::isStreaming(&suite_));
}

// A null suite is accepted everywhere: writes are dropped, and reads fall back to no beat and not
// streaming.
TEST_F(ExtHeartbeatTest, WithoutASuiteWritersDoNothingAndReadersGiveDefaults) {
    ExtHeartbeat::beat(nullptr, "31");
    ExtHeartbeat::setStreaming(nullptr, true);
    EXPECT_EQ(ExtHeartbeat::lastBeat(nullptr), std::nullopt);
    EXPECT_FALSE(ExtHeartbeat::isStreaming(nullptr));
}

TEST_F(ExtHeartbeatTest, PlainOperationsUseTheAppGroupSuite) {
    ExtHeartbeat::beat("44");
    ExtHeartbeat::setStreaming(true);
    ASSERT_NE(AppGroup::defaults(), nullptr);
    EXPECT_EQ(AppGroup::defaults()->stringValue(Key::version), "44");
    EXPECT_EQ(ExtHeartbeat::lastBeat()->version, "44");
    EXPECT_TRUE(ExtHeartbeat::isStreaming());
    // The plain overloads must not touch the fixture's suite, so its file is never created.
    EXPECT_FALSE(fs::exists(suite_.file()));
}

// Markers between the test and its children live in the sandbox's home, which children inherit.
fs::path marker(const std::string& name) {
    return fs::path(std::getenv("HOME")) / name;
}

void touch(const fs::path& path) {
    std::ofstream(path) << "x";
}

bool waitForMarker(const std::string& name) {
    // Polls for up to 30 seconds and gives false on timeout, which the children turn into exit
    // status 1.
    return test::waitFor([&] { return fs::exists(marker(name)); }, std::chrono::seconds(30));
}

fs::path lockFile() {
    return AppGroup::containerURL() / "app.alive.lock";
}

// How many of this process's descriptors are open on the lock file.
int lockDescriptors() {
    int count = 0;
    // Each entry in /proc/self/fd is a symlink to what that descriptor has open, so comparing its
    // target with the lock path counts lock descriptors. The error_code form keeps an entry that
    // vanishes during the walk from throwing.
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (fs::read_symlink(entry.path(), ec) == lockFile()) {
            ++count;
        }
    }
    return count;
}

// Takes the lock, says "held", and keeps running until "release" appears.
VELMORA_CHILD(holdAliveLock) {
    AppAliveLock::acquire();
    // The marker is written only after acquire returns, so seeing "held" means the lock is already
    // taken.
    touch(marker("held"));
    return waitForMarker("release") ? 0 : 1;
}

// Exit status 1 when the lock is held by someone.
VELMORA_CHILD(probeAliveLock) {
    // A child can report back to the test only through its exit status.
    return AppAliveLock::appIsRunning() ? 1 : 0;
}

// Keeps running until "release" appears.
VELMORA_CHILD(waitForRelease) {
    touch(marker("waiting"));
    return waitForMarker("release") ? 0 : 1;
}

// Takes the lock, starts a child that outlives it, and ends without stopping that child.
VELMORA_CHILD(acquireThenSpawn) {
    AppAliveLock::acquire();
    // The Child is made with new and never deleted, so its destructor never runs in this process.
    auto* child = new test::Child("waitForRelease");
    // The pid is written only once the started process is running, so the test can rely on it
    // being alive.
    if (!waitForMarker("waiting")) {
        return 1;
    }
    std::ofstream(marker("pid")) << child->pid();
    ::_exit(0);
}

TEST(AppAliveLockTest, NoLockFileMeansNotRunning) {
    EXPECT_FALSE(AppAliveLock::appIsRunning());
    // Asking whether the app runs must not create the lock file.
    EXPECT_FALSE(fs::exists(lockFile()));
}

TEST(AppAliveLockTest, LockHeldByAnotherProcessEndsWithIt) {
    // A clean exit and a SIGKILL must both free the lock; a killed holder runs none of its own
    // code on the way out.
    for (const bool crash : {false, true}) {
        // Markers left from the previous round are removed first, or the waits would see them at
        // once.
        fs::remove(marker("held"));
        fs::remove(marker("release"));
        test::Child holder("holdAliveLock");
        ASSERT_TRUE(waitForMarker("held"));
        EXPECT_TRUE(AppAliveLock::appIsRunning()) << crash;

        if (crash) {
            holder.kill(SIGKILL);
            // test::Child reports a death by signal as 128 plus the signal number.
            EXPECT_EQ(holder.wait(), 128 + SIGKILL);
        } else {
            touch(marker("release"));
            EXPECT_EQ(holder.wait(), 0);
        }
        EXPECT_FALSE(AppAliveLock::appIsRunning()) << crash;
        // The file stays after its holder ends, so only a held lock means the app is running.
        EXPECT_TRUE(fs::exists(lockFile()));
    }
}

// A process keeps the lock it took until it ends, so the tests take it in children of their own.
// Says "first" with the descriptors it holds on the lock file after an acquire, acquires again on
// "again" and says "second" likewise, then keeps running until "done" appears.
VELMORA_CHILD(acquireOnCue) {
    const auto say = [](const std::string& name) {
        // waitForMarker only checks that the file exists. Writing to a ".part" name and then
        // renaming it makes the marker appear with its count already inside.
        std::ofstream(marker(name + ".part")) << lockDescriptors();
        fs::rename(marker(name + ".part"), marker(name));
    };
    AppAliveLock::acquire();
    say("first");
    if (!waitForMarker("again")) {
        return 1;
    }
    AppAliveLock::acquire();
    say("second");
    return waitForMarker("done") ? 0 : 1;
}

int descriptorsSaid(const std::string& name) {
    // Stays -1 when the marker cannot be read as a number.
    int count = -1;
    std::ifstream(marker(name)) >> count;
    return count;
}

TEST(AppAliveLockTest, AcquireKeepsOneDescriptorAndIsSeenByOthers) {
    test::Child acquirer("acquireOnCue");
    ASSERT_TRUE(waitForMarker("first"));
    EXPECT_EQ(descriptorsSaid("first"), 1);
    touch(marker("again"));
    ASSERT_TRUE(waitForMarker("second"));
    // A second acquire in a process that already holds the lock must not open another descriptor.
    EXPECT_EQ(descriptorsSaid("second"), 1);
    // The lock file is created as rw-r--r--.
    EXPECT_EQ(fs::status(lockFile()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);

    test::Child probe("probeAliveLock");
    // The probe runs in another process and must see the lock as held, which it reports as exit
    // status 1.
    EXPECT_EQ(probe.wait(), 1);
    touch(marker("done"));
    EXPECT_EQ(acquirer.wait(), 0);
}

TEST(AppAliveLockTest, RefusedAcquireIsRetriedByTheNextCall) {
    test::Child holder("holdAliveLock");
    ASSERT_TRUE(waitForMarker("held"));
    test::Child acquirer("acquireOnCue");
    ASSERT_TRUE(waitForMarker("first"));
    // When another process holds the lock, a refused acquire keeps no descriptor open.
    EXPECT_EQ(descriptorsSaid("first"), 0);

    touch(marker("release"));
    ASSERT_EQ(holder.wait(), 0);
    touch(marker("again"));
    ASSERT_TRUE(waitForMarker("second"));
    // Once the holder has ended, the next acquire in the same process takes the lock.
    EXPECT_EQ(descriptorsSaid("second"), 1);
    test::Child probe("probeAliveLock");
    EXPECT_EQ(probe.wait(), 1);
    touch(marker("done"));
    EXPECT_EQ(acquirer.wait(), 0);
}

TEST(AppAliveLockTest, ProcessStartedByTheHolderDoesNotKeepTheLock) {
    test::Child holder("acquireThenSpawn");
    ASSERT_EQ(holder.wait(), 0);
    pid_t orphan = 0;
    std::ifstream(marker("pid")) >> orphan;
    ASSERT_GT(orphan, 0);

    // Signal 0 only checks that the process exists.
    EXPECT_EQ(::kill(orphan, 0), 0) << "the started process still runs";
    // The started process outlived the holder, yet the lock ended with the holder.
    EXPECT_FALSE(AppAliveLock::appIsRunning());
    // Lets the started process end instead of waiting out its 30 seconds.
    touch(marker("release"));
}

}  // namespace
}  // namespace velmora
