#include "platform/media/OutputPixels.h"

#include <array>
#include <cmath>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <libyuv/convert.h>
#include <libyuv/convert_from.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/planar_functions.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/media/CameraPixels.h"
#include "platform/media/FFmpegHandles.h"
#include "platform/media/PixelFormats.h"

namespace velmora::platform {

namespace {

bool isYuvOutput(OutputFormat format) {
    return PixelFormats::of(format).isYuv();
}

AVPixelFormat avFormat(OutputFormat format) {
    return PixelFormats::of(format).av;
}

// Whether the source's samples are already the output's: the same matrix (anything but BT.709
// reads as BT.601), at video levels.
bool inOutputMatrix(const ImageView& src, OutputMatrix matrix) {
    return (src.colorSpace == AVCOL_SPC_BT709) == (matrix == OutputMatrix::BT709) && !src.fullRange;
}

// Fixed-point tables (16 fractional bits) that take a YUV sample in the source's matrix and range
// to the output's matrix at video levels: Y' = yY[Y] + yU[U] + yV[V], U' = uU[U] + uV[V], V' =
// vU[U] + vV[V], offsets and rounding included. Every such change is linear in Y, U and V.
struct MatrixTables {
    std::array<std::int32_t, 256> yY{}, yU{}, yV{}, uU{}, uV{}, vU{}, vV{};
};

// The output's Y', Cb' and Cr' (in code values, without offsets) of a normalised source sample
// (Yn 0-1, Cb and Cr -0.5-0.5) by way of its RGB: linear, so each output is a sum of one term per
// input.
struct Terms {
    double y, cb, cr;
};

Terms outputTerms(bool bt709, bool outBt709, double yn, double cb, double cr) {
    const double kr = bt709 ? 0.2126 : 0.299;
    const double kb = bt709 ? 0.0722 : 0.114;
    const double outKr = outBt709 ? 0.2126 : 0.299;
    const double outKb = outBt709 ? 0.0722 : 0.114;
    const double r = yn + 2.0 * (1.0 - kr) * cr;
    const double b = yn + 2.0 * (1.0 - kb) * cb;
    const double g = (yn - kr * r - kb * b) / (1.0 - kr - kb);
    const double y = outKr * r + (1.0 - outKr - outKb) * g + outKb * b;
    return Terms{219.0 * y, 224.0 * (b - y) / (2.0 * (1.0 - outKb)),
                 224.0 * (r - y) / (2.0 * (1.0 - outKr))};
}

MatrixTables makeTables(bool bt709, bool fullRange, bool outBt709) {
    const double lumaScale = fullRange ? 255.0 : 219.0;
    const double lumaOffset = fullRange ? 0.0 : 16.0;
    const double chromaScale = fullRange ? 255.0 : 224.0;
    const auto output = [&](double yn, double cb, double cr) {
        return outputTerms(bt709, outBt709, yn, cb, cr);
    };
    const auto fixed = [](double value) { return std::int32_t(std::lround(value * 65536.0)); };
    MatrixTables t;
    for (int i = 0; i < 256; ++i) {
        const Terms fromY = output((i - lumaOffset) / lumaScale, 0.0, 0.0);
        const Terms fromU = output(0.0, (i - 128.0) / chromaScale, 0.0);
        const Terms fromV = output(0.0, 0.0, (i - 128.0) / chromaScale);
        t.yY[std::size_t(i)] = fixed(16.5 + fromY.y);
        t.yU[std::size_t(i)] = fixed(fromU.y);
        t.yV[std::size_t(i)] = fixed(fromV.y);
        t.uU[std::size_t(i)] = fixed(128.5 + fromU.cb);
        t.uV[std::size_t(i)] = fixed(fromV.cb);
        t.vU[std::size_t(i)] = fixed(128.5 + fromU.cr);
        t.vV[std::size_t(i)] = fixed(fromV.cr);
    }
    // A grey (Cb = Cr = 0) stays grey in every matrix, so luma has no share in the chroma outputs.
    return t;
}

const MatrixTables& tablesFor(const ImageView& src, OutputMatrix matrix) {
    static const std::array<MatrixTables, 8> tables = [] {
        std::array<MatrixTables, 8> all;
        for (std::size_t i = 0; i < all.size(); ++i) {
            all[i] = makeTables((i & 2) != 0, (i & 1) != 0, (i & 4) != 0);
        }
        return all;
    }();
    const bool bt709 = src.colorSpace == AVCOL_SPC_BT709;
    return tables[std::size_t((matrix == OutputMatrix::BT709 ? 4 : 0) + (bt709 ? 2 : 0) +
                              (src.fullRange ? 1 : 0))];
}

std::uint8_t clampSample(std::int32_t fixedValue) {
    const std::int32_t value = fixedValue >> 16;
    return std::uint8_t(value < 0 ? 0 : (value > 255 ? 255 : value));
}

// Where the samples of a YUV picture lie: luma every yStep bytes, one U and V sample per two
// luma columns and rowsPerChroma luma rows, every cStep bytes.
struct YuvSamples {
    std::uint8_t* y = nullptr;
    int yStride = 0;
    int yStep = 1;
    std::uint8_t* u = nullptr;
    std::uint8_t* v = nullptr;
    int cStride = 0;
    int cStep = 1;
    int rowsPerChroma = 2;
};

YuvSamples samplesOf(int format, std::uint8_t* const planes[], const int strides[]) {
    YuvSamples s;
    switch (format) {
        case AV_PIX_FMT_YUV420P:
            s = {planes[0], strides[0], 1, planes[1], planes[2], strides[1], 1, 2};
            break;
        case AV_PIX_FMT_NV12:
            s = {planes[0], strides[0], 1, planes[1], planes[1] + 1, strides[1], 2, 2};
            break;
        case AV_PIX_FMT_YUYV422:
            s = {planes[0], strides[0], 2, planes[0] + 1, planes[0] + 3, strides[0], 4, 1};
            break;
        case AV_PIX_FMT_UYVY422:
            s = {planes[0] + 1, strides[0], 2, planes[0], planes[0] + 2, strides[0], 4, 1};
            break;
        default:
            break;
    }
    return s;
}

// Brings every sample of in (in the source's matrix) to the output's matrix into out, in one
// pass, whatever the two layouts: each output chroma pair takes the mean of the input chroma
// pairs it covers (4:2:2 to 4:2:0) or repeats the one it lies in (4:2:0 to 4:2:2), and each luma
// sample moves by the amount its own row's chroma pair gives.
void correctMatrix(const YuvSamples& in, const YuvSamples& out, int width, int height,
                   const MatrixTables& t) {
    const int rows = out.rowsPerChroma;
    for (int cy = 0; cy < height / rows; ++cy) {
        const std::size_t cOut = std::size_t(cy) * std::size_t(out.cStride);
        for (int cx = 0; cx < width / 2; ++cx) {
            int sumU = 0;
            int sumV = 0;
            for (int r = 0; r < rows; ++r) {
                const int row = cy * rows + r;
                const std::size_t cIn =
                    std::size_t(row / in.rowsPerChroma) * std::size_t(in.cStride) +
                    std::size_t(cx * in.cStep);
                const std::uint8_t u = in.u[cIn];
                const std::uint8_t v = in.v[cIn];
                sumU += u;
                sumV += v;
                const std::int32_t lumaShift = t.yU[u] + t.yV[v];
                const std::uint8_t* yIn = in.y + std::size_t(row) * std::size_t(in.yStride);
                std::uint8_t* yOut = out.y + std::size_t(row) * std::size_t(out.yStride);
                for (int k = 0; k < 2; ++k) {
                    const int x = 2 * cx + k;
                    yOut[x * out.yStep] = clampSample(t.yY[yIn[x * in.yStep]] + lumaShift);
                }
            }
            const auto u = std::uint8_t((sumU + rows / 2) / rows);
            const auto v = std::uint8_t((sumV + rows / 2) / rows);
            out.u[cOut + std::size_t(cx * out.cStep)] = clampSample(t.uU[u] + t.uV[v]);
            out.v[cOut + std::size_t(cx * out.cStep)] = clampSample(t.vU[u] + t.vV[v]);
        }
    }
}

// A webcam's YUY2 at video levels in another matrix, the common case, eight pixels at a time:
// between two matrices at video levels luma keeps its scale, so Y' = Y + yU·u + yV·v, U' = 128 +
// uU·u + uV·v and V' = 128 + vU·u + vV·v with u = U − 128, v = V − 128 and coefficients in 14
// fractional bits, rounded half up.
struct Yuy2Correction {
    std::int16_t yU, yV, uU, uV, vU, vV;
};

Yuy2Correction yuy2Correction(bool bt709, OutputMatrix matrix) {
    const bool outBt709 = matrix == OutputMatrix::BT709;
    const Terms fromU = outputTerms(bt709, outBt709, 0.0, 1.0 / 224.0, 0.0);
    const Terms fromV = outputTerms(bt709, outBt709, 0.0, 0.0, 1.0 / 224.0);
    const auto q14 = [](double value) { return std::int16_t(std::lround(value * 16384.0)); };
    return {q14(fromU.y), q14(fromV.y), q14(fromU.cb), q14(fromV.cb), q14(fromU.cr), q14(fromV.cr)};
}

std::uint8_t clampByte(int value) {
    return std::uint8_t(value < 0 ? 0 : (value > 255 ? 255 : value));
}

#if defined(__SSE2__)
// The correction's coefficients for _mm_madd_epi16 over (u, v) pairs of 16-bit samples, and each
// pair's term in 32 bits, rounded half up.
struct PairCoefficients {
    __m128i toY, toU, toV;
};

PairCoefficients pairCoefficients(const Yuy2Correction& k) {
    return {_mm_set_epi16(k.yV, k.yU, k.yV, k.yU, k.yV, k.yU, k.yV, k.yU),
            _mm_set_epi16(k.uV, k.uU, k.uV, k.uU, k.uV, k.uU, k.uV, k.uU),
            _mm_set_epi16(k.vV, k.vU, k.vV, k.vU, k.vV, k.vU, k.vV, k.vU)};
}

__m128i pairTerms(__m128i uv, __m128i coefficients) {
    return _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(uv, coefficients), _mm_set1_epi32(1 << 13)),
                          14);
}
#endif

