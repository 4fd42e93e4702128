/*
 * Checks the frame interpolator's two ways of making in-between frames: an optical-flow morph,
 * with its warp-and-blend step and flow fields, and an ONNX model read from a bundle resource.
 * Helpers build synthetic frames in memory (a grey fill, a textured square and a blue ramp) and
 * measure results by a bright-area centroid or by the largest byte difference. The model tests use
 * Python to write a tiny model into a sandbox bundle before they construct an interpolator. An
 * instance that found no usable model keeps that result, so only a fresh instance sees a model
 * written later.
 */
#include "Velmora/core/loop/FrameInterpolator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "platform/Bundle.h"
#include "platform/PixelBuffer.h"
#include "tests/Velmora/core/loop/InterpolationModels.h"

namespace velmora {
namespace {

using Frame = FrameInterpolator::Frame;
using platform::PixelBuffer;

// Packs one level into the three low bytes with 0xFF above them, which the tests read back as byte
// 3 of each pixel; grey(20) is 0xFF141414.
constexpr std::uint32_t grey(std::uint8_t level) {
    return 0xFF000000u | (std::uint32_t{level} << 16) | (std::uint32_t{level} << 8) | level;
}

// A dark frame with a bright, textured square at (left, top): texture gives the flow something to
// hold on to inside the square.
Frame squareAt(int width, int height, int left, int top, int size) {
    Frame frame = PixelBuffer::create(width, height, grey(20));
    for (int y = top; y < top + size; ++y) {
        for (int x = left; x < left + size; ++x) {
            // Alternating 4 × 4 tiles of 200 and 250 both stay above brightArea's threshold of
            // 128, so the whole square counts as bright while the flow still finds edges inside
            // it.
            const std::uint8_t level = ((x - left) / 4 + (y - top) / 4) % 2 == 0 ? 200 : 250;
            // Writes only the three colour bytes, so each pixel keeps the opaque alpha of the
            // fill.
            std::fill_n(frame->row(y) + x * 4, 3, level);
        }
    }
    return frame;
}

// The count and mean position of the bright pixels, a centroid used to follow the moving square.
struct BrightArea {
    int pixels = 0;
    double centreX = 0;
    double centreY = 0;
};

BrightArea brightArea(const PixelBuffer& frame) {
    BrightArea area;
    for (int y = 0; y < frame.height(); ++y) {
        for (int x = 0; x < frame.width(); ++x) {
            // Tests byte 1 of each pixel against 128: the background at 20 falls below it, and
            // both tile levels of squareAt lie above it.
            if (frame.row(y)[x * 4 + 1] > 128) {
                ++area.pixels;
                area.centreX += x;
                area.centreY += y;
            }
        }
    }
    // With no bright pixels the division is skipped and the centre stays at 0, 0.
    if (area.pixels > 0) {
        area.centreX /= area.pixels;
        area.centreY /= area.pixels;
    }
    return area;
}

// The largest difference of any byte between two frames of one size.
int largestDifference(const PixelBuffer& a, const PixelBuffer& b) {
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int i = 0; i < a.width() * 4; ++i) {
            largest = std::max(largest, std::abs(int{a.row(y)[i]} - int{b.row(y)[i]}));
        }
    }
    return largest;
}

// The in-between times of count frames: s = i / (count + 1) never reaches 0 or 1, so neither end
// frame is repeated, and 3s² − 2s³ eases in and out. For count 16, i = 8 gives s ≈ 0.471 and a
// result of about 0.456.
float smoothstep(int i, int count) {
    const float s = static_cast<float>(i) / static_cast<float>(count + 1);
    return s * s * (3.0F - 2.0F * s);
}

