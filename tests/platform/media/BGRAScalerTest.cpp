/*
 * Tests BGRAScaler, which draws a source picture (BGRA or BGRx, planar or NV12 YUV 4:2:0, packed
 * 4:2:2) into a BGRA destination. fit() works out the aspect-preserving rectangle inside the
 * destination and whether the bars around it get the neutral fill; scale() converts, resizes and
 * optionally turns the picture into that rectangle; pixelate() shrinks the picture and enlarges it
 * again as blocks. Floating-point references for resampling and for YUV decoding are built here,
 * and outputs must stay within a few levels of them. Several tests reuse one scaler across cases,
 * because it keeps its swscale contexts between calls and contextsMade() counts each one it
 * creates.
 */
#include "platform/media/BGRAScaler.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libavutil/pixfmt.h>
}

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/PixelBuffer.h"
#include "platform/media/FFmpegHandles.h"
#include "platform/media/VideoFrame.h"

namespace velmora::platform {
namespace {

// The fill that every bar pixel must hold when paintsNeutral is set, and that the whole
// destination must hold after a failed scale.
constexpr std::uint32_t kNeutral = PixelBuffer::kNeutralFill;
// What a destination holds before a call, to tell untouched pixels from painted ones.
constexpr std::uint32_t kSentinel = 0xFF00FF00u;
// A flat source colour; equal-size and resampled BGRA output must reproduce it exactly, since
// expectFitted defaults to a tolerance of 0.
constexpr std::uint32_t kColour = 0xFF3366CCu;

struct FrameDeleter {
    // av_frame_free takes the address of a pointer so it can null it; here it nulls the deleter's
    // local copy, which is all it needs to reach.
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

// A flat YUV 4:2:0 picture as a decoder hands it out (padded, aligned planes).
FramePtr yuvFrame(int width, int height) {
    FramePtr frame(av_frame_alloc());
    frame->width = width;
    frame->height = height;
    frame->format = AV_PIX_FMT_YUV420P;
    // Alignment 0 leaves the choice to libavutil, so linesize may exceed the width; the scaler
    // must then honour the padded strides.
    if (av_frame_get_buffer(frame.get(), 0) < 0) {
        return nullptr;
    }
    const std::uint8_t values[3] = {180, 60, 200};
    for (int plane = 0; plane < 3; ++plane) {
        // Chroma planes hold half as many rows, rounded up: a 721-row picture has 361 chroma rows.
        const int rows = plane == 0 ? height : (height + 1) / 2;
        // Filling linesize × rows also sets the padding bytes, so anything the scaler reads past
        // the width is the same flat value.
        std::memset(frame->data[plane], values[plane], std::size_t(frame->linesize[plane]) * rows);
    }
    return frame;
}

std::shared_ptr<PixelBuffer> noise(int width, int height, unsigned seed) {
    auto buffer = PixelBuffer::create(width, height);
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y) {
        auto* px = reinterpret_cast<std::uint32_t*>(buffer->row(y));
        for (int x = 0; x < width; ++x) {
            // mt19937 yields 32-bit values; the mask keeps 24 bits of colour noise and the top
            // byte is forced to 0xFF so alpha is constant.
            px[x] = 0xFF000000u | (random() & 0xFFFFFFu);
        }
    }
    return buffer;
}

std::uint32_t pixel(const PixelBuffer& buffer, int x, int y) {
    // The tests read a BGRA pixel as one word, taking blue from the low byte and alpha from the
    // top byte, which matches the byte order on a little-endian host.
    return reinterpret_cast<const std::uint32_t*>(buffer.row(y))[x];
}

// How many pixels differ from colour.
int countOther(const PixelBuffer& buffer, std::uint32_t colour) {
    int count = 0;
    for (int y = 0; y < buffer.height(); ++y) {
        for (int x = 0; x < buffer.width(); ++x) {
            count += pixel(buffer, x, y) != colour;
        }
    }
    return count;
}

bool samePixels(const PixelBuffer& a, const PixelBuffer& b) {
    // Buffers of different sizes never compare equal.
    if (a.width() != b.width() || a.height() != b.height()) {
        return false;
    }
    for (int y = 0; y < a.height(); ++y) {
        // Only width × 4 bytes of each row are compared, so whatever lies in a row's padding is
        // ignored.
        if (std::memcmp(a.row(y), b.row(y), std::size_t(a.width()) * 4) != 0) {
            return false;
        }
    }
    return true;
}

// Columns and rows at which any pixel differs from its left or upper neighbour. A picture made
// of uniform blocks changes only there, whatever the row or column.
struct Boundaries {
    int columns = 0;
    int rows = 0;
};

Boundaries boundaries(const PixelBuffer& buffer) {
    Boundaries found;
    // A column counts once however many rows change there; the break stops it being counted again.
    // N uniform blocks across give N − 1 boundaries.
    for (int x = 1; x < buffer.width(); ++x) {
        for (int y = 0; y < buffer.height(); ++y) {
            if (pixel(buffer, x, y) != pixel(buffer, x - 1, y)) {
                ++found.columns;
                break;
            }
        }
    }
    for (int y = 1; y < buffer.height(); ++y) {
        // Whole rows are compared against the row above, so a row counts when any pixel in it
        // changes.
        if (std::memcmp(buffer.row(y), buffer.row(y - 1), std::size_t(buffer.width()) * 4) != 0) {
            ++found.rows;
        }
    }
    return found;
}

struct FitCase {
    int srcWidth;
    int srcHeight;
    BGRAScaler::Fit expected;
};

// Into 1280 × 720. The first five are the reference sizes; the rest are fitted widths that are
// not whole groups of 8 pixels, same-size conversions beside a letterbox, and a one-pixel slack
// column, where swscale would write past the fitted width if let.
const FitCase kFitCases[] = {
    {1920, 1080, {1280, 720, 0, 0, false}}, {640, 480, {960, 720, 160, 0, true}},
    {720, 1280, {405, 720, 437, 0, true}},  {1280, 721, {1278, 720, 1, 0, true}},
    {1281, 720, {1280, 719, 0, 0, false}},  {2, 1000, {2, 720, 639, 0, true}},
    {1280, 1024, {900, 720, 190, 0, true}}, {1278, 720, {1278, 720, 1, 0, true}},
    {1279, 720, {1279, 720, 0, 0, false}},  {1280, 720, {1280, 720, 0, 0, false}},
};

TEST(BGRAScaler, FitMatchesTheReferenceSizes) {
    for (const auto& c : kFitCases) {
        SCOPED_TRACE(std::to_string(c.srcWidth) + "x" + std::to_string(c.srcHeight));
        // Worked cases: 640 × 480 is limited by height, so width 640 × 720 / 480 = 960, centred at
        // (1280 − 960) / 2 = 160 with painted bars. 1280 × 721 gives 921,600 / 721 ≈ 1278.2, so
        // 1278 at x 1. 1281 × 720 gives height 719 at y 0, and with one pixel of slack nothing is
        // painted. 2 × 1000 would give 1.44, yet the expected width is 2.
        const auto fit = BGRAScaler::fit(c.srcWidth, c.srcHeight, 1280, 720);
        EXPECT_EQ(fit.width, c.expected.width);
        EXPECT_EQ(fit.height, c.expected.height);
        EXPECT_EQ(fit.x, c.expected.x);
        EXPECT_EQ(fit.y, c.expected.y);
        EXPECT_EQ(fit.paintsNeutral, c.expected.paintsNeutral);
    }
}

// The largest difference between two pixels in any channel.
int channelDistance(std::uint32_t a, std::uint32_t b) {
    int worst = 0;
    // All four bytes are compared, alpha included, so an output that is not opaque also counts as
    // distance.
    for (int shift = 0; shift < 32; shift += 8) {
        worst = std::max(worst, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    }
    return worst;
}

// Every pixel inside the fitted rectangle is the source's flat colour (within tolerance); outside
// it the letterbox is exactly neutral, or, with at most one pixel of slack, still what the buffer
// held.
void expectFitted(const PixelBuffer& dst, const BGRAScaler::Fit& fit, std::uint32_t inside,
                  int tolerance = 0) {
    // Painted bars must be exactly neutral; where nothing is painted, the sentinel from fill()
    // must survive, which shows the scaler wrote nothing past the fitted rectangle.
    const std::uint32_t outside = fit.paintsNeutral ? kNeutral : kSentinel;
    int wrongInside = 0;
    int wrongOutside = 0;
    for (int y = 0; y < dst.height(); ++y) {
        for (int x = 0; x < dst.width(); ++x) {
            const bool in =
                x >= fit.x && x < fit.x + fit.width && y >= fit.y && y < fit.y + fit.height;
            if (in) {
                wrongInside += channelDistance(pixel(dst, x, y), inside) > tolerance;
            } else {
                wrongOutside += pixel(dst, x, y) != outside;
            }
        }
    }
    EXPECT_EQ(wrongInside, 0);
    EXPECT_EQ(wrongOutside, 0);
}

TEST(BGRAScaler, ScaleFillsTheFittedRectangleAndLeavesTheLetterboxClean) {
    BGRAScaler scaler;
    auto dst = PixelBuffer::create(1280, 720);
    for (const auto& c : kFitCases) {
        SCOPED_TRACE(std::to_string(c.srcWidth) + "x" + std::to_string(c.srcHeight));
        {
            SCOPED_TRACE("BGRA");
            auto src = PixelBuffer::create(c.srcWidth, c.srcHeight, kColour);
            // Refilled before each conversion so that pixels left over from the previous case
            // cannot pass as untouched.
            dst->fill(kSentinel);
            EXPECT_TRUE(scaler.scale(*src, *dst));
            expectFitted(*dst, c.expected, kColour);
        }
        {
            SCOPED_TRACE("YUV420P");
            auto frame = yuvFrame(c.srcWidth, c.srcHeight);
            ASSERT_TRUE(frame);
            dst->fill(kSentinel);
            EXPECT_TRUE(scaler.scale(planesOf(*frame), *dst));
            const auto& fit = c.expected;
            // The expected YUV colour is read from the output's centre rather than computed, and
            // it must be neither the sentinel nor neutral, which shows the rectangle really was
            // written.
            const std::uint32_t centre = pixel(*dst, fit.x + fit.width / 2, fit.y + fit.height / 2);
            EXPECT_NE(centre, kSentinel);
            EXPECT_NE(centre, kNeutral);
            // swscale's vertical edge handling moves the last rows by a level or two.
            expectFitted(*dst, fit, centre, 3);
        }
    }
}

// A picture of four flat grey quadrants, darkest at the top left, then top right, bottom left and
// bottom right, in a format a movie or a camera gives (BGRA, planar YUV 4:2:0, packed YUYV).
struct QuadrantPicture {
    // The vectors own the bytes that view points into, so the view is only usable while this
    // struct is alive.
    std::vector<std::uint8_t> planes[3];
    ImageView view;
};

QuadrantPicture quadrantPicture(int format, int width, int height) {
    // The level index is the row half × 2 plus the column half: 0 top left, 1 top right, 2 bottom
    // left, 3 bottom right. With an odd size, the middle row or column goes to the bottom or right
    // half.
    static constexpr std::uint8_t kLevels[4] = {40, 100, 160, 220};
    const auto level = [&](int x, int y) {
        return kLevels[(y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0)];
    };
    QuadrantPicture picture;
    ImageView& view = picture.view;
    view.width = width;
    view.height = height;
    view.format = format;
    if (format == AV_PIX_FMT_BGRA) {
        picture.planes[0].resize(std::size_t(width) * 4 * std::size_t(height));
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                std::uint8_t* px = picture.planes[0].data() + (std::size_t(y) * width + x) * 4;
                // Blue, green and red all get the same level, so the quadrants are grey.
                std::fill_n(px, 3, level(x, y));
                px[3] = 0xFF;
            }
        }
        view.strides[0] = width * 4;
    } else if (format == AV_PIX_FMT_YUYV422) {
        picture.planes[0].resize(std::size_t(width) * 2 * std::size_t(height));
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                std::uint8_t* sample = picture.planes[0].data() + (std::size_t(y) * width + x) * 2;
                // Luma goes in the even bytes; the odd bytes alternate U and V, but both are 128,
                // so the picture has no colour.
                sample[0] = level(x, y);
                sample[1] = 128;
            }
        }
        view.strides[0] = width * 2;
    } else {
        picture.planes[0].resize(std::size_t(width) * std::size_t(height));
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                picture.planes[0][std::size_t(y) * width + x] = level(x, y);
            }
        }
        view.strides[0] = width;
        for (int plane = 1; plane < 3; ++plane) {
            // Chroma planes are width / 2 × height / 2 at the neutral value 128, which covers the
            // picture only for even sizes, as every YUV 4:2:0 case here has.
            picture.planes[plane].assign(std::size_t(width / 2) * std::size_t(height / 2), 128);
            view.strides[plane] = width / 2;
        }
    }
    for (int plane = 0; plane < 3; ++plane) {
        // Planes the format does not use are passed as null instead of as pointers into empty
        // vectors.
        view.planes[plane] = picture.planes[plane].empty() ? nullptr : picture.planes[plane].data();
    }
    // Returned by value: moving the vectors keeps their heap buffers, so view's pointers remain
    // valid in the caller's object.
    return picture;
}

