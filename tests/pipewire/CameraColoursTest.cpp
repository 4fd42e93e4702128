// The colours a camera's picture keeps on its way to the virtual camera's clients: every camera
// format (raw RGB, packed and 4:2:0 YUV in either matrix and range, MJPEG) converted as the camera
// daemon converts it (the camera's frame read by the frame converter, then written out directly
// where the output writer takes it, or through the BGRA frame the camera feed scales it into) to
// every client format, compared with the bars the camera was made of. The camera's samples come
// from the standard BT.601 / BT.709 formulas at either range, its JPEG frames from FFmpeg's MJPEG
// encoder, and the clients' YUV is read back with the BT.601 video-level formula the virtual
// camera declares, all computed here independently of the code under test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "platform/PixelBuffer.h"
#include "platform/media/BGRAScaler.h"
#include "platform/media/OutputPixels.h"
#include "platform/pipewire/CameraFrameConverter.h"

namespace velmora::platform {
namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kBarWidth = 128;  // a whole number of JPEG blocks and of chroma pairs
// The most a channel may move on the way: 8-bit samples rounded at each step (and, for MJPEG,
// the encoder's quantisation of a flat block).
constexpr int kTolerance = 3;

struct Rgb {
    int r, g, b;
};

// Ten bars: white, the six 75 % colours, black, a skin tone and a vivid green.
constexpr Rgb kBars[kWidth / kBarWidth] = {
    {255, 255, 255}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},     {191, 0, 191},
    {191, 0, 0},     {0, 0, 191},   {0, 0, 0},     {224, 172, 140}, {40, 220, 60}};

struct Matrix {
    double kr, kb;
};
constexpr Matrix kBt601{0.299, 0.114};
constexpr Matrix kBt709{0.2126, 0.0722};

struct Samples {
    std::uint8_t y, cb, cr;
};

std::uint8_t toByte(double value) {
    return std::uint8_t(std::clamp(std::lround(value), 0L, 255L));
}

Samples encode(const Rgb& rgb, const Matrix& m, bool fullRange) {
    const double r = rgb.r / 255.0;
    const double g = rgb.g / 255.0;
    const double b = rgb.b / 255.0;
    const double y = m.kr * r + (1.0 - m.kr - m.kb) * g + m.kb * b;
    const double cb = (b - y) / (2.0 * (1.0 - m.kb));
    const double cr = (r - y) / (2.0 * (1.0 - m.kr));
    if (fullRange) {
        return {toByte(255.0 * y), toByte(128.0 + 255.0 * cb), toByte(128.0 + 255.0 * cr)};
    }
    return {toByte(16.0 + 219.0 * y), toByte(128.0 + 224.0 * cb), toByte(128.0 + 224.0 * cr)};
}

// The video-level reading of YUV samples in the matrix m.
Rgb decodeVideoLevels(int y, int cb, int cr, const Matrix& m) {
    const double yn = (y - 16) / 219.0;
    const double u = (cb - 128) / 224.0;
    const double v = (cr - 128) / 224.0;
    const double r = yn + 2.0 * (1.0 - m.kr) * v;
    const double b = yn + 2.0 * (1.0 - m.kb) * u;
    const double g = (yn - m.kr * r - m.kb * b) / (1.0 - m.kr - m.kb);
    return {toByte(255.0 * r), toByte(255.0 * g), toByte(255.0 * b)};
}

const Rgb& barAt(int x) {
    return kBars[x / kBarWidth];
}

// ---- The camera's frames ------------------------------------------------------------------

struct Camera {
    const char* name;
    bool mjpeg;
    int pixelFormat;  // raw: the frame's; MJPEG: the encoder's 4:2:0, 4:2:2 or 4:4:4 JPEG format
    bool bt709;       // the matrix and range the camera's format names (raw YUV)
    bool fullRange;
};

// A frame of packed RGB in the format's byte order.
std::vector<std::uint8_t> rgbFrame(int pixelFormat) {
    const int size = pixelFormat == AV_PIX_FMT_RGB24 || pixelFormat == AV_PIX_FMT_BGR24 ? 3 : 4;
    const bool bgr = pixelFormat == AV_PIX_FMT_BGRA || pixelFormat == AV_PIX_FMT_BGR0 ||
                     pixelFormat == AV_PIX_FMT_BGR24;
    std::vector<std::uint8_t> bytes(std::size_t(kWidth) * kHeight * std::size_t(size));
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const Rgb& c = barAt(x);
            std::uint8_t* p = bytes.data() + (std::size_t(y) * kWidth + std::size_t(x)) * size;
            p[0] = std::uint8_t(bgr ? c.b : c.r);
            p[1] = std::uint8_t(c.g);
            p[2] = std::uint8_t(bgr ? c.r : c.b);
            if (size == 4) {
                p[3] = 0xFF;
            }
        }
    }
    return bytes;
}

