/*
 * Checks CameraPixels against independent calculations: BGRA conversion, refusal of pictures it
 * cannot convert, and mean brightness. Each test builds a packed picture of seeded random bytes
 * with padded rows through randomPicture and hands its ImageView to CameraPixels. The output is
 * then compared pixel by pixel. 32-bit formats are compared with byte copies, packed 4:2:2 YUV
 * with the floating-point formulas in reference, refusals with a destination that must stay
 * untouched, and meanLuma with pictures of a known grey level.
 */
#include "platform/media/CameraPixels.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace velmora::platform {
namespace {

// A packed picture of random bytes with padded rows.
struct Picture {
    // The view points into these bytes, so a copied Picture keeps its view on the original's
    // storage, not on its own copy.
    std::vector<std::uint8_t> bytes;
    ImageView view;
};

// Only plane 0 is set, with stride = width × bytesPerPixel + padding; for example width 17, 4
// bytes per pixel and padding 12 give an 80-byte stride, and 3 rows give 240 bytes. Other planes
// are left as ImageView leaves them.
Picture randomPicture(int format, int width, int height, int bytesPerPixel, int padding,
                      unsigned seed) {
    Picture p;
    const int stride = width * bytesPerPixel + padding;
    p.bytes.resize(std::size_t(stride) * std::size_t(height));
    // A fixed seed gives the same bytes on every run; each byte keeps the low 8 bits of one 32-bit
    // draw.
    std::mt19937 rng(seed);
    for (auto& b : p.bytes) {
        b = std::uint8_t(rng());
    }
    p.view.width = width;
    p.view.height = height;
    p.view.format = format;
    p.view.planes[0] = p.bytes.data();
    p.view.strides[0] = stride;
    return p;
}

// Rounds to nearest, halves away from zero, then saturates, so formula overshoot at the extremes
// lands on 0 or 255; for example -3.4 gives 0 and 260.2 gives 255.
std::uint8_t clampByte(double v) {
    return std::uint8_t(std::clamp(std::lround(v), 0L, 255L));
}

// B, G, R of one YUV sample by the textbook formulas.
struct Bgr {
    std::uint8_t b, g, r;
};
// Full-range luma is used as is. Video-range luma maps 16..235 onto 0..255, and chroma is widened
// by 255/224. For example, BT.601 video range with y = 235 and u = v = 128 gives luma 255 and zero
// chroma, so white 255, 255, 255.
Bgr reference(int y, int u, int v, bool bt709, bool fullRange) {
    const double kr = bt709 ? 0.2126 : 0.299;
    const double kb = bt709 ? 0.0722 : 0.114;
    const double kg = 1.0 - kr - kb;
    const double luma = fullRange ? y : (y - 16) * 255.0 / 219.0;
    const double scale = fullRange ? 1.0 : 255.0 / 224.0;
    const double cb = (u - 128) * scale;
    const double cr = (v - 128) * scale;
    const double r = luma + 2 * (1 - kr) * cr;
    const double b = luma + 2 * (1 - kb) * cb;
    // Green is solved from Y = kr·R + kg·G + kb·B using the unclamped r and b, so clamping happens
    // only once, at the end.
    const double g = (luma - kr * r - kb * b) / kg;
    return {clampByte(b), clampByte(g), clampByte(r)};
}

// Widths around 16 plus 1 and 1280 are covered, with 12 bytes of source padding and 20 of
// destination padding. BGR0's unused fourth byte must come out as 0xFF, while BGRA's alpha must be
// copied unchanged.
TEST(CameraPixelsTest, BgrxAndBgraBecomeOpaqueOrExactCopiesAtAnyWidthAndStride) {
    for (const int width : {1, 15, 16, 17, 37, 1280}) {
        for (const int format : {int(AV_PIX_FMT_BGR0), int(AV_PIX_FMT_BGRA)}) {
            SCOPED_TRACE("width " + std::to_string(width) + " format " + std::to_string(format));
            // Three rows, 4 bytes per pixel, and the width as the seed, so each width gets
            // different bytes.
            const Picture src = randomPicture(format, width, 3, 4, 12, unsigned(width));
            const std::size_t dstStride = std::size_t(width) * 4 + 20;
            // The 0xAB prefill is what lets the padding check below catch any stray write.
            std::vector<std::uint8_t> dst(dstStride * 3, 0xAB);
            ASSERT_TRUE(CameraPixels::toBGRA(src.view, dst.data(), dstStride));
            for (int y = 0; y < 3; ++y) {
                // Each row start uses the picture's own stride, not width × 4, so padding is
                // skipped correctly.
                const std::uint8_t* in = src.bytes.data() + std::size_t(src.view.strides[0] * y);
                const std::uint8_t* out = dst.data() + dstStride * std::size_t(y);
                for (int x = 0; x < width; ++x) {
                    // Only the B, G, R bytes are compared here; the fourth byte is checked on its
                    // own next.
                    ASSERT_EQ(0, std::memcmp(in + 4 * x, out + 4 * x, 3)) << x << "," << y;
                    ASSERT_EQ(format == AV_PIX_FMT_BGRA ? in[4 * x + 3] : 0xFF, out[4 * x + 3]);
                }
                // The row padding of the destination is never written.
                for (std::size_t i = std::size_t(width) * 4; i < dstStride; ++i) {
                    ASSERT_EQ(0xAB, out[i]);
                }
            }
        }
    }
}

// Packed 4:2:2 stores two pixels in four bytes, so all widths are even. BT.709 is tried only at
// full range, since the refusal test shows BT.709 at video levels is not converted.
TEST(CameraPixelsTest, PackedYuvMatchesTheFormulasForEachMatrixAndRange) {
    struct Case {
        int format;
        bool bt709;
        bool fullRange;
    };
    const Case cases[] = {
        {AV_PIX_FMT_YUYV422, false, false},
        {AV_PIX_FMT_UYVY422, false, false},
        {AV_PIX_FMT_YUYV422, false, true},
        {AV_PIX_FMT_UYVY422, true, true},
    };
    for (const Case& c : cases) {
        for (const int width : {2, 38, 1282, 2050}) {
            SCOPED_TRACE("format " + std::to_string(c.format) + " bt709 " +
                         std::to_string(c.bt709) + " full " + std::to_string(c.fullRange) +
                         " width " + std::to_string(width));
            // Two bytes per pixel with 6 bytes of row padding; the seed mixes width and format so
            // each case differs.
            Picture src = randomPicture(c.format, width, 2, 2, 6, unsigned(width + c.format));
            // An unspecified colour space is compared with the BT.601 coefficients in reference.
            src.view.colorSpace = c.bt709 ? AVCOL_SPC_BT709 : AVCOL_SPC_UNSPECIFIED;
            src.view.fullRange = c.fullRange;
            const std::size_t dstStride = std::size_t(width) * 4 + 8;
            std::vector<std::uint8_t> dst(dstStride * 2, 0);
            ASSERT_TRUE(CameraPixels::toBGRA(src.view, dst.data(), dstStride));
            int worst = 0;
            for (int y = 0; y < 2; ++y) {
                const std::uint8_t* in = src.bytes.data() + std::size_t(src.view.strides[0] * y);
                const std::uint8_t* out = dst.data() + dstStride * std::size_t(y);
                for (int x = 0; x < width; ++x) {
                    // x / 2 picks the 4-byte pair. YUYV is laid out Y0 U Y1 V and UYVY is U Y0 V
                    // Y1. For x = 5, YUYV takes luma from pair[2], while UYVY takes it from
                    // pair[3].
                    const std::uint8_t* pair = in + 4 * (x / 2);
                    const bool yuyv = c.format == AV_PIX_FMT_YUYV422;
                    const int luma = yuyv ? pair[2 * (x % 2)] : pair[1 + 2 * (x % 2)];
                    const int u = yuyv ? pair[1] : pair[0];
                    const int v = yuyv ? pair[3] : pair[2];
                    const Bgr want = reference(luma, u, v, c.bt709, c.fullRange);
                    // worst is the largest absolute difference on any channel of any pixel in both
                    // rows.
                    worst = std::max({worst, std::abs(out[4 * x] - want.b),
                                      std::abs(out[4 * x + 1] - want.g),
                                      std::abs(out[4 * x + 2] - want.r)});
                    ASSERT_EQ(0xFF, out[4 * x + 3]);
                }
            }
            // The library works in fixed point with a few bits less than the formulas.
            EXPECT_LE(worst, 4);
        }
    }
}

// Each view is invalid for a different reason. For every one, canConvert and toBGRA must both say
// no, and the destination must keep its 0x11 fill through all refusals.
TEST(CameraPixelsTest, RefusesWhatItCannotConvertAndWritesNothing) {
    // An odd width of 3 leaves the last YUYV pixel without its pair; the stride is 3 × 2 + 2 = 8.
    Picture oddYuyv = randomPicture(AV_PIX_FMT_YUYV422, 3, 2, 2, 2, 1);
    // Only plane 0 is set, so the second NV12 plane is absent.
    Picture nv12 = randomPicture(AV_PIX_FMT_NV12, 4, 2, 1, 0, 2);  // without its chroma plane
    // 4:2:0 with its planes, but BT.709 at video levels in a width swscale would write past, or
    // a short chroma stride.
    Picture i420 = randomPicture(AV_PIX_FMT_YUV420P, 4, 2, 1, 0, 8);
    // Both chroma planes alias the luma bytes with stride 2, which is width 4 halved. canConvert
    // accepts this shape, so each variant below differs from an accepted picture by exactly one
    // field.
    i420.view.planes[1] = i420.bytes.data();
    i420.view.planes[2] = i420.bytes.data();
    i420.view.strides[1] = 2;
    i420.view.strides[2] = 2;
    ASSERT_TRUE(CameraPixels::canConvert(i420.view));
    // The copies' views still point at i420's bytes, which is harmless because nothing here is
    // written.
    Picture i420bt709 = i420;
    i420bt709.view.colorSpace = AVCOL_SPC_BT709;
    Picture i420ShortChroma = i420;
    // A 4:2:0 chroma row at width 4 needs 2 bytes, so a stride of 1 is too short.
    i420ShortChroma.view.strides[2] = 1;
    Picture bt709Video = randomPicture(AV_PIX_FMT_YUYV422, 4, 2, 2, 0, 7);
    bt709Video.view.colorSpace = AVCOL_SPC_BT709;
    // Eight 4-byte pixels need 32 bytes a row, but the stride says 16.
    Picture shortStride = randomPicture(AV_PIX_FMT_BGR0, 8, 2, 4, 0, 3);
    shortStride.view.strides[0] = 16;
    // Only the format is set on this view.
    ImageView empty;
    empty.format = AV_PIX_FMT_BGRA;
    // A 64-byte destination row holds any picture here (the widest row is 8 × 4 = 32 bytes), so
    // every refusal in the loop comes from the source.
    std::vector<std::uint8_t> dst(64 * 4, 0x11);
    for (const ImageView* view : {&oddYuyv.view, &nv12.view, &bt709Video.view, &shortStride.view,
                                  &empty, &i420bt709.view, &i420ShortChroma.view}) {
        EXPECT_FALSE(CameraPixels::canConvert(*view));
        EXPECT_FALSE(CameraPixels::toBGRA(*view, dst.data(), 64));
    }
    // A destination row shorter than the picture is refused too.
    const Picture fine = randomPicture(AV_PIX_FMT_BGR0, 8, 2, 4, 0, 4);
    // One row of this picture needs 32 bytes, and the destination offers 16.
    EXPECT_FALSE(CameraPixels::toBGRA(fine.view, dst.data(), 16));
    // Proves that none of the eight refused calls wrote a single byte.
    EXPECT_TRUE(std::all_of(dst.begin(), dst.end(), [](std::uint8_t b) { return b == 0x11; }));
}

// meanLuma must report both packed BGR0 and YUV pictures on the same full 0..255 scale.
TEST(CameraPixelsTest, MeanLumaReadsBgrxAndYuvOnTheSameScale) {
    // A mid-grey picture: B = G = R = 128, and Y = 126 at video levels (128 on the full scale).
    Picture bgrx = randomPicture(AV_PIX_FMT_BGR0, 64, 40, 4, 8, 5);
    Picture yuyv = randomPicture(AV_PIX_FMT_YUYV422, 64, 40, 2, 8, 6);
    std::fill(bgrx.bytes.begin(), bgrx.bytes.end(), 128);
    // In YUYV, even bytes are luma and odd bytes are chroma, set to neutral 128. The 136-byte
    // stride is even, so the parity holds on every row. The luma byte is 16 + round(112 × 219 /
    // 255) = 16 + 96 = 112, which reads back as (112 − 16) × 255 / 219 ≈ 111.78, within 0.6 of
    // 112.
    for (std::size_t i = 0; i < yuyv.bytes.size(); ++i) {
        yuyv.bytes[i] = i % 2 == 0 ? std::uint8_t(16 + std::lround(112.0 * 219.0 / 255.0)) : 128;
    }
    // The region 0, 0, 64, 40 covers the whole picture.
    EXPECT_NEAR(128.0, CameraPixels::meanLuma(bgrx.view, 0, 0, 64, 40, 32), 0.01);
    EXPECT_NEAR(112.0, CameraPixels::meanLuma(yuyv.view, 0, 0, 64, 40, 32), 0.6);
    // A decoded 4:2:0 picture is read by its luma plane, the same way.
    Picture planar = randomPicture(AV_PIX_FMT_YUV420P, 64, 40, 1, 8, 9);
    std::fill(planar.bytes.begin(), planar.bytes.end(),
              std::uint8_t(16 + std::lround(112.0 * 219.0 / 255.0)));
    // Chroma planes alias the luma bytes with stride 32, half of 64, giving a complete 4:2:0
    // shape; the result is expected to come from the luma plane alone.
    planar.view.planes[1] = planar.view.planes[2] = planar.bytes.data();
    planar.view.strides[1] = planar.view.strides[2] = 32;
    EXPECT_NEAR(112.0, CameraPixels::meanLuma(planar.view, 0, 0, 64, 40, 32), 0.6);
    // Only the region counts: a black band outside it changes nothing.
    for (int y = 0; y < 10; ++y) {
        // Blacks out the first 10 rows of pixels, 64 × 4 bytes each, leaving the row padding
        // untouched.
        std::fill_n(bgrx.bytes.begin() + std::ptrdiff_t(bgrx.view.strides[0] * y), 64 * 4, 0);
    }
    // The region starts at row 10 and is 30 rows tall, so it misses the black band entirely.
    EXPECT_NEAR(128.0, CameraPixels::meanLuma(bgrx.view, 0, 10, 64, 30, 32), 0.01);
    // Over the whole picture the mean drops to 30 × 128 / 40 = 96.
    EXPECT_LT(CameraPixels::meanLuma(bgrx.view, 0, 0, 64, 40, 32), 100.0);
    // A region starting at x = 70 lies wholly right of a 64-pixel-wide picture and yields exactly
    // 0.
    EXPECT_EQ(0.0, CameraPixels::meanLuma(bgrx.view, 70, 0, 10, 10, 32));
}

}  // namespace
}  // namespace velmora::platform
