#include "platform/media/OutputPixels.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <gtest/gtest.h>
#include <libyuv/convert.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/media/CameraPixels.h"

namespace velmora::platform {
namespace {

constexpr int kWidth = 128;
constexpr int kHeight = 64;

// A picture in some format with its own memory.
struct Picture {
    std::vector<std::uint8_t> bytes;
    ImageView view;
};

// A smooth, colourful BGRA picture inside every matrix's gamut, so that 4:2:0's and 4:2:2's
// shared chroma loses nothing worth measuring.
Picture gradient() {
    Picture p;
    p.bytes.resize(std::size_t(kWidth) * kHeight * 4);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            std::uint8_t* px = p.bytes.data() + (std::size_t(y) * kWidth + std::size_t(x)) * 4;
            px[0] = std::uint8_t(30 + x * 190 / kWidth);
            px[1] = std::uint8_t(40 + y * 170 / kHeight);
            px[2] = std::uint8_t(128 + 90 * std::sin(double(x + y) / 40.0));
            px[3] = 0xFF;
        }
    }
    p.view = ImageView{};
    p.view.width = kWidth;
    p.view.height = kHeight;
    p.view.format = AV_PIX_FMT_BGRA;
    p.view.planes[0] = p.bytes.data();
    p.view.strides[0] = kWidth * 4;
    return p;
}

// swscale between two formats at the picture's size, the YUV side in that matrix and range.
bool convert(const ImageView& src, int dstFormat, std::uint8_t* const planes[4],
             const int strides[4], bool bt709, bool fullRange) {
    SwsContext* context = sws_getContext(src.width, src.height, AVPixelFormat(src.format),
                                         src.width, src.height, AVPixelFormat(dstFormat),
                                         SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT,
                                         nullptr, nullptr, nullptr);
    if (context == nullptr) {
        return false;
    }
    const int* coefficients = sws_getCoefficients(bt709 ? SWS_CS_ITU709 : SWS_CS_ITU601);
    sws_setColorspaceDetails(context, coefficients, fullRange ? 1 : 0, coefficients,
                             fullRange ? 1 : 0, 0, 1 << 16, 1 << 16);
    const bool ok = sws_scale(context, src.planes, src.strides, 0, src.height, planes, strides) > 0;
    sws_freeContext(context);
    return ok;
}

// The gradient as a source of that format, matrix and range (a decoded movie, a camera frame).
Picture sourceOf(int format, bool bt709, bool fullRange) {
    Picture bgra = gradient();
    if (format == AV_PIX_FMT_BGRA) {
        return bgra;
    }
    Picture p;
    const OutputFormat layout = format == AV_PIX_FMT_YUV420P ? OutputFormat::I420
                                : format == AV_PIX_FMT_NV12  ? OutputFormat::NV12
                                : format == AV_PIX_FMT_BGR0  ? OutputFormat::BGRx
                                                             : OutputFormat::YUY2;
    p.bytes.resize(OutputPixels::frameBytes(layout, kWidth, kHeight));
    const OutputImage image = OutputPixels::packedAt(layout, kWidth, kHeight, p.bytes.data());
    std::uint8_t* const planes[4] = {image.planes[0], image.planes[1], image.planes[2], nullptr};
    const int strides[4] = {image.strides[0], image.strides[1], image.strides[2], 0};
    EXPECT_TRUE(convert(bgra.view, format, planes, strides, bt709, fullRange));
    p.view = ImageView{};
    p.view.width = kWidth;
    p.view.height = kHeight;
    p.view.format = format;
    for (int i = 0; i < 3; ++i) {
        p.view.planes[i] = image.planes[i];
        p.view.strides[i] = image.strides[i];
    }
    p.view.colorSpace = bt709 ? AVCOL_SPC_BT709 : AVCOL_SPC_UNSPECIFIED;
    p.view.fullRange = fullRange;
    if (format == AV_PIX_FMT_BGR0) {
        // The undefined fourth byte of a BGRx camera.
        for (std::size_t i = 3; i < p.bytes.size(); i += 4) {
            p.bytes[i] = 0x5A;
        }
    }
    return p;
}

