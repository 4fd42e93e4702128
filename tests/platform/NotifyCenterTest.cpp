#include "platform/NotifyCenter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <future>
#include <iterator>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/SerialQueue.h"
#include "tests/support/ChildProcess.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

constexpr const char* kName = "com.qelvarn.velmora.stateChanged";

fs::path notifyFolder() {
    return test::sandbox() / "container" / ".notify";
}

// Counts handler calls and whether each ran on the queue it was given.
struct Calls {
    std::atomic<int> count{0};
    std::atomic<int> offQueue{0};

    std::function<void()> handlerOn(SerialQueue& queue) {
        return [this, &queue] {
            if (!queue.isCurrent()) {
                ++offQueue;
            }
            ++count;
        };
    }
};

VELMORA_CHILD(poster) {
    const NotifyCenter center(args.at(0));
    const int times = args.size() > 2 ? std::stoi(args.at(2)) : 1;
    for (int i = 0; i < times; ++i) {
        center.post(args.at(1));
    }
    return 0;
}

TEST(NotifyCenter, PostInAnotherProcessReachesTheObserverOnItsQueue) {
    ASSERT_FALSE(fs::exists(notifyFolder()));
    const NotifyCenter center(notifyFolder());
    SerialQueue queue("notify.observer");
    Calls calls;
    const auto observation = center.observe(kName, queue, calls.handlerOn(queue));
    ASSERT_NE(observation, nullptr);
    struct stat st {};
    ASSERT_EQ(::stat(notifyFolder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    test::Child poster("poster", {notifyFolder().string(), kName});
    EXPECT_EQ(poster.wait(), 0);
    ASSERT_TRUE(test::waitFor([&] { return calls.count == 1; }));
    EXPECT_EQ(calls.offQueue, 0);
    EXPECT_TRUE(fs::is_regular_file(notifyFolder() / kName));
}

TEST(NotifyCenter, EachSpacedPostGivesOneCallAndOtherNamesNone) {
    const NotifyCenter center(notifyFolder());
    SerialQueue queue("notify.observer");
    Calls calls;
    const auto observation = center.observe(kName, queue, calls.handlerOn(queue));
    ASSERT_NE(observation, nullptr);
    // Events of one folder arrive in order, so a call for any of these would come before the
    // call for the real post that follows them.
    const std::string others[] = {"com.qelvarn.velmora.stateChange",
                                  "com.qelvarn.velmora.stateChangedX", std::string(".") + kName,
                                  "com.qelvarn.velmora.liveFXChanged"};
    for (int i = 1; i <= 4; ++i) {
        for (const auto& other : others) {
            center.post(other);
        }
        center.post(kName);
        ASSERT_TRUE(test::waitFor([&] { return calls.count >= i; }));
        EXPECT_EQ(calls.count, i);
    }
    EXPECT_EQ(calls.offQueue, 0);
}

TEST(NotifyCenter, ABurstGivesAtLeastOneCallAndNoMoreThanItsPosts) {
    constexpr int kPosts = 20;
    const NotifyCenter center(notifyFolder());
    SerialQueue queue("notify.observer");
    Calls calls;
    auto observation = center.observe(kName, queue, calls.handlerOn(queue));
    ASSERT_NE(observation, nullptr);
    test::Child poster("poster", {notifyFolder().string(), kName, std::to_string(kPosts)});
    EXPECT_EQ(poster.wait(), 0);
    ASSERT_TRUE(test::waitFor([&] { return calls.count >= 1; }));
    observation.reset();
    queue.sync([] {});
    EXPECT_LE(calls.count, kPosts);
}

TEST(NotifyCenter, NoCallAfterTheObservationIsDestroyed) {
    const NotifyCenter center(notifyFolder());
    SerialQueue blocked("notify.blocked");
    SerialQueue witnessQueue("notify.witness");
    Calls calls;
    Calls witness;
    auto observation = center.observe(kName, blocked, calls.handlerOn(blocked));
    const auto witnessObservation =
        center.observe(kName, witnessQueue, witness.handlerOn(witnessQueue));
    ASSERT_NE(observation, nullptr);
    ASSERT_NE(witnessObservation, nullptr);

    // Hold the observing queue so that the delivery waits on it behind the gate.
    std::promise<void> gate;
    blocked.async([opened = gate.get_future().share()] { opened.wait(); });
    center.post(kName);
    const bool witnessed = test::waitFor([&] { return witness.count == 1; });
    observation.reset();
    gate.set_value();
    ASSERT_TRUE(witnessed);
    blocked.sync([] {});
    EXPECT_EQ(calls.count, 0);

    center.post(kName);
    ASSERT_TRUE(test::waitFor([&] { return witness.count == 2; }));
    blocked.sync([] {});
    EXPECT_EQ(calls.count, 0);
}

TEST(NotifyCenter, AnObservationCanBeDestroyedInsideItsHandler) {
    const NotifyCenter center(notifyFolder());
    SerialQueue queue("notify.observer");
    SerialQueue witnessQueue("notify.witness");
    Calls witness;
    std::atomic<int> calls{0};
    std::atomic<bool> destroyed{false};
    std::unique_ptr<NotifyCenter::Observation> observation;
    // Made on the queue, like every other access to the pointer.
    queue.sync([&] {
        observation = center.observe(kName, queue, [&] {
            ++calls;
            observation.reset();
            destroyed = true;  // touches the handler's captures after its own unregistration
        });
    });
    const auto witnessObservation =
        center.observe(kName, witnessQueue, witness.handlerOn(witnessQueue));
    bool observing = false;
    queue.sync([&] { observing = observation != nullptr; });
    ASSERT_TRUE(observing);
    ASSERT_NE(witnessObservation, nullptr);

    center.post(kName);
    // Unread identical events merge, so the witness must have taken the first post in.
    ASSERT_TRUE(test::waitFor([&] { return destroyed && witness.count == 1; }));
    center.post(kName);
    ASSERT_TRUE(test::waitFor([&] { return witness.count == 2; }));
    queue.sync([] {});
    EXPECT_EQ(calls, 1);
}

TEST(NotifyCenter, DestroyingOffTheQueueWaitsForTheRunningHandler) {
    const NotifyCenter center(notifyFolder());
    SerialQueue queue("notify.observer");
    std::atomic<int> sequence{0};
    std::atomic<int> handlerEnded{0};
    std::atomic<bool> entered{false};
    std::atomic<bool> destroying{false};
    auto observation = center.observe(kName, queue, [&] {
        entered = true;
        test::waitFor([&] { return destroying.load(); });
        handlerEnded = ++sequence;
    });
    ASSERT_NE(observation, nullptr);

    center.post(kName);
    ASSERT_TRUE(test::waitFor([&] { return entered.load(); }));
    int destructorReturned = 0;
    std::thread destroyer([&] {
        destroying = true;
        observation.reset();
        destructorReturned = ++sequence;
    });
    destroyer.join();
    EXPECT_EQ(handlerEnded, 1);
    EXPECT_EQ(destructorReturned, 2);
}

TEST(NotifyCenter, UnsafeNamesAndUnusableFoldersAreRefused) {
    SerialQueue queue("notify.observer");
    const NotifyCenter center(notifyFolder());
    for (const std::string& name :
         {std::string(), std::string("."), std::string(".."), std::string("../escape"),
          std::string("a/b"), std::string("a\0b", 3), std::string(248, 'n')}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(center.observe(name, queue, [] {}), nullptr);
        center.post(name);
    }
    EXPECT_FALSE(fs::exists(notifyFolder().parent_path() / "escape"));
    EXPECT_FALSE(fs::exists(notifyFolder() / "a"));
    EXPECT_NE(center.observe(std::string(247, 'n'), queue, [] {}), nullptr);

    std::ofstream(test::sandbox() / "plain-file") << "x";
    const NotifyCenter blocked(test::sandbox() / "plain-file" / ".notify");
    blocked.post(kName);  // nothing to post into; must simply do nothing
}

// A folder that cannot be watched is logged and tried again: once it can be, posts are heard.
TEST(NotifyCenter, AFolderThatCannotBeWatchedIsLoggedAndRetried) {
    SerialQueue queue("notify.observer");
    const fs::path obstacle = test::sandbox() / "plain-file";
    std::ofstream(obstacle) << "x";
    const NotifyCenter center(obstacle / ".notify");
    Calls calls;
    testing::internal::CaptureStderr();
    const auto observation = center.observe(kName, queue, calls.handlerOn(queue));
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_NE(observation, nullptr);
    EXPECT_NE(log.find("Cannot watch " + (obstacle / ".notify").string()), std::string::npos)
        << log;

    fs::remove(obstacle);
    center.post(kName);  // makes the folder; the retry then watches it and tells the observer
    ASSERT_TRUE(test::waitFor([&] { return calls.count >= 1; }));
    const int before = calls.count;
    center.post(kName);
    EXPECT_TRUE(test::waitFor([&] { return calls.count > before; }));
}

// Removing the folder (an uninstall, a clean-up) does not leave the observer deaf once it exists
// again; a post it may have missed meanwhile reaches it as one call.
TEST(NotifyCenter, ARemovedAndRecreatedFolderIsWatchedAgain) {
    const NotifyCenter center(notifyFolder());
    SerialQueue queue("notify.observer");
    Calls calls;
    const auto observation = center.observe(kName, queue, calls.handlerOn(queue));
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        fs::remove_all(notifyFolder());
        const int before = calls.count;
        center.post(kName);
        ASSERT_TRUE(test::waitFor([&] { return calls.count > before; }));
        const int heard = calls.count;
        center.post(kName);
        EXPECT_TRUE(test::waitFor([&] { return calls.count > heard; }));
        EXPECT_EQ(calls.offQueue, 0);
    }
}

int countFds(std::string_view target) {
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        count += fs::read_symlink(entry.path(), ec).string() == target ? 1 : 0;
    }
    return count;
}

