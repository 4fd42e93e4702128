#include "Velmora/extension/DaemonKeeper.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Velmora/extension/RestartBackoff.h"
#include "platform/SerialQueue.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/VirtualClock.h"

// A daemon that runs until it is killed.
VELMORA_CHILD(keptDaemon) {
    for (;;) {
        ::pause();
    }
}

// A daemon that ends at once, as one does while another one serves.
VELMORA_CHILD(redundantDaemon) {
    return 0;
}

namespace velmora {
namespace {

using namespace std::chrono_literals;
using platform::Nanos;

TEST(RestartBackoff, PausesGrowWhileTheDaemonKeepsEndingAndStartOverAfterASteadyRun) {
    const std::pair<Nanos, Nanos> cases[] = {
        // how long it ran, the pause before the next start
        {40s, 500ms}, {0s, 1s},  {1s, 2s},  {29s, 4s},    {0s, 8s}, {0s, 16s},
        {0s, 32s},    {0s, 60s}, {0s, 60s}, {30s, 500ms}, {2s, 1s},
    };
    RestartBackoff backoff;
    for (const auto& [ran, pause] : cases) {
        SCOPED_TRACE(std::chrono::duration<double>(ran).count());
        EXPECT_EQ(backoff.pauseAfter(ran), pause);
    }
    backoff.reset();
    EXPECT_EQ(backoff.pauseAfter(0s), RestartBackoff::kFirstPause);
}

// The keeper over children of this test program, on virtual time.
class DaemonKeeperTest : public testing::Test {
protected:
    void TearDown() override {
        // As its owner stops it: the thread, then the queue, then the keeper.
        keeper_->stop();
        queue_.reset();
        keeper_.reset();
    }

    pid_t startDaemon(const char* kind = "keptDaemon") {
        daemons_.push_back(std::make_unique<test::Child>(kind));
        return daemons_.back()->pid();
    }

    // How the owner starts the daemon again: a new child of the kind `next_` while it is wanted.
    DaemonKeeper::Start starter() {
        return [this] {
            ++starts_;
            if (!wanted_) {
                return DaemonKeeper::Started::notWanted();
            }
            if (next_ == nullptr) {
                return DaemonKeeper::Started::failure();
            }
            return DaemonKeeper::Started::process(startDaemon(next_));
        };
    }

    template <typename Fn>
    auto onQueue(Fn fn) {
        decltype(fn()) result{};
        queue_->sync([&] { result = fn(); });
        return result;
    }

    // Kills the process kept now and waits until the keeper has seen it end.
    void killKept() {
        const auto pid = onQueue([this] { return keeper_->watched(); });
        ASSERT_TRUE(pid);
        ::kill(*pid, SIGKILL);
        ASSERT_TRUE(test::waitFor([&] {
            return onQueue([this] { return !keeper_->watched() && keeper_->isKeeping(); });
        })) << "the keeper never saw the end";
    }

    // Whether the next start comes exactly `pause` after the end just seen.
    void expectStartAfter(Nanos pause) {
        const int before = starts_;
        clock_->advance(pause - 1ms);
        queue_->sync([] {});
        EXPECT_EQ(starts_, before) << "started before the pause was over";
        clock_->advance(1ms);
        queue_->sync([] {});
        EXPECT_EQ(starts_, before + 1) << "not started when the pause was over";
    }

