#include "platform/FrameMemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace velmora::platform {
namespace {

// Blocks on either side of the heap's limit and of the huge-page size are aligned and writable
// from their first byte to their last, and distinct blocks never overlap.
TEST(FrameMemoryTest, BlocksOfEverySizeAreAlignedWritableAndApart) {
    const std::size_t mib = std::size_t(1) << 20;
    for (const std::size_t bytes : {std::size_t(1), std::size_t(4096), mib - 1, mib, 2 * mib,
                                    2 * mib + 1, std::size_t(1280 * 720 * 4)}) {
        FrameMemory::Block a = FrameMemory::allocate(bytes);
        FrameMemory::Block b = FrameMemory::allocate(bytes);
        ASSERT_NE(a, nullptr) << bytes;
        ASSERT_NE(b, nullptr) << bytes;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a.get()) % FrameMemory::kAlignment, 0u) << bytes;
        std::memset(a.get(), 0xA5, bytes);
        std::memset(b.get(), 0x5A, bytes);
        EXPECT_EQ(a[0], 0xA5) << bytes;
        EXPECT_EQ(a[bytes - 1], 0xA5) << bytes;
        EXPECT_EQ(b[0], 0x5A) << bytes;
        EXPECT_EQ(b[bytes - 1], 0x5A) << bytes;
    }
    EXPECT_EQ(FrameMemory::allocate(0), nullptr);
}

}  // namespace
}  // namespace velmora::platform