TEST(FrameInterpolatorTest, FlowMorphMovesASquareBetweenItsPositions) {
    constexpr int kSize = 32;
    constexpr int kStartX = 40;
    constexpr int kEndX = 56;
    const Frame from = squareAt(160, 120, kStartX, 44, kSize);
    const Frame to = squareAt(160, 120, kEndX, 44, kSize);

    const std::vector<Frame> frames = FrameInterpolator::flowMorphFrames(*from, *to, 16);

    ASSERT_EQ(frames.size(), 16U);
    // The centroid of columns 40 to 71 is 55.5: the left edge plus half the size, less half a
    // pixel.
    double previousX = kStartX + kSize / 2.0 - 0.5;
    for (int i = 1; i <= 16; ++i) {
        const BrightArea area = brightArea(*frames[static_cast<std::size_t>(i - 1)]);
        SCOPED_TRACE("in-between " + std::to_string(i));
        // One whole square that travels, not two faint ones cross-fading.
        EXPECT_NEAR(area.pixels, kSize * kSize, kSize * kSize / 5);
        const double expectedX =
            kStartX + kSize / 2.0 - 0.5 + smoothstep(i, 16) * (kEndX - kStartX);
        EXPECT_NEAR(area.centreX, expectedX, 3.0);
        // The square never moves back by more than half a pixel from one in-between to the next.
        EXPECT_GE(area.centreX, previousX - 0.5);
        // The motion is horizontal only, so the centre row stays at 44 + 15.5.
        EXPECT_NEAR(area.centreY, 44 + kSize / 2.0 - 0.5, 1.5);
        previousX = area.centreX;
    }
}

TEST(FrameInterpolatorTest, FlowMorphBrightnessFollowsTheSmoothstepTiming) {
    // Uniform frames give the flow no structure to follow, so each in-between is a plain blend
    // whose level shows the time used.
    const Frame dark = PixelBuffer::create(96, 64, grey(40));
    const Frame light = PixelBuffer::create(96, 64, grey(200));

    const std::vector<Frame> frames = FrameInterpolator::flowMorphFrames(*dark, *light, 16);

    ASSERT_EQ(frames.size(), 16U);
    int previous = 40;
    for (int i = 1; i <= 16; ++i) {
        const PixelBuffer& frame = *frames[static_cast<std::size_t>(i - 1)];
        // Truncated like the output: in-between 1 expects 40 + 0.00997 × 160 ≈ 41.6, so 41.
        const int expected = static_cast<int>(40 + smoothstep(i, 16) * 160);
        // A grid of every seventh row and fifth column samples the frame without reading every
        // pixel.
        for (int y = 0; y < frame.height(); y += 7) {
            for (int x = 0; x < frame.width(); x += 5) {
                ASSERT_NEAR(frame.row(y)[x * 4], expected, 1) << "frame " << i;
                // Every blended pixel stays fully opaque.
                ASSERT_EQ(frame.row(y)[x * 4 + 3], 0xFF);
            }
        }
        // Brightness never drops from one in-between to the next.
        EXPECT_GE(frame.row(0)[0], previous);
        previous = frame.row(0)[0];
    }
}

TEST(FrameInterpolatorTest, FlowMorphOfIdenticalFramesKeepsTheFrame) {
    const Frame frame = squareAt(120, 90, 30, 20, 40);
    const std::vector<Frame> frames = FrameInterpolator::flowMorphFrames(*frame, *frame, 4);
    ASSERT_EQ(frames.size(), 4U);
    // With no motion, every in-between must equal the source to within one step of rounding.
    for (const Frame& between : frames) {
        EXPECT_LE(largestDifference(*between, *frame), 1);
    }
}

TEST(FrameInterpolatorTest, FlowMorphRefusesNothingToDoAndMismatchedFrames) {
    const Frame a = squareAt(64, 48, 8, 8, 16);
    const Frame b = squareAt(64, 48, 12, 8, 16);
    const Frame other = PixelBuffer::create(48, 64);
    // A count of zero or below makes no frames, and so does a pair of 64 × 48 and 48 × 64 frames.
    EXPECT_TRUE(FrameInterpolator::flowMorphFrames(*a, *b, 0).empty());
    EXPECT_TRUE(FrameInterpolator::flowMorphFrames(*a, *b, -3).empty());
    EXPECT_TRUE(FrameInterpolator::flowMorphFrames(*a, *other, 4).empty());
}