TEST(BGRAScaler, TurnedScaleShowsThePictureTurnedClockwiseInItsOwnFit) {
    struct Case {
        const char* name;
        int format;
        int width;
        int height;
        int degrees;
    };
    // Each way a picture is scaled: resampled BGRA, BGRA and YUV 4:2:0 that fit at their own size
    // (copied, converted directly), YUV resized by swscale, and packed camera YUV.
    const Case cases[] = {
        {"BGRA resampled, a quarter turn", AV_PIX_FMT_BGRA, 320, 180, 90},
        {"BGRA at the fitted size, three quarter turns", AV_PIX_FMT_BGRA, 720, 404, 270},
        {"YUV 4:2:0 at the fitted size, a quarter turn", AV_PIX_FMT_YUV420P, 720, 404, 90},
        {"YUV 4:2:0 1080p, a quarter turn", AV_PIX_FMT_YUV420P, 1920, 1080, 90},
        {"YUV 4:2:0 720p, a half turn", AV_PIX_FMT_YUV420P, 1280, 720, 180},
        {"YUYV, three quarter turns", AV_PIX_FMT_YUYV422, 640, 360, 270},
        {"YUV 4:2:0, no turn for an angle between quarters", AV_PIX_FMT_YUV420P, 640, 360, 45},
    };
    BGRAScaler scaler;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QuadrantPicture picture = quadrantPicture(c.format, c.width, c.height);
        // The quadrants' colours as the picture shows unturned.
        auto reference = PixelBuffer::create(c.width, c.height);
        // The reference is drawn at the source's own size with no turn, so it shows each
        // quadrant's colour as this scaler converts it, before any resizing.
        ASSERT_TRUE(scaler.scale(picture.view, *reference));
        std::uint32_t colours[4];
        for (int q = 0; q < 4; ++q) {
            // Samples each quadrant's centre: for q = 3 in a 320 × 180 source this is ((3) × 320 /
            // 4, (3) × 180 / 4) = (240, 135).
            colours[q] =
                pixel(*reference, (q % 2 * 2 + 1) * c.width / 4, (q / 2 * 2 + 1) * c.height / 4);
        }

        auto dst = PixelBuffer::create(1280, 720, kSentinel);
        EXPECT_TRUE(scaler.scale(picture.view, *dst, c.degrees));

        // An angle that is not a multiple of 90 is expected to be shown unturned, as in the 45°
        // case.
        const int degrees = c.degrees % 90 == 0 ? c.degrees : 0;
        const bool swapped = degrees == 90 || degrees == 270;
        // Quarter and three-quarter turns swap the sides before fitting: 320 × 180 turned 90° fits
        // as 180 × 320, which gives 405 × 720 at x 437.
        const BGRAScaler::Fit fit =
            BGRAScaler::fit(swapped ? c.height : c.width, swapped ? c.width : c.height, 1280, 720);
        int sentinelsInside = 0;
        int wrongOutside = 0;
        for (int y = 0; y < 720; ++y) {
            for (int x = 0; x < 1280; ++x) {
                const bool in =
                    x >= fit.x && x < fit.x + fit.width && y >= fit.y && y < fit.y + fit.height;
                if (in) {
                    // Inside the rectangle only leftover sentinels are counted; colours are
                    // checked below at quadrant centres, away from the borders that resampling
                    // blurs.
                    sentinelsInside += pixel(*dst, x, y) == kSentinel;
                } else {
                    wrongOutside += pixel(*dst, x, y) != (fit.paintsNeutral ? kNeutral : kSentinel);
                }
            }
        }
        EXPECT_EQ(sentinelsInside, 0);
        EXPECT_EQ(wrongOutside, 0);
        // Shown quadrant (column, row) comes from the source quadrant the clockwise turn brings
        // there: a quarter turn puts the bottom left at the top left.
        for (int row = 0; row < 2; ++row) {
            for (int column = 0; column < 2; ++column) {
                // For a quarter turn, the shown top-left quadrant (0, 0) comes from source column
                // 0, row 1, the bottom left; a half turn mirrors both axes, and three quarters
                // brings the top right to the top left.
                const int fromColumn = degrees == 90    ? row
                                       : degrees == 180 ? 1 - column
                                       : degrees == 270 ? 1 - row
                                                        : column;
                const int fromRow = degrees == 90    ? 1 - column
                                    : degrees == 180 ? 1 - row
                                    : degrees == 270 ? column
                                                     : row;
                const std::uint32_t shown = pixel(*dst, fit.x + (column * 2 + 1) * fit.width / 4,
                                                  fit.y + (row * 2 + 1) * fit.height / 4);
                // A tolerance of 2 covers the difference between the unscaled reference and the
                // turned, resized output.
                EXPECT_LE(channelDistance(shown, colours[fromRow * 2 + fromColumn]), 2)
                    << "shown quadrant " << column << ", " << row;
            }
        }
    }
}

