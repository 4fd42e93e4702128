#include "platform/media/BGRAScaler.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/PixelBuffer.h"
#include "platform/media/CameraPixels.h"
#include "platform/media/DisplayRotation.h"
#include "platform/media/FFmpegHandles.h"
#include "platform/media/FFmpegLog.h"
#include "platform/media/PixelFormats.h"

namespace velmora::platform {

static_assert(ImageView::kFormatBGRA == AV_PIX_FMT_BGRA);
static_assert(ImageView::kColorSpaceUnspecified == AVCOL_SPC_UNSPECIFIED);

namespace {

// swscale's filters for sources other than BGRA. On YUV, its fast bilinear path and the area
// filter cost a sixth less than the exact bilinear one for 1080p into 720p and keep flat colours
// within the same three levels of the exact conversion (its conversion tables set that limit),
// darkening them by about one level on average; the fast path only blends two source pixels, so
// beyond a 2× shrink the area filter takes over before it aliases. On RGB formats the fast path
// shifts colours by several levels and smears alternating columns, so those keep the exact
// bilinear filter, with full-resolution input chroma (about a third faster there).
constexpr int kYuvFlags = SWS_FAST_BILINEAR;
constexpr int kYuvShrinkFlags = SWS_AREA;
constexpr int kRgbFlags = SWS_BILINEAR | SWS_FULL_CHR_H_INP;

constexpr std::size_t kAlignment = PixelBuffer::kRowAlignment;

// Filter weights are 14-bit fixed point, summing to exactly one. The line between the two passes
// keeps each channel in 1/128 steps (255 × 128 still fits int16), so rounding twice costs less
// than a hundredth of a level.
constexpr int kWeightBits = 14;
constexpr int kWeightOne = 1 << kWeightBits;
constexpr int kLineBits = 7;
// Filters of more than two taps sum 32-bit products: a line sample times a weight stays below
// 2^29, and so does any sum of them.
constexpr int kRowShift = kWeightBits - kLineBits;
constexpr int kColumnShift = kWeightBits + kLineBits;
// Two-tap filters (bilinear, or the area average at exactly 2×) multiply in 16 bits and keep the
// high halves: rows take their weights in 1/32768 steps on samples scaled to 1/256, giving the
// line's 1/128 steps; columns take theirs in 1/32768 steps (one is 32767) on the line, giving
// 1/64 steps. Each product is truncated, by less than one step.
constexpr int kTwoTapOutBits = 6;

std::size_t alignedRowBytes(int width) {
    return (std::size_t(width) * 4 + kAlignment - 1) / kAlignment * kAlignment;
}

#if defined(__SSE2__)
// Two adjacent 14-bit weights as one 32-bit word, the first in the low half: the layout of a pair
// of 16-bit lanes that a multiply-add of interleaved samples expects.
std::int32_t weightPair(const std::int16_t* weights) {
    std::int32_t pair = 0;
    std::memcpy(&pair, weights, sizeof pair);
    return pair;
}
#endif

// A 14-bit weight in the 1/32768 steps of the two-tap row pass.
std::uint16_t twoTapRowWeight(std::int16_t weight) {
    return std::uint16_t(weight * 2);
}

// A 14-bit weight in the 1/32768 steps of the two-tap column pass, where one is 32767.
std::int16_t twoTapColumnWeight(std::int16_t weight) {
    return std::int16_t(std::min(weight * 2, 32767));
}

// Vertical pass, two taps: channel i of line is a[i] × wa + b[i] × wb in 1/128 steps.
void blendTwoRows(const std::uint8_t* a, const std::uint8_t* b, std::int16_t weightA,
                  std::int16_t weightB, int width, std::int16_t* line) {
    const int channels = width * 4;
    const std::uint16_t wa = twoTapRowWeight(weightA);
    const std::uint16_t wb = twoTapRowWeight(weightB);
    int i = 0;
#if defined(__SSE2__)
    // Bytes unpacked into the high half of each 16-bit lane are the samples times 256.
    const __m128i zero = _mm_setzero_si128();
    const __m128i va = _mm_set1_epi16(std::int16_t(wa));
    const __m128i vb = _mm_set1_epi16(std::int16_t(wb));
    for (; i + 16 <= channels; i += 16) {
        const __m128i pa = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i pb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        const __m128i low = _mm_add_epi16(_mm_mulhi_epu16(_mm_unpacklo_epi8(zero, pa), va),
                                          _mm_mulhi_epu16(_mm_unpacklo_epi8(zero, pb), vb));
        const __m128i high = _mm_add_epi16(_mm_mulhi_epu16(_mm_unpackhi_epi8(zero, pa), va),
                                           _mm_mulhi_epu16(_mm_unpackhi_epi8(zero, pb), vb));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(line + i), low);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(line + i + 8), high);
    }
#endif
    for (; i < channels; ++i) {
        line[i] = std::int16_t(((a[i] * wa) >> 8) + ((b[i] * wb) >> 8));
    }
}

