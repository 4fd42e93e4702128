#include "VelmoraShared/CleanFrameDetector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/PixelBuffer.h"

namespace velmora {
namespace {

using platform::PixelBuffer;

constexpr std::uint32_t grey(int level) {
    const auto v = std::uint32_t(level);
    return 0xFF000000u | (v << 16) | (v << 8) | v;
}

void setPixel(PixelBuffer& frame, int x, int y, std::uint32_t bgra) {
    std::memcpy(frame.row(y) + 4 * x, &bgra, 4);
}

// A 10 × 10 frame (every pixel sampled) whose mean luminance is `luma` to two decimals: the first
// pixels one grey level brighter than the rest.
std::shared_ptr<PixelBuffer> lumaFrame(double luma) {
    auto frame = PixelBuffer::create(10, 10, grey(int(std::floor(luma))));
    const int brighter = int(std::lround((luma - std::floor(luma)) * 100));
    for (int i = 0; i < brighter; ++i) {
        setPixel(*frame, i % 10, i / 10, grey(int(std::floor(luma)) + 1));
    }
    return frame;
}

// Feeds the frames and returns the verdict after each one.
std::vector<bool> feed(CleanFrameDetector& detector, const std::vector<double>& lumas) {
    std::vector<bool> verdicts;
    for (const double luma : lumas) {
        verdicts.push_back(detector.ingest(*lumaFrame(luma)));
    }
    return verdicts;
}

TEST(CleanFrameDetectorTest, DefaultConfiguration) {
    const auto config = CleanFrameDetector::Config::defaultConfig();
    EXPECT_EQ(config.blackFloor, 4.0);
    EXPECT_EQ(config.stableRelDelta, 0.05);
    EXPECT_EQ(config.requiredStableFrames, 10);
}

TEST(CleanFrameDetectorTest, ConstantGreyIsCleanOnTheEleventhFrame) {
    CleanFrameDetector detector;
    std::vector<bool> expected(10, false);
    expected.push_back(true);
    EXPECT_EQ(feed(detector, std::vector<double>(11, 128.0)), expected);
    EXPECT_TRUE(detector.isClean());

    detector.reset();
    EXPECT_FALSE(detector.isClean());
    EXPECT_EQ(feed(detector, std::vector<double>(11, 128.0)), expected);
}

TEST(CleanFrameDetectorTest, BlackFrameClearsTheVerdictAndRestartsTheCount) {
    CleanFrameDetector detector;
    feed(detector, std::vector<double>(11, 128.0));
    ASSERT_TRUE(detector.isClean());

    EXPECT_FALSE(detector.ingest(*lumaFrame(0.0)));
    EXPECT_FALSE(detector.isClean());
    // The first grey frame is a large change from black; ten steady frames must follow it.
    std::vector<bool> expected(10, false);
    expected.push_back(true);
    EXPECT_EQ(feed(detector, std::vector<double>(11, 128.0)), expected);
}

TEST(CleanFrameDetectorTest, LatchedVerdictSurvivesASceneChange) {
    CleanFrameDetector detector;
    feed(detector, std::vector<double>(11, 100.0));
    // 40 % brighter: the count restarts, the verdict stays.
    EXPECT_EQ(feed(detector, {140.0, 140.0, 140.0}), (std::vector<bool>{true, true, true}));
    EXPECT_TRUE(detector.isClean());
}

TEST(CleanFrameDetectorTest, SteadinessIsRelativeToThePreviousFrame) {
    struct Case {
        double factor;
        bool clean;
    };
    for (const Case c :
         {Case{1.04, true}, Case{0.96, true}, Case{1.06, false}, Case{0.94, false}}) {
        CleanFrameDetector detector;
        std::vector<double> lumas;
        double luma = c.factor > 1.0 ? 20.0 : 200.0;
        for (int i = 0; i < 30; ++i) {
            lumas.push_back(std::round(luma * 100) / 100);
            luma *= c.factor;
        }
        feed(detector, lumas);
        EXPECT_EQ(detector.isClean(), c.clean) << "factor " << c.factor;
    }
}

TEST(CleanFrameDetectorTest, ChangesFromNearBlackAreMeasuredAgainstOne) {
    // Previous 0.5: 50 is a change of 49.5 against 1.0, not steady.
    CleanFrameDetector afterBlack(CleanFrameDetector::Config{4.0, 0.05, 1});
    EXPECT_FALSE(afterBlack.ingest(*lumaFrame(0.5)));
    EXPECT_FALSE(afterBlack.ingest(*lumaFrame(50.0)));
    EXPECT_TRUE(afterBlack.ingest(*lumaFrame(50.0)));

    // Previous 4.5, current 4.7: 0.2 / 4.5 ≈ 0.044, steady.
    CleanFrameDetector dim(CleanFrameDetector::Config{4.0, 0.05, 1});
    EXPECT_FALSE(dim.ingest(*lumaFrame(4.5)));
    EXPECT_TRUE(dim.ingest(*lumaFrame(4.7)));

    // With a floor below 1, a previous frame of 0.6 still measures against 1.0: 0.64 is steady.
    CleanFrameDetector belowOne(CleanFrameDetector::Config{0.5, 0.05, 1});
    EXPECT_FALSE(belowOne.ingest(*lumaFrame(0.6)));
    EXPECT_TRUE(belowOne.ingest(*lumaFrame(0.64)));
}

TEST(CleanFrameDetectorTest, MeanLumaWeighsTheChannels) {
    struct Case {
        std::uint32_t bgra;
        double luma;
    };
    const Case cases[] = {
        {0xFFFFFFFFu, 255.0},    // white
        {0xFFFF0000u, 76.245},   // red
        {0xFF00FF00u, 149.685},  // green
        {0xFF0000FFu, 29.07},    // blue
        {0x00000000u, 0.0},      // black, alpha ignored
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(CleanFrameDetector::meanLuma(*PixelBuffer::create(16, 16, c.bgra)), c.luma,
                    1e-9)
            << std::hex << c.bgra;
    }
}

TEST(CleanFrameDetectorTest, SmallFramesAreSampledAtEveryPixel) {
    auto frame = PixelBuffer::create(16, 16, grey(0));
    setPixel(*frame, 15, 15, grey(255));
    EXPECT_NEAR(CleanFrameDetector::meanLuma(*frame), 255.0 / 256.0, 1e-9);
}

// Marks the pixels on the sampling grid with one grey and everything else, row padding included,
// with another: the mean must see only the grid.
TEST(CleanFrameDetectorTest, LargeFramesAreSampledOnAThirtyTwoStepGrid) {
    struct Case {
        int width;
        int height;
        int columnStep;
        int rowStep;
    };
    for (const Case c : {Case{1280, 720, 40, 22}, Case{100, 50, 3, 1}, Case{63, 64, 1, 2}}) {
        auto frame = PixelBuffer::create(c.width, c.height, grey(255));
        std::memset(frame->data(), 255, frame->bytesPerRow() * std::size_t(c.height));
        int samples = 0;
        for (int y = 0; y < c.height; y += c.rowStep) {
            for (int x = 0; x < c.width; x += c.columnStep) {
                setPixel(*frame, x, y, grey(10));
                ++samples;
            }
        }
        EXPECT_NEAR(CleanFrameDetector::meanLuma(*frame), 10.0, 1e-9) << c.width << "x" << c.height;
        if (c.width == 1280) {
            EXPECT_EQ(samples, 1056);
        }
    }
}

TEST(CleanFrameDetectorTest, FramesWithoutPixelsReadAsBlack) {
    std::uint8_t pixel[4] = {255, 255, 255, 255};
    EXPECT_EQ(CleanFrameDetector::meanLuma(nullptr, 1280, 720, 5120), 0.0);
    EXPECT_EQ(CleanFrameDetector::meanLuma(pixel, 0, 1, 4), 0.0);
    EXPECT_EQ(CleanFrameDetector::meanLuma(pixel, 1, -1, 4), 0.0);
    EXPECT_NEAR(CleanFrameDetector::meanLuma(pixel, 1, 1, 4), 255.0, 1e-9);

    auto empty = PixelBuffer::create(0, 0);
    EXPECT_EQ(CleanFrameDetector::meanLuma(*empty), 0.0);
    CleanFrameDetector detector(CleanFrameDetector::Config{4.0, 0.05, 0});
    EXPECT_FALSE(detector.ingest(*empty));
}

// A black 4:3 picture pillarboxed into 1280 × 720 with the neutral fill (luminance 24): the fill
// alone lifts the whole frame above the black floor, the picture region stays black.
TEST(CleanFrameDetectorTest, PictureRegionLeavesTheLetterboxOut) {
    auto frame = PixelBuffer::create(1280, 720);
    for (int y = 0; y < 720; ++y) {
        std::memset(frame->row(y) + 160 * 4, 0, 960 * 4);
    }
    const CleanFrameDetector::Region picture{160, 0, 960, 720};
    ASSERT_GT(CleanFrameDetector::meanLuma(*frame), 4.0);
    EXPECT_EQ(CleanFrameDetector::meanLuma(*frame, picture), 0.0);

    CleanFrameDetector byPicture;
    CleanFrameDetector byFrame;
    for (int i = 0; i < 20; ++i) {
        EXPECT_FALSE(byPicture.ingest(*frame, picture)) << "frame " << i;
        byFrame.ingest(*frame);
    }
    EXPECT_TRUE(byFrame.isClean());

    // A bright picture in the same place is clean on the eleventh frame, as a whole frame is.
    for (int y = 0; y < 720; ++y) {
        std::memset(frame->row(y) + 160 * 4, 128, 960 * 4);
    }
    byPicture.reset();
    std::vector<bool> verdicts;
    for (int i = 0; i < 11; ++i) {
        verdicts.push_back(byPicture.ingest(*frame, picture));
    }
    std::vector<bool> expected(10, false);
    expected.push_back(true);
    EXPECT_EQ(verdicts, expected);
}

// The grid is laid over the region (steps from its size, first sample at its origin), and a
// region reaching out of the frame is cut to the frame.
TEST(CleanFrameDetectorTest, RegionsAreSampledOnTheirOwnGridAndClipped) {
    struct Case {
        CleanFrameDetector::Region region;
        int columnStep;  // the grid inside the clipped region; 0: nothing inside the frame
        int rowStep;
        CleanFrameDetector::Region clipped;
    };
    const Case cases[] = {
        {{160, 0, 960, 720}, 30, 22, {160, 0, 960, 720}},
        {{3, 5, 10, 10}, 1, 1, {3, 5, 10, 10}},
        {{-100, 700, 300, 100}, 6, 1, {0, 700, 200, 20}},
        {{1200, -20, 500, 60}, 2, 1, {1200, 0, 80, 40}},
        {{1280, 0, 10, 10}, 0, 0, {}},
        {{0, 0, 0, 720}, 0, 0, {}},
        {{2147483000, 2147483000, 2147483000, 2147483000}, 0, 0, {}},
    };
    for (const Case& c : cases) {
        auto frame = PixelBuffer::create(1280, 720, grey(255));
        std::memset(frame->data(), 255, frame->bytesPerRow() * 720);
        for (int y = c.clipped.y; y < c.clipped.y + c.clipped.height; y += c.rowStep) {
            for (int x = c.clipped.x; x < c.clipped.x + c.clipped.width; x += c.columnStep) {
                setPixel(*frame, x, y, grey(10));
            }
        }
        const double expected = c.columnStep == 0 ? 0.0 : 10.0;
        EXPECT_NEAR(CleanFrameDetector::meanLuma(*frame, c.region), expected, 1e-9)
            << c.region.x << "," << c.region.y << " " << c.region.width << "x" << c.region.height;
    }
    auto empty = PixelBuffer::create(0, 0);
    EXPECT_EQ(CleanFrameDetector::meanLuma(*empty, {0, 0, 10, 10}), 0.0);
}

}  // namespace
}  // namespace velmora