// A frame of YUV samples laid out as the format lays them out (all planes in one block).
std::vector<std::uint8_t> yuvFrame(int pixelFormat, const Matrix& m, bool fullRange) {
    const std::size_t luma = std::size_t(kWidth) * kHeight;
    const bool packed = pixelFormat == AV_PIX_FMT_YUYV422 || pixelFormat == AV_PIX_FMT_UYVY422;
    std::vector<std::uint8_t> bytes(packed ? 2 * luma : luma + luma / 2);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; x += 2) {
            const Samples s = encode(barAt(x), m, fullRange);
            if (pixelFormat == AV_PIX_FMT_YUYV422 || pixelFormat == AV_PIX_FMT_UYVY422) {
                std::uint8_t* p = bytes.data() + (std::size_t(y) * kWidth + std::size_t(x)) * 2;
                const bool yuyv = pixelFormat == AV_PIX_FMT_YUYV422;
                p[yuyv ? 0 : 1] = s.y;
                p[yuyv ? 2 : 3] = s.y;
                p[yuyv ? 1 : 0] = s.cb;
                p[yuyv ? 3 : 2] = s.cr;
                continue;
            }
            bytes[std::size_t(y) * kWidth + std::size_t(x)] = s.y;
            bytes[std::size_t(y) * kWidth + std::size_t(x) + 1] = s.y;
            if (y % 2 != 0) {
                continue;
            }
            const std::size_t row = std::size_t(y / 2);
            if (pixelFormat == AV_PIX_FMT_NV12) {
                std::uint8_t* pair = bytes.data() + luma + row * kWidth + std::size_t(x);
                pair[0] = s.cb;
                pair[1] = s.cr;
            } else {
                const std::size_t quarter = luma / 4;
                bytes[luma + row * (kWidth / 2) + std::size_t(x / 2)] = s.cb;
                bytes[luma + quarter + row * (kWidth / 2) + std::size_t(x / 2)] = s.cr;
            }
        }
    }
    return bytes;
}

// The bars as one JPEG frame, BT.601 full-range samples (JFIF's), by FFmpeg's MJPEG encoder at its
// finest quantiser.
std::vector<std::uint8_t> jpegFrame(int jpegFormat) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    AVCodecContext* encoder = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    std::vector<std::uint8_t> bytes;
    if (encoder != nullptr && frame != nullptr && packet != nullptr) {
        encoder->width = kWidth;
        encoder->height = kHeight;
        encoder->pix_fmt = AVPixelFormat(jpegFormat);
        encoder->color_range = AVCOL_RANGE_JPEG;
        encoder->time_base = AVRational{1, 30};
        encoder->flags |= AV_CODEC_FLAG_QSCALE;
        encoder->global_quality = FF_QP2LAMBDA * 2;
        encoder->qmin = encoder->qmax = 2;
        frame->format = jpegFormat;
        frame->width = kWidth;
        frame->height = kHeight;
        frame->quality = FF_QP2LAMBDA * 2;
        frame->pts = 0;
        if (avcodec_open2(encoder, codec, nullptr) == 0 && av_frame_get_buffer(frame, 0) == 0) {
            const int chromaShiftX = jpegFormat == AV_PIX_FMT_YUVJ444P ? 0 : 1;
            const int chromaShiftY = jpegFormat == AV_PIX_FMT_YUVJ420P ? 1 : 0;
            for (int y = 0; y < kHeight; ++y) {
                for (int x = 0; x < kWidth; ++x) {
                    const Samples s = encode(barAt(x), kBt601, true);
                    frame->data[0][y * frame->linesize[0] + x] = s.y;
                    const int cx = x >> chromaShiftX;
                    const int cy = y >> chromaShiftY;
                    frame->data[1][cy * frame->linesize[1] + cx] = s.cb;
                    frame->data[2][cy * frame->linesize[2] + cx] = s.cr;
                }
            }
            if (avcodec_send_frame(encoder, frame) == 0 &&
                avcodec_send_frame(encoder, nullptr) == 0 &&
                avcodec_receive_packet(encoder, packet) == 0) {
                bytes.assign(packet->data, packet->data + packet->size);
            }
        }
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&encoder);
    return bytes;
}