// An output picture back as BGRA, its YUV read in its matrix at video levels the way the BGRA
// route reads a movie: as I420 (NV12's planes apart, YUY2's chroma rows averaged), by CameraPixels.
std::vector<std::uint8_t> asBGRA(const OutputImage& image) {
    std::vector<std::uint8_t> bgra(std::size_t(image.width) * image.height * 4);
    if (image.format == OutputFormat::BGRA || image.format == OutputFormat::BGRx) {
        for (int y = 0; y < image.height; ++y) {
            std::copy_n(image.planes[0] + std::size_t(y) * image.strides[0], image.width * 4,
                        bgra.data() + std::size_t(y) * image.width * 4);
        }
        return bgra;
    }
    std::vector<std::uint8_t> memory(OutputPixels::frameBytes(OutputFormat::I420, kWidth, kHeight));
    const OutputImage i420 =
        OutputPixels::packedAt(OutputFormat::I420, kWidth, kHeight, memory.data());
    const int w = image.width;
    const int h = image.height;
    if (image.format == OutputFormat::I420) {
        std::copy_n(image.planes[0], memory.size(), memory.begin());
    } else if (image.format == OutputFormat::NV12) {
        libyuv::NV12ToI420(image.planes[0], image.strides[0], image.planes[1], image.strides[1],
                           i420.planes[0], i420.strides[0], i420.planes[1], i420.strides[1],
                           i420.planes[2], i420.strides[2], w, h);
    } else {
        libyuv::YUY2ToI420(image.planes[0], image.strides[0], i420.planes[0], i420.strides[0],
                           i420.planes[1], i420.strides[1], i420.planes[2], i420.strides[2], w, h);
    }
    ImageView view;
    view.width = w;
    view.height = h;
    view.format = AV_PIX_FMT_YUV420P;
    view.colorSpace = image.matrix == OutputMatrix::BT709 ? AVCOL_SPC_BT709 : AVCOL_SPC_UNSPECIFIED;
    for (int i = 0; i < 3; ++i) {
        view.planes[i] = i420.planes[i];
        view.strides[i] = i420.strides[i];
    }
    EXPECT_TRUE(CameraPixels::toBGRA(view, bgra.data(), std::size_t(w) * 4));
    return bgra;
}

// Each format the virtual camera offers, and the YUV ones also in a webcam's BT.601.
constexpr std::pair<OutputFormat, OutputMatrix> kOutputs[] = {
    {OutputFormat::I420, OutputMatrix::BT709}, {OutputFormat::NV12, OutputMatrix::BT709},
    {OutputFormat::YUY2, OutputMatrix::BT709}, {OutputFormat::BGRA, OutputMatrix::BT709},
    {OutputFormat::BGRx, OutputMatrix::BT709}, {OutputFormat::I420, OutputMatrix::BT601},
    {OutputFormat::NV12, OutputMatrix::BT601}, {OutputFormat::YUY2, OutputMatrix::BT601}};

// Every source a client may be served from, in every output format, shows the picture the BGRA
// route shows (CameraPixels::toBGRA), within rounding.
TEST(OutputPixels, EveryFormatShowsTheBGRARoutesPicture) {
    const struct {
        const char* what;
        int format;
        bool bt709;
        bool fullRange;
    } sources[] = {
        {"a drawn BGRA frame", AV_PIX_FMT_BGRA, false, false},
        {"a BGRx camera", AV_PIX_FMT_BGR0, false, false},
        {"a movie in BT.709", AV_PIX_FMT_YUV420P, true, false},
        {"a movie in BT.601", AV_PIX_FMT_YUV420P, false, false},
        {"a full-range BT.709 movie", AV_PIX_FMT_YUV420P, true, true},
        {"an NV12 camera", AV_PIX_FMT_NV12, false, false},
        {"a YUY2 camera", AV_PIX_FMT_YUYV422, false, false},
        {"a full-range YUY2 camera", AV_PIX_FMT_YUYV422, false, true},
        {"a UYVY camera", AV_PIX_FMT_UYVY422, false, false},
    };
    for (const auto& s : sources) {
        const Picture source = sourceOf(s.format, s.bt709, s.fullRange);
        std::vector<std::uint8_t> expected(std::size_t(kWidth) * kHeight * 4);
        ASSERT_TRUE(CameraPixels::toBGRA(source.view, expected.data(), kWidth * 4)) << s.what;
        for (const auto& [format, matrix] : kOutputs) {
            SCOPED_TRACE(std::string(s.what) + " as " + OutputPixels::name(format) +
                         (matrix == OutputMatrix::BT709 ? "" : " in BT.601"));
            std::vector<std::uint8_t> out(OutputPixels::frameBytes(format, kWidth, kHeight));
            const OutputImage image =
                OutputPixels::packedAt(format, kWidth, kHeight, out.data(), matrix);
            ASSERT_TRUE(OutputPixels::write(source.view, image));
            const std::vector<std::uint8_t> shown = asBGRA(image);
            int worst = 0;
            double total = 0;
            for (std::size_t i = 0; i < shown.size(); ++i) {
                const int difference = std::abs(int(shown[i]) - int(expected[i]));
                worst = std::max(worst, (i % 4 == 3) ? 0 : difference);
                total += (i % 4 == 3) ? 0 : difference;
                if (i % 4 == 3 && format == OutputFormat::BGRA) {
                    ASSERT_EQ(shown[i], 0xFF) << "alpha at byte " << i;
                }
            }
            // Rounding only: the converters on either side are each within 3 levels of the exact
            // conversion (libyuv's tables, swscale's fast path), and the test reads YUY2's
            // chroma back at 4:2:0. A wrong matrix or range is off by 10 to 40 on this picture.
            EXPECT_LE(worst, 8);
            EXPECT_LT(total / (double(shown.size()) * 3 / 4), 2.5);
        }
    }
}