int countThreads() {
    return static_cast<int>(
        std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator()));
}

// Inotify instances are a scarce per-user resource (128 by default): the process uses one, with
// one thread, however many names and folders it observes.
TEST(NotifyCenter, OneInotifyInstanceAndOneThreadServeEveryObservation) {
    SerialQueue queue("notify.observer");
    // The watching thread starts with the process's first observation (maybe an earlier test's)
    // and stays: at most one more thread for this one, and none for the others.
    const int bare = countThreads();
    Calls calls;
    const NotifyCenter first(notifyFolder());
    std::vector<std::unique_ptr<NotifyCenter::Observation>> observations;
    observations.push_back(first.observe("first", queue, calls.handlerOn(queue)));
    const int threadsBefore = countThreads();
    EXPECT_LE(threadsBefore, bare + 1);
    const NotifyCenter second(test::sandbox() / "other" / ".notify");
    for (const std::string name : {"a", "b", "c", "d", "e"}) {
        observations.push_back(first.observe(name, queue, calls.handlerOn(queue)));
        observations.push_back(second.observe(name, queue, calls.handlerOn(queue)));
    }
    EXPECT_EQ(countFds("anon_inode:inotify"), 1);
    EXPECT_EQ(countThreads(), threadsBefore);
    first.post("c");
    second.post("e");
    EXPECT_TRUE(test::waitFor([&] { return calls.count == 2; }));
    observations.clear();
    EXPECT_EQ(countFds("anon_inode:inotify"), 1);  // kept for the next observation
}

}  // namespace
}  // namespace velmora::platform
