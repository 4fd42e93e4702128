/*
 * Tests StillImageGenerator::imageAt, which takes a movie path and a request of time, maximum
 * width and height, and an upright flag. It returns a picture, or null with a reason in error. The
 * clips come from test support with each frame's index stamped into its pixels, and readFrameIndex
 * reads that stamp back. The stamp is read as -1 when the picture is turned, so turnedBack undoes
 * a rotation before the index is checked.
 */
#include "platform/media/StillImageGenerator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/PixelBuffer.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/media/TestClip.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

// frame turned counterclockwise by degrees: undoes a clockwise turn of the same size.
std::shared_ptr<PixelBuffer> turnedBack(const PixelBuffer& src, int degrees) {
    // A quarter turn swaps width and height; a half turn keeps them.
    const bool quarter = degrees == 90 || degrees == 270;
    auto dst = PixelBuffer::create(quarter ? src.height() : src.width(),
                                   quarter ? src.width() : src.height());
    for (int y = 0; y < src.height(); ++y) {
        for (int x = 0; x < src.width(); ++x) {
            int dx = x;
            int dy = y;
            // At 90 degrees, pixel (x, y) goes to (y, width-1-x). For a 3×2 source, the top-left
            // (0, 0) lands at (0, 2), the bottom-left of the 2×3 result: a counterclockwise turn.
            if (degrees == 90) {
                dx = y;
                dy = src.width() - 1 - x;
            } else if (degrees == 180) {
                dx = src.width() - 1 - x;
                dy = src.height() - 1 - y;
            } else if (degrees == 270) {
                dx = src.height() - 1 - y;
                dy = x;
            }
            // Each pixel is 4 bytes, so x offsets are scaled by 4 on byte rows.
            std::memcpy(dst->row(dy) + 4 * dx, src.row(y) + 4 * x, 4);
        }
    }
    return dst;
}

// Gives the stamped frame index, or -1 when no stamp can be read, as the rotated case shows.
int indexOf(const PixelBuffer& frame) {
    return test::readFrameIndex(ImageView::of(frame));
}

TEST(StillImageGeneratorTest, TakesTheFrameShownAtTheTimeFittedWithinTheMaximumSize) {
    const fs::path movie = test::sandbox() / "clip.mov";
    ASSERT_TRUE(test::writeIndexedClip(movie, 30, 1280, 720));
    struct Case {
        double time;
        int maxWidth;
        int maxHeight;
        int index;
        int width;
        int height;
    };
    // For 0.5 s at 30 frames a second, the index is 15. A 1280×720 frame in a 320×320 bound scales
    // by min(320/1280, 320/720) = 0.25, giving 320×180.
    const Case cases[] = {
        {0.1, 640, 360, 3, 640, 360},  // 3/30 s is "at" 0.1 s despite rounding
        {0.0, 640, 360, 0, 640, 360},
        {0.5, 320, 320, 15, 320, 180},      // the narrower bound decides
        {-1.0, 0, 0, 0, 1280, 720},         // before the first frame: the first; no bound: as coded
        {10.0, 1920, 1080, 29, 1280, 720},  // past the end: the last; never enlarged
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        std::string error;
        const auto image =
            StillImageGenerator::imageAt(movie, {c.time, c.maxWidth, c.maxHeight, true}, &error);
        ASSERT_NE(image, nullptr) << error;
        EXPECT_EQ(image->width(), c.width);
        EXPECT_EQ(image->height(), c.height);
        EXPECT_EQ(indexOf(*image), c.index);
    }
}

TEST(StillImageGeneratorTest, TurnsRotatedMoviesUprightWhenAsked) {
    for (const int degrees : {90, 180, 270}) {
        SCOPED_TRACE(degrees);
        const fs::path movie = test::sandbox() / ("rotated" + std::to_string(degrees) + ".mov");
        ASSERT_TRUE(test::writeRotatedClip(movie, 10, 640, 360, degrees));
        std::string error;
        const auto image = StillImageGenerator::imageAt(movie, {0.1, 640, 360, true}, &error);
        ASSERT_NE(image, nullptr) << error;
        // A half turn keeps 640×360. A quarter turn makes the upright picture 360×640, scaled by
        // min(640/360, 360/640) = 0.5625 to 202.5×360, which becomes 203 wide.
        if (degrees == 180) {
            EXPECT_EQ(image->width(), 640);
            EXPECT_EQ(image->height(), 360);
        } else {
            EXPECT_EQ(image->width(), 203);  // 360 × 640 fitted within 640 × 360, rounded
            EXPECT_EQ(image->height(), 360);
        }
        // The stamp reads only once the turn is undone, and it gives frame 3 for 0.1 s as in the
        // first test.
        EXPECT_EQ(indexOf(*image), -1) << "the picture is turned";
        EXPECT_EQ(indexOf(*turnedBack(*image, degrees)), 3);

        // With no bound and no upright turn, the frame comes back as coded: 640 wide with a
        // readable stamp.
        const auto coded = StillImageGenerator::imageAt(movie, {0.1, 0, 0, false}, &error);
        ASSERT_NE(coded, nullptr) << error;
        EXPECT_EQ(coded->width(), 640);
        EXPECT_EQ(indexOf(*coded), 3);
    }
}

TEST(StillImageGeneratorTest, FailsWithAReasonOnFilesWithoutPictures) {
    const fs::path audio = test::sandbox() / "audio.mov";
    const fs::path text = test::sandbox() / "text.mov";
    const fs::path cut = test::sandbox() / "cut.mov";
    ASSERT_TRUE(test::writeAudioOnlyMovie(audio));
    ASSERT_TRUE(test::writeNonMovieFile(text));
    ASSERT_TRUE(test::writeTruncatedClip(cut, false));
    // The list adds a path never written, so a missing file must fail with a reason as well.
    for (const fs::path& movie : {audio, text, cut, test::sandbox() / "missing.mov"}) {
        SCOPED_TRACE(movie);
        std::string error;
        EXPECT_EQ(StillImageGenerator::imageAt(movie, {0.1, 640, 360, true}, &error), nullptr);
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
}  // namespace velmora::platform