// Vertical pass, any even number of taps: channel i of line is the weighted sum of channel i of
// the rows, in 1/128 steps.
void blendRows(const std::uint8_t* const* rows, const std::int16_t* weights, int taps, int width,
               std::int16_t* line) {
    const int channels = width * 4;
    int i = 0;
#if defined(__SSE2__)
    // Sixteen channels at a time: the bytes of two rows are interleaved and widened, so one
    // multiply-add per four channels applies both rows' weights.
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi32(1 << (kRowShift - 1));
    for (; i + 16 <= channels; i += 16) {
        __m128i sum0 = half;
        __m128i sum1 = half;
        __m128i sum2 = half;
        __m128i sum3 = half;
        for (int k = 0; k < taps; k += 2) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k + 1] + i));
            const __m128i w = _mm_set1_epi32(weightPair(weights + k));
            const __m128i low = _mm_unpacklo_epi8(a, b);
            const __m128i high = _mm_unpackhi_epi8(a, b);
            sum0 = _mm_add_epi32(sum0, _mm_madd_epi16(_mm_unpacklo_epi8(low, zero), w));
            sum1 = _mm_add_epi32(sum1, _mm_madd_epi16(_mm_unpackhi_epi8(low, zero), w));
            sum2 = _mm_add_epi32(sum2, _mm_madd_epi16(_mm_unpacklo_epi8(high, zero), w));
            sum3 = _mm_add_epi32(sum3, _mm_madd_epi16(_mm_unpackhi_epi8(high, zero), w));
        }
        const __m128i first =
            _mm_packs_epi32(_mm_srai_epi32(sum0, kRowShift), _mm_srai_epi32(sum1, kRowShift));
        const __m128i second =
            _mm_packs_epi32(_mm_srai_epi32(sum2, kRowShift), _mm_srai_epi32(sum3, kRowShift));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(line + i), first);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(line + i + 8), second);
    }
#endif
    for (; i < channels; ++i) {
        int sum = 1 << (kRowShift - 1);
        for (int k = 0; k < taps; ++k) {
            sum += int(rows[k][i]) * weights[k];
        }
        line[i] = std::int16_t(sum >> kRowShift);
    }
}

// Horizontal pass, two taps: pixel x of out blends line pixels first[x] and first[x] + 1. lanes
// holds the weights in the two-tap column steps, for each pair of pixels x, x + 1 as
// (w0(x) × 4, w0(x + 1) × 4, w1(x) × 4, w1(x + 1) × 4). Writes exactly width pixels.
void blendTwoColumns(const std::int16_t* line, const int* first, const std::int16_t* lanes,
                     int width, std::uint8_t* out) {
    int x = 0;
#if defined(__SSE2__)
    // Two pixels share a register: the left taps of both in one half each, the right taps in
    // another register, so two multiplies and an add give both.
    const auto two = [&](int at) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + first[at] * 4));
        const __m128i q =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + first[at + 1] * 4));
        const std::int16_t* w = lanes + std::ptrdiff_t(at) * 8;
        const __m128i left = _mm_mulhi_epi16(_mm_unpacklo_epi64(p, q),
                                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(w)));
        const __m128i right = _mm_mulhi_epi16(
            _mm_unpackhi_epi64(p, q), _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + 8)));
        return _mm_add_epi16(left, right);
    };
    const __m128i half = _mm_set1_epi16(1 << (kTwoTapOutBits - 1));
    for (; x + 4 <= width; x += 4) {
        const __m128i low = _mm_srai_epi16(_mm_add_epi16(two(x), half), kTwoTapOutBits);
        const __m128i high = _mm_srai_epi16(_mm_add_epi16(two(x + 2), half), kTwoTapOutBits);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + std::ptrdiff_t(x) * 4),
                         _mm_packus_epi16(low, high));
    }
#endif
    for (; x < width; ++x) {
        const std::int16_t* source = line + std::ptrdiff_t(first[x]) * 4;
        const std::int16_t* w = lanes + std::ptrdiff_t(x / 2) * 16 + (x % 2) * 4;
        for (int channel = 0; channel < 4; ++channel) {
            const int sum = ((source[channel] * w[0]) >> 16) + ((source[4 + channel] * w[8]) >> 16);
            out[x * 4 + channel] =
                std::uint8_t((sum + (1 << (kTwoTapOutBits - 1))) >> kTwoTapOutBits);
        }
    }
}

