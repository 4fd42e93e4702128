/*
 * Tests MainQueue's scheduling on an injected VirtualClock. Work posted with async or asyncAfter
 * runs from runDue in deadline order, and immediate work runs in the order it was posted.
 * Repeating timers from every keep a fixed phase and stop once cancelled. With the default clock,
 * work posted from another thread runs on the thread that built the queue once Qt's event loop
 * turns.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <thread>
#include <vector>

#include "Velmora/runtime/MainQueue.h"
#include "tests/support/VirtualClock.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;

TEST(MainQueueTest, RunsDueWorkInDeadlineOrderOnVirtualTime) {
    auto clock = std::make_shared<platform::VirtualClock>();
    MainQueue queue(clock);
    std::vector<int> order;
    queue.asyncAfter(200ms, [&] { order.push_back(3); });
    queue.asyncAfter(100ms, [&] { order.push_back(2); });
    queue.async([&] { order.push_back(1); });
    queue.async([&] { order.push_back(10); });
    // runDue returns how many items it ran: only the two immediate ones, since neither delayed
    // item is due at time zero.
    EXPECT_EQ(queue.runDue(), 2);
    EXPECT_EQ(order, (std::vector<int>{1, 10}));
    clock->advance(150ms);
    queue.runDue();
    EXPECT_EQ(order, (std::vector<int>{1, 10, 2}));
    auto cancelled = std::make_shared<platform::WorkItem>([&] { order.push_back(99); });
    queue.asyncAfter(10ms, cancelled);
    // A cancelled item is dropped when it falls due. After the clock reaches 250 ms, only the 200
    // ms item (3) runs.
    cancelled->cancel();
    clock->advance(100ms);
    queue.runDue();
    EXPECT_EQ(order, (std::vector<int>{1, 10, 2, 3}));
}

TEST(MainQueueTest, RepeatingTimerKeepsItsPhaseAndStopsWhenCancelled) {
    auto clock = std::make_shared<platform::VirtualClock>();
    MainQueue queue(clock);
    std::vector<platform::Nanos> ticks;
    const auto start = clock->now();
    auto timer = queue.every(300ms, [&] { ticks.push_back(clock->now() - start); });
    clock->advance(299ms);
    queue.runDue();
    EXPECT_TRUE(ticks.empty());
    clock->advance(1ms);
    queue.runDue();
    // After this advance the clock reads 1300 ms. Ticks due at 600, 900 and 1200 were missed, one
    // tick runs at 1300, and the next falls due at 1500, so the 200 ms advance lands on it
    // exactly.
    clock->advance(1000ms);  // three ticks missed: one runs, the phase stays on 300 ms steps
    queue.runDue();
    clock->advance(200ms);
    queue.runDue();
    EXPECT_EQ(ticks, (std::vector<platform::Nanos>{300ms, 1300ms, 1500ms}));
    // After cancel, a full second of due time runs no further ticks.
    timer->cancel();
    clock->advance(1000ms);
    queue.runDue();
    EXPECT_EQ(ticks.size(), 3U);
}

TEST(MainQueueTest, WorkFromAnotherThreadRunsOnTheMainThreadWithTheRealClock) {
    MainQueue queue;
    bool onMain = false;
    bool ran = false;
    std::thread worker([&] {
        queue.asyncAfter(5ms, [&] {
            onMain = queue.isCurrent();
            ran = true;
        });
    });
    worker.join();
    // The test thread built the queue, so it counts as the queue's thread.
    EXPECT_TRUE(queue.isCurrent());
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (!ran && std::chrono::steady_clock::now() < end) {
        // Each pass blocks for up to 50 ms of real time, which lets the 5 ms delay expire.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    EXPECT_TRUE(ran);
    EXPECT_TRUE(onMain);
}

}  // namespace
}  // namespace velmora
