#include "platform/media/YuvPreviewScaler.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <cstdint>
#include <string>
#include <vector>

#include "platform/media/BGRAScaler.h"
#include "platform/media/CameraPixels.h"
#include "platform/media/OutputPixels.h"

namespace velmora::platform {
namespace {

// Eight bars of saturated and grey colours over the top half, grey below: what a test camera
// shows.
std::shared_ptr<PixelBuffer> barsPicture(int width, int height) {
    constexpr std::uint32_t kBars[] = {0xFFEBEBEBu, 0xFF10EBEBu, 0xFFEBEB10u, 0xFF10EB10u,
                                       0xFFEB10EBu, 0xFF1010EBu, 0xFFEB1010u, 0xFF808080u};
    auto picture = PixelBuffer::create(width, height, 0xFF606060u);
    for (int y = 0; y < height / 2; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(picture->row(y));
        for (int x = 0; x < width; ++x) {
            row[x] = kBars[x * 8 / width];
        }
    }
    return picture;
}

// Each YUV layout a camera sends, scaled down to a preview's frame, shows what the picture
// converted whole and then scaled down shows: the bars and the grey, in place, within rounding.
TEST(YuvPreviewScalerTest, AYuvPictureScaledDownShowsWhatItsBgraPictureScaledDownShows) {
    const auto bars = barsPicture(1280, 720);
    struct Case {
        OutputFormat format;
        int width, height;  // the preview's frame
    };
    for (const Case& c :
         {Case{OutputFormat::YUY2, 377, 212}, Case{OutputFormat::I420, 320, 180},
          Case{OutputFormat::NV12, 640, 360}, Case{OutputFormat::YUY2, 1280, 720}}) {
        SCOPED_TRACE(std::string(OutputPixels::name(c.format)) + " to " + std::to_string(c.width) +
                     "x" + std::to_string(c.height));
        std::vector<std::uint8_t> bytes(OutputPixels::frameBytes(c.format, 1280, 720));
        const OutputImage camera =
            OutputPixels::packedAt(c.format, 1280, 720, bytes.data(), OutputMatrix::BT601);
        ASSERT_TRUE(OutputPixels::write(ImageView::of(*bars), camera));
        const ImageView picture = OutputPixels::viewOf(camera);
        ASSERT_TRUE(YuvPreviewScaler::canScale(picture, c.width, c.height));

        auto preview = PixelBuffer::create(c.width, c.height, 0);
        YuvPreviewScaler scaler;
        ASSERT_TRUE(scaler.scale(picture, *preview));
        // The camera's picture converted whole, then scaled.
        auto whole = PixelBuffer::create(1280, 720, 0);
        ASSERT_TRUE(CameraPixels::toBGRA(picture, whole->data(), whole->bytesPerRow()));
        auto expected = PixelBuffer::create(c.width, c.height, 0);
        ASSERT_TRUE(BGRAScaler("test").scale(ImageView::of(*whole), *expected));
        // Away from the edges between colours, where the filters may differ by design.
        for (int bar = 0; bar < 8; ++bar) {
            const int x = (2 * bar + 1) * c.width / 16;
            for (const int y : {c.height / 4, c.height * 3 / 4}) {
                for (int channel = 0; channel < 4; ++channel) {
                    EXPECT_NEAR(preview->row(y)[x * 4 + channel], expected->row(y)[x * 4 + channel],
                                4)
                        << "bar " << bar << ", row " << y << ", channel " << channel;
                }
            }
        }
    }
}

TEST(YuvPreviewScalerTest, RefusesWhatItCannotScaleAndLeavesTheFrame) {
    const auto bars = barsPicture(64, 36);
    const ImageView bgra = ImageView::of(*bars);
    EXPECT_FALSE(YuvPreviewScaler::canScale(bgra, 32, 18)) << "not YUV";
    std::vector<std::uint8_t> bytes(OutputPixels::frameBytes(OutputFormat::YUY2, 64, 36));
    const ImageView yuy2 = OutputPixels::viewOf(
        OutputPixels::packedAt(OutputFormat::YUY2, 64, 36, bytes.data(), OutputMatrix::BT601));
    EXPECT_FALSE(YuvPreviewScaler::canScale(yuy2, 128, 72)) << "larger than the picture";
    EXPECT_FALSE(YuvPreviewScaler::canScale(yuy2, 0, 18));
    auto frame = PixelBuffer::create(32, 18, 0xFF123456u);
    YuvPreviewScaler scaler;
    EXPECT_FALSE(scaler.scale(bgra, *frame));
    EXPECT_EQ(reinterpret_cast<const std::uint32_t*>(frame->row(9))[16], 0xFF123456u);
}

}  // namespace
}  // namespace velmora::platform