// Horizontal pass, any even number of taps: pixel x of out is the weighted sum of line's pixels
// first[x] to first[x] + taps - 1, rounded back to bytes. Writes exactly width pixels.
void blendColumns(const std::int16_t* line, const int* first, const std::int16_t* weights, int taps,
                  int width, std::uint8_t* out) {
    int x = 0;
#if defined(__SSE2__)
    // Two neighbouring line pixels are loaded together and their channels interleaved, so one
    // multiply-add applies both weights to all four channels.
    const __m128i half = _mm_set1_epi32(1 << (kColumnShift - 1));
    const auto one = [&](int at) {
        const std::int16_t* source = line + std::ptrdiff_t(first[at]) * 4;
        const std::int16_t* w = weights + std::ptrdiff_t(at) * taps;
        __m128i sum = half;
        for (int k = 0; k < taps; k += 2) {
            const __m128i two = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + k * 4));
            const __m128i paired = _mm_unpacklo_epi16(two, _mm_shuffle_epi32(two, 0xEE));
            sum = _mm_add_epi32(sum, _mm_madd_epi16(paired, _mm_set1_epi32(weightPair(w + k))));
        }
        return _mm_srai_epi32(sum, kColumnShift);
    };
    for (; x + 4 <= width; x += 4) {
        const __m128i low = _mm_packs_epi32(one(x), one(x + 1));
        const __m128i high = _mm_packs_epi32(one(x + 2), one(x + 3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + std::ptrdiff_t(x) * 4),
                         _mm_packus_epi16(low, high));
    }
#endif
    for (; x < width; ++x) {
        const std::int16_t* source = line + std::ptrdiff_t(first[x]) * 4;
        const std::int16_t* w = weights + std::ptrdiff_t(x) * taps;
        for (int channel = 0; channel < 4; ++channel) {
            int sum = 1 << (kColumnShift - 1);
            for (int k = 0; k < taps; ++k) {
                sum += source[k * 4 + channel] * w[k];
            }
            // Weights are positive and sum to one, so the result is already a byte.
            out[x * 4 + channel] = std::uint8_t(sum >> kColumnShift);
        }
    }
}

// count copies of one pixel from out on, two at a time.
void fillPixels(std::uint8_t* out, std::uint32_t pixel, int count) {
    const std::uint64_t two = pixel | (std::uint64_t(pixel) << 32);
    int i = 0;
    for (; i + 2 <= count; i += 2) {
        std::memcpy(out + std::ptrdiff_t(i) * 4, &two, sizeof two);
    }
    if (i < count) {
        std::memcpy(out + std::ptrdiff_t(i) * 4, &pixel, sizeof pixel);
    }
}

// One row of blocks: pixels starts[i] to starts[i + 1] - 1 of row show sample i, for count
// samples whose runs cover the row's width pixels in order.
void fillRuns(const std::uint8_t* samples, const int* starts, int count, [[maybe_unused]] int width,
              std::uint8_t* row) {
    int i = 0;
#if defined(__SSE2__)
    // Four pixels a store from each run's start. A run's last store may spill up to three pixels
    // into the runs after it, which are written next; runs ending near the row's end are left to
    // the plain loop so that nothing is written past it.
    for (; i < count && starts[i + 1] + 3 <= width; ++i) {
        std::int32_t pixel = 0;
        std::memcpy(&pixel, samples + std::ptrdiff_t(i) * 4, sizeof pixel);
        const __m128i four = _mm_set1_epi32(pixel);
        for (int x = starts[i]; x < starts[i + 1]; x += 4) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row + std::ptrdiff_t(x) * 4), four);
        }
    }
#endif
    for (; i < count; ++i) {
        std::uint32_t pixel = 0;
        std::memcpy(&pixel, samples + std::ptrdiff_t(i) * 4, sizeof pixel);
        fillPixels(row + std::ptrdiff_t(starts[i]) * 4, pixel, starts[i + 1] - starts[i]);
    }
}

// Paints the neutral fill around a fitted rectangle: what dst.fill() would leave there once the
// rectangle is drawn, without writing the rectangle twice.
void paintLetterbox(PixelBuffer& dst, const BGRAScaler::Fit& fit) {
    const auto fillRow = [&](int y, int from, int count) {
        fillPixels(dst.row(y) + std::ptrdiff_t(from) * 4, PixelBuffer::kNeutralFill, count);
    };
    const int right = fit.x + fit.width;
    for (int y = 0; y < dst.height(); ++y) {
        if (y < fit.y || y >= fit.y + fit.height) {
            fillRow(y, 0, dst.width());
            continue;
        }
        fillRow(y, 0, fit.x);
        fillRow(y, right, dst.width() - right);
    }
}