// One row of YUY2: with packed set, written as YUY2 to out; else its luma to out and its chroma
// pairs (U', V' per pixel pair) to chroma.
template <bool packed>
void correctYuy2Row(const std::uint8_t* in, std::uint8_t* out, std::uint8_t* chroma, int width,
                    const Yuy2Correction& k) {
    int x = 0;
#if defined(__SSE2__)
    const __m128i lumaMask = _mm_set1_epi16(0x00FF);
    const __m128i center = _mm_set1_epi16(128);
    const PairCoefficients m = pairCoefficients(k);
    for (; x + 8 <= width; x += 8) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * x));
        const __m128i luma = _mm_and_si128(pixels, lumaMask);
        const __m128i uv = _mm_sub_epi16(_mm_srli_epi16(pixels, 8), center);
        const auto term = [&](__m128i coefficients) {
            const __m128i sum = pairTerms(uv, coefficients);
            return _mm_packs_epi32(sum, sum);  // one value per pair, twice
        };
        const __m128i shift = term(m.toY);
        const __m128i newLuma = _mm_add_epi16(luma, _mm_unpacklo_epi16(shift, shift));
        const __m128i newChroma =
            _mm_add_epi16(_mm_unpacklo_epi16(term(m.toU), term(m.toV)), center);
        const __m128i lumaBytes = _mm_packus_epi16(newLuma, newLuma);
        const __m128i chromaBytes = _mm_packus_epi16(newChroma, newChroma);
        if constexpr (packed) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * x),
                             _mm_unpacklo_epi8(lumaBytes, chromaBytes));
        } else {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), lumaBytes);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(chroma + x), chromaBytes);
        }
    }
