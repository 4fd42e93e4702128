/*
 * Checks JPEG encoding and decoding of PixelBuffers. A frame taken from a generated indexed clip
 * is encoded, decoded, and checked for its size and the index drawn into it. Quality 0, 0.8 and 1
 * must give strictly growing byte counts. Refusals cover empty and non-JPEG input, a 1 × 1
 * picture, and a stream cut after 20 bytes.
 */
#include "platform/media/JpegImage.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/PixelBuffer.h"
#include "platform/media/StillImageGenerator.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/media/TestClip.h"

namespace velmora::platform {
namespace {

TEST(JpegImageTest, RoundTripKeepsSizeAndPictureAndQualityTradesSize) {
    const auto movie = test::sandbox() / "clip.mov";
    ASSERT_TRUE(test::writeIndexedClip(movie, 10, 640, 360));
    std::string error;
    // The index 3 checked after decoding depends on which frame this request picks from the
    // 10-frame clip.
    const auto frame = StillImageGenerator::imageAt(movie, {0.1, 0, 0, true}, &error);
    ASSERT_NE(frame, nullptr) << error;

    const auto bytes = JpegImage::encode(*frame, 0.8);
    ASSERT_TRUE(bytes.has_value());
    // The encoded stream must begin with the JPEG marker bytes.
    EXPECT_EQ(bytes->substr(0, 3), std::string("\xFF\xD8\xFF"));
    const auto decoded = JpegImage::decode(*bytes);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(decoded->width(), 640);
    EXPECT_EQ(decoded->height(), 360);
    // Reading the index back proves the picture survived lossy compression well enough to
    // recognise.
    EXPECT_EQ(test::readFrameIndex(ImageView::of(*decoded)), 3);

    const auto coarse = JpegImage::encode(*frame, 0.0);
    const auto fine = JpegImage::encode(*frame, 1.0);
    ASSERT_TRUE(coarse && fine);
    EXPECT_LT(coarse->size(), bytes->size());
    EXPECT_LT(bytes->size(), fine->size());
}

TEST(JpegImageTest, RefusesWhatIsNoPicture) {
    EXPECT_EQ(JpegImage::decode(""), nullptr);
    EXPECT_EQ(JpegImage::decode("not a jpeg at all"), nullptr);
    const auto tiny = PixelBuffer::create(1, 1);
    // A 1 × 1 picture is refused rather than encoded.
    EXPECT_FALSE(JpegImage::encode(*tiny, 0.8).has_value());
    const auto frame = PixelBuffer::create(64, 64, 0xFF336699u);
    auto bytes = JpegImage::encode(*frame, 0.8);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(JpegImage::decode(bytes->substr(0, 20)), nullptr) << "cut before the picture data";
}

}  // namespace
}  // namespace velmora::platform
