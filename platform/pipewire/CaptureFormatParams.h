#pragma once

#include <cstdint>
#include <optional>

#include "platform/pipewire/CameraFrameConverter.h"

struct spa_pod;
struct spa_pod_builder;

namespace velmora::platform {

// The capture session's side of format negotiation with a camera, as PipeWire spells it: the
// formats it asks for (PixelFormats' capture formats, raw in the table's order of preference,
// then MJPEG, at any size and rate, 1280 × 720 at 30 fps preferred), the reading of the format
// the camera agreed to, and the buffers it takes. Params are built into the caller's builder and
// live as long as its memory.
//
// Any thread; no state.
struct CaptureFormatParams {
    // The EnumFormat param of every raw capture format.
    [[nodiscard]] static const spa_pod* rawFormats(spa_pod_builder& builder);
    // The EnumFormat param of MJPEG.
    [[nodiscard]] static const spa_pod* mjpeg(spa_pod_builder& builder);
    // The agreed Format param as a frame format: a raw capture format (with the colours the camera
    // names) or MJPEG; nothing for anything else.
    [[nodiscard]] static std::optional<CameraFrameFormat> parse(const spa_pod* param);
    // The Buffers param: two to four buffers in plain memory.
    [[nodiscard]] static const spa_pod* buffers(spa_pod_builder& builder);

    // A pixel format's SPA video format (SPA_VIDEO_FORMAT_UNKNOWN if PipeWire has no name for it).
    [[nodiscard]] static std::uint32_t spaFormat(int avFormat);
    // The raw capture format (an AVPixelFormat) of an SPA video format, or AV_PIX_FMT_NONE.
    [[nodiscard]] static int captureFormat(std::uint32_t spaFormat);
};

}  // namespace velmora::platform
