#include "platform/media/PixelFormats.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/media/CameraPixels.h"
#include "platform/media/OutputPixels.h"
#include "platform/media/Yuv420Scaler.h"
#include "platform/media/YuvPreviewScaler.h"

namespace velmora::platform {
namespace {

using Family = PixelFormats::Family;
using Range = PixelFormats::Range;
using Matrix = PixelFormats::Matrix;

// A picture of the format with planes FFmpeg lays out, untagged (video levels, BT.601).
struct Picture {
    Picture(AVPixelFormat format, int width, int height)
        : bytes(std::size_t(av_image_get_buffer_size(format, width, height, 1))) {
        std::uint8_t* planes[4] = {};
        av_image_fill_arrays(planes, view.strides, bytes.data(), format, width, height, 1);
        for (int i = 0; i < 4; ++i) {
            view.planes[i] = planes[i];
        }
        view.width = width;
        view.height = height;
        view.format = format;
    }
    std::vector<std::uint8_t> bytes;
    ImageView view;
};

std::string nameOf(const PixelFormats::Format& format) {
    return format.name != nullptr ? format.name : av_get_pix_fmt_name(format.av);
}

// Each row says what FFmpeg's own description of the format says: its family, planes, bytes per
// pixel and chroma subsampling; the JPEG formats, and only they, fix full range.
TEST(PixelFormats, EachRowAgreesWithFFmpegsDescriptionOfItsFormat) {
    for (const PixelFormats::Format& format : PixelFormats::kFormats) {
        SCOPED_TRACE(nameOf(format));
        if (format.family == Family::Compressed) {
            EXPECT_EQ(format.av, AV_PIX_FMT_NONE);
            EXPECT_EQ(format.range, Range::Full);
            EXPECT_EQ(format.matrix, Matrix::BT601);
            EXPECT_EQ(PixelFormats::mjpeg().name, std::string("MJPG"));
            continue;
        }
        const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format.av);
        ASSERT_NE(descriptor, nullptr);
        const bool rgb = (descriptor->flags & AV_PIX_FMT_FLAG_RGB) != 0;
        EXPECT_EQ(format.family == Family::PackedRgb, rgb);
        EXPECT_EQ(format.planes, av_pix_fmt_count_planes(format.av));
        EXPECT_EQ(format.family == Family::PlanarYuv, !rgb && format.planes > 1);
        if (format.family == Family::PlanarYuv) {
            EXPECT_EQ(format.bytesPerPixel, 1);
        } else {
            EXPECT_EQ(format.bytesPerPixel, av_get_padded_bits_per_pixel(descriptor) / 8);
        }
        EXPECT_EQ(format.range == Range::None, rgb);
        EXPECT_EQ(format.matrix == Matrix::None, rgb);
        const bool jpeg = std::string(descriptor->name).rfind("yuvj", 0) == 0;
        EXPECT_EQ(format.range == Range::Full, jpeg);
        // The plain format: the same layout, its range tagged.
        const AVPixFmtDescriptor* plain = av_pix_fmt_desc_get(format.plain);
        ASSERT_NE(plain, nullptr);
        EXPECT_EQ(plain->log2_chroma_w, descriptor->log2_chroma_w);
        EXPECT_EQ(plain->log2_chroma_h, descriptor->log2_chroma_h);
        EXPECT_EQ(av_pix_fmt_count_planes(format.plain), format.planes);
        EXPECT_FALSE(PixelFormats::fixesFullRange(format.plain));
        EXPECT_EQ(format.plain == format.av, !jpeg);
        // What the camera and the output code reads: packed YUV is 4:2:2, planar 4:2:0.
        if (format.family == Family::PackedYuv) {
            EXPECT_EQ(descriptor->log2_chroma_w, 1);
            EXPECT_EQ(descriptor->log2_chroma_h, 0);
        }
        if (format.family == Family::PlanarYuv &&
            (format.takes(PixelFormats::kCapture) || format.takes(PixelFormats::kPassthrough))) {
            EXPECT_EQ(descriptor->log2_chroma_w, 1);
            EXPECT_EQ(descriptor->log2_chroma_h, 1);
        }
        if (format.takes(PixelFormats::kClientOutput)) {
            EXPECT_STREQ(OutputPixels::name(format.output), format.name);
        }
        EXPECT_EQ(PixelFormats::find(format.av), &format);
    }
    EXPECT_EQ(PixelFormats::find(AV_PIX_FMT_NONE), nullptr);
    EXPECT_EQ(PixelFormats::find(AV_PIX_FMT_YUV422P10LE), nullptr);
}

// Every path's predicate gives what the table says of every format, on a picture of it at video
// levels: the recorder's one-pass pictures, the converter, the preview scaler, the colour tags
// and the output's own formats.
TEST(PixelFormats, EveryPredicateReadsTheTable) {
    for (const PixelFormats::Format& format : PixelFormats::kFormats) {
        if (format.family == Family::Compressed) {
            continue;
        }
        SCOPED_TRACE(nameOf(format));
        const Picture picture(format.av, 64, 32);
        const ImageView& view = picture.view;
        EXPECT_EQ(PixelFormats::isYuv(format.av), format.isYuv());
        EXPECT_EQ(CameraPixels::canConvert(view), format.takes(PixelFormats::kPassthrough));
        EXPECT_EQ(OutputPixels::canWrite(view), format.takes(PixelFormats::kPassthrough));
        EXPECT_EQ(OutputPixels::isYUV(view), format.takes(PixelFormats::kRecording));
        // The recorder's formats are the YUV ones of those that go out as they are.
        EXPECT_EQ(format.takes(PixelFormats::kRecording),
                  format.isYuv() && format.takes(PixelFormats::kPassthrough));
        EXPECT_EQ(YuvPreviewScaler::canScale(view, 32, 16),
                  format.isYuv() && format.takes(PixelFormats::kPassthrough));
        EXPECT_EQ(PixelFormats::isFullRange(view), format.range == Range::Full);
        const auto tags = Yuv420Scaler::tagsFor(view);
        ASSERT_TRUE(tags.has_value());
        EXPECT_EQ(tags->fullRange, format.range == Range::Full);
        const ImageView plain = PixelFormats::plain(view);
        EXPECT_EQ(plain.format, format.plain);
        EXPECT_EQ(plain.fullRange, format.range == Range::Full);
        if (format.takes(PixelFormats::kClientOutput)) {
            // What goes out in it goes out as it is, and reads back as this format.
            EXPECT_TRUE(format.takes(PixelFormats::kPassthrough));
            std::vector<std::uint8_t> out(OutputPixels::frameBytes(format.output, 64, 32));
            const OutputImage image = OutputPixels::packedAt(format.output, 64, 32, out.data());
            EXPECT_EQ(OutputPixels::viewOf(image).format, format.av);
            EXPECT_TRUE(OutputPixels::fits(format.output, 64, 32));
            EXPECT_EQ(OutputPixels::fits(format.output, 63, 32), !format.isYuv());
        }
    }
    // A format the table does not list: FFmpeg's descriptor answers whether it is YUV.
    EXPECT_TRUE(PixelFormats::isYuv(AV_PIX_FMT_YUV422P10LE));
    EXPECT_FALSE(PixelFormats::isYuv(AV_PIX_FMT_GBRP));
    EXPECT_FALSE(PixelFormats::isYuv(AV_PIX_FMT_GRAY8));
}

// A picture tagged full range is full range in any format; the JPEG formats are whatever it says.
TEST(PixelFormats, TheJpegFormatsAreFullRangeWhateverThePictureSays) {
    ImageView view;
    view.format = AV_PIX_FMT_YUV420P;
    EXPECT_FALSE(PixelFormats::isFullRange(view));
    view.fullRange = true;
    EXPECT_TRUE(PixelFormats::isFullRange(view));
    for (const AVPixelFormat jpeg : {AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUVJ444P,
                                     AV_PIX_FMT_YUVJ440P, AV_PIX_FMT_YUVJ411P}) {
        view.format = jpeg;
        view.fullRange = false;
        EXPECT_TRUE(PixelFormats::isFullRange(view)) << av_get_pix_fmt_name(jpeg);
    }
}

}  // namespace
}  // namespace velmora::platform