std::vector<std::uint8_t> cameraFrame(const Camera& camera) {
    if (camera.mjpeg) {
        return jpegFrame(camera.pixelFormat);
    }
    switch (camera.pixelFormat) {
        case AV_PIX_FMT_YUYV422:
        case AV_PIX_FMT_UYVY422:
        case AV_PIX_FMT_NV12:
        case AV_PIX_FMT_YUV420P:
            return yuvFrame(camera.pixelFormat, camera.bt709 ? kBt709 : kBt601, camera.fullRange);
        default:
            return rgbFrame(camera.pixelFormat);
    }
}

// ---- The clients' frames ------------------------------------------------------------------

// The colour a client reads at (x, y) of a frame in its format, laid out as packedAt lays it out,
// its YUV in the matrix m at video levels.
Rgb clientColourAt(OutputFormat format, const Matrix& m, const std::vector<std::uint8_t>& frame,
                   int x, int y) {
    const std::size_t luma = std::size_t(kWidth) * kHeight;
    const std::size_t at = std::size_t(y) * kWidth + std::size_t(x);
    switch (format) {
        case OutputFormat::I420: {
            const std::size_t c = std::size_t(y / 2) * (kWidth / 2) + std::size_t(x / 2);
            return decodeVideoLevels(frame[at], frame[luma + c], frame[luma + luma / 4 + c], m);
        }
        case OutputFormat::NV12: {
            const std::size_t c = luma + std::size_t(y / 2) * kWidth + std::size_t(x / 2) * 2;
            return decodeVideoLevels(frame[at], frame[c], frame[c + 1], m);
        }
        case OutputFormat::YUY2: {
            const std::size_t pair = (std::size_t(y) * kWidth + std::size_t(x / 2) * 2) * 2;
            return decodeVideoLevels(frame[pair + std::size_t(x % 2) * 2], frame[pair + 1],
                                     frame[pair + 3], m);
        }
        case OutputFormat::BGRA:
        case OutputFormat::BGRx:
            return {frame[at * 4 + 2], frame[at * 4 + 1], frame[at * 4]};
    }
    return {};
}

// Every bar's centre, as the client reads it, against the bar: "" when all are within the
// tolerance, else what differs.
std::string barsDiffer(OutputFormat format, const Matrix& m,
                       const std::vector<std::uint8_t>& frame) {
    std::string differences;
    for (int bar = 0; bar < kWidth / kBarWidth; ++bar) {
        const int x = bar * kBarWidth + kBarWidth / 2;
        for (const int y : {kHeight / 4, kHeight / 2 + 1}) {
            const Rgb got = clientColourAt(format, m, frame, x, y);
            const Rgb& want = kBars[bar];
            if (std::abs(got.r - want.r) > kTolerance || std::abs(got.g - want.g) > kTolerance ||
                std::abs(got.b - want.b) > kTolerance) {
                differences += " bar " + std::to_string(bar) + " (" + std::to_string(want.r) +
                               ", " + std::to_string(want.g) + ", " + std::to_string(want.b) +
                               ") came out (" + std::to_string(got.r) + ", " +
                               std::to_string(got.g) + ", " + std::to_string(got.b) + ");";
                break;
            }
        }
    }
    return differences;
}

constexpr OutputFormat kClientFormats[] = {OutputFormat::I420, OutputFormat::NV12,
                                           OutputFormat::YUY2, OutputFormat::BGRA,
                                           OutputFormat::BGRx};

