/*
 * Checks CameraFrameConverter on raw and MJPEG camera frames. For raw frames, in one block or in
 * separate planes, convert must return a view that points straight into the caller's bytes with
 * the expected plane offsets and strides. It must return nothing when a plane falls short or
 * reaches past the frame, the plane count is wrong, the format is unsupported, or the size is zero
 * or too large. For MJPEG frames, JpegEncoder uses libavcodec's own encoder to make split-luma
 * JPEGs. These get kInputPadding zero bytes appended and are decoded by one converter, which must
 * reuse its picture and recover after bad input.
 */
#include "platform/pipewire/CameraFrameConverter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace velmora::platform {
namespace {

// One block of bytes holding a whole frame, as PipeWire hands most cameras' frames over.
CameraFrameBytes oneBlock(const std::vector<std::uint8_t>& bytes, std::size_t size, int stride) {
    CameraFrameBytes frame;
    frame.data = bytes.data();
    frame.size = size;
    frame.planeCount = 1;
    frame.sizes[0] = size;
    // A stride of 0 is passed on as is; the BGRx case expects the converter to take the packed row
    // width (4 × 4 = 16 bytes).
    frame.strides[0] = stride;
    return frame;
}

// One table row: the format and frame handed to convert, and whether a view must come back.
struct RawCase {
    const char* name;
    int pixelFormat;
    int width;
    int height;
    // The byte count the frame claims, which is what bounds every plane.
    std::size_t size;
    int stride;
    bool readable;
    // Expected plane offsets from the start and strides when readable (-1: no plane).
    int offsets[3];
    int strides[3];
};

TEST(CameraFrameConverter, RawFramesBecomeViewsOfTheirOwnBytesWhenWhole) {
    // Worked sizes: BGRA 4×2 needs 2 × 16 = 32 bytes, so 31 fails, and a 12-byte stride is shorter
    // than a 16-byte row. For RGB24 3×2 the last row needs only 9 bytes, so 12 + 9 = 21 is enough.
    // YUY2 width 3 rounds up to 4 pixels, 8 bytes a row. NV12 4×4 has 16 luma bytes and 2 chroma
    // rows of 4, 24 in all. I420 puts U at 16 and V at 20 with stride 2.
    const RawCase cases[] = {
        {"BGRA", AV_PIX_FMT_BGRA, 4, 2, 32, 16, true, {0, -1, -1}, {16, 0, 0}},
        {"BGRA padded rows", AV_PIX_FMT_BGRA, 4, 2, 40, 20, true, {0, -1, -1}, {20, 0, 0}},
        {"BGRA one byte short", AV_PIX_FMT_BGRA, 4, 2, 31, 16, false, {}, {}},
        {"BGRA stride shorter than a row", AV_PIX_FMT_BGRA, 4, 2, 64, 12, false, {}, {}},
        {"BGRx tightly packed (stride 0)",
         AV_PIX_FMT_BGR0,
         4,
         2,
         32,
         0,
         true,
         {0, -1, -1},
         {16, 0, 0}},
        {"RGB last row ends at its pixels",
         AV_PIX_FMT_RGB24,
         3,
         2,
         21,
         12,
         true,
         {0, -1, -1},
         {12, 0, 0}},
        {"YUY2 odd width rounds up to whole pairs",
         AV_PIX_FMT_YUYV422,
         3,
         2,
         16,
         8,
         true,
         {0, -1, -1},
         {8, 0, 0}},
        {"UYVY short", AV_PIX_FMT_UYVY422, 4, 2, 15, 8, false, {}, {}},
        {"NV12", AV_PIX_FMT_NV12, 4, 4, 24, 4, true, {0, 16, -1}, {4, 4, 0}},
        {"NV12 chroma short", AV_PIX_FMT_NV12, 4, 4, 23, 4, false, {}, {}},
        {"I420", AV_PIX_FMT_YUV420P, 4, 4, 24, 4, true, {0, 16, 20}, {4, 2, 2}},
        {"I420 with padded rows", AV_PIX_FMT_YUV420P, 4, 4, 48, 8, true, {0, 32, 40}, {8, 4, 4}},
        {"unsupported format", AV_PIX_FMT_GRAY8, 4, 4, 64, 4, false, {}, {}},
        {"no width", AV_PIX_FMT_BGRA, 0, 4, 64, 16, false, {}, {}},
        {"absurd size", AV_PIX_FMT_BGRA, 1 << 20, 1 << 20, 64, 16, false, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The allocation is 64 bytes longer than size, so only the size field can be what refuses
        // a frame.
        const std::vector<std::uint8_t> bytes(c.size + 64, 0x5A);
        CameraFrameConverter converter;
        // The leading false marks a raw, non-MJPEG format.
        const auto view = converter.convert({false, c.pixelFormat, c.width, c.height},
                                            oneBlock(bytes, c.size, c.stride));
        ASSERT_EQ(view.has_value(), c.readable);
        if (!view) {
            continue;
        }
        EXPECT_EQ(view->width, c.width);
        EXPECT_EQ(view->height, c.height);
        EXPECT_EQ(view->format, c.pixelFormat);
        for (int i = 0; i < 3; ++i) {
            if (c.offsets[i] < 0) {
                // Planes the format does not have must stay null.
                EXPECT_EQ(view->planes[i], nullptr);
            } else {
                // Pointer equality shows the view is into the caller's bytes, not a copy.
                EXPECT_EQ(view->planes[i], bytes.data() + c.offsets[i]) << "plane " << i;
                EXPECT_EQ(view->strides[i], c.strides[i]) << "plane " << i;
            }
        }
    }
}

TEST(CameraFrameConverter, PlanesInSeparateBlocksAreCheckedOneByOne) {
    const std::vector<std::uint8_t> bytes(64, 0);
    CameraFrameBytes frame;
    frame.data = bytes.data();
    // NV12 4×4 needs 16 luma bytes at offset 0 and 8 chroma bytes at offset 16, 24 in all.
    frame.size = 24;
    frame.planeCount = 2;
    frame.offsets[1] = 16;
    frame.sizes[0] = 16;
    frame.sizes[1] = 8;
    frame.strides[0] = 4;
    frame.strides[1] = 4;
    CameraFrameConverter converter;
    const CameraFrameFormat nv12{false, AV_PIX_FMT_NV12, 4, 4};

    const auto view = converter.convert(nv12, frame);
    ASSERT_TRUE(view.has_value());
    EXPECT_EQ(view->planes[1], bytes.data() + 16);

    frame.sizes[1] = 7;  // a chroma plane one byte short
    EXPECT_FALSE(converter.convert(nv12, frame).has_value());
    frame.sizes[1] = 8;
    // 20 + 8 = 28 bytes, past the 24 the frame holds.
    frame.offsets[1] = 20;  // reaching past the frame's bytes
    EXPECT_FALSE(converter.convert(nv12, frame).has_value());
    frame.offsets[1] = 16;
    frame.planeCount = 3;  // NV12 has two planes
    EXPECT_FALSE(converter.convert(nv12, frame).has_value());
}

// A JPEG made by libavcodec's own MJPEG encoder: luma `left` in the left half, `right` in the
// right half, neutral chroma.
class JpegEncoder {
public:
    // Leaves context_ null when there is no MJPEG encoder or it fails to open, which available()
    // reports.
    JpegEncoder(int width, int height) {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
        if (codec == nullptr) {
            return;
        }
        context_ = avcodec_alloc_context3(codec);
        context_->width = width;
        context_->height = height;
        context_->pix_fmt = AV_PIX_FMT_YUVJ420P;
        context_->time_base = {1, 30};
        // A fixed quantiser of 2 keeps the decoded luma within the tests' tolerance of 6.
        context_->flags |= AV_CODEC_FLAG_QSCALE;
        context_->global_quality = FF_QP2LAMBDA * 2;
        if (avcodec_open2(context_, codec, nullptr) < 0) {
            avcodec_free_context(&context_);
        }
    }
    // avcodec_free_context also accepts a context_ that stayed null.
    ~JpegEncoder() { avcodec_free_context(&context_); }

    [[nodiscard]] bool available() const { return context_ != nullptr; }

    // The encoded bytes, followed by libavcodec's zeroed input padding.
    std::vector<std::uint8_t> encode(std::uint8_t left, std::uint8_t right) {
        AVFrame* frame = av_frame_alloc();
        frame->format = context_->pix_fmt;
        frame->width = context_->width;
        frame->height = context_->height;
        EXPECT_EQ(av_frame_get_buffer(frame, 0), 0);
        for (int y = 0; y < frame->height; ++y) {
            for (int x = 0; x < frame->width; ++x) {
                // Columns below width / 2 get left, the rest right; for width 64 the split is at
                // 32.
                frame->data[0][y * frame->linesize[0] + x] = x < frame->width / 2 ? left : right;
            }
        }
        for (int p = 1; p < 3; ++p) {
            for (int y = 0; y < (frame->height + 1) / 2; ++y) {
                // The chroma planes of 4:2:0 are half size, rounded up, and 128 is neutral.
                std::fill_n(frame->data[p] + y * frame->linesize[p], (frame->width + 1) / 2, 128);
            }
        }
        // Each frame gets a larger timestamp than the one before.
        frame->pts = pts_++;
        std::vector<std::uint8_t> bytes;
        AVPacket* packet = av_packet_alloc();
        // One frame in, one packet out; on any failure the vector stays empty, which the tests
        // check.
        if (avcodec_send_frame(context_, frame) == 0 &&
            avcodec_receive_packet(context_, packet) == 0) {
            bytes.assign(packet->data, packet->data + packet->size);
        }
        av_packet_free(&packet);
        av_frame_free(&frame);
        return bytes;
    }

private:
    AVCodecContext* context_ = nullptr;
    std::int64_t pts_ = 0;
};

CameraFrameBytes jpegBytes(const std::vector<std::uint8_t>& padded, std::size_t size) {
    // A stride of 0, since a compressed frame has no rows.
    return oneBlock(padded, size, 0);
}

std::vector<std::uint8_t> withPadding(std::vector<std::uint8_t> bytes) {
    // The added bytes are zero, and size stays the JPEG's own length when passed to jpegBytes.
    bytes.resize(bytes.size() + CameraFrameConverter::kInputPadding, 0);
    return bytes;
}

TEST(CameraFrameConverter, MjpegFramesAreDecodedIntoAReusedPicture) {
    JpegEncoder encoder(64, 48);
    ASSERT_TRUE(encoder.available()) << "libavcodec has no MJPEG encoder";
    // Only the MJPEG flag and size are given; the pixel format comes from the decoder and is
    // expected to be YUVJ420P.
    const CameraFrameFormat mjpeg{true, -1, 64, 48};
    CameraFrameConverter converter;

    const std::vector<std::uint8_t> first = encoder.encode(200, 50);
    ASSERT_FALSE(first.empty());
    const auto firstPadded = withPadding(first);
    const auto view = converter.convert(mjpeg, jpegBytes(firstPadded, first.size()));
    ASSERT_TRUE(view.has_value());
    EXPECT_EQ(view->width, 64);
    EXPECT_EQ(view->height, 48);
    EXPECT_EQ(view->format, AV_PIX_FMT_YUVJ420P);
    // Row 20, column 10 lies in the left half (below 32) and column 54 in the right; the tolerance
    // of 6 covers JPEG loss.
    EXPECT_NEAR(view->planes[0][20 * view->strides[0] + 10], 200, 6);
    EXPECT_NEAR(view->planes[0][20 * view->strides[0] + 54], 50, 6);

    // The next frame replaces the picture: nothing of the first one is shown again.
    const std::vector<std::uint8_t> second = encoder.encode(30, 220);
    const auto secondPadded = withPadding(second);
    // The same converter decodes again, so its one picture must now show the second frame.
    const auto next = converter.convert(mjpeg, jpegBytes(secondPadded, second.size()));
    ASSERT_TRUE(next.has_value());
    EXPECT_NEAR(next->planes[0][20 * next->strides[0] + 10], 30, 6);
    EXPECT_NEAR(next->planes[0][20 * next->strides[0] + 54], 220, 6);
}

TEST(CameraFrameConverter, BytesThatAreNoJpegGiveNoPicture) {
    JpegEncoder encoder(64, 48);
    ASSERT_TRUE(encoder.available()) << "libavcodec has no MJPEG encoder";
    const CameraFrameFormat mjpeg{true, -1, 64, 48};
    CameraFrameConverter converter;

    std::vector<std::uint8_t> garbage(4096);
    for (std::size_t i = 0; i < garbage.size(); ++i) {
        // Fixed, repeatable bytes that do not form a JPEG.
        garbage[i] = std::uint8_t(i * 131 + 7);
    }
    const auto paddedGarbage = withPadding(garbage);
    EXPECT_FALSE(converter.convert(mjpeg, jpegBytes(paddedGarbage, garbage.size())).has_value());

    const auto good = encoder.encode(120, 120);
    const auto padded = withPadding(good);
    // Only the first 16 bytes, far short of the picture data.
    EXPECT_FALSE(converter.convert(mjpeg, jpegBytes(padded, 16)).has_value()) << "headers only";
    // An empty frame must also give nothing.
    EXPECT_FALSE(converter.convert(mjpeg, jpegBytes(padded, 0)).has_value());
    // After refusing bad input the decoder still reads a good frame.
    EXPECT_TRUE(converter.convert(mjpeg, jpegBytes(padded, good.size())).has_value());
}

}  // namespace
}  // namespace velmora::platform
