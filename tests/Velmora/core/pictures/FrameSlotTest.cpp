/*
 * Checks FrameSlot's handoff between threads. A producer thread puts frames, and the slot keeps
 * only the newest one. The wake-up callback runs once per batch, until take() empties the slot and
 * re-arms it. After close(), puts no longer wake anyone.
 */
#include "Velmora/core/pictures/FrameSlot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace velmora {
namespace {

TEST(FrameSlotTest, OneWakeUpPerBatchAndTheNewestFrameWins) {
    std::atomic<int> wakes{0};
    // The counter is atomic because the callback runs on the producer thread.
    FrameSlot slot([&] { ++wakes; });
    EXPECT_FALSE(slot.take().has_value());

    auto first = platform::PixelBuffer::create(4, 4);
    auto second = platform::PixelBuffer::create(4, 4);
    std::thread producer([&] {
        slot.put(first);
        slot.put(second);
    });
    // Joining first guarantees both puts have finished before the wake-up count is read.
    producer.join();
    EXPECT_EQ(wakes, 1);
    auto taken = slot.take();
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(*taken, second);
    // A use count of 1 means only the local variable still holds the first buffer; the slot has
    // dropped it.
    EXPECT_EQ(first.use_count(), 1) << "the replaced frame is let go";
    EXPECT_FALSE(slot.take().has_value());

    slot.put(nullptr);
    EXPECT_EQ(wakes, 2) << "taking re-arms the wake-up";
    taken = slot.take();
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(*taken, nullptr) << "null is news too: no picture any more";

    slot.close();
    slot.put(first);
    EXPECT_EQ(wakes, 2) << "no wake-up after close";
}

}  // namespace
}  // namespace velmora