#endif
    for (; x + 2 <= width; x += 2) {
        const int u = in[2 * x + 1] - 128;
        const int v = in[2 * x + 3] - 128;
        const int shift = (k.yU * u + k.yV * v + (1 << 13)) >> 14;
        const std::uint8_t y0 = clampByte(in[2 * x] + shift);
        const std::uint8_t y1 = clampByte(in[2 * x + 2] + shift);
        const std::uint8_t newU = clampByte(128 + ((k.uU * u + k.uV * v + (1 << 13)) >> 14));
        const std::uint8_t newV = clampByte(128 + ((k.vU * u + k.vV * v + (1 << 13)) >> 14));
        if constexpr (packed) {
            out[2 * x] = y0;
            out[2 * x + 1] = newU;
            out[2 * x + 2] = y1;
            out[2 * x + 3] = newV;
        } else {
            out[x] = y0;
            out[x + 1] = y1;
            chroma[x] = newU;
            chroma[x + 1] = newV;
        }
    }
}

// YUY2 at video levels into any YUV output in another matrix, in one pass: the 4:2:0 outputs take
// the rounded-up mean of two rows' corrected chroma, as libyuv averages them.
// The correction from the source's matrix (anything but BT.709 reads as BT.601) to the output's.
const Yuy2Correction& correctionFor(const ImageView& src, const OutputImage& dst) {
    static const std::array<Yuy2Correction, 4> corrections{
        yuy2Correction(false, OutputMatrix::BT709), yuy2Correction(true, OutputMatrix::BT709),
        yuy2Correction(false, OutputMatrix::BT601), yuy2Correction(true, OutputMatrix::BT601)};
    return corrections[std::size_t((dst.matrix == OutputMatrix::BT709 ? 0 : 2) +
                                   (src.colorSpace == AVCOL_SPC_BT709 ? 1 : 0))];
}

bool correctYuy2(const ImageView& src, const OutputImage& dst) {
    const Yuy2Correction& k = correctionFor(src, dst);
    const auto row = [&](int y) {
        return src.planes[0] + std::size_t(src.strides[0]) * std::size_t(y);
    };
    if (dst.format == OutputFormat::YUY2) {
        for (int y = 0; y < src.height; ++y) {
            correctYuy2Row<true>(row(y),
                                 dst.planes[0] + std::size_t(dst.strides[0]) * std::size_t(y),
                                 nullptr, src.width, k);
        }
        return true;
    }
    thread_local std::vector<std::uint8_t> chroma;
    chroma.resize(std::size_t(src.width) * 2);
    std::uint8_t* const first = chroma.data();
    std::uint8_t* const second = chroma.data() + src.width;
    for (int y = 0; y + 1 < src.height; y += 2) {
        std::uint8_t* luma = dst.planes[0] + std::size_t(dst.strides[0]) * std::size_t(y);
        correctYuy2Row<false>(row(y), luma, first, src.width, k);
        correctYuy2Row<false>(row(y + 1), luma + dst.strides[0], second, src.width, k);
        const std::size_t cy = std::size_t(y / 2);
        if (dst.format == OutputFormat::NV12) {
            std::uint8_t* uv = dst.planes[1] + std::size_t(dst.strides[1]) * cy;
            for (int i = 0; i < src.width; ++i) {
                uv[i] = std::uint8_t((first[i] + second[i] + 1) >> 1);
            }
        } else {
            std::uint8_t* u = dst.planes[1] + std::size_t(dst.strides[1]) * cy;
            std::uint8_t* v = dst.planes[2] + std::size_t(dst.strides[2]) * cy;
            for (int i = 0; i < src.width / 2; ++i) {
                u[i] = std::uint8_t((first[2 * i] + second[2 * i] + 1) >> 1);
                v[i] = std::uint8_t((first[2 * i + 1] + second[2 * i + 1] + 1) >> 1);
            }
        }
    }
    return true;
}