// Where runs of the nearest small sample start along one axis: dst position p shows small sample
// ((2p + 1) × smallSize) / (2 × dstSize), the one whose span holds p's centre.
void nearestRuns(int smallSize, int dstSize, std::vector<int>& starts) {
    starts.assign(std::size_t(smallSize) + 1, dstSize);
    int next = 0;  // the first small sample whose run has not started yet
    for (int p = 0; p < dstSize; ++p) {
        const auto sample =
            int((2 * std::int64_t(p) + 1) * smallSize / (2 * std::int64_t(dstSize)));
        while (next <= sample) {
            starts[std::size_t(next++)] = p;
        }
    }
}

// Copies pixels BGRx to BGRA: the fourth byte of each becomes 0xFF.
void copyOpaque(std::uint8_t* dst, const std::uint8_t* src, int pixels) {
    int x = 0;
#if defined(__SSE2__)
    const __m128i alpha = _mm_set1_epi32(std::int32_t(0xFF000000u));
    for (; x + 4 <= pixels; x += 4) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * x), _mm_or_si128(p, alpha));
    }
#endif
    for (; x < pixels; ++x) {
        std::memmove(dst + 4 * x, src + 4 * x, 3);  // also called in place
        dst[4 * x + 3] = 0xFF;
    }
}

}  // namespace

void BGRAScaler::ContextDeleter::operator()(SwsContext* context) const {
    sws_freeContext(context);
}

void BGRAScaler::MemoryDeleter::operator()(std::uint8_t* memory) const {
    std::free(memory);
}

void BGRAScaler::AxisFilter::build(int srcSize, int dstSize, Filter filter) {
    // Output i's centre sits at (i + 0.5) × srcSize / dstSize in source pixels. Bilinear blends
    // the two source pixels around it. Shrunk by more than 2×, bilinear would skip pixels and
    // alias, so the area average takes every source pixel under output i's span
    // [i × srcSize / dstSize, (i + 1) × srcSize / dstSize), weighted by how much of it is covered.
    // Both are computed on integers (positions times dstSize or 2 × dstSize), so the tables are
    // exact up to the final rounding; weights are rounded cumulatively so that they sum to exactly
    // one and none goes negative.
    const bool area = filter == Filter::Area || srcSize > 2 * dstSize;
    const std::int64_t src = srcSize;
    const std::int64_t dst = dstSize;
    int widest = 1;
    if (area) {
        for (std::int64_t i = 0; i < dst; ++i) {
            const std::int64_t low = i * src / dst;
            const std::int64_t high = ((i + 1) * src - 1) / dst;
            widest = std::max(widest, int(high - low + 1));
        }
    } else {
        widest = 2;
    }
    taps = (widest + 1) / 2 * 2;
    first.assign(std::size_t(dstSize), 0);
    weights.assign(std::size_t(dstSize) * std::size_t(taps), 0);

    for (std::int64_t i = 0; i < dst; ++i) {
        std::int16_t* w = weights.data() + i * taps;
        if (area) {
            // In units of 1 / dstSize source pixels: source pixel k spans [k × dst, (k + 1) × dst)
            // and output i spans [i × src, (i + 1) × src).
            const std::int64_t low = i * src / dst;
            const std::int64_t high = ((i + 1) * src - 1) / dst;
            first[std::size_t(i)] = int(low);
            std::int64_t covered = 0;
            std::int64_t given = 0;
            for (std::int64_t k = low; k <= high; ++k) {
                covered += std::min((k + 1) * dst, (i + 1) * src) - std::max(k * dst, i * src);
                const std::int64_t upTo = (2 * covered * kWeightOne + src) / (2 * src);
                w[k - low] = std::int16_t(upTo - given);
                given = upTo;
            }
            continue;
        }
        // The centre minus half a pixel, scaled by 2 × dst.
        const std::int64_t position = (2 * i + 1) * src - dst;
        const std::int64_t scale = 2 * dst;
        if (position <= 0) {
            first[std::size_t(i)] = 0;
            w[0] = kWeightOne;
            continue;
        }
        const std::int64_t left = position / scale;
        if (left >= src - 1) {
            first[std::size_t(i)] = int(src - 1);
            w[0] = kWeightOne;
            continue;
        }
        const std::int64_t right =
            ((position - left * scale) * 2 * kWeightOne + scale) / (2 * scale);
        first[std::size_t(i)] = int(left);
        w[0] = std::int16_t(kWeightOne - right);
        w[1] = std::int16_t(right);
    }
}

