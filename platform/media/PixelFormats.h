#pragma once

#include <cstdint>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "platform/ImageView.h"
#include "platform/media/OutputPixels.h"

namespace velmora::platform {

// The one description of the pixel formats pictures reach the program in and leave it in: what
// a camera may send, what its MJPEG decodes to, what the virtual camera's clients take. Each
// format's family, the range and matrix its samples are in, and the paths that take it; every
// "is this YUV", "is this full range" and "does this path take it" in the media and camera code
// reads it. Formats it does not list (a movie decoder's 10-bit YUV, say) go through swscale, which
// knows them from FFmpeg's own descriptors.
//
// Include it from .cpp files only: it brings FFmpeg's pixel formats with it.
struct PixelFormats {
    enum class Family {
        PackedRgb,   // one plane of whole pixels: BGRx, RGB, ...
        PackedYuv,   // one plane of 4:2:2 pixel pairs: YUY2, UYVY
        PlanarYuv,   // a luma plane and chroma planes (NV12's interleaved)
        Compressed,  // MJPEG: decoded before anything reads it
    };
    // The levels a format's samples span.
    enum class Range {
        None,    // RGB: always 0-255
        Tagged,  // as the picture says (ImageView::fullRange): video levels unless tagged full
        Full,    // 0-255 whatever the picture says (the JPEG formats)
    };
    // The YUV matrix a format's samples are in.
    enum class Matrix {
        None,    // RGB
        Tagged,  // as the picture says: BT.709 when tagged so, BT.601 otherwise
        BT601,   // BT.601 (JFIF): MJPEG's decoded pictures carry no tag
    };
    // Where a format is taken, as bits of Format::paths.
    enum Path : unsigned {
        kCapture = 1u << 0,       // the capture session asks cameras for it (in table order)
        kPassthrough = 1u << 1,   // a picture in it goes to the virtual camera as it is, converted
                                  // only as it is written out (CameraPixels, OutputPixels::write)
        kRecording = 1u << 2,     // written into the recorder's 4:2:0 picture in one pass, without
                                  // a round trip through RGB (OutputPixels::isYUV)
        kClientOutput = 1u << 3,  // one of the virtual camera's client formats (output)
    };

    // What a format that is no client format gives as its output (never read).
    static constexpr OutputFormat kNoOutput = OutputFormat::I420;

    struct Format {
        AVPixelFormat av;  // AV_PIX_FMT_NONE for the compressed format
        const char* name;  // as PipeWire and GStreamer spell it; null where neither carries it
        Family family;
        Range range;
        Matrix matrix;
        unsigned paths;
        int planes;           // of a raw picture; 0 for the compressed format
        int bytesPerPixel;    // in the first plane (packed 4:2:2: per pixel of a pair)
        AVPixelFormat plain;  // the format with the same layout and a tagged range
        OutputFormat output;  // with kClientOutput: the client format it is, else kNoOutput
        [[nodiscard]] constexpr bool takes(Path path) const { return (paths & path) != 0; }
        [[nodiscard]] constexpr bool isYuv() const {
            return family == Family::PackedYuv || family == Family::PlanarYuv;
        }
    };

    // The capture formats first, in the order the capture session prefers them.
    static constexpr Format kFormats[] = {
        {AV_PIX_FMT_BGR0, "BGRx", Family::PackedRgb, Range::None, Matrix::None,
         kCapture | kPassthrough | kClientOutput, 1, 4, AV_PIX_FMT_BGR0, OutputFormat::BGRx},
        {AV_PIX_FMT_BGRA, "BGRA", Family::PackedRgb, Range::None, Matrix::None,
         kCapture | kPassthrough | kClientOutput, 1, 4, AV_PIX_FMT_BGRA, OutputFormat::BGRA},
        {AV_PIX_FMT_RGB0, "RGBx", Family::PackedRgb, Range::None, Matrix::None, kCapture, 1, 4,
         AV_PIX_FMT_RGB0, kNoOutput},
        {AV_PIX_FMT_RGBA, "RGBA", Family::PackedRgb, Range::None, Matrix::None, kCapture, 1, 4,
         AV_PIX_FMT_RGBA, kNoOutput},
        {AV_PIX_FMT_RGB24, "RGB", Family::PackedRgb, Range::None, Matrix::None, kCapture, 1, 3,
         AV_PIX_FMT_RGB24, kNoOutput},
        {AV_PIX_FMT_BGR24, "BGR", Family::PackedRgb, Range::None, Matrix::None, kCapture, 1, 3,
         AV_PIX_FMT_BGR24, kNoOutput},
        {AV_PIX_FMT_YUYV422, "YUY2", Family::PackedYuv, Range::Tagged, Matrix::Tagged,
         kCapture | kPassthrough | kRecording | kClientOutput, 1, 2, AV_PIX_FMT_YUYV422,
         OutputFormat::YUY2},
        {AV_PIX_FMT_UYVY422, "UYVY", Family::PackedYuv, Range::Tagged, Matrix::Tagged,
         kCapture | kPassthrough | kRecording, 1, 2, AV_PIX_FMT_UYVY422, kNoOutput},
        {AV_PIX_FMT_NV12, "NV12", Family::PlanarYuv, Range::Tagged, Matrix::Tagged,
         kCapture | kPassthrough | kRecording | kClientOutput, 2, 1, AV_PIX_FMT_NV12,
         OutputFormat::NV12},
        {AV_PIX_FMT_YUV420P, "I420", Family::PlanarYuv, Range::Tagged, Matrix::Tagged,
         kCapture | kPassthrough | kRecording | kClientOutput, 3, 1, AV_PIX_FMT_YUV420P,
         OutputFormat::I420},
        // Compressed: what the decoder gives is full-range BT.601 (JFIF), in one of the JPEG
        // formats below.
        {AV_PIX_FMT_NONE, "MJPG", Family::Compressed, Range::Full, Matrix::BT601, kCapture, 0, 0,
         AV_PIX_FMT_NONE, kNoOutput},
        // The JPEG decoders' formats: plain planar YUV at full range whatever the picture says.
        // An MJPEG camera's 4:2:0 goes on as it is; the others through the BGRA scaler.
        {AV_PIX_FMT_YUVJ420P, nullptr, Family::PlanarYuv, Range::Full, Matrix::Tagged,
         kPassthrough | kRecording, 3, 1, AV_PIX_FMT_YUV420P, kNoOutput},
        {AV_PIX_FMT_YUVJ422P, nullptr, Family::PlanarYuv, Range::Full, Matrix::Tagged, 0, 3, 1,
         AV_PIX_FMT_YUV422P, kNoOutput},
        {AV_PIX_FMT_YUVJ444P, nullptr, Family::PlanarYuv, Range::Full, Matrix::Tagged, 0, 3, 1,
         AV_PIX_FMT_YUV444P, kNoOutput},
        {AV_PIX_FMT_YUVJ440P, nullptr, Family::PlanarYuv, Range::Full, Matrix::Tagged, 0, 3, 1,
         AV_PIX_FMT_YUV440P, kNoOutput},
        {AV_PIX_FMT_YUVJ411P, nullptr, Family::PlanarYuv, Range::Full, Matrix::Tagged, 0, 3, 1,
         AV_PIX_FMT_YUV411P, kNoOutput},
    };