// A frame whose blue byte is 10 × x, the other bytes fixed.
Frame ramp(int width, int height) {
    // grey(0) sets green and red to 0, so only the blue byte varies.
    Frame frame = PixelBuffer::create(width, height, grey(0));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Only columns below 26 keep 10 × x within a byte; the model tests check only columns
            // below 20.
            frame->row(y)[x * 4] = static_cast<std::uint8_t>(10 * x);
        }
    }
    return frame;
}

TEST(FrameInterpolatorTest, WarpStretchesASmallFieldAndStopsAtTheEdge) {
    const Frame a = ramp(8, 8);
    const Frame b = PixelBuffer::create(8, 8, grey(99));
    // A 2 × 2 field over 8 × 8 pixels: each cell covers 4 × 4 pixels, and one cell of flow is 4
    // pixels. The left cells move 1 cell to the right, the right cells stay.
    FlowField forward(2, 2);
    // Cell coordinates come first, then the flow in cells: both left-hand cells move one cell to
    // the right.
    forward.set(0, 0, 1, 0);
    forward.set(0, 1, 1, 0);
    // All zero, but its trust is zero too, so b's side adds nothing.
    const FlowField backward(2, 2);
    // Only a is trusted, so the output is a sampled at x − t × 4 on the left half.
    const std::vector<float> trustA(4, 1.0F);
    const std::vector<float> trustNone(4, 0.0F);

    // At t = 0.5 the left half samples a at 0.5 × 4 = 2 pixels to the left.
    const Frame out =
        FrameInterpolator::warpBlendFrame(*a, *b, forward, backward, trustA, trustNone, 0.5F);

    ASSERT_TRUE(out);
    // Column 3 is the last of the left cells and reads column 1; from column 4 on, the right
    // cells' zero flow reads a unchanged.
    const std::vector<int> expected{0, 0, 0, 10, 40, 50, 60, 70};  // x − 2, clamped at 0
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            EXPECT_EQ(out->row(y)[x * 4], expected[static_cast<std::size_t>(x)]) << x << "," << y;
        }
    }
}

TEST(FrameInterpolatorTest, WarpBlendWeightsFollowTheConsistency) {
    const Frame a = ramp(8, 4);
    const Frame b = PixelBuffer::create(8, 4, grey(200));
    // The field has one cell per pixel and stays still, so only the weights decide how a and b are
    // blended.
    const FlowField still(8, 4);
    struct Case {
        float forwardWeight;
        float backwardWeight;
        float t;
        float shareOfA;  // of the blended value
    };
    // The shares follow a weight of (1 − t) × wF for a and t × wB for b, divided by their sum.
    // With 0.25 and 0.75 at t = 0.5, a gets 0.125 / 0.5 = 0.25.
    const Case cases[] = {
        {1.0F, 1.0F, 0.3F, 0.7F},     // equal trust: the plain time weights
        {0.0F, 0.0F, 0.3F, 0.7F},     // no trust at all: below the minimum sum, the time weights
        {1e-5F, 1e-5F, 0.5F, 0.5F},   // (1 − t) × wF + t × wB below 10⁻⁴
        {1.0F, 0.0F, 0.5F, 1.0F},     // only a's flow is consistent
        {0.25F, 0.75F, 0.5F, 0.25F},  // normalised to sum 1
    };
    for (const Case& c : cases) {
        const std::vector<float> wF(32, c.forwardWeight);
        const std::vector<float> wB(32, c.backwardWeight);
        const Frame out = FrameInterpolator::warpBlendFrame(*a, *b, still, still, wF, wB, c.t);
        ASSERT_TRUE(out);
        for (int x = 0; x < 8; ++x) {
            // The expected byte truncates the blend as the output does; at x = 3 with share 0.7 it
            // is 0.7 × 30 + 0.3 × 200, about 81.
            const float value = c.shareOfA * static_cast<float>(10 * x) + (1 - c.shareOfA) * 200;
            EXPECT_NEAR(out->row(2)[x * 4], std::floor(value), 1.0)
                << "wF " << c.forwardWeight << " wB " << c.backwardWeight << " x " << x;
        }
    }
    // Weights that do not fit the field make no frame.
    EXPECT_FALSE(FrameInterpolator::warpBlendFrame(*a, *b, still, still, std::vector<float>(3),
                                                   std::vector<float>(32), 0.5F));
}

