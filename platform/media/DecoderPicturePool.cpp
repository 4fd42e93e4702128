#include "platform/media/DecoderPicturePool.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cstdint>

#include "platform/FrameMemory.h"

namespace velmora::platform {

namespace {

// Every plane starts and every row runs on this alignment, the widest SIMD FFmpeg uses.
constexpr int kAlign = 64;
// Bytes after each plane that SIMD code may read past its end, as FFmpeg's own pool leaves.
constexpr std::size_t kPlanePadding = 16 + kAlign - 1;

std::size_t alignUp(std::size_t value, std::size_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

// The mapped length travels as the buffer's opaque value, so that nothing else need be kept.
void releaseBlock(void* opaque, std::uint8_t* data) {
    FrameMemory::Release{reinterpret_cast<std::uintptr_t>(opaque)}(data);
}

AVBufferRef* allocateBlock(void* /*opaque*/, std::size_t bytes) {
    FrameMemory::Block block = FrameMemory::allocate(bytes);
    if (!block) {
        return nullptr;
    }
    const FrameMemory::Release release = block.get_deleter();
    AVBufferRef* buffer = av_buffer_create(block.get(), bytes, releaseBlock,
                                           reinterpret_cast<void*>(release.mapped), 0);
    if (buffer != nullptr) {
        static_cast<void>(block.release());
    }
    return buffer;
}

bool decodesIntoOurMemory(const AVCodecContext& decoder, const AVFrame& frame) {
    const AVPixFmtDescriptor* format =
        av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
    return (decoder.codec->capabilities & AV_CODEC_CAP_DR1) != 0 && format != nullptr &&
           (format->flags &
            (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM)) == 0 &&
           frame.width > 0 && frame.height > 0;
}

}  // namespace

DecoderPicturePool::~DecoderPicturePool() {
    // Pictures still held keep their blocks; the pool goes with the last of them.
    av_buffer_pool_uninit(&pool_);
}

void DecoderPicturePool::attach(AVCodecContext& decoder) {
    // Frame threads would ask for pictures from several threads at once; slice threads ask from
    // the decoding thread only.
    decoder.thread_type &= ~FF_THREAD_FRAME;
    decoder.opaque = this;
    decoder.get_buffer2 = &DecoderPicturePool::getBuffer;
}

int DecoderPicturePool::getBuffer(AVCodecContext* decoder, AVFrame* frame, int flags) {
    auto* self = static_cast<DecoderPicturePool*>(decoder->opaque);
    if (self == nullptr || !decodesIntoOurMemory(*decoder, *frame)) {
        return avcodec_default_get_buffer2(decoder, frame, flags);
    }
    return self->fill(*decoder, *frame);
}

int DecoderPicturePool::fill(AVCodecContext& decoder, AVFrame& frame) {
    const auto format = static_cast<AVPixelFormat>(frame.format);
    // The decoder writes whole macroblocks, and some decoders a little more: the padded size.
    int width = frame.width;
    int height = frame.height;
    int lineAlign[AV_NUM_DATA_POINTERS] = {};
    avcodec_align_dimensions2(&decoder, &width, &height, lineAlign);

    // Widened until every plane's rows are aligned, so that the planes keep their proportions
    // (a chroma row is half a luma row in 4:2:0), as some decoders expect.
    int lines[4] = {};
    for (;;) {
        const int code = av_image_fill_linesizes(lines, format, width);
        if (code < 0) {
            return code;
        }
        bool aligned = true;
        for (int i = 0; i < 4; ++i) {
            aligned = aligned && lines[i] % std::max(kAlign, lineAlign[i]) == 0;
        }
        if (aligned) {
            break;
        }
        width += width & ~(width - 1);
    }
    ptrdiff_t strides[4] = {};
    for (int i = 0; i < 4; ++i) {
        strides[i] = lines[i];
    }
    std::size_t planeBytes[4] = {};
    const int code = av_image_fill_plane_sizes(planeBytes, format, height, strides);
    if (code < 0) {
        return code;
    }
    std::size_t offsets[4] = {};
    std::size_t total = 0;
    for (int i = 0; i < 4 && planeBytes[i] > 0; ++i) {
        offsets[i] = total;
        total = alignUp(total + planeBytes[i] + kPlanePadding, kAlign);
    }

    if (pool_ == nullptr || blockBytes_ != total) {
        // A new picture size: blocks of the old size go when their pictures do.
        av_buffer_pool_uninit(&pool_);
        pool_ = av_buffer_pool_init2(total, nullptr, allocateBlock, nullptr);
        blockBytes_ = total;
        if (pool_ == nullptr) {
            return AVERROR(ENOMEM);
        }
    }
    AVBufferRef* block = av_buffer_pool_get(pool_);
    if (block == nullptr) {
        return AVERROR(ENOMEM);
    }
    frame.buf[0] = block;
    for (int i = 0; i < 4; ++i) {
        frame.data[i] = planeBytes[i] > 0 ? block->data + offsets[i] : nullptr;
        frame.linesize[i] = planeBytes[i] > 0 ? lines[i] : 0;
    }
    frame.extended_data = frame.data;
    ++given_;
    return 0;
}

}  // namespace velmora::platform
