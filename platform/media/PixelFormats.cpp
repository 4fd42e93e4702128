/*
 * Answers whether a pixel format holds YUV samples, going by the table's family for listed formats
 * and by FFmpeg's descriptor for any other.
 */
#include "platform/media/PixelFormats.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace velmora::platform {

bool PixelFormats::isYuv(int av) {
    if (const Format* format = find(av)) {
        return format->isYuv();
    }
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(AVPixelFormat(av));
    return descriptor != nullptr && descriptor->nb_components >= 3 &&
           (descriptor->flags & AV_PIX_FMT_FLAG_RGB) == 0;
}

}  // namespace velmora::platform