TEST(FrameInterpolatorTest, FlowFieldSmoothsAlongRowsThenColumnsAndWeighsConsistency) {
    FlowField spike(9, 9);
    // smooth(3) averages a box of seven cells along each row, then along each column, so the spike
    // spreads over 7 × 7 cells as 49 / 49 = 1 and −98 / 49 = −2.
    spike.set(4, 4, 49, -98);
    spike.smooth(3);
    EXPECT_FLOAT_EQ(spike.dx(4, 4), 1.0F);
    EXPECT_FLOAT_EQ(spike.dy(1, 7), -2.0F);
    // Column 0 is four cells from the spike, outside the box.
    EXPECT_FLOAT_EQ(spike.dx(0, 4), 0.0F);

    FlowField edge(4, 1);
    edge.set(0, 0, 7, 0);
    edge.smooth(3);
    // The edge cell repeats beyond the edge: cell 0 sees it four times among its seven.
    EXPECT_FLOAT_EQ(edge.dx(0, 0), 4.0F);

    FlowField right(6, 6);
    FlowField left(6, 6);
    FlowField still(6, 6);
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 6; ++x) {
            right.set(x, y, 1, 0);
            left.set(x, y, -1, 0);
        }
    }
    // Every cell of right is undone by left except (2, 2), where the forward flow of 2.5 plus the
    // backward −1 leaves an error of 1.5.
    right.set(2, 2, 2.5F, 0);
    // Each weight is 1 / (1 + (error / 2.5)²), where the error is the length of the flow plus the
    // other field's flow.
    const std::vector<float> agreeing = right.consistencyWeights(left);
    // Weights are row-major, at index y × width + x; this one is column 1 of row 2.
    EXPECT_FLOAT_EQ(agreeing[2 * 6 + 1], 1.0F);
    EXPECT_NEAR(agreeing[2 * 6 + 2], 1.0F / (1.0F + 0.6F * 0.6F), 1e-6);  // error 1.5
    const std::vector<float> disagreeing = right.consistencyWeights(still);
    EXPECT_NEAR(disagreeing[0], 1.0F / (1.0F + 0.16F), 1e-6);  // error 1: 1 / (1 + 0.4²)
    EXPECT_FLOAT_EQ(disagreeing[2 * 6 + 2], 0.5F);             // error 2.5
    // Fields of different sizes give a zero weight for each of this field's 36 cells.
    const std::vector<float> mismatched = right.consistencyWeights(FlowField(3, 3));
    EXPECT_EQ(mismatched, std::vector<float>(36, 0.0F));
}

class FrameInterpolatorModelTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 64;
    static constexpr int kHeight = 48;

    // Clears the sandbox bundle so each test starts with no model at the resource path.
    FrameInterpolatorModelTest() { std::filesystem::remove_all(root_); }

    std::filesystem::path root_ = test::sandbox() / "bundle";
    platform::Bundle bundle_ = platform::Bundle::fromInfo(root_, nlohmann::json::object());
    std::filesystem::path modelPath_ = bundle_.resource(FrameInterpolator::kModelResource);
};