// A movie's samples brought to another matrix come out the same whichever loop writes them (the
// wide vector loop, the narrow one, the one pixel pair at a time): a picture cut to 88 columns
// writes its last columns with the narrower loops that the full picture writes with the widest.
// An NV12 camera in BT.601 for a BT.709 output takes the same loops.
TEST(OutputPixels, AMovieCorrectedToTheOutputsMatrixIsTheSameInEveryColumn) {
    constexpr int kCut = 88;
    for (const int layout : {AV_PIX_FMT_YUV420P, AV_PIX_FMT_NV12}) {
        const bool movieLike = layout == AV_PIX_FMT_YUV420P;
        const OutputMatrix matrix = movieLike ? OutputMatrix::BT601 : OutputMatrix::BT709;
        Picture movie = sourceOf(layout, movieLike, false);
        // Extremes too, so that every clamp is reached.
        std::uint32_t seed = 7;
        for (std::uint8_t& byte : movie.bytes) {
            seed = seed * 1664525u + 1013904223u;
            if ((seed >> 28) < 3) {
                byte = (seed >> 20) % 2 == 0 ? 0 : 255;
            }
        }
        ImageView cut = movie.view;
        cut.width = kCut;
        for (const OutputFormat format :
             {OutputFormat::I420, OutputFormat::NV12, OutputFormat::YUY2}) {
            SCOPED_TRACE(std::string(layout == AV_PIX_FMT_NV12 ? "NV12" : "I420") + " as " +
                         OutputPixels::name(format));
            std::vector<std::uint8_t> whole(OutputPixels::frameBytes(format, kWidth, kHeight));
            std::vector<std::uint8_t> part(OutputPixels::frameBytes(format, kCut, kHeight));
            const OutputImage wide =
                OutputPixels::packedAt(format, kWidth, kHeight, whole.data(), matrix);
            const OutputImage narrow =
                OutputPixels::packedAt(format, kCut, kHeight, part.data(), matrix);
            ASSERT_TRUE(OutputPixels::write(movie.view, wide));
            ASSERT_TRUE(OutputPixels::write(cut, narrow));
            for (int plane = 0; plane < 3 && narrow.planes[plane] != nullptr; ++plane) {
                const int rows = plane == 0 ? kHeight : kHeight / 2;
                const int bytes = format == OutputFormat::YUY2                   ? 2 * kCut
                                  : (plane == 0 || format == OutputFormat::NV12) ? kCut
                                                                                 : kCut / 2;
                for (int y = 0; y < rows; ++y) {
                    const std::uint8_t* a =
                        wide.planes[plane] + std::size_t(y) * wide.strides[plane];
                    const std::uint8_t* b =
                        narrow.planes[plane] + std::size_t(y) * narrow.strides[plane];
                    ASSERT_TRUE(std::equal(a, a + bytes, b)) << "plane " << plane << " row " << y;
                }
            }
        }
    }
}

// The program's own movies reach YUV clients without touching a sample: a plane copy, the same
// planes interleaved for NV12.
TEST(OutputPixels, AMovieInTheOutputsMatrixGoesOutAsItsOwnSamples) {
    const Picture movie = sourceOf(AV_PIX_FMT_YUV420P, true, false);
    std::vector<std::uint8_t> i420(OutputPixels::frameBytes(OutputFormat::I420, kWidth, kHeight));
    ASSERT_TRUE(OutputPixels::write(
        movie.view, OutputPixels::packedAt(OutputFormat::I420, kWidth, kHeight, i420.data())));
    EXPECT_EQ(i420, movie.bytes);

    std::vector<std::uint8_t> nv12(i420.size());
    const OutputImage image =
        OutputPixels::packedAt(OutputFormat::NV12, kWidth, kHeight, nv12.data());
    ASSERT_TRUE(OutputPixels::write(movie.view, image));
    EXPECT_TRUE(std::equal(nv12.begin(), nv12.begin() + kWidth * kHeight, movie.bytes.begin()));
    const std::size_t quarter = std::size_t(kWidth / 2) * (kHeight / 2);
    for (std::size_t i = 0; i < quarter; ++i) {
        ASSERT_EQ(image.planes[1][2 * i], movie.view.planes[1][i]) << "U " << i;
        ASSERT_EQ(image.planes[1][2 * i + 1], movie.view.planes[2][i]) << "V " << i;
    }
}

