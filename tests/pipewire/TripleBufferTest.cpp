#include "platform/pipewire/TripleBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

namespace velmora::platform {
namespace {

TEST(TripleBuffer, ReaderGetsTheNewestPublishedSlotOnce) {
    TripleBuffer<int> buffer;
    EXPECT_EQ(buffer.takeNewest(), nullptr) << "nothing published yet";

    buffer.back() = 1;
    buffer.publish();
    buffer.back() = 2;
    buffer.publish();  // replaces 1, which the reader never took
    EXPECT_TRUE(buffer.hasNewest());
    int* taken = buffer.takeNewest();
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(*taken, 2);
    EXPECT_FALSE(buffer.hasNewest());
    EXPECT_EQ(buffer.takeNewest(), nullptr) << "the same slot is not handed out twice";

    // While the reader holds its slot, the writer goes on in the other two.
    for (int n = 3; n <= 7; ++n) {
        buffer.back() = n;
        buffer.publish();
        EXPECT_EQ(*taken, 2) << "the writer touched the reader's slot";
    }
    taken = buffer.takeNewest();
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(*taken, 7);
}

// One writer and one reader on two threads: every slot read is whole (never written while held)
// and newer than the one before. Run it under TSan too.
TEST(TripleBuffer, ConcurrentWriterNeverTouchesTheReadersSlot) {
    struct Frame {
        std::uint64_t number = 0;
        std::uint64_t check = 0;  // number * 3, written after number
    };
    TripleBuffer<Frame> buffer;
    constexpr std::uint64_t kFrames = 200000;
    std::atomic<bool> done{false};
    std::atomic<bool> firstTaken{false};

    std::thread writer([&] {
        for (std::uint64_t n = 1; n <= kFrames; ++n) {
            Frame& frame = buffer.back();
            frame.number = n;
            frame.check = n * 3;
            buffer.publish();
            // Let the reader take the first frame, so the run always overlaps both sides however
            // the threads are scheduled.
            while (n == 1 && !firstTaken.load()) {
                std::this_thread::yield();
            }
        }
        done.store(true);
    });

    std::uint64_t last = 0;
    std::uint64_t reads = 0;
    bool whole = true;
    while (last < kFrames) {
        const Frame* frame = buffer.takeNewest();
        if (frame == nullptr) {
            if (done.load() && !buffer.hasNewest()) {
                break;
            }
            continue;
        }
        const std::uint64_t number = frame->number;
        // A writer in this slot would be a data race: a torn frame here, a report under TSan.
        whole = whole && frame->check == number * 3 && number > last;
        last = number;
        ++reads;
        firstTaken.store(true);
    }
    writer.join();
    EXPECT_TRUE(whole);
    EXPECT_EQ(last, kFrames) << "the last frame published is the last one read";
    EXPECT_GT(reads, 1u);
}

}  // namespace
}  // namespace velmora::platform
