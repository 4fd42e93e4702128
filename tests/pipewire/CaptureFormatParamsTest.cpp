#include "platform/pipewire/CaptureFormatParams.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/pixdesc.h>
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wpedantic"
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <spa/pod/iter.h>
#pragma GCC diagnostic pop

#include "platform/media/PixelFormats.h"

namespace velmora::platform {
namespace {

// The raw capture formats of the table, in its order.
std::vector<const PixelFormats::Format*> rawCaptureFormats() {
    std::vector<const PixelFormats::Format*> formats;
    for (const PixelFormats::Format& format : PixelFormats::kFormats) {
        if (format.takes(PixelFormats::kCapture) &&
            format.family != PixelFormats::Family::Compressed) {
            formats.push_back(&format);
        }
    }
    return formats;
}

// What the session asks a camera for is the table's capture formats, in its order of preference
// (the first also the default), each one PipeWire knows and reads back as the same format; the
// converter reads exactly those raw.
TEST(CaptureFormatParams, TheCameraIsAskedForTheTablesCaptureFormatsInItsOrder) {
    std::vector<std::uint32_t> want;
    for (const PixelFormats::Format* format : rawCaptureFormats()) {
        SCOPED_TRACE(format->name);
        const std::uint32_t spa = CaptureFormatParams::spaFormat(format->av);
        EXPECT_NE(spa, std::uint32_t(SPA_VIDEO_FORMAT_UNKNOWN));
        EXPECT_EQ(CaptureFormatParams::captureFormat(spa), format->av);
        want.push_back(spa);
    }
    for (const PixelFormats::Format& format : PixelFormats::kFormats) {
        if (format.av != AV_PIX_FMT_NONE) {
            EXPECT_EQ(CameraFrameConverter::supportsRaw(format.av),
                      format.takes(PixelFormats::kCapture))
                << av_get_pix_fmt_name(format.av);
        }
    }
    EXPECT_TRUE(PixelFormats::mjpeg().takes(PixelFormats::kCapture));
    // Formats no camera is asked for are not read back as capture formats.
    EXPECT_EQ(CaptureFormatParams::captureFormat(SPA_VIDEO_FORMAT_YV12), AV_PIX_FMT_NONE);

    std::uint8_t memory[2048];
    spa_pod_builder builder{};
    spa_pod_builder_init(&builder, memory, sizeof(memory));
    const spa_pod* param = CaptureFormatParams::rawFormats(builder);
    ASSERT_NE(param, nullptr);
    const spa_pod_prop* prop = spa_pod_find_prop(param, nullptr, SPA_FORMAT_VIDEO_format);
    ASSERT_NE(prop, nullptr);
    std::uint32_t count = 0;
    std::uint32_t choice = 0;
    const spa_pod* values = spa_pod_get_values(&prop->value, &count, &choice);
    ASSERT_EQ(choice, std::uint32_t(SPA_CHOICE_Enum));
    ASSERT_EQ(count, want.size() + 1);
    const auto* ids = static_cast<const std::uint32_t*>(SPA_POD_BODY_CONST(values));
    EXPECT_EQ(ids[0], want.front()) << "the default";
    EXPECT_EQ(std::vector<std::uint32_t>(ids + 1, ids + count), want);
}

// The format a camera agreed to reads as the table's format with the colours the camera names;
// MJPEG as compressed frames; a format no camera is asked for as nothing.
TEST(CaptureFormatParams, TheAgreedFormatReadsAsTheTablesFormatWithItsNamedColours) {
    std::uint8_t memory[1024];
    for (const PixelFormats::Format* format : rawCaptureFormats()) {
        SCOPED_TRACE(format->name);
        spa_pod_builder builder{};
        spa_pod_builder_init(&builder, memory, sizeof(memory));
        spa_video_info_raw info{};
        info.format = spa_video_format(CaptureFormatParams::spaFormat(format->av));
        info.size = SPA_RECTANGLE(640, 480);
        info.color_matrix = SPA_VIDEO_COLOR_MATRIX_BT709;
        info.color_range = SPA_VIDEO_COLOR_RANGE_0_255;
        const auto parsed = CaptureFormatParams::parse(
            spa_format_video_raw_build(&builder, SPA_PARAM_Format, &info));
        ASSERT_TRUE(parsed.has_value());
        EXPECT_FALSE(parsed->mjpeg);
        EXPECT_EQ(parsed->pixelFormat, format->av);
        EXPECT_EQ(parsed->width, 640);
        EXPECT_EQ(parsed->height, 480);
        EXPECT_EQ(parsed->colorSpace, AVCOL_SPC_BT709);
        EXPECT_TRUE(parsed->fullRange);
    }
    spa_pod_builder builder{};
    spa_pod_builder_init(&builder, memory, sizeof(memory));
    spa_video_info_mjpg mjpg{};
    mjpg.size = SPA_RECTANGLE(1280, 720);
    const auto parsed =
        CaptureFormatParams::parse(spa_format_video_mjpg_build(&builder, SPA_PARAM_Format, &mjpg));
    ASSERT_TRUE(parsed.has_value());
    EXPECT_TRUE(parsed->mjpeg);
    EXPECT_EQ(parsed->width, 1280);

    spa_pod_builder_init(&builder, memory, sizeof(memory));
    spa_video_info_raw yv12{};
    yv12.format = SPA_VIDEO_FORMAT_YV12;
    yv12.size = SPA_RECTANGLE(640, 480);
    EXPECT_FALSE(
        CaptureFormatParams::parse(spa_format_video_raw_build(&builder, SPA_PARAM_Format, &yv12)));
    EXPECT_FALSE(CaptureFormatParams::parse(nullptr));
}

}  // namespace
}  // namespace velmora::platform