    const std::shared_ptr<platform::VirtualClock> clock_ =
        std::make_shared<platform::VirtualClock>();
    std::unique_ptr<platform::SerialQueue> queue_ =
        std::make_unique<platform::SerialQueue>("test.keeper", clock_);
    std::unique_ptr<DaemonKeeper> keeper_ = std::make_unique<DaemonKeeper>("The daemon", *queue_);
    std::vector<std::unique_ptr<test::Child>> daemons_;
    int starts_ = 0;
    bool wanted_ = true;               // read on the queue only
    const char* next_ = "keptDaemon";  // read on the queue only; null: the start fails
};

TEST_F(DaemonKeeperTest, AnEndedDaemonStartsAgainAfterAPauseThatGrowsWhileItKeepsEnding) {
    const pid_t first = startDaemon();
    queue_->sync([&] { keeper_->watch(first, starter()); });
    clock_->advance(5min);
    testing::internal::CaptureStderr();

    // Killed after a long run: back after the first pause, well within two seconds.
    killKept();
    expectStartAfter(500ms);
    EXPECT_NE(onQueue([this] { return keeper_->watched(); }), first);
    // Ending right after each start: twice as long each time.
    for (const Nanos pause : {1000ms, 2000ms, 4000ms}) {
        killKept();
        expectStartAfter(pause);
    }
    // A steady run again: the pauses start over.
    clock_->advance(RestartBackoff::kSteadyRun);
    killKept();
    expectStartAfter(500ms);

    const std::string logged = testing::internal::GetCapturedStderr();
    std::size_t lines = 0;
    for (std::size_t at = logged.find("starting it again"); at != std::string::npos;
         at = logged.find("starting it again", at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, 5u) << "one line per restart: " << logged;
    EXPECT_NE(logged.find("The daemon (process " + std::to_string(first) +
                          ") ended after 300.0 s; starting it again in 0.5 s"),
              std::string::npos)
        << logged;
    EXPECT_NE(logged.find("starting it again in 4.0 s (4 quick ends in a row)"), std::string::npos)
        << logged;
}

// Only "no longer wanted" ends the keeping: a daemon that ends right after its start (another
// one holds the camera) and a start that fails are quick ends like any other, tried again after
// pauses that keep growing, until one stays.
TEST_F(DaemonKeeperTest, ADaemonThatEndsAtOnceOrDoesNotStartIsTriedAgain) {
    queue_->sync([&] { keeper_->watch(startDaemon(), starter()); });
    clock_->advance(5min);
    testing::internal::CaptureStderr();
    queue_->sync([&] { next_ = "redundantDaemon"; });
    killKept();
    expectStartAfter(500ms);
    for (const Nanos pause : {1000ms, 2000ms}) {
        ASSERT_TRUE(test::waitFor([&] {
            return onQueue([this] { return !keeper_->watched() && keeper_->isKeeping(); });
        })) << "the end right after the start was never seen";
        expectStartAfter(pause);
    }
    ASSERT_TRUE(test::waitFor([&] { return onQueue([this] { return !keeper_->watched(); }); }));
    queue_->sync([&] { next_ = nullptr; });
    expectStartAfter(4000ms);
    EXPECT_TRUE(onQueue([this] { return keeper_->isKeeping(); }));
    queue_->sync([&] { next_ = "keptDaemon"; });
    expectStartAfter(8000ms);
    const auto kept = onQueue([this] { return keeper_->watched(); });
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, daemons_.back()->pid());

    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_EQ(logged.find("is not started again"), std::string::npos) << logged;
    EXPECT_NE(logged.find("The daemon did not start; trying again in 8.0 s"), std::string::npos)
        << logged;
}

TEST_F(DaemonKeeperTest, AForgottenOrUnwantedDaemonIsNotStartedAgain) {
    queue_->sync([&] { keeper_->watch(startDaemon(), starter()); });

    // Forgotten while a restart waits: the restart never comes.
    killKept();
    queue_->sync([&] { keeper_->forget(); });
    clock_->advance(10min);
    queue_->sync([] {});
    EXPECT_EQ(starts_, 0);
    EXPECT_FALSE(onQueue([this] { return keeper_->isKeeping(); }));

    // Forgotten before it is stopped on purpose: its end starts nothing.
    queue_->sync([&] { keeper_->watch(startDaemon(), starter()); });
    const pid_t stopped = *onQueue([this] { return keeper_->watched(); });
    queue_->sync([&] { keeper_->forget(); });
    ::kill(stopped, SIGKILL);
    ASSERT_EQ(daemons_.back()->wait(), 128 + SIGKILL);
    clock_->advance(10min);
    queue_->sync([] {});
    EXPECT_EQ(starts_, 0);

    // No longer wanted when its pause is over: the keeping ends.
    queue_->sync([&] { keeper_->watch(startDaemon(), starter()); });
    killKept();
    queue_->sync([&] { wanted_ = false; });
    expectStartAfter(500ms);
    EXPECT_FALSE(onQueue([this] { return keeper_->isKeeping(); }));
    clock_->advance(10min);
    queue_->sync([] {});
    EXPECT_EQ(starts_, 1);
}

}  // namespace
}  // namespace velmora