void BGRAScaler::Resampler::build(const Geometry& made, Filter filter) {
    rows.build(made.srcHeight, made.dstHeight, filter);
    columns.build(made.srcWidth, made.dstWidth, filter);
    // The last outputs' taps may run past the last source pixel with zero weights; the padding
    // they read is zero.
    line.assign((std::size_t(made.srcWidth) + std::size_t(columns.taps)) * 4, 0);
    lanes.clear();
    if (columns.taps == 2) {
        // See blendTwoColumns(): per pair of outputs, each weight repeated for four channels.
        lanes.assign((std::size_t(made.dstWidth) + 1) / 2 * 16, 0);
        for (int x = 0; x < made.dstWidth; ++x) {
            std::int16_t* w = lanes.data() + std::ptrdiff_t(x / 2) * 16 + (x % 2) * 4;
            for (int channel = 0; channel < 4; ++channel) {
                w[channel] = twoTapColumnWeight(columns.weights[std::size_t(x) * 2]);
                w[8 + channel] = twoTapColumnWeight(columns.weights[std::size_t(x) * 2 + 1]);
            }
        }
    }
    taps.assign(std::size_t(rows.taps), nullptr);
    geometry = made;
    valid = true;
}

void BGRAScaler::Resampler::run(const std::uint8_t* src, std::ptrdiff_t srcStride,
                                std::uint8_t* dst, std::ptrdiff_t dstStride) {
    // Rows first: the vertical pass is plain arithmetic over whole rows, and the horizontal one,
    // which gathers, then runs once per output row rather than once per source row.
    const int lastRow = geometry.srcHeight - 1;
    for (int y = 0; y < geometry.dstHeight; ++y) {
        const int top = rows.first[std::size_t(y)];
        for (int k = 0; k < rows.taps; ++k) {
            // Taps past the last row have zero weight; they read the last row again.
            taps[std::size_t(k)] = src + srcStride * std::min(top + k, lastRow);
        }
        const std::int16_t* rowWeights = rows.weights.data() + std::ptrdiff_t(y) * rows.taps;
        if (rows.taps == 2) {
            blendTwoRows(taps[0], taps[1], rowWeights[0], rowWeights[1], geometry.srcWidth,
                         line.data());
        } else {
            blendRows(taps.data(), rowWeights, rows.taps, geometry.srcWidth, line.data());
        }
        std::uint8_t* const out = dst + dstStride * y;
        if (columns.taps == 2) {
            blendTwoColumns(line.data(), columns.first.data(), lanes.data(), geometry.dstWidth,
                            out);
        } else {
            blendColumns(line.data(), columns.first.data(), columns.weights.data(), columns.taps,
                         geometry.dstWidth, out);
        }
    }
}

void BGRAScaler::BlockRuns::build(const Geometry& made) {
    nearestRuns(made.srcWidth, made.dstWidth, columns);
    nearestRuns(made.srcHeight, made.dstHeight, rows);
    geometry = made;
    valid = true;
}

BGRAScaler::BGRAScaler(std::string logSubsystem) : log_(std::move(logSubsystem), "BGRAScaler") {
    FFmpegLog::route();
}

BGRAScaler::~BGRAScaler() = default;

BGRAScaler::Fit BGRAScaler::fit(int srcWidth, int srcHeight, int dstWidth, int dstHeight) {
    const double srcAspect = double(srcWidth) / double(srcHeight);
    const double dstAspect = double(dstWidth) / double(dstHeight);
    long fitWidth = 0;
    long fitHeight = 0;
    if (srcAspect > dstAspect) {
        fitWidth = dstWidth;
        fitHeight = std::lround(dstWidth / srcAspect);
    } else {
        fitHeight = dstHeight;
        fitWidth = std::lround(dstHeight * srcAspect);
    }
    int width = int(std::min<long>(dstWidth, fitWidth));
    int height = int(std::min<long>(dstHeight, fitHeight));
    if (width < 3) {
        width = 2;
    }
    if (height < 3) {
        height = 2;
    }
    const int padX = dstWidth - width;
    const int padY = dstHeight - height;
    return Fit{width, height, padX / 2, padY / 2, padX > 1 || padY > 1};
}

bool BGRAScaler::scale(const PixelBuffer& src, PixelBuffer& dst) {
    return scale(ImageView::of(src), dst);
}

bool BGRAScaler::scale(const ImageView& src, PixelBuffer& dst) {
    return scale(src, dst, 0);
}