// The rows of a 4:2:0 picture at video levels that share one row of chroma, and where their
// corrected samples go: two luma rows, the chroma row as U and V planes (I420) or as pairs (NV12
// when u is null), likewise out; YUY2 takes both rows packed in y0 and y1.
struct Rows420 {
    const std::uint8_t* y0;
    const std::uint8_t* y1;
    const std::uint8_t* u;
    const std::uint8_t* v;  // the pairs when u is null
};

struct OutRows420 {
    std::uint8_t* y0;
    std::uint8_t* y1;
    std::uint8_t* u;
    std::uint8_t* v;  // NV12: the pairs; YUY2: unused
};

// One chroma row of a 4:2:0 picture and its two luma rows into the output's matrix, sixteen pixels
// at a time, with the arithmetic of correctYuy2Row: Y' = Y + yU·u + yV·v, U' = 128 + uU·u + uV·v,
// V' = 128 + vU·u + vV·v.
#if defined(__x86_64__)
#define VELMORA_AVX2 __attribute__((target("avx2")))

// The correction's coefficients for _mm256_madd_epi16 over (u, v) pairs of 16-bit samples.
VELMORA_AVX2 __m256i pairCoefficients256(std::int16_t onU, std::int16_t onV) {
    return _mm256_set1_epi32(std::int32_t(std::uint16_t(onU)) |
                             std::int32_t(std::uint32_t(std::uint16_t(onV)) << 16));
}

// Sixteen pairs' terms in order, rounded half up as pairTerms rounds them, from pairs 0-7 (low)
// and 8-15 (high).
VELMORA_AVX2 __m256i pairTerms256(__m256i low, __m256i high, __m256i coefficients) {
    const __m256i half = _mm256_set1_epi32(1 << 13);
    const __m256i first =
        _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(low, coefficients), half), 14);
    const __m256i second =
        _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(high, coefficients), half), 14);
    return _mm256_permute4x64_epi64(_mm256_packs_epi32(first, second), 0xD8);
}

// Each of eight 16-bit values twice, in order.
VELMORA_AVX2 __m256i doubled256(__m128i values) {
    return _mm256_set_m128i(_mm_unpackhi_epi16(values, values), _mm_unpacklo_epi16(values, values));
}

// Thirty-two luma samples at row, each moved by its pixel's shift, as bytes in order.
VELMORA_AVX2 __m256i shiftedLuma256(const std::uint8_t* row, __m256i shiftLow, __m256i shiftHigh) {
    const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row));
    const __m256i y0 = _mm256_add_epi16(_mm256_cvtepu8_epi16(_mm256_castsi256_si128(y)), shiftLow);
    const __m256i y1 =
        _mm256_add_epi16(_mm256_cvtepu8_epi16(_mm256_extracti128_si256(y, 1)), shiftHigh);
    return _mm256_permute4x64_epi64(_mm256_packus_epi16(y0, y1), 0xD8);
}

// Sixteen pixels of YUY2 from sixteen luma bytes and eight chroma pairs (u0 v0 u1 v1 ...).
VELMORA_AVX2 void storeYuy2Pixels(std::uint8_t* at, __m128i luma, __m128i chroma) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm_unpacklo_epi8(luma, chroma));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 16), _mm_unpackhi_epi8(luma, chroma));
}

