// Cost of one 1280 × 720 frame written for a YUV client of the virtual camera, on one core: a
// movie's BT.709 4:2:0 into the BT.601 the camera carries (I420, NV12, YUY2), next to the plane
// copy of a picture already in the output's matrix and a webcam's BT.601 YUY2 repacked as I420.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <cstdint>
#include <random>
#include <vector>

#include "platform/ImageView.h"
#include "platform/media/OutputPixels.h"

namespace {

using velmora::platform::ImageView;
using velmora::platform::OutputFormat;
using velmora::platform::OutputImage;
using velmora::platform::OutputMatrix;
using velmora::platform::OutputPixels;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// A picture of random samples at video levels in that layout and matrix, with its memory.
struct Source {
    std::vector<std::uint8_t> bytes;
    ImageView view;
};

Source source(OutputFormat layout, int format, OutputMatrix matrix) {
    Source s;
    s.bytes.resize(OutputPixels::frameBytes(layout, kWidth, kHeight));
    std::mt19937 random(1);
    for (std::uint8_t& byte : s.bytes) {
        byte = std::uint8_t(16 + random() % 220);
    }
    s.view = OutputPixels::viewOf(
        OutputPixels::packedAt(layout, kWidth, kHeight, s.bytes.data(), matrix));
    s.view.format = format;
    return s;
}

void write(benchmark::State& state, const Source& src, OutputFormat format, OutputMatrix matrix) {
    std::vector<std::uint8_t> out(OutputPixels::frameBytes(format, kWidth, kHeight));
    const OutputImage image = OutputPixels::packedAt(format, kWidth, kHeight, out.data(), matrix);
    for (auto _ : state) {
        benchmark::DoNotOptimize(OutputPixels::write(src.view, image));
        benchmark::ClobberMemory();
    }
}

// What the movie reader gives for the program's movies.
const Source& movie() {
    static const Source i420 = source(OutputFormat::I420, AV_PIX_FMT_YUV420P, OutputMatrix::BT709);
    return i420;
}

void BM_MovieBT709I420ToBT601I420(benchmark::State& state) {
    write(state, movie(), OutputFormat::I420, OutputMatrix::BT601);
}
BENCHMARK(BM_MovieBT709I420ToBT601I420)->Unit(benchmark::kMillisecond);

void BM_MovieBT709I420ToBT601NV12(benchmark::State& state) {
    write(state, movie(), OutputFormat::NV12, OutputMatrix::BT601);
}
BENCHMARK(BM_MovieBT709I420ToBT601NV12)->Unit(benchmark::kMillisecond);

void BM_MovieBT709I420ToBT601YUY2(benchmark::State& state) {
    write(state, movie(), OutputFormat::YUY2, OutputMatrix::BT601);
}
BENCHMARK(BM_MovieBT709I420ToBT601YUY2)->Unit(benchmark::kMillisecond);

void BM_MovieBT709I420ToBT709I420Copy(benchmark::State& state) {
    write(state, movie(), OutputFormat::I420, OutputMatrix::BT709);
}
BENCHMARK(BM_MovieBT709I420ToBT709I420Copy)->Unit(benchmark::kMillisecond);

void BM_WebcamBT601YUY2ToBT601I420(benchmark::State& state) {
    static const Source webcam =
        source(OutputFormat::YUY2, AV_PIX_FMT_YUYV422, OutputMatrix::BT601);
    write(state, webcam, OutputFormat::I420, OutputMatrix::BT601);
}
BENCHMARK(BM_WebcamBT601YUY2ToBT601I420)->Unit(benchmark::kMillisecond);

}  // namespace