TEST(BGRAScaler, ScaleConvertsDecodedYuvToBgra) {
    // Y 180, U 60, V 200 in limited range: a light orange (R high, B low).
    BGRAScaler scaler;
    auto frame = yuvFrame(1920, 1080);
    auto dst = PixelBuffer::create(1280, 720);
    ASSERT_TRUE(scaler.scale(planesOf(*frame), *dst));
    // 1920 × 1080 fits 1280 × 720 exactly, so the centre is well inside the picture and no bars
    // are involved.
    const std::uint32_t px = pixel(*dst, 640, 360);
    const int b = px & 0xFF;
    const int g = (px >> 8) & 0xFF;
    const int r = (px >> 16) & 0xFF;
    EXPECT_EQ(px >> 24, 0xFFu);
    EXPECT_GT(r, 230);
    EXPECT_LT(b, 60);
    EXPECT_GT(r, g);
    EXPECT_GT(g, b);
}

// A flat packed 4:2:2 camera picture: every pair of pixels is Y U Y V (YUYV) or U Y V Y (UYVY).
std::vector<std::uint8_t> packedPicture(int format, int width, int height, std::uint8_t y,
                                        std::uint8_t u, std::uint8_t v) {
    // Two bytes per pixel; the four-byte pattern covers two pixels, so rows begin on a whole pair
    // only when the width is even, as 640 and 1280 are.
    std::vector<std::uint8_t> bytes(std::size_t(width) * 2 * std::size_t(height));
    const std::uint8_t yuyv[4] = {y, u, y, v};
    const std::uint8_t uyvy[4] = {u, y, v, y};
    const std::uint8_t* pair = format == AV_PIX_FMT_YUYV422 ? yuyv : uyvy;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = pair[i % 4];
    }
    return bytes;
}