// The same as correct420Rows, thirty-two pixels at a time on AVX2: the same arithmetic, so the
// same samples. Returns the pixels done; the caller writes the rest.
template <OutputFormat format>
VELMORA_AVX2 int correct420RowsAvx2(const Rows420& in, const OutRows420& out, int width,
                                    const Yuy2Correction& k) {
    const bool pairs = in.u == nullptr;
    const __m256i center = _mm256_set1_epi16(128);
    const __m256i toY = pairCoefficients256(k.yU, k.yV);
    const __m256i toU = pairCoefficients256(k.uU, k.uV);
    const __m256i toV = pairCoefficients256(k.vU, k.vV);
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        // Sixteen chroma pairs, interleaved u0 v0 u1 v1 ..., as 16-bit samples less 128.
        const int c = x / 2;
        __m128i first;
        __m128i second;
        if (pairs) {
            first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in.v + x));
            second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in.v + x + 16));
        } else {
            const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in.u + c));
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in.v + c));
            first = _mm_unpacklo_epi8(u, v);
            second = _mm_unpackhi_epi8(u, v);
        }
        const __m256i low = _mm256_sub_epi16(_mm256_cvtepu8_epi16(first), center);
        const __m256i high = _mm256_sub_epi16(_mm256_cvtepu8_epi16(second), center);
        const __m256i shift = pairTerms256(low, high, toY);
        const __m256i shiftLow = doubled256(_mm256_castsi256_si128(shift));
        const __m256i shiftHigh = doubled256(_mm256_extracti128_si256(shift, 1));
        const __m256i luma0 = shiftedLuma256(in.y0 + x, shiftLow, shiftHigh);
        const __m256i luma1 = shiftedLuma256(in.y1 + x, shiftLow, shiftHigh);
        const __m256i newU = _mm256_add_epi16(pairTerms256(low, high, toU), center);
        const __m256i newV = _mm256_add_epi16(pairTerms256(low, high, toV), center);
        const __m128i u0 = _mm256_castsi256_si128(newU);
        const __m128i u1 = _mm256_extracti128_si256(newU, 1);
        const __m128i v0 = _mm256_castsi256_si128(newV);
        const __m128i v1 = _mm256_extracti128_si256(newV, 1);
        if constexpr (format == OutputFormat::I420) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out.y0 + x), luma0);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out.y1 + x), luma1);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out.u + c), _mm_packus_epi16(u0, u1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out.v + c), _mm_packus_epi16(v0, v1));
        } else {
            // u0 v0 u1 v1 ... as bytes: pairs 0-7, then 8-15.
            const __m128i chroma0 =
                _mm_packus_epi16(_mm_unpacklo_epi16(u0, v0), _mm_unpackhi_epi16(u0, v0));
            const __m128i chroma1 =
                _mm_packus_epi16(_mm_unpacklo_epi16(u1, v1), _mm_unpackhi_epi16(u1, v1));
            if constexpr (format == OutputFormat::NV12) {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out.y0 + x), luma0);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out.y1 + x), luma1);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out.v + x), chroma0);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out.v + x + 16), chroma1);
            } else {
                storeYuy2Pixels(out.y0 + 2 * x, _mm256_castsi256_si128(luma0), chroma0);
                storeYuy2Pixels(out.y0 + 2 * x + 32, _mm256_extracti128_si256(luma0, 1), chroma1);
                storeYuy2Pixels(out.y1 + 2 * x, _mm256_castsi256_si128(luma1), chroma0);
                storeYuy2Pixels(out.y1 + 2 * x + 32, _mm256_extracti128_si256(luma1, 1), chroma1);
            }
        }
    }
    return x;
}

bool hasAvx2() {
    static const bool supported = __builtin_cpu_supports("avx2") != 0;
    return supported;
}
#endif

template <OutputFormat format>
void correct420Rows(const Rows420& in, const OutRows420& out, int width, const Yuy2Correction& k) {
    const bool pairs = in.u == nullptr;
    int x = 0;
#if defined(__x86_64__)
    if (hasAvx2()) {
        x = correct420RowsAvx2<format>(in, out, width, k);
    }
#endif
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i center = _mm_set1_epi16(128);
    const PairCoefficients m = pairCoefficients(k);
    for (; x + 16 <= width; x += 16) {
        // Eight chroma pairs, interleaved u0 v0 u1 v1 ...
        const int c = x / 2;
        const __m128i uv =
            pairs ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(in.v + x))
                  : _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in.u + c)),
                                      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in.v + c)));
        const __m128i low = _mm_sub_epi16(_mm_unpacklo_epi8(uv, zero), center);
        const __m128i high = _mm_sub_epi16(_mm_unpackhi_epi8(uv, zero), center);
        const auto term = [&](__m128i coefficients) {  // eight values, one per pair
            return _mm_packs_epi32(pairTerms(low, coefficients), pairTerms(high, coefficients));
        };
        const __m128i shift = term(m.toY);
        const __m128i shiftLow = _mm_unpacklo_epi16(shift, shift);
        const __m128i shiftHigh = _mm_unpackhi_epi16(shift, shift);
        const auto luma = [&](const std::uint8_t* row) {
            const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
            return _mm_packus_epi16(_mm_add_epi16(_mm_unpacklo_epi8(y, zero), shiftLow),
                                    _mm_add_epi16(_mm_unpackhi_epi8(y, zero), shiftHigh));
        };
        const __m128i luma0 = luma(in.y0);
        const __m128i luma1 = luma(in.y1);
        const __m128i newU = _mm_add_epi16(term(m.toU), center);
        const __m128i newV = _mm_add_epi16(term(m.toV), center);
        if constexpr (format == OutputFormat::I420) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out.y0 + x), luma0);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out.y1 + x), luma1);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out.u + c), _mm_packus_epi16(newU, newU));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out.v + c), _mm_packus_epi16(newV, newV));
        } else {
            const __m128i chroma =
                _mm_packus_epi16(_mm_unpacklo_epi16(newU, newV), _mm_unpackhi_epi16(newU, newV));
            if constexpr (format == OutputFormat::NV12) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out.y0 + x), luma0);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out.y1 + x), luma1);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out.v + x), chroma);
            } else {
                const auto packed = [&](std::uint8_t* row, __m128i y) {
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 2 * x),
                                     _mm_unpacklo_epi8(y, chroma));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 2 * x + 16),
                                     _mm_unpackhi_epi8(y, chroma));
                };
                packed(out.y0, luma0);
                packed(out.y1, luma1);
            }
        }
    }