    // The format's row, or null for a format the table does not list (and for AV_PIX_FMT_NONE).
    [[nodiscard]] static constexpr const Format* find(int av) {
        if (av == AV_PIX_FMT_NONE) {
            return nullptr;
        }
        for (const Format& format : kFormats) {
            if (format.av == av) {
                return &format;
            }
        }
        return nullptr;
    }
    // The compressed format's row (MJPEG).
    [[nodiscard]] static constexpr const Format& mjpeg() {
        for (const Format& format : kFormats) {
            if (format.family == Family::Compressed) {
                return format;
            }
        }
        return kFormats[0];  // never: the table has one (checked below)
    }
    // The row of a client format.
    [[nodiscard]] static constexpr const Format& of(OutputFormat output) {
        for (const Format& format : kFormats) {
            if (format.takes(kClientOutput) && format.output == output) {
                return format;
            }
        }
        return kFormats[0];  // never: every client format has one (checked below)
    }

    // Whether a path takes pictures in the format.
    [[nodiscard]] static constexpr bool takes(int av, Path path) {
        const Format* format = find(av);
        return format != nullptr && format->takes(path);
    }
    // Whether the format is in the family.
    [[nodiscard]] static constexpr bool is(int av, Family family) {
        const Format* format = find(av);
        return format != nullptr && format->family == family;
    }
    // Whether the format's samples are full range whatever the picture says.
    [[nodiscard]] static constexpr bool fixesFullRange(int av) {
        const Format* format = find(av);
        return format != nullptr && format->range == Range::Full;
    }
    // Whether the picture's samples span 0-255: tagged so, or in a format that fixes it.
    [[nodiscard]] static constexpr bool isFullRange(const ImageView& picture) {
        return picture.fullRange || fixesFullRange(picture.format);
    }
    // The picture in the plain format of its layout, its range tagged: a JPEG 4:2:0 picture is
    // plain 4:2:0 at full range. Other pictures come back as they are.
    [[nodiscard]] static constexpr ImageView plain(const ImageView& picture) {
        ImageView view = picture;
        if (const Format* format = find(picture.format)) {
            view.format = format->plain;
            view.fullRange = isFullRange(picture);
        }
        return view;
    }

    // Whether the format holds YUV samples: the table's YUV families, and for a format it does not
    // list, FFmpeg's descriptor (colour components, not RGB).
    [[nodiscard]] static bool isYuv(int av);
};

namespace detail {
// Every client format has exactly one row, the compressed format one, and the capture formats
// come first.
consteval bool pixelFormatsHold() {
    int compressed = 0;
    for (const auto& format : PixelFormats::kFormats) {
        compressed += format.family == PixelFormats::Family::Compressed ? 1 : 0;
    }
    for (int value = 0; value <= int(OutputFormat::BGRx); ++value) {
        const auto output = OutputFormat(value);
        int rows = 0;
        for (const auto& format : PixelFormats::kFormats) {
            rows += format.takes(PixelFormats::kClientOutput) && format.output == output ? 1 : 0;
        }
        if (rows != 1) {
            return false;
        }
    }
    bool captureEnded = false;
    for (const auto& format : PixelFormats::kFormats) {
        if (format.takes(PixelFormats::kCapture) && captureEnded) {
            return false;
        }
        captureEnded = captureEnded || !format.takes(PixelFormats::kCapture);
    }
    return compressed == 1;
}
static_assert(pixelFormatsHold(), "PixelFormats::kFormats: a client format or MJPEG row is amiss");
}  // namespace detail

}  // namespace velmora::platform