TEST(BGRAScaler, CameraPicturesComeOutOpaqueInTheirColours) {
    // Limited-range BT.601 red, green and blue as YUV, and their BGRA.
    struct Colour {
        std::uint8_t y, u, v;
        int r, g, b;
    };
    const Colour colours[] = {
        {81, 90, 240, 255, 0, 0}, {145, 54, 34, 0, 255, 0}, {41, 240, 110, 0, 0, 255}};
    struct Size {
        int width, height;
    };
    // 1280 x 720 is converted in one pass; 640 x 480 is scaled and pillarboxed; 640 x 481 is odd.
    const Size sizes[] = {{1280, 720}, {640, 480}, {640, 481}};
    // The centre pixel read below lies inside the fit for every size: 640 × 481 fits as 958 × 720
    // at x 161.
    const auto near = [](int a, int b) { return std::abs(a - b) <= 6; };
    for (const int format : {AV_PIX_FMT_YUYV422, AV_PIX_FMT_UYVY422}) {
        for (const Size& size : sizes) {
            for (const Colour& c : colours) {
                SCOPED_TRACE(::testing::Message()
                             << av_get_pix_fmt_name(AVPixelFormat(format)) << " " << size.width
                             << "x" << size.height << " r" << c.r << " g" << c.g << " b" << c.b);
                // A fresh scaler for each case, so contextsMade() counts only the contexts made
                // for this one conversion.
                BGRAScaler scaler;
                const auto bytes = packedPicture(format, size.width, size.height, c.y, c.u, c.v);
                ImageView view;
                view.width = size.width;
                view.height = size.height;
                view.format = format;
                view.planes[0] = bytes.data();
                view.strides[0] = size.width * 2;
                auto dst = PixelBuffer::create(1280, 720, kSentinel);
                ASSERT_TRUE(scaler.scale(view, *dst));
                const std::uint32_t px = pixel(*dst, 640, 360);
                EXPECT_EQ(px >> 24, 0xFFu);
                EXPECT_PRED2(near, int((px >> 16) & 0xFF), c.r);
                EXPECT_PRED2(near, int((px >> 8) & 0xFF), c.g);
                EXPECT_PRED2(near, int(px & 0xFF), c.b);
                if (size.width == 1280 && size.height == 720) {
                    // Converted directly: no scaling context, no planar detour.
                    EXPECT_EQ(scaler.contextsMade(), 0);
                }
            }
        }
    }
    // BGRx: the unused byte (here 0) never reaches the output, copied or scaled.
    for (const Size& size : {Size{1280, 720}, Size{640, 480}}) {
        SCOPED_TRACE(size.width);
        BGRAScaler scaler;
        // These bytes are read as BGR0; the output must set alpha to opaque and keep the three
        // colour bytes exactly, both in the equal-size copy and in the scaled 640 × 480 case.
        auto src = PixelBuffer::create(size.width, size.height, 0x00C86432u);
        ImageView view = ImageView::of(*src);
        view.format = AV_PIX_FMT_BGR0;
        auto dst = PixelBuffer::create(1280, 720, kSentinel);
        ASSERT_TRUE(scaler.scale(view, *dst));
        // All three columns lie inside the 960-wide fit of 640 × 480, which starts at x 160.
        for (const int x : {200, 640, 1000}) {
            EXPECT_EQ(pixel(*dst, x, 360), 0xFFC86432u) << x;
        }
    }
}

// The source pixels and weights that make output i along one axis, in floating point: bilinear
// between the two pixels around the output's centre (clamped at the edges), or, for the area
// average, every pixel under the output's span weighted by the part of it that is covered.
std::vector<std::pair<int, double>> referenceTaps(int i, int srcSize, int dstSize, bool area) {
    // scale is the number of source pixels per output pixel; 640 into 1280 gives 0.5, 1920 into 64
    // gives 30.
    const double scale = double(srcSize) / dstSize;
    std::vector<std::pair<int, double>> taps;
    if (area) {
        // Output i covers source span [i × scale, (i + 1) × scale): with 3 into 2 (scale 1.5),
        // output 0 takes pixel 0 at weight 1 / 1.5 ≈ 0.667 and half of pixel 1 at 0.333.
        const double low = i * scale;
        const double high = (i + 1) * scale;
        // The k < srcSize bound keeps the last output from reading past the source if
        // floating-point rounding puts high slightly above srcSize.
        for (int k = int(std::floor(low)); k < high && k < srcSize; ++k) {
            const double covered = std::min(k + 1.0, high) - std::max(double(k), low);
            if (covered > 0) {
                taps.emplace_back(k, covered / scale);
            }
        }
        return taps;
    }
    // Pixel centres are aligned, then clamped at the edges: with 640 into 1280, output 0 maps to
    // −0.25, clamped to 0, and output 1 maps to 0.25, which gives weights 0.75 and 0.25.
    const double centre = std::clamp((i + 0.5) * scale - 0.5, 0.0, srcSize - 1.0);
    const int left = int(centre);
    taps.emplace_back(left, 1 - (centre - left));
    // When the centre falls exactly on a pixel, as it does at clamped edges, one tap of weight 1
    // suffices and nothing past the edge is read.
    if (centre > left) {
        taps.emplace_back(left + 1, centre - left);
    }
    return taps;
}

// src resampled to width × height in floating point: four channels a pixel, row by row. An axis
// takes the area average when area is set or when it shrinks by more than 2×, else bilinear.
std::vector<double> resampled(const PixelBuffer& src, int width, int height, bool area) {
    std::vector<std::vector<std::pair<int, double>>> columns;
    std::vector<std::vector<std::pair<int, double>>> rows;
    for (int x = 0; x < width; ++x) {
        // Each axis chooses on its own: 1920 into 1280 is bilinear, 3840 into 1280 is an area
        // average.
        columns.push_back(referenceTaps(x, src.width(), width, area || src.width() > 2 * width));
    }
    for (int y = 0; y < height; ++y) {
        rows.push_back(referenceTaps(y, src.height(), height, area || src.height() > 2 * height));
    }
    // Each axis's weights sum to 1, so summing their products over the taps gives a weighted
    // average for every channel, alpha included.
    std::vector<double> out(std::size_t(width) * std::size_t(height) * 4, 0.0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            double* px = &out[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
            for (const auto& [row, rowWeight] : rows[std::size_t(y)]) {
                for (const auto& [column, columnWeight] : columns[std::size_t(x)]) {
                    const std::uint32_t value = pixel(src, column, row);
                    for (int channel = 0; channel < 4; ++channel) {
                        px[channel] += rowWeight * columnWeight * ((value >> (channel * 8)) & 0xFF);
                    }
                }
            }
        }
    }
    return out;
}

// The largest difference between a pixel and a reference pixel in any channel.
double referenceDistance(std::uint32_t actual, const double* expected) {
    double worst = 0;
    for (int channel = 0; channel < 4; ++channel) {
        worst =
            std::max(worst, std::abs(double((actual >> (channel * 8)) & 0xFF) - expected[channel]));
    }
    return worst;
}

