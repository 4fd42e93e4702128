#include "com_qelvarn_velmora_cameraext/LiveFXStage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "platform/PixelBuffer.h"
#include "tests/support/ScriptedRandom.h"

namespace velmora::cameraext {
namespace {

using platform::PixelBuffer;

constexpr std::uint32_t kNeutral = PixelBuffer::kNeutralFill;
constexpr std::uint32_t kSentinel = 0xFF00FF00u;

std::uint32_t pixel(const PixelBuffer& buffer, int x, int y) {
    return reinterpret_cast<const std::uint32_t*>(buffer.row(y))[x];
}

std::shared_ptr<PixelBuffer> frame(std::uint32_t colour, int width = 1280, int height = 720) {
    return PixelBuffer::create(width, height, colour);
}

// The colour of a flat output, or 0 when it is not flat.
std::uint32_t flatColour(const PixelBuffer& buffer) {
    const std::uint32_t first = pixel(buffer, 0, 0);
    for (int y = 0; y < buffer.height(); ++y) {
        for (int x = 0; x < buffer.width(); ++x) {
            if (pixel(buffer, x, y) != first) {
                return 0;
            }
        }
    }
    return first;
}

class LiveFXStageTest : public testing::Test {
protected:
    std::shared_ptr<test::ScriptedRandom> rng_ = std::make_shared<test::ScriptedRandom>();
    LiveFXStage stage_{rng_};
    std::shared_ptr<PixelBuffer> dst_ = PixelBuffer::create(1280, 720, kSentinel);
};

TEST_F(LiveFXStageTest, ControllerUsesTheGivenGenerator) {
    EXPECT_EQ(stage_.controller().rng(), rng_);
}

TEST_F(LiveFXStageTest, HoldWithoutAnyFrameShowsNeutral) {
    stage_.apply(nullptr, true, false, 0, *dst_);
    EXPECT_EQ(flatColour(*dst_), kNeutral);
    EXPECT_EQ(stage_.heldFrame(), nullptr);

    // A pixelating hold has nothing to pixelate either.
    dst_->fill(kSentinel);
    stage_.apply(nullptr, true, true, 8, *dst_);
    EXPECT_EQ(flatColour(*dst_), kNeutral);
}

TEST_F(LiveFXStageTest, HoldKeepsTheLastFrameLetThroughWhileNewOnesArrive) {
    auto a = frame(0xFF0000AAu);
    auto b = frame(0xFF00BB00u);
    stage_.apply(a, false, false, 0, *dst_);
    EXPECT_EQ(flatColour(*dst_), 0xFF0000AAu);
    stage_.apply(b, false, false, 0, *dst_);
    EXPECT_EQ(flatColour(*dst_), 0xFF00BB00u);

    for (std::uint32_t colour : {0xFFCC0000u, 0xFF112233u}) {
        dst_->fill(kSentinel);
        stage_.apply(frame(colour), true, false, 0, *dst_);
        EXPECT_EQ(flatColour(*dst_), 0xFF00BB00u);
        EXPECT_EQ(stage_.heldFrame(), b);
    }

    // The first tick without hold brings the new frame.
    auto c = frame(0xFF445566u);
    stage_.apply(c, false, false, 0, *dst_);
    EXPECT_EQ(flatColour(*dst_), 0xFF445566u);
    EXPECT_EQ(stage_.heldFrame(), c);
}

TEST_F(LiveFXStageTest, WithoutNewFrameTheHeldOneIsShownAgain) {
    auto a = frame(0xFF0000AAu);
    stage_.apply(a, false, false, 0, *dst_);
    dst_->fill(kSentinel);
    stage_.apply(nullptr, false, false, 0, *dst_);
    EXPECT_EQ(flatColour(*dst_), 0xFF0000AAu);
    EXPECT_EQ(stage_.heldFrame(), a);
}

TEST_F(LiveFXStageTest, HoldAfterClearingHoldsTheNextFrame) {
    stage_.apply(frame(0xFF0000AAu), false, false, 0, *dst_);
    stage_.clearHeldFrame();
    EXPECT_EQ(stage_.heldFrame(), nullptr);
    auto b = frame(0xFF00BB00u);
    stage_.apply(b, true, false, 0, *dst_);
    EXPECT_EQ(flatColour(*dst_), 0xFF00BB00u);
    EXPECT_EQ(stage_.heldFrame(), b);
}

TEST_F(LiveFXStageTest, PixelatesTheChosenPicture) {
    // Stripes 8 pixels wide: every 16-pixel block averages one dark and one light stripe, so
    // the pixelated output is one flat grey, while a plain copy keeps the stripes.
    auto src = frame(0xFF202020u);
    for (int y = 0; y < 720; ++y) {
        auto* px = reinterpret_cast<std::uint32_t*>(src->row(y));
        for (int x = 0; x < 1280; ++x) {
            px[x] = (x / 8) % 2 ? 0xFFE0E0E0u : 0xFF202020u;
        }
    }
    stage_.apply(src, false, true, 16, *dst_);
    const std::uint32_t grey = flatColour(*dst_);
    EXPECT_NE(grey, 0u);
    EXPECT_NE(grey, kSentinel);
    EXPECT_NE(grey, kNeutral);

    // Held and pixelated on the next tick: the same picture again, although a new one came.
    dst_->fill(kSentinel);
    stage_.apply(frame(0xFF0000AAu), true, true, 16, *dst_);
    EXPECT_EQ(flatColour(*dst_), grey);

    // Without pixelate the stripes pass through.
    stage_.apply(nullptr, false, false, 0, *dst_);
    EXPECT_EQ(std::memcmp(dst_->data(), src->data(), dst_->bytesPerRow() * 720), 0);
}

TEST_F(LiveFXStageTest, FailedPixelationFallsBackToCopyOrScale) {
    // A frame without pixels cannot be pixelated; copy-or-scale then paints the neutral fill.
    stage_.apply(PixelBuffer::create(0, 0), false, true, 8, *dst_);
    EXPECT_EQ(flatColour(*dst_), kNeutral);
}

TEST_F(LiveFXStageTest, OtherSizesAreLetterboxed) {
    stage_.apply(frame(0xFF0000AAu, 640, 480), false, false, 0, *dst_);
    EXPECT_EQ(pixel(*dst_, 0, 360), kNeutral);
    EXPECT_EQ(pixel(*dst_, 159, 360), kNeutral);
    EXPECT_EQ(pixel(*dst_, 160, 360), 0xFF0000AAu);
    EXPECT_EQ(pixel(*dst_, 1119, 360), 0xFF0000AAu);
    EXPECT_EQ(pixel(*dst_, 1120, 360), kNeutral);
}

}  // namespace
}  // namespace velmora::cameraext
