/*
 * Tests the colour tags Yuv420Scaler::tagsFor picks and a scale of an RGB picture into 4:2:0
 * planes. A YUV picture keeps its colour space and range, except that the JPEG formats are always
 * full range. RGB is given BT.709 at video levels, and a format it does not know gives no tags.
 * The scale test then converts white BGRA with those RGB tags and checks the video-level values
 * that come out.
 */
#include "platform/media/Yuv420Scaler.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace velmora::platform {
namespace {

TEST(Yuv420Scaler, TagsKeepAYuvPicturesColoursAndMakeRgbVideoLevelBt709) {
    // format is an int so that -5, which names no pixel format, can be tried.
    const struct {
        int format;
        int colorSpace;
        bool fullRange;
        std::optional<Yuv420Scaler::Tags> expected;
    } cases[] = {
        {AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709, false, Yuv420Scaler::Tags{AVCOL_SPC_BT709, false}},
        {AV_PIX_FMT_YUV422P, AVCOL_SPC_BT470BG, true, Yuv420Scaler::Tags{AVCOL_SPC_BT470BG, true}},
        // The JPEG formats are full range whatever the picture says.
        {AV_PIX_FMT_YUVJ420P, AVCOL_SPC_BT470BG, false,
         Yuv420Scaler::Tags{AVCOL_SPC_BT470BG, true}},
        {AV_PIX_FMT_BGRA, AVCOL_SPC_BT470BG, true, Yuv420Scaler::Tags{AVCOL_SPC_BT709, false}},
        {-5, AVCOL_SPC_BT709, false, std::nullopt},
    };
    for (const auto& c : cases) {
        ImageView picture;
        picture.format = c.format;
        picture.colorSpace = c.colorSpace;
        picture.fullRange = c.fullRange;
        EXPECT_EQ(Yuv420Scaler::tagsFor(picture), c.expected) << c.format;
    }
}

// A white BGRA picture halved: video-level white luma and neutral chroma in every plane.
TEST(Yuv420Scaler, ScalesRgbIntoVideoLevels) {
    const int width = 8;
    const int height = 4;
    // Every byte is 0xFF: opaque white in all 32 pixels.
    std::vector<std::uint8_t> bgra(width * height * 4, 0xFF);
    ImageView picture;
    picture.width = width;
    picture.height = height;
    picture.format = ImageView::kFormatBGRA;
    picture.planes[0] = bgra.data();
    picture.strides[0] = width * 4;

    // The target is half size, 4×2 luma, with 4:2:0 chroma of 2×1 in each plane. Strides equal the
    // widths, so there is no padding.
    std::vector<std::uint8_t> y(4 * 2), u(2 * 1), v(2 * 1);
    Yuv420Scaler::Target target;
    target.planes[0] = y.data();
    target.planes[1] = u.data();
    target.planes[2] = v.data();
    target.strides[0] = 4;
    target.strides[1] = 2;
    target.strides[2] = 2;
    target.width = 4;
    target.height = 2;
    // BGRA gets BT.709 video-level tags, so white should come out as luma 235 and neutral chroma
    // 128, within 1 for rounding.
    target.tags = *Yuv420Scaler::tagsFor(picture);

    Yuv420Scaler scaler;
    ASSERT_TRUE(scaler.scale(picture, target));
    for (const std::uint8_t sample : y) {
        EXPECT_NEAR(sample, 235, 1);
    }
    for (const auto* plane : {&u, &v}) {
        for (const std::uint8_t sample : *plane) {
            EXPECT_NEAR(sample, 128, 1);
        }
    }
}

}  // namespace
}  // namespace velmora::platform