TEST(BGRAScaler, ScaleResamplesBgraLikeAFloatingPointReference) {
    struct Case {
        int srcWidth;
        int srcHeight;
        int dstWidth;
        int dstHeight;
    };
    // Enlarged and shrunk by less than 2× (bilinear), shrunk by more (area), equal sizes (copied),
    // pictures one or two pixels thin, and tiny destinations that average hundreds of pixels.
    const Case cases[] = {
        {1920, 1080, 1280, 720},
        {640, 480, 1280, 720},
        {720, 1280, 1280, 720},
        {1281, 720, 1280, 720},
        {2, 1000, 1280, 720},
        {3, 3, 1280, 720},
        {1000, 2, 1280, 720},
        {1279, 720, 1280, 720},
        {3840, 2160, 1280, 720},
        {4000, 3000, 1280, 720},
        {1920, 1080, 64, 36},
        {1280, 720, 2, 2},
        {1, 1, 5, 3},
    };
    BGRAScaler scaler;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.srcWidth) + "x" + std::to_string(c.srcHeight) + " into " +
                     std::to_string(c.dstWidth) + "x" + std::to_string(c.dstHeight));
        // The seed comes from the size, so each case gets its own noise, and the same noise on
        // every run.
        auto src = noise(c.srcWidth, c.srcHeight, unsigned(c.srcWidth * 7 + c.srcHeight));
        auto dst = PixelBuffer::create(c.dstWidth, c.dstHeight, kSentinel);
        ASSERT_TRUE(scaler.scale(*src, *dst));

        const auto fit = BGRAScaler::fit(c.srcWidth, c.srcHeight, c.dstWidth, c.dstHeight);
        // The reference is built at the fitted size, not the destination size; area is false, so
        // only a shrink of more than 2× switches an axis to averaging.
        const std::vector<double> expected = resampled(*src, fit.width, fit.height, false);
        double worst = 0;
        int wrongOutside = 0;
        for (int y = 0; y < c.dstHeight; ++y) {
            for (int x = 0; x < c.dstWidth; ++x) {
                const int fx = x - fit.x;
                const int fy = y - fit.y;
                if (fx < 0 || fx >= fit.width || fy < 0 || fy >= fit.height) {
                    wrongOutside += pixel(*dst, x, y) != (fit.paintsNeutral ? kNeutral : kSentinel);
                    continue;
                }
                // The reference is indexed by position inside the fit, while the destination is
                // indexed by absolute position.
                const std::size_t at =
                    (std::size_t(fy) * std::size_t(fit.width) + std::size_t(fx)) * 4;
                worst = std::max(worst, referenceDistance(pixel(*dst, x, y), &expected[at]));
            }
        }
        EXPECT_LE(worst, 2.0);
        EXPECT_EQ(wrongOutside, 0);
    }
}

// A flat 640 × 480 YUV 4:2:0 picture of one RGB colour, encoded with BT.709 or BT.601
// coefficients in limited (16-235, chroma 16-240) or full range, with the given tags.
FramePtr encodedFrame(int format, AVColorSpace space, AVColorRange range, bool bt709,
                      bool fullRange, const int rgb[3]) {
    FramePtr frame(av_frame_alloc());
    frame->width = 640;
    frame->height = 480;
    frame->format = format;
    frame->colorspace = space;
    frame->color_range = range;
    if (av_frame_get_buffer(frame.get(), 0) < 0) {
        return nullptr;
    }
    // kr and kb are the luma weights of red and blue; green gets 1 − kr − kb.
    const double kr = bt709 ? 0.2126 : 0.299;
    const double kb = bt709 ? 0.0722 : 0.114;
    const double r = rgb[0] / 255.0;
    const double g = rgb[1] / 255.0;
    const double b = rgb[2] / 255.0;
    const double luma = kr * r + (1 - kr - kb) * g + kb * b;
    // Both colour differences are scaled into −0.5 … 0.5; b = 1 with luma = kb gives exactly 0.5.
    const double blueDifference = (b - luma) / (2 * (1 - kb));
    const double redDifference = (r - luma) / (2 * (1 - kr));
    // Worked number: pure red with BT.709 in limited range gives Y = 16 + 219 × 0.2126 ≈ 62.6,
    // which rounds to 63, and V = 128 + 224 × 0.5 = 240.
    const double values[3] = {
        fullRange ? 255 * luma : 16 + 219 * luma,
        128 + (fullRange ? 255 : 224) * blueDifference,
        128 + (fullRange ? 255 : 224) * redDifference,
    };
    for (int plane = 0; plane < 3; ++plane) {
        // Rounded and clamped, because full-range chroma can reach 128 + 127.5 = 255.5.
        const auto value = std::uint8_t(std::clamp(std::lround(values[plane]), 0L, 255L));
        // The height of 480 is even, so half the rows cover every chroma row.
        const int rows = plane == 0 ? frame->height : frame->height / 2;
        std::memset(frame->data[plane], value, std::size_t(frame->linesize[plane]) * rows);
    }
    return frame;
}

TEST(BGRAScaler, ScaleDecodesYuvWithTheTaggedMatrixAndRange) {
    struct Case {
        const char* name;
        int format;
        AVColorSpace space;
        AVColorRange range;
        bool throughVideoFrame;  // else a bare view, as a camera hands it over
        bool bt709;              // how the picture is encoded
        bool fullRange;
    };
    // One scaler for all: cases of the same size and format follow each other, so a context kept
    // across a change of tags would show here.
    const Case cases[] = {
        {"BT.709, limited", AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, true, true,
         false},
        {"BT.601, limited", AV_PIX_FMT_YUV420P, AVCOL_SPC_SMPTE170M, AVCOL_RANGE_MPEG, true, false,
         false},
        {"untagged", AV_PIX_FMT_YUV420P, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, true,
         false, false},
        {"BT.709, full range", AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709, AVCOL_RANGE_JPEG, true, true,
         true},
        {"BT.709 again", AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, true, true, false},
        {"JPEG format, range untagged", AV_PIX_FMT_YUVJ420P, AVCOL_SPC_BT470BG,
         AVCOL_RANGE_UNSPECIFIED, true, false, true},
        {"JPEG format from a camera", AV_PIX_FMT_YUVJ420P, AVCOL_SPC_UNSPECIFIED,
         AVCOL_RANGE_UNSPECIFIED, false, false, true},
    };
    // Saturated primaries and mid tones, where the two matrices differ by far more than 3 levels.
    const int colours[][3] = {{255, 0, 0}, {0, 255, 0}, {230, 140, 40}, {60, 90, 160}};
    BGRAScaler scaler;
    auto dst = PixelBuffer::create(1280, 720);
    // The expected values in the table: untagged pictures decode as BT.601 limited range, and the
    // YUVJ format alone implies full range, whether or not the view comes through a VideoFrame.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& rgb : colours) {
            SCOPED_TRACE(std::to_string(rgb[0]) + "," + std::to_string(rgb[1]) + "," +
                         std::to_string(rgb[2]));
            FramePtr frame = encodedFrame(c.format, c.space, c.range, c.bt709, c.fullRange, rgb);
            ASSERT_TRUE(frame);
            ImageView view = planesOf(*frame);
            std::shared_ptr<VideoFrame> decoded;
            if (c.throughVideoFrame) {
                decoded = VideoFrame::referencing(frame.get(), 0.0);
                ASSERT_TRUE(decoded);
                view = decoded->view();
            }
            ASSERT_TRUE(scaler.scale(view, *dst));
            const std::uint32_t px = pixel(*dst, 640, 360);
            EXPECT_NEAR(int((px >> 16) & 0xFF), rgb[0], 3);
            EXPECT_NEAR(int((px >> 8) & 0xFF), rgb[1], 3);
            EXPECT_NEAR(int(px & 0xFF), rgb[2], 3);
            EXPECT_EQ(px >> 24, 0xFFu);
        }
    }
}

