/*
 * Builds and reads the PipeWire params a capture stream negotiates with. Raw formats are listed
 * from PixelFormats' capture entries in table order, each mapped to SPA's id by its short name;
 * MJPEG gets its own object. Both offer the same size and rate ranges. parse maps the agreed
 * Format back to a CameraFrameFormat, including BT.709 and full range when the camera names them.
 * buffers asks for two to four buffers in plain or fd-backed memory. Every pod is written into the
 * caller's builder and lives as long as its memory.
 */
#include "platform/pipewire/CaptureFormatParams.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wpedantic"
#include <spa/debug/types.h>
#include <spa/param/buffers.h>
#include <spa/param/video/format-utils.h>
#include <spa/param/video/type-info.h>
#include <spa/pod/builder.h>
#pragma GCC diagnostic pop

#include "platform/media/PixelFormats.h"

namespace velmora::platform {

namespace {

// The first value of each range is the default offered, followed by the bounds.
constexpr spa_rectangle kPreferredSize{1280, 720};
constexpr spa_rectangle kMinSize{1, 1};
constexpr spa_rectangle kMaxSize{8192, 8192};
constexpr spa_fraction kPreferredRate{30, 1};
constexpr spa_fraction kMinRate{0, 1};
constexpr spa_fraction kMaxRate{1000, 1};

constexpr int kMaxBuffers = 4;

// A format's id as PipeWire spells it, or SPA_VIDEO_FORMAT_UNKNOWN.
std::uint32_t spaFormatOf(const PixelFormats::Format& format) {
    // A format with no name has no SPA counterpart.
    if (format.name == nullptr) {
        return SPA_VIDEO_FORMAT_UNKNOWN;
    }
    // Matches the format's name against SPA's short video format names; a name SPA does not know
    // gives UNKNOWN.
    const std::uint32_t id = spa_debug_type_find_type_short(spa_type_video_format, format.name);
    return id == SPA_ID_INVALID ? std::uint32_t(SPA_VIDEO_FORMAT_UNKNOWN) : id;
}

// The raw capture format PipeWire names so, or AV_PIX_FMT_NONE.
int captureFormatOf(std::uint32_t spaFormat) {
    // The first matching capture entry wins, so the table's order settles which AV format an SPA
    // id reads as.
    for (const auto& f : PixelFormats::kFormats) {
        if (f.takes(PixelFormats::kCapture) && f.family != PixelFormats::Family::Compressed &&
            spaFormatOf(f) == spaFormat) {
            return f.av;
        }
    }
    return AV_PIX_FMT_NONE;
}

}  // namespace

std::uint32_t CaptureFormatParams::spaFormat(int avFormat) {
    const PixelFormats::Format* format = PixelFormats::find(avFormat);
    return format != nullptr ? spaFormatOf(*format) : std::uint32_t(SPA_VIDEO_FORMAT_UNKNOWN);
}

int CaptureFormatParams::captureFormat(std::uint32_t spaFormat) {
    return captureFormatOf(spaFormat);
}

const spa_pod* CaptureFormatParams::rawFormats(spa_pod_builder& builder) {
    spa_pod_builder* b = &builder;
    spa_pod_frame frame{};
    spa_pod_builder_push_object(b, &frame, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
    spa_pod_builder_add(b, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
                        SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), 0);
    // SPA's Enum choice holds the default first and then every allowed value.
    spa_pod_builder_prop(b, SPA_FORMAT_VIDEO_format, 0);
    spa_pod_frame choice{};
    spa_pod_builder_push_choice(b, &choice, SPA_CHOICE_Enum, 0);
    bool first = true;
    for (const auto& f : PixelFormats::kFormats) {
        if (!f.takes(PixelFormats::kCapture) || f.family == PixelFormats::Family::Compressed) {
            continue;
        }
        if (first) {
            // That is why the first format is written twice: once as the default, once as an
            // alternative.
            spa_pod_builder_id(b, spaFormatOf(f));  // the default: the first preferred
            first = false;
        }
        spa_pod_builder_id(b, spaFormatOf(f));
    }
    spa_pod_builder_pop(b, &choice);
    spa_pod_builder_add(b, SPA_FORMAT_VIDEO_size,
                        SPA_POD_CHOICE_RANGE_Rectangle(&kPreferredSize, &kMinSize, &kMaxSize),
                        SPA_FORMAT_VIDEO_framerate,
                        SPA_POD_CHOICE_RANGE_Fraction(&kPreferredRate, &kMinRate, &kMaxRate), 0);
    return static_cast<const spa_pod*>(spa_pod_builder_pop(b, &frame));
}

const spa_pod* CaptureFormatParams::mjpeg(spa_pod_builder& builder) {
    return static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
        SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
        SPA_POD_Id(SPA_MEDIA_SUBTYPE_mjpg), SPA_FORMAT_VIDEO_size,
        SPA_POD_CHOICE_RANGE_Rectangle(&kPreferredSize, &kMinSize, &kMaxSize),
        SPA_FORMAT_VIDEO_framerate,
        SPA_POD_CHOICE_RANGE_Fraction(&kPreferredRate, &kMinRate, &kMaxRate)));
}

std::optional<CameraFrameFormat> CaptureFormatParams::parse(const spa_pod* param) {
    std::uint32_t mediaType = 0;
    std::uint32_t mediaSubtype = 0;
    if (param == nullptr || spa_format_parse(param, &mediaType, &mediaSubtype) < 0 ||
        mediaType != SPA_MEDIA_TYPE_video) {
        return std::nullopt;
    }
    CameraFrameFormat format;
    if (mediaSubtype == SPA_MEDIA_SUBTYPE_raw) {
        spa_video_info_raw info{};
        if (spa_format_video_raw_parse(param, &info) < 0) {
            return std::nullopt;
        }
        // A raw format with no capture entry is refused, so the converter never sees a format it
        // cannot lay out.
        format.pixelFormat = captureFormatOf(info.format);
        if (format.pixelFormat == AV_PIX_FMT_NONE) {
            return std::nullopt;
        }
        format.width = int(info.size.width);
        format.height = int(info.size.height);
        // A camera that names its colours (our own virtual camera does) is read in them.
        if (info.color_matrix == SPA_VIDEO_COLOR_MATRIX_BT709) {
            // Any other matrix leaves colorSpace unspecified, which reads as BT.601.
            format.colorSpace = AVCOL_SPC_BT709;
        }
        // Only an explicit 0–255 range counts as full; anything else is limited.
        format.fullRange = info.color_range == SPA_VIDEO_COLOR_RANGE_0_255;
    } else if (mediaSubtype == SPA_MEDIA_SUBTYPE_mjpg) {
        spa_video_info_mjpg info{};
        if (spa_format_video_mjpg_parse(param, &info) < 0) {
            return std::nullopt;
        }
        format.mjpeg = true;
        // An MJPEG format carries no colours here; the converter marks decoded frames full range.
        format.width = int(info.size.width);
        format.height = int(info.size.height);
    } else {
        return std::nullopt;
    }
    return format;
}

const spa_pod* CaptureFormatParams::buffers(spa_pod_builder& builder) {
    // Plain memory only: DMA buffers cannot be read by the processor without mapping tricks.
    // At most four: a buffer comes back within the cycle that brought it, and each one is a
    // whole frame mapped (and so resident) here; the graph gives a link the most both ends take.
    return static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
        SPA_POD_CHOICE_RANGE_Int(4, 2, kMaxBuffers), SPA_PARAM_BUFFERS_dataType,
        SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd))));
}

}  // namespace velmora::platform
