#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/ImageView.h"

namespace velmora::platform {

// The pixel formats the virtual camera's clients take, in the order the camera offers them.
// Each has its row in PixelFormats, which counts them up to BGRx, the last.
enum class OutputFormat { I420, NV12, YUY2, BGRA, BGRx };

// The matrix of a YUV output, always at video levels: BT.601 (what most webcams send, what call
// applications read a camera's YUV as, so the virtual camera's; the test camera's) or BT.709 (the
// matrix of every movie the program writes).
enum class OutputMatrix { BT709, BT601 };

// One picture in an output format: plane pointers and row strides (I420: Y, U, V; NV12: Y, UV;
// the packed formats one plane).
struct OutputImage {
    OutputFormat format = OutputFormat::BGRA;
    OutputMatrix matrix = OutputMatrix::BT709;  // of the YUV formats
    int width = 0;
    int height = 0;
    std::uint8_t* planes[3] = {nullptr, nullptr, nullptr};
    int strides[3] = {0, 0, 0};
};

// Same-size writes of a picture into an output format, each in one pass where the formats allow
// it. The YUV formats carry the image's matrix at video levels: a YUV picture already in it (a
// movie of the program's in BT.709, a webcam's BT.601 for a BT.601 output) goes out as a plane
// copy (NV12 interleaved, YUY2 repacked); a YUV picture in another matrix or range is brought to
// it in the same pass as its layout (a webcam's YUY2 to I420, a movie's 4:2:0 to NV12, say),
// sixteen pixels at a time where it is at video levels (a 4:2:0 picture thirty-two at a time on
// a processor with AVX2, to the same samples); a BGRA or BGRx picture is converted by libyuv
// for a BT.601 output (its tables are BT.601's at video levels) and by swscale for BT.709.
// BGRA and BGRx go through CameraPixels::toBGRA.
// Every route gives the picture the BGRA route shows, within rounding (and 4:2:0's chroma).
//
// Any thread; a thread keeps one swscale converter per route it used last.
struct OutputPixels {
    // The format's name as GStreamer and PipeWire spell it ("I420", "NV12", "YUY2", "BGRA",
    // "BGRx").
    [[nodiscard]] static const char* name(OutputFormat format);
    // Whether a picture of that size can go out in format: the YUV formats need an even size.
    [[nodiscard]] static bool fits(OutputFormat format, int width, int height);
    // Bytes of one picture laid out by packedAt: planes back to back, rows without padding, as
    // GStreamer lays out a raw video frame of that size.
    [[nodiscard]] static std::size_t frameBytes(OutputFormat format, int width, int height);
    // The stride of the first plane in that layout.
    [[nodiscard]] static int lineStride(OutputFormat format, int width);
    // The picture laid out at base (frameBytes bytes).
    [[nodiscard]] static OutputImage packedAt(OutputFormat format, int width, int height,
                                              std::uint8_t* base,
                                              OutputMatrix matrix = OutputMatrix::BT709);

    // The picture as a view others read (CameraPixels, write()): its format, and a YUV one's
    // matrix at video levels.
    [[nodiscard]] static ImageView viewOf(const OutputImage& image);

    // Whether src is a YUV picture (the 4:2:0 and packed 4:2:2 formats write() takes): one that
    // goes out in a YUV format without a round trip through RGB.
    [[nodiscard]] static bool isYUV(const ImageView& src);
    // Whether write() takes src for that format: what CameraPixels::canConvert takes.
    [[nodiscard]] static bool canWrite(const ImageView& src);
    // Writes src into dst, of the same size. False (dst untouched or partly written) when src is
    // not writable, the sizes differ or dst does not fit its format.
    static bool write(const ImageView& src, const OutputImage& dst);
};

}  // namespace velmora::platform