// A 4:2:0 picture of random samples, planar or NV12, tagged with a matrix and range.
FramePtr noiseYuv(int format, int width, int height, AVColorSpace space, AVColorRange range,
                  unsigned seed) {
    FramePtr frame(av_frame_alloc());
    frame->width = width;
    frame->height = height;
    frame->format = format;
    frame->colorspace = space;
    frame->color_range = range;
    if (av_frame_get_buffer(frame.get(), 0) < 0) {
        return nullptr;
    }
    std::mt19937 random(seed);
    // NV12 keeps U and V interleaved in a single second plane, so only two planes are filled.
    const int planes = format == AV_PIX_FMT_NV12 ? 2 : 3;
    for (int plane = 0; plane < planes; ++plane) {
        const int rows = plane == 0 ? height : (height + 1) / 2;
        for (int y = 0; y < rows; ++y) {
            std::uint8_t* row = frame->data[plane] + std::ptrdiff_t(frame->linesize[plane]) * y;
            // The whole linesize is filled, padding included; in an NV12 chroma row, U and V pairs
            // take up width bytes.
            for (int x = 0; x < frame->linesize[plane]; ++x) {
                row[x] = std::uint8_t(random());
            }
        }
    }
    return frame;
}

// The BGRA of one 4:2:0 sample (its own luma, the chroma of its 2 × 2 cell), in floating point.
std::array<double, 3> referenceRgb(const AVFrame& frame, int x, int y, bool bt709, bool fullRange) {
    // The sample's own luma, plus the chroma of its 2 × 2 cell at (x / 2, y / 2): sample (5, 3)
    // uses chroma (2, 1).
    const double luma = frame.data[0][std::ptrdiff_t(frame.linesize[0]) * y + x];
    double u = 0;
    double v = 0;
    if (frame.format == AV_PIX_FMT_NV12) {
        const std::uint8_t* cell =
            frame.data[1] + std::ptrdiff_t(frame.linesize[1]) * (y / 2) + (x / 2) * 2;
        u = cell[0];
        v = cell[1];
    } else {
        u = frame.data[1][std::ptrdiff_t(frame.linesize[1]) * (y / 2) + x / 2];
        v = frame.data[2][std::ptrdiff_t(frame.linesize[2]) * (y / 2) + x / 2];
    }
    const double kr = bt709 ? 0.2126 : 0.299;
    const double kb = bt709 ? 0.0722 : 0.114;
    const double yn = fullRange ? luma / 255.0 : (luma - 16) / 219.0;
    const double cb = (u - 128) / (fullRange ? 255.0 : 224.0);
    const double cr = (v - 128) / (fullRange ? 255.0 : 224.0);
    // The inverse of encodedFrame's equations: r and b come from their colour differences, and g
    // comes from the luma sum.
    const double r = yn + 2 * (1 - kr) * cr;
    const double b = yn + 2 * (1 - kb) * cb;
    const double g = (yn - kr * r - kb * b) / (1 - kr - kb);
    auto level = [](double value) { return std::clamp(value * 255.0, 0.0, 255.0); };
    // Returned in blue, green, red order, matching bytes 0, 1 and 2 of a BGRA word.
    return {level(b), level(g), level(r)};
}

TEST(BGRAScaler, UnscaledYuv420ConvertsLikeTheReferenceInPlace) {
    struct Case {
        const char* name;
        int format;
        AVColorSpace space;
        AVColorRange range;
        int width;
        int height;
        int dstWidth;  // the picture sits letterboxed when the destination is wider
        int dstHeight;
    };
    const Case cases[] = {
        {"I420 BT.601, odd size", AV_PIX_FMT_YUV420P, AVCOL_SPC_SMPTE170M, AVCOL_RANGE_MPEG, 33, 17,
         33, 17},
        {"I420 BT.601, 720p", AV_PIX_FMT_YUV420P, AVCOL_SPC_BT470BG, AVCOL_RANGE_MPEG, 1280, 720,
         1280, 720},
        {"I420 BT.709, 720p (the swscale path)", AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709,
         AVCOL_RANGE_MPEG, 1280, 720, 1280, 720},
        {"I420 BT.709, beside a letterbox", AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG,
         960, 720, 1280, 720},
        {"I420 BT.709, a width not in groups of eight", AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709,
         AVCOL_RANGE_MPEG, 962, 720, 1280, 720},
        {"I420 BT.709 full range, beside a letterbox", AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709,
         AVCOL_RANGE_JPEG, 961, 720, 1280, 720},
        {"J420 untagged, odd size", AV_PIX_FMT_YUVJ420P, AVCOL_SPC_UNSPECIFIED,
         AVCOL_RANGE_UNSPECIFIED, 7, 5, 7, 5},
        {"NV12 BT.601, odd size", AV_PIX_FMT_NV12, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_MPEG, 35, 3,
         35, 3},
        {"NV12 BT.709 full range", AV_PIX_FMT_NV12, AVCOL_SPC_BT709, AVCOL_RANGE_JPEG, 64, 36, 64,
         36},
    };
    BGRAScaler scaler;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FramePtr frame =
            noiseYuv(c.format, c.width, c.height, c.space, c.range, unsigned(c.width + c.height));
        ASSERT_TRUE(frame);
        auto decoded = VideoFrame::referencing(frame.get(), 0.0);
        ASSERT_TRUE(decoded);
        auto dst = PixelBuffer::create(c.dstWidth, c.dstHeight, kSentinel);
        ASSERT_TRUE(scaler.scale(decoded->view(), *dst));

        // The reference applies BT.709 only when the frame is tagged BT.709 and BT.601 otherwise,
        // and full range when the frame is tagged JPEG range or the format is YUVJ.
        const bool bt709 = c.space == AVCOL_SPC_BT709;
        const bool fullRange = c.range == AVCOL_RANGE_JPEG || c.format == AV_PIX_FMT_YUVJ420P;
        const auto fit = BGRAScaler::fit(c.width, c.height, c.dstWidth, c.dstHeight);
        // The picture is never resized, so each output pixel maps to exactly one source sample;
        // 961 wide sits at x (1280 − 961) / 2 = 159.
        ASSERT_EQ(fit.width, c.width);
        double worst = 0;
        int wrongOutside = 0;
        for (int y = 0; y < c.dstHeight; ++y) {
            for (int x = 0; x < c.dstWidth; ++x) {
                const std::uint32_t px = pixel(*dst, x, y);
                const int fx = x - fit.x;
                const int fy = y - fit.y;
                if (fx < 0 || fx >= fit.width || fy < 0 || fy >= fit.height) {
                    wrongOutside += px != (fit.paintsNeutral ? kNeutral : kSentinel);
                    continue;
                }
                ASSERT_EQ(px >> 24, 0xFFu);
                const auto expected = referenceRgb(*frame, fx, fy, bt709, fullRange);
                for (int channel = 0; channel < 3; ++channel) {
                    const double got = double((px >> (8 * channel)) & 0xFF);
                    worst = std::max(worst, std::abs(got - expected[std::size_t(channel)]));
                }
            }
        }
        // Fixed-point matrices: a few levels at the extremes of random samples.
        EXPECT_LE(worst, 4.0);
        EXPECT_EQ(wrongOutside, 0);
    }
}