bool BGRAScaler::scale(const ImageView& src, PixelBuffer& dst, int rotationDegrees) {
    if (!src.hasPixels() || dst.width() < 2 || dst.height() < 2) {
        dst.fill(PixelBuffer::kNeutralFill);
        return false;
    }
    const bool turned = DisplayRotation::turns(rotationDegrees);
    if (PixelFormats::is(src.format, PixelFormats::Family::PackedYuv)) {
        if (!turned && convertPackedInPlace(src, dst)) {
            return true;
        }
        if (const std::optional<ImageView> planar = unpack(src)) {
            return scale(*planar, dst, rotationDegrees);
        }
    }
    const bool swapped = turned && DisplayRotation::swapsSides(rotationDegrees);
    const Fit target = fit(swapped ? src.height : src.width, swapped ? src.width : src.height,
                           dst.width(), dst.height());
    if (target.paintsNeutral) {
        paintLetterbox(dst, target);
    }
    const Region place{dst.row(target.y) + std::size_t(target.x) * 4,
                       std::ptrdiff_t(dst.bytesPerRow()), target.width, target.height,
                       target.x == 0 && target.width == dst.width()};
    if (!turned) {
        return scaleInto(src, place, dst);
    }
    // Scaled as coded into a picture of its own (a row to spare past the last, for converters
    // that write past the width), then turned into its place.
    const int codedWidth = swapped ? target.height : target.width;
    const int codedHeight = swapped ? target.width : target.height;
    const std::size_t codedStride = alignedRowBytes(codedWidth);
    if (!reserve(turnPicture_, codedStride * (std::size_t(codedHeight) + 1))) {
        return fail(dst, AVERROR(ENOMEM));
    }
    const Region coded{turnPicture_.memory.get(), std::ptrdiff_t(codedStride), codedWidth,
                       codedHeight, true};
    if (!scaleInto(src, coded, dst)) {
        return false;
    }
    DisplayRotation::turn(coded.pixels, coded.stride, coded.width, coded.height, place.pixels,
                          place.stride, rotationDegrees, 4);
    return true;
}

bool BGRAScaler::scaleInto(const ImageView& src, const Region& out, PixelBuffer& dst) {
    if (src.format == AV_PIX_FMT_BGRA || src.format == AV_PIX_FMT_BGR0) {
        return scaleBGRA(src, out, src.format == AV_PIX_FMT_BGR0);
    }
    if (convert420(src, out)) {
        return true;
    }

    // One fitted geometry is kept at a time, whichever path made it.
    fitResampler_.valid = false;
    Geometry geometry{src.width, src.height, src.format, out.width, out.height};
    // A YUV format's matrix and range are told to swscale.
    if (PixelFormats::isYuv(src.format)) {
        geometry.yuvMatrix = src.colorSpace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_ITU601;
        geometry.fullRange = PixelFormats::isFullRange(src);
    }
    SwsContext* context = contextFor(geometry);
    if (context == nullptr) {
        // An unsupported source format: the conversion cannot run.
        return fail(dst, AVERROR(EINVAL));
    }

    // swscale may write a few pixels past the requested width (it rounds rows up to groups of
    // pixels, and its same-size converters copy whole strides), which is harmless in a row's
    // padding but would spill into the letterbox, the untouched slack column or past the end of
    // the buffer. So only a picture that spans whole rows is written in place; a narrower one goes
    // through a private picture whose rows are copied in.
    std::uint8_t* picture = out.pixels;
    std::size_t pictureStride = std::size_t(out.stride);
    if (!out.wholeRows) {
        pictureStride = alignedRowBytes(out.width);
        if (!reserve(fitPicture_, pictureStride * std::size_t(out.height))) {
            return fail(dst, AVERROR(ENOMEM));
        }
        picture = fitPicture_.memory.get();
    }
    std::uint8_t* const outPlanes[4] = {picture, nullptr, nullptr, nullptr};
    const int outStrides[4] = {int(pictureStride), 0, 0, 0};
    const int result =
        sws_scale(context, src.planes, src.strides, 0, src.height, outPlanes, outStrides);
    if (result <= 0) {
        return fail(dst, result);
    }
    if (!out.wholeRows) {
        const std::size_t rowBytes = std::size_t(out.width) * 4;
        for (int y = 0; y < out.height; ++y) {
            std::memcpy(out.pixels + out.stride * y, picture + pictureStride * std::size_t(y),
                        rowBytes);
        }
    }
    return true;
}

bool BGRAScaler::convert420(const ImageView& src, const Region& out) {
    // The 4:2:0 formats CameraPixels converts.
    const bool is420 = PixelFormats::is(src.format, PixelFormats::Family::PlanarYuv) &&
                       PixelFormats::takes(src.format, PixelFormats::kPassthrough);
    if (!is420 || out.width != src.width || out.height != src.height) {
        return false;
    }
    // Exactly width pixels a row, so the letterbox and any slack stay as they are; false (nothing
    // written) for what the direct conversion leaves to swscale.
    return CameraPixels::toBGRA(src, out.pixels, std::size_t(out.stride));
}

bool BGRAScaler::convertPackedInPlace(const ImageView& src, PixelBuffer& dst) {
    // A picture that fills whole rows of dst at its own size needs no scaling: one direct
    // conversion, without the planar detour.
    const Fit target = fit(src.width, src.height, dst.width(), dst.height());
    if (target.width != src.width || target.height != src.height || target.x != 0 ||
        target.width != dst.width() || !CameraPixels::canConvert(src)) {
        return false;
    }
    if (target.paintsNeutral) {
        paintLetterbox(dst, target);
    }
    return CameraPixels::toBGRA(src, dst.row(target.y), dst.bytesPerRow());
}

