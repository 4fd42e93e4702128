/*
 * Tests a pool of fixed-size frames that makes nothing until its first take() or prepare(), then
 * makes its minimum and adds one frame per take() up to its threshold. Past the threshold, take()
 * returns null until a frame comes back. A frame returns to the pool only when no shared_ptr to it
 * remains, and it keeps the pixels it had. The last test races eight threads on one pool to check
 * that no frame is held by two takers at once.
 */
#include "platform/media/PixelBufferPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace velmora::platform {
namespace {

// Reads the first pixel as one 32-bit value so it can be compared with fill colours such as
// kNeutralFill.
std::uint32_t firstPixel(const PixelBuffer& buffer) {
    return *reinterpret_cast<const std::uint32_t*>(buffer.data());
}

TEST(PixelBufferPool, RecyclesFreeFramesAndGrowsOnlyUpToTheThreshold) {
    // The checks below show the numbers at work here: size stays 0 until the first take, becomes
    // the minimum of 2 then, and reaches 3 on the third take.
    PixelBufferPool pool(64, 48, 2, 3);
    EXPECT_EQ(pool.size(), 0u) << "nothing made before the first use";

    auto a = pool.take();
    EXPECT_EQ(pool.size(), 2u) << "the first use makes the minimum";
    auto b = pool.take();
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_EQ(pool.size(), 2u);

    auto c = pool.take();  // grows to the threshold
    ASSERT_TRUE(c);
    EXPECT_EQ(pool.size(), 3u);
    EXPECT_EQ(c->width(), 64);
    EXPECT_EQ(c->height(), 48);
    // A newly made frame starts filled with kNeutralFill.
    EXPECT_EQ(firstPixel(*c), PixelBuffer::kNeutralFill);

    EXPECT_EQ(pool.take(), nullptr);  // all three in use
    EXPECT_EQ(pool.size(), 3u);

    // A released frame comes back with the pixels it had.
    b->fill(0xFF102030u);
    // The address is kept before the reset so the next take can be shown to return this same
    // frame, with its pixels not refilled.
    PixelBuffer* const released = b.get();
    b.reset();
    auto again = pool.take();
    EXPECT_EQ(again.get(), released);
    EXPECT_EQ(firstPixel(*again), 0xFF102030u);
    EXPECT_EQ(pool.size(), 3u);

    // Any other holder keeps a frame out of the pool.
    std::shared_ptr<PixelBuffer> sharedElsewhere = a;
    // Dropping a only lowers the count, because sharedElsewhere still holds the frame. The pool is
    // at its threshold of 3 with nothing free, so take() gives null until the last holder lets go.
    a.reset();
    EXPECT_EQ(pool.take(), nullptr);
    sharedElsewhere.reset();
    EXPECT_NE(pool.take(), nullptr);
}

TEST(PixelBufferPool, PrepareMakesTheMinimumBeforeTheFirstUse) {
    PixelBufferPool pool(8, 8, 2, 3);
    pool.prepare();
    EXPECT_EQ(pool.size(), 2u);
    auto frame = pool.take();
    ASSERT_TRUE(frame);
    EXPECT_EQ(pool.size(), 2u);
    pool.prepare();
    EXPECT_EQ(pool.size(), 2u) << "made once";
}

TEST(PixelBufferPool, WithoutMinimumAllocatesOnDemand) {
    PixelBufferPool pool(8, 8, 0, 1);
    EXPECT_EQ(pool.size(), 0u);
    auto frame = pool.take();
    ASSERT_TRUE(frame);
    EXPECT_EQ(pool.size(), 1u);
    EXPECT_EQ(pool.take(), nullptr);
}

TEST(PixelBufferPool, NeverHandsOneFrameToTwoHolders) {
    PixelBufferPool pool(16, 16, 2, 4);
    std::mutex mutex;  // guards inUse
    std::set<const PixelBuffer*> inUse;
    std::atomic<int> doubleHandOuts{0};
    std::atomic<int> served{0};

    std::vector<std::thread> threads;
    // Eight threads each take 2000 times from at most four frames. A take that finds all four out
    // returns null and is skipped.
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                auto frame = pool.take();
                if (!frame) {
                    continue;
                }
                ++served;
                {
                    std::lock_guard lock(mutex);
                    // The insert fails only if another thread still has this frame recorded as
                    // held, which would mean one frame went to two holders.
                    if (!inUse.insert(frame.get()).second) {
                        ++doubleHandOuts;
                    }
                }
                // Writing while the frame is recorded as held widens the window in which an
                // overlapping hand-out would be caught.
                frame->fill(0xFF000000u | std::uint32_t(i));
                {
                    std::lock_guard lock(mutex);
                    // The erase comes before frame leaves scope and returns to the pool. In the
                    // other order, another thread could take the frame and insert it first, and be
                    // flagged wrongly.
                    inUse.erase(frame.get());
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(doubleHandOuts.load(), 0);
    EXPECT_GT(served.load(), 0);
    // However the threads raced, the pool never grew past its threshold of 4.
    EXPECT_LE(pool.size(), 4u);
}

}  // namespace
}  // namespace velmora::platform