TEST(BGRAScaler, ContextsAreRemadeOnlyWhenGeometryOrFormatChanges) {
    BGRAScaler scaler;
    auto dst = PixelBuffer::create(1280, 720);
    auto hd = PixelBuffer::create(1920, 1080, kColour);
    auto sxga = PixelBuffer::create(1280, 1024, kColour);
    auto sxgaYuv = yuvFrame(1280, 1024);

    // Scaling the same source twice makes one context; a new size makes a second; the same size in
    // YUV makes a third, so the format also decides whether a context is reused.
    ASSERT_TRUE(scaler.scale(*hd, *dst));
    ASSERT_TRUE(scaler.scale(*hd, *dst));
    EXPECT_EQ(scaler.contextsMade(), 1);
    ASSERT_TRUE(scaler.scale(*sxga, *dst));
    ASSERT_TRUE(scaler.scale(*sxga, *dst));
    EXPECT_EQ(scaler.contextsMade(), 2);
    ASSERT_TRUE(scaler.scale(planesOf(*sxgaYuv), *dst));
    EXPECT_EQ(scaler.contextsMade(), 3);

    // Pixelation keeps its own pair (down and up), remade when the block size changes.
    ASSERT_TRUE(scaler.pixelate(*dst, *dst, 16));
    ASSERT_TRUE(scaler.pixelate(*dst, *dst, 16));
    // The first call at 16 adds two contexts and the second reuses them: 3 + 2 = 5; switching to 8
    // adds two more: 7.
    EXPECT_EQ(scaler.contextsMade(), 5);
    ASSERT_TRUE(scaler.pixelate(*dst, *dst, 8));
    EXPECT_EQ(scaler.contextsMade(), 7);
    ASSERT_TRUE(scaler.scale(*sxga, *dst));
    // The last scale context was made for YUV 1280 × 1024, so scaling the BGRA picture of the same
    // size makes an eighth.
    EXPECT_EQ(scaler.contextsMade(), 8);
}

TEST(BGRAScaler, ScaleFailurePaintsNeutralAndLogsOnlyConversionErrors) {
    auto frame = yuvFrame(640, 480);
    ImageView missingChroma = planesOf(*frame);
    missingChroma.planes[1] = nullptr;
    missingChroma.planes[2] = nullptr;
    ImageView unknownFormat = planesOf(*frame);
    unknownFormat.format = AV_PIX_FMT_NONE;
    auto empty = PixelBuffer::create(0, 0);

    struct Case {
        const char* name;
        ImageView src;
        bool logged;
    };
    // Inputs with no pixels fail without any log; inputs that have pixels but are rejected at
    // conversion fail with one error line carrying a negative code. In every case the whole
    // destination must end neutral.
    const Case cases[] = {
        {"no pixels", ImageView{}, false},
        {"empty frame", ImageView::of(*empty), false},
        {"missing chroma planes", missingChroma, true},
        {"unknown format", unknownFormat, true},
    };
    BGRAScaler scaler;
    auto dst = PixelBuffer::create(1280, 720);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dst->fill(kSentinel);
        // Captures everything written to stderr until GetCapturedStderr(), so each case's log is
        // checked on its own.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(scaler.scale(c.src, *dst));
        const std::string log = testing::internal::GetCapturedStderr();
        if (c.logged) {
            EXPECT_THAT(log, testing::ContainsRegex(
                                 "com\\.qelvarn\\.velmora\\.cameraext \\[BGRAScaler\\] error: "
                                 "sws_scale failed: -[0-9]+\n"));
        } else {
            EXPECT_EQ(log, "");
        }
        EXPECT_EQ(countOther(*dst, kNeutral), 0);
    }

    // A destination below 2 × 2 cannot hold the smallest fitted picture.
    auto tiny = PixelBuffer::create(1, 1, kSentinel);
    auto src = PixelBuffer::create(64, 64, kColour);
    EXPECT_FALSE(scaler.scale(*src, *tiny));
    EXPECT_EQ(pixel(*tiny, 0, 0), kNeutral);
}

struct PixelateCase {
    int srcWidth;
    int srcHeight;
    int blockFactor;
    int smallWidth;  // blocks across the destination
    int smallHeight;
};

TEST(BGRAScaler, PixelateMakesUniformBlocksFromTheSmallPicture) {
    // The small picture is the source size divided by the factor, rounded down, but at least 8:
    // 1280 / 7 gives 182, and 100 / 16 = 6 becomes 8. Each block edge then shows as one changing
    // column or row.
    const PixelateCase cases[] = {
        {1280, 720, 16, 80, 45},  {1280, 720, 12, 106, 60}, {1280, 720, 7, 182, 102},
        {1280, 720, 4, 320, 180}, {1280, 720, 2, 640, 360}, {100, 100, 16, 8, 8},
        {1281, 721, 16, 80, 45},  {20, 1000, 2, 10, 500},
    };
    BGRAScaler scaler;
    auto dst = PixelBuffer::create(1280, 720);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.srcWidth) + "x" + std::to_string(c.srcHeight) + " at " +
                     std::to_string(c.blockFactor));
        auto src = noise(c.srcWidth, c.srcHeight, 7);
        ASSERT_TRUE(scaler.pixelate(*src, *dst, c.blockFactor));
        const Boundaries found = boundaries(*dst);
        EXPECT_EQ(found.columns, c.smallWidth - 1);
        EXPECT_EQ(found.rows, c.smallHeight - 1);
    }
}

