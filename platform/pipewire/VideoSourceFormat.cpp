/*
 * Builds the params a video source node puts on its stream, into the caller's spa_pod_builder: one
 * EnumFormat object per offered client format, then, once a format is negotiated, a Buffers and a
 * Meta param. Each OutputFormat reaches its PipeWire id through its av format, and a negotiated
 * Format param is matched back to an offered format the same way. The returned pods point into the
 * builder's memory, so they last only as long as its buffer.
 */
#include "platform/pipewire/VideoSourceFormat.h"

#include <cstdint>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wpedantic"
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#pragma GCC diagnostic pop

#include "platform/media/PixelFormats.h"
#include "platform/pipewire/CaptureFormatParams.h"

namespace velmora::platform::VideoSourceFormat {

namespace {

// Offered as one fixed rate, not a range, in every format.
constexpr spa_fraction kFrameRate{30, 1};

// A client format as PipeWire spells it.
spa_video_format spaFormat(OutputFormat format) {
    // PixelFormats gives the format's av id, which CaptureFormatParams turns into the SPA video
    // format id.
    return static_cast<spa_video_format>(
        CaptureFormatParams::spaFormat(PixelFormats::of(format).av));
}

}  // namespace

bool isYuv(OutputFormat format) {
    return PixelFormats::of(format).isYuv();
}

const spa_pod* enumFormat(spa_pod_builder& builder, OutputFormat format, const spa_rectangle& size,
                          OutputMatrix matrix) {
    // Read only for YUV formats; every other matrix value falls back to BT.601.
    const bool bt709 = matrix == OutputMatrix::BT709;
    spa_pod_frame frame{};
    spa_pod_builder_push_object(&builder, &frame, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
    spa_pod_builder_add(&builder, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
                        SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
                        SPA_FORMAT_VIDEO_format, SPA_POD_Id(spaFormat(format)),
                        SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size), SPA_FORMAT_VIDEO_framerate,
                        SPA_POD_Fraction(&kFrameRate), 0);
    // Only YUV formats carry range and matrix; RGB formats such as BGRA name neither. The range is
    // always 16..235.
    if (isYuv(format)) {
        spa_pod_builder_add(
            &builder, SPA_FORMAT_VIDEO_colorRange, SPA_POD_Id(SPA_VIDEO_COLOR_RANGE_16_235),
            SPA_FORMAT_VIDEO_colorMatrix,
            SPA_POD_Id(bt709 ? SPA_VIDEO_COLOR_MATRIX_BT709 : SPA_VIDEO_COLOR_MATRIX_BT601), 0);
    }
    return static_cast<const spa_pod*>(spa_pod_builder_pop(&builder, &frame));
}

std::optional<OutputFormat> negotiated(const spa_pod& param,
                                       const std::vector<OutputFormat>& offered) {
    spa_video_info_raw info{};
    // A param that is not raw video, or that fails to parse, matches no format.
    if (spa_format_video_raw_parse(&param, &info) < 0) {
        return std::nullopt;
    }
    std::optional<OutputFormat> format;
    // No early exit: when two offered formats map to the same SPA id, the later one wins.
    for (const OutputFormat candidate : offered) {
        if (spaFormat(candidate) == info.format) {
            format = candidate;
        }
    }
    return format;
}

std::array<const spa_pod*, 2> bufferParams(spa_pod_builder& builder, OutputFormat format, int width,
                                           int height) {
    // The buffers' count defaults to 4 and ranges over 2..kMaxBuffers; each has one block sized to
    // exactly one frame at this stride.
    const int stride = OutputPixels::lineStride(format, width);
    const std::size_t frameBytes = OutputPixels::frameBytes(format, width, height);
    // Every buffer is a whole frame that this process writes and so keeps resident. A consumer
    // keeps only the newest frame, so a few are enough; the limit of 8 still meets clients that
    // insist on that many (GStreamer's pipewiresrc asks for at least 8), which would otherwise get
    // 16.
    return {
        static_cast<spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
            SPA_POD_CHOICE_RANGE_Int(4, 2, kMaxBuffers), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1),
            SPA_PARAM_BUFFERS_size, SPA_POD_Int(int(frameBytes)), SPA_PARAM_BUFFERS_stride,
            SPA_POD_Int(stride))),
        static_cast<spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
            SPA_POD_Id(SPA_META_Header), SPA_PARAM_META_size,
            SPA_POD_Int(int(sizeof(spa_meta_header))))),
    };
}

}  // namespace velmora::platform::VideoSourceFormat