#endif
    for (; x + 2 <= width; x += 2) {
        const int c = x / 2;
        const int u = (pairs ? in.v[x] : in.u[c]) - 128;
        const int v = (pairs ? in.v[x + 1] : in.v[c]) - 128;
        const int shift = (k.yU * u + k.yV * v + (1 << 13)) >> 14;
        const std::uint8_t newU = clampByte(128 + ((k.uU * u + k.uV * v + (1 << 13)) >> 14));
        const std::uint8_t newV = clampByte(128 + ((k.vU * u + k.vV * v + (1 << 13)) >> 14));
        const std::uint8_t y[4] = {clampByte(in.y0[x] + shift), clampByte(in.y0[x + 1] + shift),
                                   clampByte(in.y1[x] + shift), clampByte(in.y1[x + 1] + shift)};
        if constexpr (format == OutputFormat::YUY2) {
            for (int r = 0; r < 2; ++r) {
                std::uint8_t* row = (r == 0 ? out.y0 : out.y1) + 2 * x;
                row[0] = y[2 * r];
                row[1] = newU;
                row[2] = y[2 * r + 1];
                row[3] = newV;
            }
        } else {
            out.y0[x] = y[0];
            out.y0[x + 1] = y[1];
            out.y1[x] = y[2];
            out.y1[x + 1] = y[3];
            if constexpr (format == OutputFormat::I420) {
                out.u[c] = newU;
                out.v[c] = newV;
            } else {
                out.v[x] = newU;
                out.v[x + 1] = newV;
            }
        }
    }
}

template <OutputFormat format>
void correct420As(const ImageView& src, const OutputImage& dst, const Yuy2Correction& k) {
    const bool pairs = src.format == AV_PIX_FMT_NV12;
    const auto at = [](auto* plane, int stride, int row) {
        return plane + std::size_t(stride) * std::size_t(row);
    };
    for (int y = 0; y + 1 < src.height; y += 2) {
        const int cy = y / 2;
        const Rows420 in{at(src.planes[0], src.strides[0], y),
                         at(src.planes[0], src.strides[0], y + 1),
                         pairs ? nullptr : at(src.planes[1], src.strides[1], cy),
                         at(src.planes[pairs ? 1 : 2], src.strides[pairs ? 1 : 2], cy)};
        OutRows420 out{at(dst.planes[0], dst.strides[0], y),
                       at(dst.planes[0], dst.strides[0], y + 1), nullptr, nullptr};
        if constexpr (format == OutputFormat::I420) {
            out.u = at(dst.planes[1], dst.strides[1], cy);
            out.v = at(dst.planes[2], dst.strides[2], cy);
        } else if constexpr (format == OutputFormat::NV12) {
            out.v = at(dst.planes[1], dst.strides[1], cy);
        }
        correct420Rows<format>(in, out, src.width, k);
    }
}

// A 4:2:0 picture at video levels (I420 or NV12: what the movie reader gives) into any YUV output
// in another matrix, in one pass; YUY2 repeats each chroma row for its two luma rows.
bool correct420(const ImageView& src, const OutputImage& dst) {
    const Yuy2Correction& k = correctionFor(src, dst);
    switch (dst.format) {
        case OutputFormat::I420:
            correct420As<OutputFormat::I420>(src, dst, k);
            return true;
        case OutputFormat::NV12:
            correct420As<OutputFormat::NV12>(src, dst, k);
            return true;
        case OutputFormat::YUY2:
            correct420As<OutputFormat::YUY2>(src, dst, k);
            return true;
        default:
            return false;
    }
}

// A same-size swscale converter between two formats, kept per thread for the routes it took
// last; the YUV side in the output's matrix.
SwsContext* converter(int srcFormat, int dstFormat, int width, int height, OutputMatrix matrix) {
    struct Entry {
        ScalerPtr context;
        int srcFormat = AV_PIX_FMT_NONE;
        int dstFormat = AV_PIX_FMT_NONE;
        int width = 0;
        int height = 0;
        OutputMatrix matrix = OutputMatrix::BT709;
    };
    thread_local std::array<Entry, 4> entries;
    thread_local std::size_t next = 0;
    for (Entry& entry : entries) {
        if (entry.context && entry.srcFormat == srcFormat && entry.dstFormat == dstFormat &&
            entry.width == width && entry.height == height && entry.matrix == matrix) {
            return entry.context.get();
        }
    }
    Entry& entry = entries[next];
    next = (next + 1) % entries.size();
    entry.context.reset(sws_getContext(width, height, AVPixelFormat(srcFormat), width, height,
                                       AVPixelFormat(dstFormat), SWS_BILINEAR | SWS_ACCURATE_RND,
                                       nullptr, nullptr, nullptr));
    if (!entry.context) {
        return nullptr;
    }
    const int* coefficients =
        sws_getCoefficients(matrix == OutputMatrix::BT709 ? SWS_CS_ITU709 : SWS_CS_ITU601);
    changeColorspace(entry.context.get(), [coefficients](ScalerColorspace& details) {
        details.inverseTable = coefficients;
        details.table = coefficients;
        details.dstRange = 0;
    });
    entry.srcFormat = srcFormat;
    entry.dstFormat = dstFormat;
    entry.width = width;
    entry.height = height;
    entry.matrix = matrix;
    return entry.context.get();
}