std::optional<ImageView> BGRAScaler::unpack(const ImageView& src) {
    if (src.width % 2 != 0 || src.height % 2 != 0) {
        return std::nullopt;
    }
    const Geometry geometry{src.width, src.height, src.format, src.width, src.height};
    if (!unpackContext_.context || !(unpackContext_.geometry == geometry)) {
        // Same size and no colour change: swscale's direct unpacking, no filtering.
        unpackContext_.context.reset(
            sws_getContext(src.width, src.height, AVPixelFormat(src.format), src.width, src.height,
                           AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr, nullptr));
        unpackContext_.geometry = geometry;
        if (!unpackContext_.context) {
            return std::nullopt;
        }
        ++contextsMade_;
    }
    const std::size_t lumaStride =
        (std::size_t(src.width) + kAlignment - 1) / kAlignment * kAlignment;
    const std::size_t chromaStride =
        (std::size_t(src.width / 2) + kAlignment - 1) / kAlignment * kAlignment;
    const std::size_t lumaBytes = lumaStride * std::size_t(src.height);
    const std::size_t chromaBytes = chromaStride * std::size_t(src.height / 2);
    if (!reserve(unpacked_, lumaBytes + 2 * chromaBytes)) {
        return std::nullopt;
    }
    ImageView planar;
    planar.width = src.width;
    planar.height = src.height;
    planar.format = AV_PIX_FMT_YUV420P;
    planar.colorSpace = src.colorSpace;
    planar.fullRange = src.fullRange;
    std::uint8_t* const base = unpacked_.memory.get();
    std::uint8_t* const planes[4] = {base, base + lumaBytes, base + lumaBytes + chromaBytes,
                                     nullptr};
    const int strides[4] = {int(lumaStride), int(chromaStride), int(chromaStride), 0};
    if (sws_scale(unpackContext_.context.get(), src.planes, src.strides, 0, src.height, planes,
                  strides) <= 0) {
        return std::nullopt;
    }
    for (int i = 0; i < 3; ++i) {
        planar.planes[i] = planes[i];
        planar.strides[i] = strides[i];
    }
    return planar;
}

bool BGRAScaler::scaleBGRA(const ImageView& src, const Region& out, bool opaque) {
    // One fitted geometry is kept at a time, whichever path made it.
    fitContext_.context.reset();
    const auto srcStride = std::ptrdiff_t(src.strides[0]);
    if (src.width == out.width && src.height == out.height) {
        const std::size_t rowBytes = std::size_t(src.width) * 4;
        for (int y = 0; y < src.height; ++y) {
            if (opaque) {
                copyOpaque(out.pixels + out.stride * y, src.planes[0] + srcStride * y, src.width);
            } else {
                std::memcpy(out.pixels + out.stride * y, src.planes[0] + srcStride * y, rowBytes);
            }
        }
        return true;
    }
    Resampler& resampler = resamplerFor(
        fitResampler_, Geometry{src.width, src.height, AV_PIX_FMT_BGRA, out.width, out.height},
        Filter::Fit);
    resampler.run(src.planes[0], srcStride, out.pixels, out.stride);
    if (opaque) {
        // The unused bytes were blended like alpha: set it over the fitted picture, in place.
        for (int y = 0; y < out.height; ++y) {
            copyOpaque(out.pixels + out.stride * y, out.pixels + out.stride * y, out.width);
        }
    }
    return true;
}

bool BGRAScaler::pixelate(const PixelBuffer& src, PixelBuffer& dst, int blockFactor) {
    if (src.data() == nullptr || dst.data() == nullptr) {
        return false;
    }
    const int factor = blockFactor < 3 ? 2 : blockFactor;
    const int smallWidth = std::max(8, src.width() / factor);
    const int smallHeight = std::max(8, src.height() / factor);
    const std::size_t smallStride = alignedRowBytes(smallWidth);
    const std::size_t smallBytes = smallStride * std::size_t(smallHeight);
    if (!reserve(pixBuffer_, smallBytes + alignedRowBytes(dst.width()))) {
        return false;
    }
    std::uint8_t* const small = pixBuffer_.memory.get();
    std::uint8_t* const band = small + smallBytes;  // one row of blocks, built before copying

    // Down: each small pixel is the area average of its cell of src.
    Resampler& down =
        resamplerFor(downResampler_,
                     Geometry{src.width(), src.height(), AV_PIX_FMT_BGRA, smallWidth, smallHeight},
                     Filter::Area);
    const BlockRuns& up =
        blockRunsFor(Geometry{smallWidth, smallHeight, AV_PIX_FMT_BGRA, dst.width(), dst.height()});
    down.run(src.data(), std::ptrdiff_t(src.bytesPerRow()), small, std::ptrdiff_t(smallStride));

    // Up: every block is one colour, so a band of blocks is one row repeated. The row is filled
    // run by run in cached scratch memory and copied to each row of the band: many small stores
    // straight into a large frame cost several times more than whole-row copies.
    const std::size_t dstRowBytes = std::size_t(dst.width()) * 4;
    for (int j = 0; j < smallHeight; ++j) {
        const int top = up.rows[std::size_t(j)];
        const int bottom = up.rows[std::size_t(j) + 1];
        if (top >= bottom) {
            continue;
        }
        fillRuns(small + smallStride * std::size_t(j), up.columns.data(), smallWidth, dst.width(),
                 band);
        for (int y = top; y < bottom; ++y) {
            std::memcpy(dst.row(y), band, dstRowBytes);
        }
    }
    return true;
}

