#include "platform/pipewire/InPlaceShared.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "tests/pipewire/ThreadAllocations.h"

namespace velmora::platform {
namespace {

// A pooled object that counts its deaths: its holders must never delete it.
struct Pooled {
    explicit Pooled(int* deaths) : deaths_(deaths) {}
    ~Pooled() { ++*deaths_; }
    Pooled(const Pooled&) = delete;
    Pooled& operator=(const Pooled&) = delete;

    std::uint64_t owner = 0;  // who holds it (0: nobody)
    std::uint64_t check = 0;  // owner * 3, written after owner

private:
    int* deaths_;
};

// Lets threads go on together, round after round: each arrives, and all leave once the last came.
class SpinBarrier {
public:
    explicit SpinBarrier(int threads) : threads_(threads) {}

    void arriveAndWait() {
        const int round = round_.load(std::memory_order_acquire);
        if (arrived_.fetch_add(1, std::memory_order_acq_rel) + 1 == threads_) {
            arrived_.store(0, std::memory_order_relaxed);
            round_.store(round + 1, std::memory_order_release);
            return;
        }
        while (round_.load(std::memory_order_acquire) == round) {
            std::this_thread::yield();
        }
    }

private:
    const int threads_;
    std::atomic<int> arrived_{0};
    std::atomic<int> round_{0};
};

TEST(InPlaceShared, ReleaseRunsOnceOnTheLastHoldersThreadAndNothingIsAllocated) {
    int deaths = 0;
    Pooled object(&deaths);
    SharedRoom room;
    int releases = 0;
    std::thread::id releasedOn;

    const std::uint64_t before = test::threadAllocations();
    std::shared_ptr<Pooled> first = shareInPlace(&object, room, [&] {
        ++releases;
        releasedOn = std::this_thread::get_id();
    });
    std::shared_ptr<Pooled> second = first;
    std::weak_ptr<Pooled> weak = first;
    EXPECT_EQ(first.get(), &object);
    first.reset();
    second.reset();
    EXPECT_EQ(test::threadAllocations(), before) << "the control block lives in the room";
    EXPECT_EQ(releases, 0) << "a weak holder still holds the room";
    EXPECT_TRUE(weak.expired());

    // The last one lets go on another thread: release runs there.
    std::thread holder([moved = std::move(weak)]() mutable { moved.reset(); });
    const std::thread::id holderId = holder.get_id();
    holder.join();
    EXPECT_EQ(releases, 1);
    EXPECT_EQ(releasedOn, holderId);
    EXPECT_EQ(deaths, 0) << "a holder deleted the pooled object";
}

TEST(InPlaceShared, SlotIsOutUntilItsLastHolderLetGoThenFreeAgain) {
    int deaths = 0;
    {
        SharedSlot<Pooled> slot;
        slot.object = std::make_unique<Pooled>(&deaths);
        int releases = 0;
        bool freeWhileReleasing = true;
        const auto release = [&] {
            ++releases;
            // The slot is still out while release runs: it may reset the object undisturbed.
            freeWhileReleasing = slot.tryShare([] {}) != nullptr;
        };

        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(round);
            std::shared_ptr<Pooled> first = slot.tryShare(release);
            ASSERT_NE(first, nullptr);
            EXPECT_EQ(first.get(), slot.object.get());
            std::shared_ptr<Pooled> second = first;
            EXPECT_EQ(slot.tryShare(release), nullptr) << "shared twice while out";
            first.reset();
            EXPECT_EQ(slot.tryShare(release), nullptr) << "free while a holder remains";
            EXPECT_EQ(releases, round);
            second.reset();
            EXPECT_EQ(releases, round + 1);
            EXPECT_FALSE(freeWhileReleasing) << "the slot was free before release() ended";
            EXPECT_TRUE(slot.free.load()) << "the slot stayed out after its last holder";
        }
        EXPECT_EQ(deaths, 0) << "a holder deleted the pooled object";
    }
    EXPECT_EQ(deaths, 1) << "the pool owns its object";
}

// Threads race for one slot, write its object while they hold it and let go; release() resets
// it. Whoever wins finds it reset and keeps it to itself until it lets go. Run it under TSan too:
// the writes of one holder and its release must happen before the next holder's.
TEST(InPlaceShared, ConcurrentHoldersFindTheSlotAsTheLastReleaseLeftIt) {
    int deaths = 0;
    SharedSlot<Pooled> slot;
    slot.object = std::make_unique<Pooled>(&deaths);
    constexpr int kThreads = 4;
    constexpr std::uint64_t kRounds = 10000;
    std::atomic<std::uint64_t> taken{0};
    std::atomic<std::uint64_t> released{0};
    std::atomic<bool> exclusive{true};

    std::vector<std::thread> threads;
    for (std::uint64_t id = 1; id <= kThreads; ++id) {
        threads.emplace_back([&, id] {
            Pooled* const object = slot.object.get();
            for (std::uint64_t n = 0; n < kRounds; ++n) {
                std::shared_ptr<Pooled> held = slot.tryShare([object, &released] {
                    object->owner = 0;
                    object->check = 0;
                    released.fetch_add(1, std::memory_order_relaxed);
                });
                if (!held) {
                    continue;  // spin, so that several threads race for the slot as it comes free
                }
                taken.fetch_add(1, std::memory_order_relaxed);
                bool alone = held->owner == 0 && held->check == 0;
                held->owner = id;
                held->check = id * 3;
                std::shared_ptr<Pooled> copy = held;  // a second holder of the same share
                held.reset();
                std::this_thread::yield();
                alone = alone && copy->owner == id && copy->check == id * 3;
                if (!alone) {
                    exclusive.store(false);
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_TRUE(exclusive.load()) << "two holders saw the slot at once";
    EXPECT_GT(taken.load(), 0u);
    EXPECT_EQ(released.load(), taken.load()) << "each share is released once";
    EXPECT_TRUE(slot.free.load());
    EXPECT_EQ(deaths, 0);
}

// Threads that ask for a free slot at the same moment: one of them gets it, however close they
// come, and the others get nothing while it holds the slot.
TEST(InPlaceShared, OneOfTheThreadsRacingForAFreeSlotGetsIt) {
    int deaths = 0;
    SharedSlot<Pooled> slot;
    slot.object = std::make_unique<Pooled>(&deaths);
    constexpr int kThreads = 4;
    constexpr int kRounds = 1000;
    SpinBarrier barrier(kThreads);
    std::atomic<int> rounds{0};
    std::atomic<int> winners{0};

    std::vector<std::thread> threads;
    for (int n = 0; n < kThreads; ++n) {
        threads.emplace_back([&] {
            for (int round = 0; round < kRounds; ++round) {
                barrier.arriveAndWait();  // the slot came free in the round before
                std::shared_ptr<Pooled> held = slot.tryShare([] {});
                if (held) {
                    winners.fetch_add(1, std::memory_order_relaxed);
                }
                barrier.arriveAndWait();  // all asked while the winner holds it
                if (held) {
                    held.reset();
                    rounds.fetch_add(1, std::memory_order_relaxed);
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(winners.load(), kRounds) << "more than one thread got the slot in a round";
    EXPECT_EQ(rounds.load(), kRounds);
    EXPECT_TRUE(slot.free.load());
}

}  // namespace
}  // namespace velmora::platform