TEST(BGRAScaler, PixelateAveragesEachBlock) {
    // At 16 a 1280 × 720 picture maps exactly onto 16 × 16 blocks; each must be its area's
    // average, not one sampled pixel of the noise.
    BGRAScaler scaler;
    auto src = noise(1280, 720, 11);
    auto dst = PixelBuffer::create(1280, 720);
    ASSERT_TRUE(scaler.pixelate(*src, *dst, 16));
    int worst = 0;
    for (int by = 0; by < 45; ++by) {
        for (int bx = 0; bx < 80; ++bx) {
            // The top-left pixel of each 16 × 16 block stands for the whole block, which is
            // uniform.
            const std::uint32_t block = pixel(*dst, bx * 16, by * 16);
            for (int channel = 0; channel < 32; channel += 8) {
                int sum = 0;
                for (int y = by * 16; y < by * 16 + 16; ++y) {
                    for (int x = bx * 16; x < bx * 16 + 16; ++x) {
                        sum += int((pixel(*src, x, y) >> channel) & 0xFF);
                    }
                }
                // Adding 128 rounds the 256-sample sum to the nearest mean.
                const int mean = (sum + 128) / 256;
                worst = std::max(worst, std::abs(int((block >> channel) & 0xFF) - mean));
            }
        }
    }
    EXPECT_LE(worst, 2);
}

TEST(BGRAScaler, PixelateShowsEachCellsAreaAverageOverItsBlock) {
    // Whatever the ratio, small pixel (i, j) averages src over [i × w / sw, (i + 1) × w / sw) by
    // [j × h / sh, (j + 1) × h / sh), counting partly covered pixels by the part covered, and dst
    // pixel (x, y) shows the small pixel under its centre.
    struct Case {
        int srcWidth;
        int srcHeight;
        int blockFactor;
    };
    const Case cases[] = {
        {1280, 720, 2}, {1280, 720, 7}, {1280, 720, 12}, {1281, 721, 16}, {100, 100, 16},
        {20, 1000, 2},  {3, 3, 2},      {1920, 1080, 4}, {3840, 2160, 2},
    };
    BGRAScaler scaler;
    auto dst = PixelBuffer::create(1280, 720);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.srcWidth) + "x" + std::to_string(c.srcHeight) + " at " +
                     std::to_string(c.blockFactor));
        auto src = noise(c.srcWidth, c.srcHeight, unsigned(c.blockFactor));
        ASSERT_TRUE(scaler.pixelate(*src, *dst, c.blockFactor));
        // The same small size that pixelate is expected to use, including the minimum of 8.
        const int smallWidth = std::max(8, c.srcWidth / c.blockFactor);
        const int smallHeight = std::max(8, c.srcHeight / c.blockFactor);
        // area is true, so every cell is a true area average whatever the ratio, and bilinear
        // weights never apply.
        const std::vector<double> cells = resampled(*src, smallWidth, smallHeight, true);
        double worst = 0;
        for (int y = 0; y < dst->height(); ++y) {
            // The integer form of floor((y + 0.5) × smallHeight / height), the cell under the
            // pixel's centre: with 720 rows and 45 cells, y 15 gives 1395 / 1440 = 0 and y 16
            // gives 1485 / 1440 = 1.
            const int j = (2 * y + 1) * smallHeight / (2 * dst->height());
            for (int x = 0; x < dst->width(); ++x) {
                const int i = (2 * x + 1) * smallWidth / (2 * dst->width());
                const std::size_t at =
                    (std::size_t(j) * std::size_t(smallWidth) + std::size_t(i)) * 4;
                worst = std::max(worst, referenceDistance(pixel(*dst, x, y), &cells[at]));
            }
        }
        // Rounded to the nearest level.
        EXPECT_LE(worst, 0.5 + 1.0 / 64);
    }
}

TEST(BGRAScaler, PixelateTakesFactorsBelowThreeAsTwo) {
    BGRAScaler scaler;
    auto src = noise(1280, 720, 3);
    auto atTwo = PixelBuffer::create(1280, 720);
    ASSERT_TRUE(scaler.pixelate(*src, *atTwo, 2));
    // 1, 0 and −5 must all give output byte-identical to factor 2.
    for (int factor : {1, 0, -5}) {
        SCOPED_TRACE(factor);
        auto dst = PixelBuffer::create(1280, 720);
        ASSERT_TRUE(scaler.pixelate(*src, *dst, factor));
        EXPECT_TRUE(samePixels(*dst, *atTwo));
    }
}

TEST(BGRAScaler, PixelateFailureLeavesTheDestinationUntouched) {
    BGRAScaler scaler;
    auto empty = PixelBuffer::create(0, 0);
    auto src = noise(640, 480, 5);
    auto dst = PixelBuffer::create(1280, 720, kSentinel);
    // Unlike scale, pixelate must not paint neutral when it fails: every sentinel pixel must
    // survive.
    EXPECT_FALSE(scaler.pixelate(*empty, *dst, 8));
    EXPECT_EQ(countOther(*dst, kSentinel), 0);
    EXPECT_FALSE(scaler.pixelate(*src, *empty, 8));
}

TEST(BGRAScaler, CopyOrScaleCopiesEqualSizesAndScalesOthers) {
    BGRAScaler scaler;
    // Equal sizes: an exact copy, also with padded rows.
    for (const auto& size : {std::pair{1280, 720}, std::pair{1281, 721}}) {
        auto src = noise(size.first, size.second, 9);
        auto dst = PixelBuffer::create(size.first, size.second, kSentinel);
        scaler.copyOrScale(*src, *dst);
        EXPECT_TRUE(samePixels(*src, *dst));
    }
    // Equal sizes are copied without making any scaling context, so the count is still 0 after
    // both copies.
    EXPECT_EQ(scaler.contextsMade(), 0);

    // Other sizes: the letterboxed scale.
    auto small = PixelBuffer::create(640, 480, kColour);
    auto dst = PixelBuffer::create(1280, 720, kSentinel);
    scaler.copyOrScale(*small, *dst);
    expectFitted(*dst, BGRAScaler::fit(640, 480, 1280, 720), kColour);

    // A frame without pixels scales to the neutral fill.
    auto empty = PixelBuffer::create(0, 0);
    dst->fill(kSentinel);
    // An empty source goes through scale's failure path, so copyOrScale leaves the whole
    // destination neutral.
    scaler.copyOrScale(*empty, *dst);
    EXPECT_EQ(countOther(*dst, kNeutral), 0);
}

}  // namespace
}  // namespace velmora::platform