void BGRAScaler::copyOrScale(const PixelBuffer& src, PixelBuffer& dst) {
    if (src.width() != dst.width() || src.height() != dst.height()) {
        scale(src, dst);
        return;
    }
    if (src.data() == nullptr || dst.data() == nullptr) {
        dst.fill(PixelBuffer::kNeutralFill);
        return;
    }
    if (src.bytesPerRow() == dst.bytesPerRow()) {
        std::memcpy(dst.data(), src.data(), src.bytesPerRow() * std::size_t(src.height()));
        return;
    }
    const std::size_t rowBytes = std::min(src.bytesPerRow(), dst.bytesPerRow());
    for (int y = 0; y < src.height(); ++y) {
        std::memcpy(dst.row(y), src.row(y), rowBytes);
    }
}

SwsContext* BGRAScaler::contextFor(const Geometry& geometry) {
    CachedContext& cache = fitContext_;
    if (cache.context && cache.geometry == geometry) {
        return cache.context.get();
    }
    // swscale aborts the process on a format it does not know instead of failing.
    if (!sws_isSupportedInput(AVPixelFormat(geometry.srcFormat))) {
        cache.context.reset();
        return nullptr;
    }
    int flags = kRgbFlags;
    if (geometry.yuvMatrix != 0) {
        const bool shrinksMuch = geometry.srcWidth > 2 * geometry.dstWidth ||
                                 geometry.srcHeight > 2 * geometry.dstHeight;
        flags = shrinksMuch ? kYuvShrinkFlags : kYuvFlags;
    }
    cache.context.reset(sws_getContext(
        geometry.srcWidth, geometry.srcHeight, AVPixelFormat(geometry.srcFormat), geometry.dstWidth,
        geometry.dstHeight, AV_PIX_FMT_BGRA, flags, nullptr, nullptr, nullptr));
    if (!cache.context) {
        return nullptr;
    }
    if (geometry.yuvMatrix != 0) {
        // swscale assumes BT.601 unless told; HD material is BT.709. Its own range guess (full
        // for the JPEG formats) stands unless the source says full range.
        changeColorspace(cache.context.get(), [&geometry](ScalerColorspace& details) {
            details.inverseTable = sws_getCoefficients(geometry.yuvMatrix);
            details.srcRange = details.srcRange != 0 || geometry.fullRange ? 1 : 0;
        });
    }
    cache.geometry = geometry;
    ++contextsMade_;
    return cache.context.get();
}

BGRAScaler::Resampler& BGRAScaler::resamplerFor(Resampler& cache, const Geometry& geometry,
                                                Filter filter) {
    if (!cache.valid || !(cache.geometry == geometry)) {
        cache.build(geometry, filter);
        ++contextsMade_;
    }
    return cache;
}

const BGRAScaler::BlockRuns& BGRAScaler::blockRunsFor(const Geometry& geometry) {
    if (!upRuns_.valid || !(upRuns_.geometry == geometry)) {
        upRuns_.build(geometry);
        ++contextsMade_;
    }
    return upRuns_;
}

bool BGRAScaler::reserve(Scratch& scratch, std::size_t bytes) {
    if (scratch.size >= bytes) {
        return true;
    }
    scratch.memory.reset();
    scratch.size = 0;
    const std::size_t rounded = (bytes + kAlignment - 1) / kAlignment * kAlignment;
    scratch.memory.reset(static_cast<std::uint8_t*>(std::aligned_alloc(kAlignment, rounded)));
    if (!scratch.memory) {
        return false;
    }
    scratch.size = rounded;
    return true;
}

bool BGRAScaler::fail(PixelBuffer& dst, int code) {
    log_.error("sws_scale failed: " + std::to_string(code));
    dst.fill(PixelBuffer::kNeutralFill);
    return false;
}

}  // namespace velmora::platform