constexpr Camera kCameras[] = {
    {"BGRA", false, AV_PIX_FMT_BGRA, false, false},
    {"BGRx", false, AV_PIX_FMT_BGR0, false, false},
    {"RGBA", false, AV_PIX_FMT_RGBA, false, false},
    {"RGBx", false, AV_PIX_FMT_RGB0, false, false},
    {"RGB", false, AV_PIX_FMT_RGB24, false, false},
    {"BGR", false, AV_PIX_FMT_BGR24, false, false},
    {"YUY2 BT.601 video levels", false, AV_PIX_FMT_YUYV422, false, false},
    {"YUY2 BT.601 full range", false, AV_PIX_FMT_YUYV422, false, true},
    {"YUY2 BT.709 video levels", false, AV_PIX_FMT_YUYV422, true, false},
    {"YUY2 BT.709 full range", false, AV_PIX_FMT_YUYV422, true, true},
    {"UYVY BT.601 video levels", false, AV_PIX_FMT_UYVY422, false, false},
    {"UYVY BT.709 video levels", false, AV_PIX_FMT_UYVY422, true, false},
    {"NV12 BT.601 video levels", false, AV_PIX_FMT_NV12, false, false},
    {"NV12 BT.601 full range", false, AV_PIX_FMT_NV12, false, true},
    {"NV12 BT.709 video levels", false, AV_PIX_FMT_NV12, true, false},
    {"NV12 BT.709 full range", false, AV_PIX_FMT_NV12, true, true},
    {"I420 BT.601 video levels", false, AV_PIX_FMT_YUV420P, false, false},
    {"I420 BT.601 full range", false, AV_PIX_FMT_YUV420P, false, true},
    {"I420 BT.709 video levels", false, AV_PIX_FMT_YUV420P, true, false},
    {"I420 BT.709 full range", false, AV_PIX_FMT_YUV420P, true, true},
    {"MJPEG 4:2:0", true, AV_PIX_FMT_YUVJ420P, false, true},
    {"MJPEG 4:2:2", true, AV_PIX_FMT_YUVJ422P, false, true},
    {"MJPEG 4:4:4", true, AV_PIX_FMT_YUVJ444P, false, true},
};

// The table: each camera format through each route to each client format.
TEST(CameraColours, EveryCameraFormatReachesEveryClientFormatInItsOwnColours) {
    BGRAScaler scaler("com.qelvarn.velmora.tests");
    for (const Camera& camera : kCameras) {
        SCOPED_TRACE(camera.name);
        std::vector<std::uint8_t> bytes = cameraFrame(camera);
        ASSERT_FALSE(bytes.empty());
        const std::size_t size = bytes.size();
        bytes.resize(size + CameraFrameConverter::kInputPadding, 0);
        CameraFrameFormat format;
        format.mjpeg = camera.mjpeg;
        format.pixelFormat = camera.mjpeg ? -1 : camera.pixelFormat;
        format.width = kWidth;
        format.height = kHeight;
        format.colorSpace = camera.bt709 ? AVCOL_SPC_BT709 : ImageView::kColorSpaceUnspecified;
        format.fullRange = camera.fullRange && !camera.mjpeg;
        CameraFrameBytes frame;
        frame.data = bytes.data();
        frame.size = size;
        frame.sizes[0] = size;
        CameraFrameConverter converter;
        const std::optional<ImageView> view = converter.convert(format, frame);
        ASSERT_TRUE(view.has_value());

        // The camera feed's route: the picture scaled into a BGRA frame of the output's size.
        auto scaled = PixelBuffer::create(kWidth, kHeight);
        ASSERT_TRUE(scaler.scale(*view, *scaled));
        for (const OutputFormat client : kClientFormats) {
            // The virtual camera's YUV is BT.601; the recorder's movie pictures are I420 in BT.709.
            for (const OutputMatrix matrix : {OutputMatrix::BT601, OutputMatrix::BT709}) {
                if (matrix == OutputMatrix::BT709 && client != OutputFormat::I420) {
                    continue;
                }
                SCOPED_TRACE(std::string(OutputPixels::name(client)) +
                             (matrix == OutputMatrix::BT601 ? " BT.601" : " BT.709"));
                const Matrix& m = matrix == OutputMatrix::BT601 ? kBt601 : kBt709;
                std::vector<std::uint8_t> out(OutputPixels::frameBytes(client, kWidth, kHeight));
                const OutputImage image =
                    OutputPixels::packedAt(client, kWidth, kHeight, out.data(), matrix);
                ASSERT_TRUE(OutputPixels::write(ImageView::of(*scaled), image));
                EXPECT_EQ(barsDiffer(client, m, out), "") << "through the BGRA frame";
                // The picture written out as it is, where the writer takes it.
                if (OutputPixels::canWrite(*view)) {
                    std::fill(out.begin(), out.end(), 0);
                    ASSERT_TRUE(OutputPixels::write(*view, image));
                    EXPECT_EQ(barsDiffer(client, m, out), "") << "written out directly";
                }
            }
        }
    }
}

}  // namespace
}  // namespace velmora::platform
