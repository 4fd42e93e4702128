#include "platform/SerialQueue.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/VirtualClock.h"

namespace velmora::platform {
namespace {

using namespace std::chrono_literals;

// Waits on real events get a generous deadline, so that a broken queue fails instead of hanging.
constexpr auto kRealDeadline = 20s;

class SerialQueueTest : public testing::Test {
protected:
    // Advances virtual time and waits until everything due has run.
    void advance(Nanos by) {
        clock_->advance(by);
        queue_.sync([] {});
    }

    // Holds the queue thread in an item until the returned promise is set, so that work can be
    // added without any of it running yet. Promises set on the queue are shared with the item:
    // set_value() may still be returning when the waiting side goes on.
    std::promise<void> blockQueue() {
        std::promise<void> release;
        auto entered = std::make_shared<std::promise<void>>();
        queue_.async([gate = release.get_future().share(), entered] {
            entered->set_value();
            gate.wait();
        });
        entered->get_future().wait();
        return release;
    }

    const std::shared_ptr<VirtualClock> clock_ = std::make_shared<VirtualClock>();
    SerialQueue queue_{"test.queue", clock_};
};

TEST_F(SerialQueueTest, RunsInDeadlineOrderThenInOrderAdded) {
    std::vector<std::string> ran;  // written on the queue, read after sync()
    const auto add = [&](std::string name) { return [&ran, name] { ran.push_back(name); }; };
    const Nanos start = clock_->now();

    std::promise<void> release = blockQueue();
    struct Case {
        const char* name;
        Nanos delay;  // < 0: asyncAt(start + delay), the past
        bool item;    // added as a WorkItem
    };
    const Case cases[] = {
        {"c", 20ms, false},  {"a1", 0ms, false}, {"b1", 10ms, true}, {"a2", 0ms, true},
        {"b2", 10ms, false}, {"p", 5ms, true},   {"z", -1ms, true},  {"a3", 0ms, false},
    };
    for (const Case& c : cases) {
        if (c.delay < 0ms) {
            queue_.asyncAt(start + c.delay, std::make_shared<WorkItem>(add(c.name)));
        } else if (c.delay == 0ms && c.item) {
            queue_.async(std::make_shared<WorkItem>(add(c.name)));
        } else if (c.delay == 0ms) {
            queue_.async(add(c.name));
        } else if (c.item) {
            queue_.asyncAfter(c.delay, std::make_shared<WorkItem>(add(c.name)));
        } else {
            queue_.asyncAfter(c.delay, add(c.name));
        }
    }
    release.set_value();
    queue_.sync([] {});
    EXPECT_EQ(ran, (std::vector<std::string>{"z", "a1", "a2", "a3"}));

    advance(20ms);
    EXPECT_EQ(ran, (std::vector<std::string>{"z", "a1", "a2", "a3", "p", "b1", "b2", "c"}));
}

TEST_F(SerialQueueTest, AsyncAfterRunsOnlyOnceItsDeadlineIsReached) {
    const Nanos start = clock_->now();
    std::vector<Nanos> ranAt;
    queue_.asyncAfter(50ms, [&] { ranAt.push_back(clock_->now()); });

    advance(49ms);
    advance(999us);
    EXPECT_TRUE(ranAt.empty());
    advance(1us);
    EXPECT_EQ(ranAt, std::vector<Nanos>{start + 50ms});

    // Virtual time jumps: work due in the middle of an advance runs at the advanced time.
    queue_.asyncAfter(10ms, [&] { ranAt.push_back(clock_->now()); });
    advance(30ms);
    EXPECT_EQ(ranAt, (std::vector<Nanos>{start + 50ms, start + 80ms}));
}

TEST_F(SerialQueueTest, AnAdvanceAloneWakesTheQueue) {
    // No sync() here: the clock's listener must wake the waiting thread by itself.
    auto ran = std::make_shared<std::promise<void>>();
    queue_.asyncAfter(30ms, [ran] { ran->set_value(); });
    clock_->advance(30ms);
    EXPECT_EQ(ran->get_future().wait_for(kRealDeadline), std::future_status::ready);
}

TEST_F(SerialQueueTest, SyncAfterAdvanceAlsoRunsDueWorkThatDueWorkAdds) {
    std::vector<std::string> ran;
    queue_.asyncAfter(10ms, [&] {
        ran.push_back("due");
        queue_.async([&] {
            ran.push_back("async");
            queue_.async([&] { ran.push_back("async of async"); });
        });
        queue_.asyncAfter(0ns, [&] { ran.push_back("after zero"); });
        queue_.asyncAfter(5ms, [&] { ran.push_back("later"); });
    });
    advance(10ms);
    EXPECT_EQ(ran, (std::vector<std::string>{"due", "async", "after zero", "async of async"}));
    advance(5ms);
    EXPECT_EQ(ran.back(), "later");
}

TEST_F(SerialQueueTest, CancelledWorkItemsNeverRun) {
    bool ran = false;
    std::vector<std::shared_ptr<WorkItem>> items;
    std::promise<void> release = blockQueue();
    for (int i = 0; i < 3; ++i) {
        items.push_back(std::make_shared<WorkItem>([&] { ran = true; }));
    }
    queue_.async(items[0]);
    queue_.asyncAfter(10ms, items[1]);
    queue_.asyncAt(clock_->now() + 1h, items[2]);
    for (const auto& item : items) {
        item->cancel();
        EXPECT_TRUE(item->isCancelled());
    }
    release.set_value();
    advance(2h);
    EXPECT_FALSE(ran);

    // A cancelled item does not run when performed by hand either; one not cancelled does.
    items[0]->perform();
    EXPECT_FALSE(ran);
    WorkItem kept([&] { ran = true; });
    kept.perform();
    EXPECT_TRUE(ran);
}

TEST_F(SerialQueueTest, SyncOnItsOwnThreadRunsInline) {
    EXPECT_FALSE(queue_.isCurrent());
    std::vector<int> steps;
    queue_.sync([&] {
        EXPECT_TRUE(queue_.isCurrent());
        steps.push_back(1);
        queue_.sync([&] { steps.push_back(2); });  // would deadlock unless inline
        steps.push_back(3);
    });
    auto done = std::make_shared<std::promise<void>>();
    queue_.async([&, done] {
        queue_.sync([&] { steps.push_back(4); });
        done->set_value();
    });
    done->get_future().wait();
    EXPECT_EQ(steps, (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(SerialQueueTest, SyncPassesExceptionsToTheCaller) {
    EXPECT_THROW(queue_.sync([] { throw std::runtime_error("boom"); }), std::runtime_error);
    bool ran = false;
    queue_.sync([&] { ran = true; });  // the queue goes on
    EXPECT_TRUE(ran);
}

TEST_F(SerialQueueTest, WorkAddedFromManyThreadsKeepsEachThreadsOrder) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 500;
    std::vector<std::vector<int>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                queue_.async([&seen, t, i] { seen[t].push_back(i); });
                if (i % 100 == 0) {
                    clock_->advance(1ms);
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    queue_.sync([] {});
    for (const auto& s : seen) {
        ASSERT_EQ(s.size(), static_cast<std::size_t>(kPerThread));
        EXPECT_TRUE(std::is_sorted(s.begin(), s.end()));
    }
}

TEST(SerialQueueNameTest, TheThreadIsNamedAfterTheLabel) {
    const std::pair<std::string, std::string> cases[] = {
        {"short", "short"},
        {"com.qelvarn.velmora.frameclock", "com.qelvarn.vel"},
        {"abcdefghijklmn\xC3\xA9xyz", "abcdefghijklmn"},  // never half of a UTF-8 letter
    };
    for (const auto& [label, expected] : cases) {
        SerialQueue queue(label, std::make_shared<VirtualClock>());
        EXPECT_EQ(queue.label(), label);
        std::string name;
        queue.sync([&] {
            char buffer[16] = {};
            pthread_getname_np(pthread_self(), buffer, sizeof buffer);
            name = buffer;
        });
        EXPECT_EQ(name, expected);
    }
}

struct ThreadScheduling {
    int policy = -1;
    int priority = -1;
    int nice = 0;
};

ThreadScheduling schedulingOf(SerialQueue& queue) {
    ThreadScheduling seen;
    queue.sync([&] {
        seen.policy = ::sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
        sched_param param{};
        ::sched_getparam(0, &param);
        seen.priority = param.sched_priority;
        seen.nice = ::getpriority(PRIO_PROCESS, ::gettid());
    });
    return seen;
}

// Whether this process may give a thread the lowest real-time priority: what decides which way
// the frame clock's queue is scheduled.
bool mayUseRealtime() {
    bool allowed = false;
    std::thread probe([&allowed] {
        sched_param param{};
        param.sched_priority = SerialQueue::kFrameClockRealtimePriority;
        allowed = ::sched_setscheduler(0, SCHED_FIFO, &param) == 0;
    });
    probe.join();
    return allowed;
}

TEST(SerialQueueSchedulingTest, FrameClockQueueRunsRealTimeWhereAllowedAndOthersNormally) {
    auto clock = std::make_shared<VirtualClock>();
    SerialQueue normal("normal", clock);
    EXPECT_EQ(schedulingOf(normal).policy, SCHED_OTHER);

    SerialQueue frameClock("frameclock", clock, SerialQueue::Scheduling::FrameClock);
    const ThreadScheduling seen = schedulingOf(frameClock);
    if (mayUseRealtime()) {
        EXPECT_EQ(seen.policy, SCHED_FIFO);
        EXPECT_EQ(seen.priority, SerialQueue::kFrameClockRealtimePriority);
    } else {
        EXPECT_EQ(seen.policy, SCHED_OTHER);
        // Raised where the system lets it (RLIMIT_NICE), never lowered.
        EXPECT_LE(seen.nice, schedulingOf(normal).nice);
    }
}

TEST(SerialQueueLifetimeTest, DestructionDropsPendingWork) {
    const auto clock = std::make_shared<VirtualClock>();
    auto token = std::make_shared<int>(0);
    bool ran = false;
    auto queue = std::make_unique<SerialQueue>("test.dying", clock);
    queue->asyncAfter(10ms, [&ran, token] { ran = true; });
    queue->asyncAt(clock->now() + 1h, std::make_shared<WorkItem>([&ran, token] { ran = true; }));
    queue.reset();
    EXPECT_FALSE(ran);
    EXPECT_EQ(token.use_count(), 1);  // the dropped work is released
    clock->advance(2h);               // the queue's listener is gone
    EXPECT_FALSE(ran);
}

TEST(SerialQueueLifetimeTest, DestructionWaitsForTheRunningItem) {
    const auto clock = std::make_shared<VirtualClock>();
    auto queue = std::make_unique<SerialQueue>("test.dying", clock);
    auto entered = std::make_shared<std::promise<void>>();
    std::promise<void> release;
    bool finished = false;
    bool laterRan = false;
    queue->async([&, entered, gate = release.get_future().share()] {
        entered->set_value();
        gate.wait();
        finished = true;
    });
    queue->asyncAfter(1ms, [&] { laterRan = true; });  // never due: the clock stays put
    entered->get_future().wait();

    std::thread destroyer([&] {
        queue.reset();
        EXPECT_TRUE(finished);  // read after the join inside the destructor
    });
    release.set_value();
    destroyer.join();
    EXPECT_FALSE(laterRan);
}

TEST(SerialQueueRealClockTest, AsyncAfterRuns) {
    SerialQueue queue("test.real");
    EXPECT_EQ(queue.clock(), SystemClock::shared());
    auto ran = std::make_shared<std::promise<void>>();
    queue.asyncAfter(5ms, [&queue, ran] {
        EXPECT_TRUE(queue.isCurrent());
        ran->set_value();
    });
    EXPECT_EQ(ran->get_future().wait_for(kRealDeadline), std::future_status::ready);
    int value = 0;
    queue.sync([&] { value = 1; });
    EXPECT_EQ(value, 1);
}

}  // namespace
}  // namespace velmora::platform