bool swscale(const ImageView& src, const OutputImage& dst) {
    SwsContext* context =
        converter(src.format, avFormat(dst.format), src.width, src.height, dst.matrix);
    if (context == nullptr) {
        return false;
    }
    std::uint8_t* const planes[4] = {dst.planes[0], dst.planes[1], dst.planes[2], nullptr};
    const int strides[4] = {dst.strides[0], dst.strides[1], dst.strides[2], 0};
    return sws_scale(context, src.planes, src.strides, 0, src.height, planes, strides) > 0;
}

// A YUV picture in another layout of the same samples (chroma resampled between 4:2:0 and
// 4:2:2), the matrix untouched.
bool repack(const ImageView& s, const OutputImage& d) {
    const int w = s.width;
    const int h = s.height;
    const auto* p = s.planes;
    const auto* st = s.strides;
    switch (d.format) {
        case OutputFormat::I420:
            switch (s.format) {
                case AV_PIX_FMT_YUV420P:
                    return libyuv::I420Copy(p[0], st[0], p[1], st[1], p[2], st[2], d.planes[0],
                                            d.strides[0], d.planes[1], d.strides[1], d.planes[2],
                                            d.strides[2], w, h) == 0;
                case AV_PIX_FMT_NV12:
                    return libyuv::NV12ToI420(p[0], st[0], p[1], st[1], d.planes[0], d.strides[0],
                                              d.planes[1], d.strides[1], d.planes[2], d.strides[2],
                                              w, h) == 0;
                case AV_PIX_FMT_YUYV422:
                    return libyuv::YUY2ToI420(p[0], st[0], d.planes[0], d.strides[0], d.planes[1],
                                              d.strides[1], d.planes[2], d.strides[2], w, h) == 0;
                default:
                    break;
            }
            break;
        case OutputFormat::NV12:
            switch (s.format) {
                case AV_PIX_FMT_YUV420P:
                    return libyuv::I420ToNV12(p[0], st[0], p[1], st[1], p[2], st[2], d.planes[0],
                                              d.strides[0], d.planes[1], d.strides[1], w, h) == 0;
                case AV_PIX_FMT_NV12:
                    return libyuv::NV12Copy(p[0], st[0], p[1], st[1], d.planes[0], d.strides[0],
                                            d.planes[1], d.strides[1], w, h) == 0;
                case AV_PIX_FMT_YUYV422:
                    return libyuv::YUY2ToNV12(p[0], st[0], d.planes[0], d.strides[0], d.planes[1],
                                              d.strides[1], w, h) == 0;
                default:
                    break;
            }
            break;
        case OutputFormat::YUY2:
            switch (s.format) {
                case AV_PIX_FMT_YUV420P:
                    return libyuv::I420ToYUY2(p[0], st[0], p[1], st[1], p[2], st[2], d.planes[0],
                                              d.strides[0], w, h) == 0;
                case AV_PIX_FMT_YUYV422:
                    libyuv::CopyPlane(p[0], st[0], d.planes[0], d.strides[0], w * 2, h);
                    return true;
                default:
                    break;
            }
            break;
        default:
            return false;
    }
    // The rest (UYVY, NV12 to YUY2): swscale, which keeps the samples when only the layout
    // changes.
    return swscale(s, d);
}

// A BGRA or BGRx picture into a BT.601 output at video levels, in one pass: libyuv's BT.601
// tables, with 4:2:0's chroma the mean of each 2 × 2 block (4:2:2's of each pixel pair). The
// fourth byte is never read.
bool rgbToBt601(const ImageView& s, const OutputImage& d) {
    const int w = s.width;
    const int h = s.height;
    switch (d.format) {
        case OutputFormat::I420:
            return libyuv::ARGBToI420(s.planes[0], s.strides[0], d.planes[0], d.strides[0],
                                      d.planes[1], d.strides[1], d.planes[2], d.strides[2], w,
                                      h) == 0;
        case OutputFormat::NV12:
            return libyuv::ARGBToNV12(s.planes[0], s.strides[0], d.planes[0], d.strides[0],
                                      d.planes[1], d.strides[1], w, h) == 0;
        case OutputFormat::YUY2:
            return libyuv::ARGBToYUY2(s.planes[0], s.strides[0], d.planes[0], d.strides[0], w, h) ==
                   0;
        default:
            return false;
    }
}

