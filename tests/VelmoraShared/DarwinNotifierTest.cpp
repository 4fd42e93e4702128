/*
 * Tests cross-process notifications: the fixed notification names, delivery to a handler on its
 * own serial queue when a child process posts, and silence after an observation is removed. The
 * child entry point is registered by name, and postFromChild runs it with the names as arguments.
 */
#include "VelmoraShared/DarwinNotifier.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "platform/SerialQueue.h"
#include "tests/support/ChildProcess.h"

namespace velmora {
namespace {

namespace DN = DarwinNotifier;

// Posts each name given, in order.
VELMORA_CHILD(postNotifications) {
    // Posts in argument order, so one child can post several names.
    for (const auto& name : args) {
        DN::post(name);
    }
    return 0;
}

// The ASSERT leaves only this helper; the failure is still recorded for the test.
void postFromChild(const std::vector<std::string>& names) {
    test::Child child("postNotifications", names);
    ASSERT_EQ(child.wait(), 0);
}

// Counts the calls of one observation and whether any ran off its queue.
struct Calls {
    // Atomics because the handler runs on the queue's thread while the test thread polls the
    // counts.
    std::atomic<int> count{0};
    std::atomic<int> offQueue{0};

    std::function<void()> handler(const platform::SerialQueue& queue) {
        // Captures this and the queue by reference, so both must outlive the observation.
        return [this, &queue] {
            if (!queue.isCurrent()) {
                ++offQueue;
            }
            ++count;
        };
    }
};

TEST(DarwinNotifierTest, NamesCarryTheBaseIdentifier) {
    EXPECT_EQ(DN::stateChangedNotification(), "com.qelvarn.velmora.stateChanged");
    EXPECT_EQ(DN::cameraNameChangedNotification(), "com.qelvarn.velmora.cameraNameChanged");
    EXPECT_EQ(DN::liveFXChangedNotification(), "com.qelvarn.velmora.liveFXChanged");
    // Equal addresses show that each accessor returns a reference to one stored string.
    EXPECT_EQ(&DN::stateChangedNotification(), &DN::stateChangedNotification());
}

TEST(DarwinNotifierTest, PostFromAnotherProcessCallsTheHandlerOnItsQueue) {
    Calls state;
    Calls cameraName;
    Calls liveFX;
    platform::SerialQueue queue("test.notifier");
    DN::Token stateToken = DN::observe(DN::stateChangedNotification(), queue, state.handler(queue));
    DN::Token nameToken =
        DN::observe(DN::cameraNameChangedNotification(), queue, cameraName.handler(queue));
    DN::Token fxToken = DN::observe(DN::liveFXChangedNotification(), queue, liveFX.handler(queue));
    ASSERT_TRUE(stateToken && nameToken && fxToken);

    postFromChild({DN::stateChangedNotification(), DN::liveFXChangedNotification()});
    // waitFor polls until the condition holds. The empty queue.sync then drains any queued
    // handlers, so the counts below are final.
    EXPECT_TRUE(test::waitFor([&] { return state.count > 0 && liveFX.count > 0; }));
    queue.sync([] {});

    EXPECT_EQ(state.count, 1);
    EXPECT_EQ(liveFX.count, 1);
    EXPECT_EQ(cameraName.count, 0);
    EXPECT_EQ(state.offQueue + liveFX.offQueue, 0);
}

TEST(DarwinNotifierTest, NoCallAfterRemoval) {
    Calls state;
    Calls marker;
    platform::SerialQueue queue("test.notifier");
    DN::Token token = DN::observe(DN::stateChangedNotification(), queue, state.handler(queue));
    DN::Token markerToken =
        DN::observe(DN::liveFXChangedNotification(), queue, marker.handler(queue));
    ASSERT_TRUE(token && markerToken);
    postFromChild({DN::stateChangedNotification()});
    ASSERT_TRUE(test::waitFor([&] { return state.count == 1; }));

    // remove sets the token to nullptr, and calling it again with the cleared token must not fail.
    DN::remove(token);
    EXPECT_EQ(token, nullptr);
    DN::remove(token);

    // The marker's call shows that the later post has been delivered.
    postFromChild({DN::stateChangedNotification(), DN::liveFXChangedNotification()});
    EXPECT_TRUE(test::waitFor([&] { return marker.count > 0; }));
    queue.sync([] {});
    EXPECT_EQ(state.count, 1);
}

}  // namespace
}  // namespace velmora