TEST_F(FrameInterpolatorModelTest, ModelMakesEveryFrameAtEvenlySpacedTimes) {
    // Skips the test when no Python with the onnx module is found, and fails it instead under CI.
    VELMORA_REQUIRE_ONNX_PYTHON(python);
    ASSERT_TRUE(test::writeInterpolationModel(*python, modelPath_, test::InterpolationModel::Blend,
                                              kWidth, kHeight));
    FrameInterpolator interpolator(bundle_);
    const Frame from = ramp(kWidth, kHeight);
    const Frame to = PixelBuffer::create(kWidth, kHeight, grey(230));

    const std::vector<Frame> frames = interpolator.interpolateFrames(*from, *to, 16);

    ASSERT_TRUE(interpolator.hasModel());
    ASSERT_EQ(frames.size(), 16U);
    for (int i = 1; i <= 16; ++i) {
        const PixelBuffer& frame = *frames[static_cast<std::size_t>(i - 1)];
        ASSERT_EQ(frame.width(), kWidth);
        ASSERT_EQ(frame.height(), kHeight);
        // The model's times are spaced evenly as i / 17, unlike the smoothstep times of the flow
        // morph.
        const double t = i / 17.0;
        // In columns below 20 the ramp's blue byte is exactly 10 × x.
        for (int x = 0; x < 20; ++x) {
            EXPECT_NEAR(frame.row(10)[x * 4], std::floor(10 * x + t * (230 - 10 * x)), 1.0)
                << "frame " << i << " x " << x;
            // The ramp's green byte is 0, so green is only the time share of 230; frame 1 gives
            // floor(13.5) = 13.
            EXPECT_NEAR(frame.row(10)[x * 4 + 1], std::floor(t * 230), 1.0);
        }
    }
}

TEST_F(FrameInterpolatorModelTest, ModelOutputOfAnotherShapeIsAFailure) {
    VELMORA_REQUIRE_ONNX_PYTHON(python);
    for (const auto kind :
         {test::InterpolationModel::HalfSize, test::InterpolationModel::ThreeChannels}) {
        std::filesystem::remove(modelPath_);
        ASSERT_TRUE(test::writeInterpolationModel(*python, modelPath_, kind, kWidth, kHeight));
        FrameInterpolator interpolator(bundle_);
        const Frame from = ramp(kWidth, kHeight);
        const Frame to = PixelBuffer::create(kWidth, kHeight, grey(230));
        // The model loads, so hasModel is true, but its output shape is checked after running and
        // rejected.
        EXPECT_TRUE(interpolator.hasModel());
        EXPECT_TRUE(interpolator.interpolateFrames(*from, *to, 16).empty());
    }
    // Frames of a size the model was not made for fail the same way.
    std::filesystem::remove(modelPath_);
    ASSERT_TRUE(test::writeInterpolationModel(*python, modelPath_, test::InterpolationModel::Blend,
                                              kWidth, kHeight));
    FrameInterpolator interpolator(bundle_);
    // 32 × 32 frames do not match the 64 × 48 size the model was built for.
    const Frame small = PixelBuffer::create(32, 32);
    EXPECT_TRUE(interpolator.interpolateFrames(*small, *small, 2).empty());
    const Frame from = ramp(kWidth, kHeight);
    EXPECT_EQ(interpolator.interpolateFrames(*from, *from, 2).size(), 2U);
    // A count of zero makes no frames, even with a working model.
    EXPECT_TRUE(interpolator.interpolateFrames(*from, *from, 0).empty());
}

TEST_F(FrameInterpolatorModelTest, AMissingOrBrokenModelIsNotTriedAgain) {
    VELMORA_REQUIRE_ONNX_PYTHON(python);
    const Frame from = ramp(kWidth, kHeight);
    FrameInterpolator missing(bundle_);
    // The first use finds no file at the resource path.
    EXPECT_TRUE(missing.interpolateFrames(*from, *from, 2).empty());
    ASSERT_TRUE(test::writeInterpolationModel(*python, modelPath_, test::InterpolationModel::Blend,
                                              kWidth, kHeight));
    // This instance does not see the model written afterwards, while a new one on the same bundle
    // uses it.
    EXPECT_FALSE(missing.hasModel());
    EXPECT_TRUE(missing.interpolateFrames(*from, *from, 2).empty());
    EXPECT_EQ(FrameInterpolator(bundle_).interpolateFrames(*from, *from, 2).size(), 2U);

    // A file that is not a model counts as no model at all.
    std::ofstream(modelPath_, std::ios::trunc) << "not a model";
    FrameInterpolator broken(bundle_);
    EXPECT_FALSE(broken.hasModel());
    EXPECT_TRUE(broken.interpolateFrames(*from, *from, 2).empty());
}

}  // namespace
}  // namespace velmora