bool writeYuv(const ImageView& picture, const OutputImage& dst) {
    // The JPEG 4:2:0 format (an MJPEG camera's decoded pictures) is plain 4:2:0 at full range.
    const ImageView src = PixelFormats::plain(picture);
    if (!PixelFormats::isYuv(src.format)) {
        // RGB: of what write() takes, BGRA or BGRx. libyuv knows BT.601 only; swscale takes the
        // rest.
        if (dst.matrix == OutputMatrix::BT601 &&
            (src.format == AV_PIX_FMT_BGRA || src.format == AV_PIX_FMT_BGR0)) {
            return rgbToBt601(src, dst);
        }
        return swscale(src, dst);
    }
    if (inOutputMatrix(src, dst.matrix)) {
        return repack(src, dst);
    }
    if (src.format == AV_PIX_FMT_YUYV422 && !src.fullRange) {
        return correctYuy2(src, dst);
    }
    if ((src.format == AV_PIX_FMT_YUV420P || src.format == AV_PIX_FMT_NV12) && !src.fullRange) {
        return correct420(src, dst);
    }
    const MatrixTables& tables = tablesFor(src, dst.matrix);
    const YuvSamples out = samplesOf(avFormat(dst.format), dst.planes, dst.strides);
    // One pass: read the source's samples, write them corrected in the output's layout. The
    // source is only read.
    std::uint8_t* const planes[3] = {const_cast<std::uint8_t*>(src.planes[0]),
                                     const_cast<std::uint8_t*>(src.planes[1]),
                                     const_cast<std::uint8_t*>(src.planes[2])};
    correctMatrix(samplesOf(src.format, planes, src.strides), out, src.width, src.height, tables);
    return true;
}

}  // namespace

const char* OutputPixels::name(OutputFormat format) {
    return PixelFormats::of(format).name;
}

bool OutputPixels::fits(OutputFormat format, int width, int height) {
    if (width <= 0 || height <= 0) {
        return false;
    }
    return !isYuvOutput(format) || (width % 2 == 0 && height % 2 == 0);
}

std::size_t OutputPixels::frameBytes(OutputFormat format, int width, int height) {
    const std::size_t w = std::size_t(width);
    const std::size_t h = std::size_t(height);
    switch (format) {
        case OutputFormat::I420:
        case OutputFormat::NV12:
            return w * h + 2 * (w / 2) * (h / 2);
        case OutputFormat::YUY2:
            return w * 2 * h;
        case OutputFormat::BGRA:
        case OutputFormat::BGRx:
            return w * 4 * h;
    }
    return 0;
}

int OutputPixels::lineStride(OutputFormat format, int width) {
    switch (format) {
        case OutputFormat::I420:
        case OutputFormat::NV12:
            return width;
        case OutputFormat::YUY2:
            return width * 2;
        case OutputFormat::BGRA:
        case OutputFormat::BGRx:
            return width * 4;
    }
    return 0;
}

OutputImage OutputPixels::packedAt(OutputFormat format, int width, int height, std::uint8_t* base,
                                   OutputMatrix matrix) {
    OutputImage image;
    image.format = format;
    image.matrix = matrix;
    image.width = width;
    image.height = height;
    image.planes[0] = base;
    image.strides[0] = lineStride(format, width);
    const std::size_t lumaBytes = std::size_t(width) * std::size_t(height);
    if (format == OutputFormat::I420) {
        image.planes[1] = base + lumaBytes;
        image.strides[1] = width / 2;
        image.planes[2] = image.planes[1] + std::size_t(width / 2) * std::size_t(height / 2);
        image.strides[2] = width / 2;
    } else if (format == OutputFormat::NV12) {
        image.planes[1] = base + lumaBytes;
        image.strides[1] = width;
    }
    return image;
}

ImageView OutputPixels::viewOf(const OutputImage& image) {
    ImageView view;
    view.width = image.width;
    view.height = image.height;
    view.format = avFormat(image.format);
    for (int i = 0; i < 3; ++i) {
        view.planes[i] = image.planes[i];
        view.strides[i] = image.strides[i];
    }
    view.colorSpace = image.matrix == OutputMatrix::BT709 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
    view.fullRange = false;
    return view;
}

bool OutputPixels::isYUV(const ImageView& src) {
    return PixelFormats::takes(src.format, PixelFormats::kRecording);
}

bool OutputPixels::canWrite(const ImageView& src) {
    return CameraPixels::canConvert(src);
}

bool OutputPixels::write(const ImageView& source, const OutputImage& dst) {
    if (dst.planes[0] == nullptr || source.width != dst.width || source.height != dst.height ||
        !fits(dst.format, dst.width, dst.height) || !canWrite(source)) {
        return false;
    }
    if (!isYuvOutput(dst.format)) {
        return CameraPixels::toBGRA(source, dst.planes[0], std::size_t(dst.strides[0]));
    }
    return writeYuv(source, dst);
}

}  // namespace velmora::platform
