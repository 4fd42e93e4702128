/*
 * Turns one captured frame into a picture view, refusing any frame whose bytes cannot hold it. For
 * a raw frame, rawLayout gives the plane shapes the format and size need. convert then checks the
 * delivered offsets, sizes and strides against those shapes, either as one block or as one block
 * per plane, and points the view into the caller's bytes. An MJPEG frame goes to decodeJpeg
 * instead. decodeJpeg builds the libavcodec decoder on first use, keeps it in decoder_, and
 * decodes each frame into the same AVFrame, so the view it returns is only good until the next
 * call.
 */
#include "platform/pipewire/CameraFrameConverter.h"

#include "platform/media/FFmpegHandles.h"
#include "platform/media/FFmpegLog.h"
#include "platform/media/PixelFormats.h"

#include <climits>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

// The build fails if libavcodec ever asks for more read-ahead than callers are told to leave after
// MJPEG input.
static_assert(velmora::platform::CameraFrameConverter::kInputPadding >=
                  AV_INPUT_BUFFER_PADDING_SIZE,
              "MJPEG input padding must cover libavcodec's read-ahead");

namespace velmora::platform {

namespace {

// Larger pictures than any camera gives are refused before any size arithmetic.
constexpr int kMaxDimension = 16384;

// Byte shape of one plane. In the one-block case the divisor gives each later plane's stride from
// the first: an I420 first stride of 1280 gives chroma strides of 640.
struct PlaneShape {
    std::size_t rowBytes;
    std::size_t rows;
    int strideDivisor;  // one block: this plane's stride is the first plane's divided by this
};

struct RawLayout {
    int planeCount = 0;
    PlaneShape planes[3]{};
};

// The planes of a raw capture format: packed pixels, NV12's luma and interleaved chroma, or
// I420's three planes (the planar capture formats are 4:2:0).
std::optional<RawLayout> rawLayout(int pixelFormat, int width, int height) {
    const PixelFormats::Format* format = PixelFormats::find(pixelFormat);
    if (format == nullptr || !format->takes(PixelFormats::kCapture)) {
        return std::nullopt;
    }
    const std::size_t w = std::size_t(width);
    const std::size_t h = std::size_t(height);
    // Chroma sizes round up, so odd sizes keep their last column and row: a width of 5 gives 3
    // chroma columns.
    const std::size_t cw = (w + 1) / 2;
    const std::size_t ch = (h + 1) / 2;
    const auto bytes = std::size_t(format->bytesPerPixel);
    switch (format->family) {
        case PixelFormats::Family::PackedRgb:
            return RawLayout{1, {{w * bytes, h, 1}}};
        case PixelFormats::Family::PackedYuv:
            // Width is rounded up to an even count of pixels, because each chroma pair covers two
            // pixels.
            return RawLayout{1, {{cw * 2 * bytes, h, 1}}};
        case PixelFormats::Family::PlanarYuv:
            if (format->planes == 2) {
                // NV12: the second plane interleaves U and V, so its row holds two bytes per
                // chroma column. At 641 × 481 it is 642 bytes by 241 rows.
                return RawLayout{2, {{w, h, 1}, {cw * 2, ch, 1}}};
            }
            // I420: two chroma planes, each with half the luma plane's stride.
            return RawLayout{3, {{w, h, 1}, {cw, ch, 2}, {cw, ch, 2}}};
        case PixelFormats::Family::Compressed:
            break;
    }
    return std::nullopt;
}

// Bytes a plane of this shape needs with this stride (the last row may end right after its
// pixels).
std::size_t planeBytes(const PlaneShape& shape, std::size_t stride) {
    // Every row but the last takes a whole stride. For stride 2048, 480 rows and 1920-byte rows
    // this is 2048 × 479 + 1920. rows must be at least 1, or rows - 1 wraps around.
    return stride * (shape.rows - 1) + shape.rowBytes;
}

// Adapts libav's free functions, which take a pointer to the pointer, for use as unique_ptr
// deleters.
template <class T, void (*Free)(T**)>
struct AvDeleter {
    void operator()(T* p) const { Free(&p); }
};

}  // namespace

struct CameraFrameConverter::Decoder {
    std::unique_ptr<AVCodecContext, AvDeleter<AVCodecContext, avcodec_free_context>> context;
    std::unique_ptr<AVPacket, AvDeleter<AVPacket, av_packet_free>> packet;
    std::unique_ptr<AVFrame, AvDeleter<AVFrame, av_frame_free>> frame;
};

CameraFrameConverter::CameraFrameConverter() {
    FFmpegLog::route();
}
CameraFrameConverter::~CameraFrameConverter() = default;

bool CameraFrameConverter::supportsRaw(int pixelFormat) {
    // rawLayout fails only on the format and never on the size, so any small even size is enough
    // to probe it.
    return rawLayout(pixelFormat, 2, 2).has_value();
}

std::optional<ImageView> CameraFrameConverter::convert(const CameraFrameFormat& format,
                                                       const CameraFrameBytes& bytes) {
    if (bytes.data == nullptr || bytes.size == 0) {
        return std::nullopt;
    }
    if (format.mjpeg) {
        return decodeJpeg(bytes);
    }
    // Zero or negative sizes are refused here. They would later make planeBytes wrap at rows - 1.
    if (format.width <= 0 || format.height <= 0 || format.width > kMaxDimension ||
        format.height > kMaxDimension) {
        return std::nullopt;
    }
    const auto layout = rawLayout(format.pixelFormat, format.width, format.height);
    if (!layout) {
        return std::nullopt;
    }

    ImageView view;
    view.width = format.width;
    view.height = format.height;
    view.format = format.pixelFormat;
    view.colorSpace = format.colorSpace;
    view.fullRange = format.fullRange;

    if (bytes.planeCount == 1) {
        // Every plane in one block, each right after the previous one.
        if (bytes.offsets[0] > bytes.size || bytes.sizes[0] > bytes.size - bytes.offsets[0] ||
            bytes.strides[0] < 0) {
            return std::nullopt;
        }
        // A stride of 0 means tightly packed rows, so the first plane's own row length is used.
        const std::size_t firstStride =
            bytes.strides[0] == 0 ? layout->planes[0].rowBytes : std::size_t(bytes.strides[0]);
        std::size_t offset = 0;
        for (int i = 0; i < layout->planeCount; ++i) {
            const PlaneShape& shape = layout->planes[i];
            const std::size_t stride = firstStride / std::size_t(shape.strideDivisor);
            // Each plane needs a stride of at least one row and small enough for ImageView's int
            // stride. It must also fit in what remains of the block after the earlier planes;
            // offset is checked first so the subtraction cannot wrap.
            if (stride < shape.rowBytes || stride > std::size_t(INT_MAX) ||
                offset > bytes.sizes[0] || planeBytes(shape, stride) > bytes.sizes[0] - offset) {
                return std::nullopt;
            }
            view.planes[i] = bytes.data + bytes.offsets[0] + offset;
            view.strides[i] = int(stride);
            // The next plane starts after whole strided rows. For NV12 1280 × 720 with stride
            // 1280, chroma starts 921600 bytes in.
            offset += stride * shape.rows;
        }
        return view;
    }

    // With separate blocks, their count must equal the format's planes. No block may be left over
    // or missing.
    if (bytes.planeCount != layout->planeCount) {
        return std::nullopt;
    }
    for (int i = 0; i < layout->planeCount; ++i) {
        const PlaneShape& shape = layout->planes[i];
        if (bytes.offsets[i] > bytes.size || bytes.sizes[i] > bytes.size - bytes.offsets[i] ||
            bytes.strides[i] < 0) {
            return std::nullopt;
        }
        const std::size_t stride =
            bytes.strides[i] == 0 ? shape.rowBytes : std::size_t(bytes.strides[i]);
        if (stride < shape.rowBytes || stride > std::size_t(INT_MAX) ||
            planeBytes(shape, stride) > bytes.sizes[i]) {
            return std::nullopt;
        }
        view.planes[i] = bytes.data + bytes.offsets[i];
        view.strides[i] = int(stride);
    }
    return view;
}

std::optional<ImageView> CameraFrameConverter::decodeJpeg(const CameraFrameBytes& bytes) {
    // With one block the JPEG is that block's range; otherwise it is the whole buffer.
    const std::size_t offset = bytes.planeCount == 1 ? bytes.offsets[0] : 0;
    const std::size_t size = bytes.planeCount == 1 ? bytes.sizes[0] : bytes.size;
    // The packet size is an int, so larger input is refused before the cast.
    if (offset > bytes.size || size > bytes.size - offset || size == 0 ||
        size > std::size_t(INT_MAX)) {
        return std::nullopt;
    }
    // The decoder is stored only once it is fully opened. A failed setup leaves decoder_ null, and
    // the next MJPEG frame tries again.
    if (!decoder_) {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
        if (codec == nullptr) {
            return std::nullopt;
        }
        auto decoder = std::make_unique<Decoder>();
        decoder->context.reset(avcodec_alloc_context3(codec));
        decoder->packet.reset(av_packet_alloc());
        decoder->frame.reset(av_frame_alloc());
        if (!decoder->context || !decoder->packet || !decoder->frame ||
            avcodec_open2(decoder->context.get(), codec, nullptr) < 0) {
            return std::nullopt;
        }
        decoder_ = std::move(decoder);
    }

    AVPacket* packet = decoder_->packet.get();
    // The packet borrows the bytes; libavcodec copies what it keeps.
    packet->data = const_cast<std::uint8_t*>(bytes.data + offset);
    packet->size = int(size);
    const int sent = avcodec_send_packet(decoder_->context.get(), packet);
    // The packet owns no buffer, so unreferencing only resets its fields for the next frame and
    // frees nothing of the caller's.
    av_packet_unref(packet);
    if (sent < 0) {
        return std::nullopt;
    }
    AVFrame* frame = decoder_->frame.get();
    // One packet in, one frame out. If the decoder wants more input first, that frame gives no
    // picture.
    if (avcodec_receive_frame(decoder_->context.get(), frame) < 0) {
        return std::nullopt;
    }
    if (frame->width <= 0 || frame->height <= 0 || frame->data[0] == nullptr) {
        return std::nullopt;
    }
    // Full range whatever the decoder's format says (MJPEG is JFIF's full-range BT.601).
    ImageView view = planesOf(*frame);
    view.fullRange = PixelFormats::mjpeg().range == PixelFormats::Range::Full;
    return view;
}

}  // namespace velmora::platform