// A BGRA or BGRx camera reaches a BT.601 client in the samples swscale gives in BT.601 at video
// levels: the same matrix and range, only rounding and the chroma filter apart. A full-range
// result lifts black by 16 levels; a BT.709 one moves this picture's chroma by more than 10.
TEST(OutputPixels, ARGBCameraForABT601ClientHasSwscalesBT601VideoLevelSamples) {
    for (const int camera : {AV_PIX_FMT_BGRA, AV_PIX_FMT_BGR0}) {
        const Picture source = sourceOf(camera, false, false);
        for (const OutputFormat format :
             {OutputFormat::I420, OutputFormat::NV12, OutputFormat::YUY2}) {
            SCOPED_TRACE(std::string(camera == AV_PIX_FMT_BGRA ? "BGRA" : "BGRx") + " as " +
                         OutputPixels::name(format));
            const std::size_t bytes = OutputPixels::frameBytes(format, kWidth, kHeight);
            std::vector<std::uint8_t> ours(bytes);
            std::vector<std::uint8_t> reference(bytes);
            const OutputImage image =
                OutputPixels::packedAt(format, kWidth, kHeight, ours.data(), OutputMatrix::BT601);
            ASSERT_TRUE(OutputPixels::write(source.view, image));
            const OutputImage expected = OutputPixels::packedAt(
                format, kWidth, kHeight, reference.data(), OutputMatrix::BT601);
            std::uint8_t* const planes[4] = {expected.planes[0], expected.planes[1],
                                             expected.planes[2], nullptr};
            const int strides[4] = {expected.strides[0], expected.strides[1], expected.strides[2],
                                    0};
            const int avFormat = format == OutputFormat::I420   ? AV_PIX_FMT_YUV420P
                                 : format == OutputFormat::NV12 ? AV_PIX_FMT_NV12
                                                                : AV_PIX_FMT_YUYV422;
            ASSERT_TRUE(convert(source.view, avFormat, planes, strides, false, false));
            int worst = 0;
            double total = 0;
            for (std::size_t i = 0; i < bytes; ++i) {
                const int difference = std::abs(int(ours[i]) - int(reference[i]));
                worst = std::max(worst, difference);
                total += difference;
            }
            EXPECT_LE(worst, 3);
            EXPECT_LT(total / double(bytes), 1.0);
        }
    }
}

TEST(OutputPixels, LayoutsAreGStreamersAndOddSizesDoNotFitTheYUVFormats) {
    EXPECT_EQ(OutputPixels::frameBytes(OutputFormat::I420, 1280, 720), 1280u * 720 * 3 / 2);
    EXPECT_EQ(OutputPixels::frameBytes(OutputFormat::NV12, 1280, 720), 1280u * 720 * 3 / 2);
    EXPECT_EQ(OutputPixels::frameBytes(OutputFormat::YUY2, 1280, 720), 1280u * 720 * 2);
    EXPECT_EQ(OutputPixels::frameBytes(OutputFormat::BGRx, 1280, 720), 1280u * 720 * 4);
    std::vector<std::uint8_t> memory(OutputPixels::frameBytes(OutputFormat::I420, 1280, 720));
    const OutputImage i420 = OutputPixels::packedAt(OutputFormat::I420, 1280, 720, memory.data());
    EXPECT_EQ(i420.planes[1] - i420.planes[0], 1280 * 720);
    EXPECT_EQ(i420.planes[2] - i420.planes[1], 640 * 360);
    EXPECT_EQ(i420.strides[1], 640);

    for (const OutputFormat format : {OutputFormat::I420, OutputFormat::NV12, OutputFormat::YUY2}) {
        EXPECT_FALSE(OutputPixels::fits(format, 1281, 720)) << OutputPixels::name(format);
        EXPECT_FALSE(OutputPixels::fits(format, 1280, 721)) << OutputPixels::name(format);
    }
    EXPECT_TRUE(OutputPixels::fits(OutputFormat::BGRA, 1281, 721));
    EXPECT_FALSE(OutputPixels::fits(OutputFormat::BGRA, 0, 720));

    // A picture of another size, or one no route takes, writes nothing.
    const Picture source = gradient();
    std::vector<std::uint8_t> out(OutputPixels::frameBytes(OutputFormat::I420, kWidth, kWidth));
    EXPECT_FALSE(OutputPixels::write(
        source.view, OutputPixels::packedAt(OutputFormat::I420, kWidth, kWidth, out.data())));
    ImageView unknown = source.view;
    unknown.format = AV_PIX_FMT_RGB565LE;
    EXPECT_FALSE(OutputPixels::write(
        unknown, OutputPixels::packedAt(OutputFormat::I420, kWidth, kHeight, out.data())));
}

}  // namespace
}  // namespace velmora::platform
