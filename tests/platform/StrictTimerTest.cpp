#include "platform/StrictTimer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "platform/SerialQueue.h"
#include "tests/support/VirtualClock.h"

namespace velmora::platform {
namespace {

using namespace std::chrono_literals;

constexpr Nanos kInterval(33'333'333);  // a 30 fps frame clock

class StrictTimerTest : public testing::Test {
protected:
    // Advances virtual time and waits until every due tick has run.
    void advance(Nanos by) {
        clock_->advance(by);
        queue_.sync([] {});
    }

    // A timer that records the virtual time of each tick (read after sync()).
    std::unique_ptr<StrictTimer> makeTimer(std::function<void()> extra = {}) {
        return std::make_unique<StrictTimer>(queue_, kInterval, [this, extra] {
            ticks_.push_back(clock_->now());
            if (extra) {
                extra();
            }
        });
    }

    const std::shared_ptr<VirtualClock> clock_ = std::make_shared<VirtualClock>();
    SerialQueue queue_{"test.timer", clock_};
    std::vector<Nanos> ticks_;
};

TEST_F(StrictTimerTest, FirstTickAtOnceThenOnePerInterval) {
    const auto timer = makeTimer();
    EXPECT_FALSE(timer->isRunning());
    const Nanos origin = clock_->now();
    timer->start();
    timer->start();  // already running: no second grid
    EXPECT_TRUE(timer->isRunning());
    queue_.sync([] {});
    EXPECT_EQ(ticks_, std::vector<Nanos>{origin});

    advance(kInterval - 1ns);
    EXPECT_EQ(ticks_.size(), 1u);
    advance(1ns);
    EXPECT_EQ(ticks_, (std::vector<Nanos>{origin, origin + kInterval}));
}

TEST_F(StrictTimerTest, TicksStayOnTheGridUnderJitteryAdvances) {
    const auto timer = makeTimer();
    const Nanos origin = clock_->now();
    timer->start();
    queue_.sync([] {});

    // Steps of up to one interval never make a tick more than one interval late, so none is
    // skipped: after each step exactly the grid deadlines up to now have ticked, each no earlier
    // than its deadline.
    std::mt19937_64 random(20260101);
    std::uniform_int_distribution<Nanos::rep> step(1, kInterval.count());
    for (int i = 0; i < 5000; ++i) {
        advance(Nanos(step(random)));
        const auto expected = static_cast<std::size_t>((clock_->now() - origin) / kInterval) + 1;
        ASSERT_EQ(ticks_.size(), expected) << "after step " << i;
    }
    for (std::size_t n = 0; n < ticks_.size(); ++n) {
        ASSERT_GE(ticks_[n], origin + static_cast<Nanos::rep>(n) * kInterval) << "tick " << n;
        ASSERT_LT(ticks_[n], origin + static_cast<Nanos::rep>(n + 1) * kInterval) << "tick " << n;
    }
}

TEST_F(StrictTimerTest, ALateTickFiresOnceAndTheNextIsOnTheGrid) {
    struct Case {
        Nanos jump;              // one advance right after tick 0
        std::size_t ticks;       // ticks after it, tick 0 included
        std::int64_t nextIndex;  // the grid index of the next tick
    };
    const Case cases[] = {
        {kInterval * 3 + kInterval / 2, 2, 4},  // 2.5 intervals late: once, then the grid
        {kInterval + kInterval / 2, 2, 2},      // half an interval late: on as usual
        {kInterval * 2, 3, 3},                  // exactly one interval late: both ticks run
        {kInterval * 2 + 1ns, 2, 3},            // just over one interval late: once
        {kInterval * 100 + 1ns, 2, 101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.jump.count());
        ticks_.clear();
        const auto timer = makeTimer();
        const Nanos origin = clock_->now();
        timer->start();
        queue_.sync([] {});

        advance(c.jump);
        EXPECT_EQ(ticks_.size(), c.ticks);
        const Nanos next = origin + c.nextIndex * kInterval;
        advance(next - clock_->now() - 1ns);
        EXPECT_EQ(ticks_.size(), c.ticks);
        advance(1ns);
        ASSERT_EQ(ticks_.size(), c.ticks + 1);
        EXPECT_EQ(ticks_.back(), next);
        advance(kInterval);
        EXPECT_EQ(ticks_.size(), c.ticks + 2);
    }
}

TEST_F(StrictTimerTest, StopInsideTheHandler) {
    std::unique_ptr<StrictTimer> timer;
    timer = makeTimer([&] {
        if (ticks_.size() == 3) {
            timer->stop();
            EXPECT_FALSE(timer->isRunning());
        }
    });
    timer->start();
    for (int i = 0; i < 10; ++i) {
        advance(kInterval);
    }
    EXPECT_EQ(ticks_.size(), 3u);
    EXPECT_FALSE(timer->isRunning());
}

TEST_F(StrictTimerTest, StopCancelsTheQueuedTickAndStartBeginsANewGrid) {
    const auto timer = makeTimer();
    timer->start();
    queue_.sync([] {});
    advance(kInterval / 2);
    timer->stop();
    timer->stop();  // twice is harmless
    EXPECT_FALSE(timer->isRunning());
    advance(kInterval * 10);
    EXPECT_EQ(ticks_.size(), 1u);

    const Nanos origin = clock_->now();
    timer->start();
    queue_.sync([] {});
    advance(kInterval - 1ns);
    advance(1ns);
    advance(kInterval);
    EXPECT_EQ(ticks_,
              (std::vector<Nanos>{ticks_[0], origin, origin + kInterval, origin + 2 * kInterval}));
}

TEST_F(StrictTimerTest, StopAndStartInsideTheHandlerKeepsOneGrid) {
    std::unique_ptr<StrictTimer> timer;
    Nanos restartedAt{};
    timer = makeTimer([&] {
        if (ticks_.size() == 2) {
            queue_.sync([] {});  // inline on the queue: no deadlock
            timer->stop();
            timer->start();
            restartedAt = clock_->now();
        }
    });
    timer->start();
    queue_.sync([] {});
    advance(kInterval + kInterval / 3);  // tick 1 runs late and restarts the timer
    ASSERT_EQ(ticks_.size(), 3u);        // the old tick, then tick 0 of the new grid
    EXPECT_EQ(ticks_[2], restartedAt);
    for (int i = 1; i <= 5; ++i) {
        advance(kInterval);
        ASSERT_EQ(ticks_.size(), 3u + i);
        EXPECT_EQ(ticks_.back(), restartedAt + i * kInterval);
    }
}

TEST_F(StrictTimerTest, DestroyedWhileATickIsQueued) {
    auto token = std::make_shared<int>(0);
    auto timer = makeTimer([token] {});
    timer->start();
    queue_.sync([] {});
    advance(kInterval / 2);
    timer.reset();
    EXPECT_EQ(token.use_count(), 1);  // the queued tick holds nothing of the timer
    advance(kInterval * 10);
    EXPECT_EQ(ticks_.size(), 1u);
}

TEST_F(StrictTimerTest, DestroyedInsideItsOwnHandler) {
    std::unique_ptr<StrictTimer> timer;
    timer = makeTimer([&] { timer.reset(); });
    timer->start();
    queue_.sync([] {});
    EXPECT_EQ(timer, nullptr);
    advance(kInterval * 5);
    EXPECT_EQ(ticks_.size(), 1u);
}

TEST_F(StrictTimerTest, TheDestructorWaitsForARunningTick) {
    auto entered = std::make_shared<std::promise<void>>();
    std::promise<void> release;
    bool finished = false;
    auto timer = std::make_unique<StrictTimer>(queue_, kInterval,
                                               [&, entered, gate = release.get_future().share()] {
                                                   entered->set_value();
                                                   gate.wait();
                                                   finished = true;
                                               });
    timer->start();
    entered->get_future().wait();
    std::thread destroyer([&] {
        timer.reset();
        EXPECT_TRUE(finished);  // the handler's captures may die now
    });
    release.set_value();
    destroyer.join();
    advance(kInterval * 3);
}

TEST(StrictTimerRealClockTest, Ticks) {
    SerialQueue queue("test.realtimer");
    auto reached = std::make_shared<std::promise<void>>();
    int count = 0;  // on the queue only
    StrictTimer timer(queue, 2ms, [&count, reached] {
        if (++count == 3) {
            reached->set_value();
        }
    });
    timer.start();
    EXPECT_EQ(reached->get_future().wait_for(20s), std::future_status::ready);
    timer.stop();
}

}  // namespace
}  // namespace velmora::platform
