// Cost of one output frame through the BGRA scaler on one core: the aspect-fit scale from the
// usual source sizes and formats into 1280 × 720 (4K sources take the area filter; a phone's
// movie is turned by its display rotation), and pixelation at light, middle and heavy block
// factors.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <cstdint>
#include <memory>
#include <random>

#include "platform/ImageView.h"
#include "platform/PixelBuffer.h"
#include "platform/media/BGRAScaler.h"
#include "platform/media/FFmpegHandles.h"

namespace {

using velmora::platform::BGRAScaler;
using velmora::platform::ImageView;
using velmora::platform::PixelBuffer;

std::shared_ptr<PixelBuffer> noise(int width, int height) {
    auto buffer = PixelBuffer::create(width, height);
    std::mt19937 random(1);
    for (int y = 0; y < height; ++y) {
        auto* px = reinterpret_cast<std::uint32_t*>(buffer->row(y));
        for (int x = 0; x < width; ++x) {
            px[x] = 0xFF000000u | (random() & 0xFFFFFFu);
        }
    }
    return buffer;
}

void scaleBgra(benchmark::State& state, int width, int height) {
    BGRAScaler scaler;
    auto src = noise(width, height);
    auto dst = PixelBuffer::create(1280, 720);
    for (auto _ : state) {
        benchmark::DoNotOptimize(scaler.scale(*src, *dst));
        benchmark::ClobberMemory();
    }
}

void BM_ScaleBGRA1920x1080To1280x720(benchmark::State& state) {
    scaleBgra(state, 1920, 1080);
}
BENCHMARK(BM_ScaleBGRA1920x1080To1280x720)->Unit(benchmark::kMillisecond);

void BM_ScaleBGRA640x480To1280x720(benchmark::State& state) {
    scaleBgra(state, 640, 480);
}
BENCHMARK(BM_ScaleBGRA640x480To1280x720)->Unit(benchmark::kMillisecond);

struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

// A decoder's or camera's picture of random samples.
FramePtr noiseFrame(int width, int height, AVPixelFormat format) {
    FramePtr frame(av_frame_alloc());
    frame->width = width;
    frame->height = height;
    frame->format = format;
    if (av_frame_get_buffer(frame.get(), 0) < 0) {
        return nullptr;
    }
    std::mt19937 random(1);
    const int chromaRows = format == AV_PIX_FMT_YUV420P ? (height + 1) / 2 : height;
    for (int plane = 0; plane < 4 && frame->data[plane] != nullptr; ++plane) {
        const int rows = plane == 0 ? height : chromaRows;
        for (int i = 0; i < frame->linesize[plane] * rows; ++i) {
            frame->data[plane][i] = std::uint8_t(random());
        }
    }
    return frame;
}

void scaleFrame(benchmark::State& state, int width, int height, AVPixelFormat format,
                int rotationDegrees = 0) {
    FramePtr frame = noiseFrame(width, height, format);
    if (!frame) {
        state.SkipWithError("no frame memory");
        return;
    }
    const ImageView view = velmora::platform::planesOf(*frame);
    BGRAScaler scaler;
    auto dst = PixelBuffer::create(1280, 720);
    for (auto _ : state) {
        benchmark::DoNotOptimize(scaler.scale(view, *dst, rotationDegrees));
        benchmark::ClobberMemory();
    }
}

void BM_ScaleBGRA3840x2160To1280x720(benchmark::State& state) {
    scaleBgra(state, 3840, 2160);
}
BENCHMARK(BM_ScaleBGRA3840x2160To1280x720)->Unit(benchmark::kMillisecond);

void BM_ScaleYUV420P1920x1080To1280x720(benchmark::State& state) {
    scaleFrame(state, 1920, 1080, AV_PIX_FMT_YUV420P);
}
BENCHMARK(BM_ScaleYUV420P1920x1080To1280x720)->Unit(benchmark::kMillisecond);

// A phone's portrait movie: coded 1920 × 1080, shown a quarter turn clockwise (405 × 720).
void BM_ScaleYUV420P1920x1080TurnedTo1280x720(benchmark::State& state) {
    scaleFrame(state, 1920, 1080, AV_PIX_FMT_YUV420P, 90);
}
BENCHMARK(BM_ScaleYUV420P1920x1080TurnedTo1280x720)->Unit(benchmark::kMillisecond);

void BM_ScaleYUV420P3840x2160To1280x720(benchmark::State& state) {
    scaleFrame(state, 3840, 2160, AV_PIX_FMT_YUV420P);
}
BENCHMARK(BM_ScaleYUV420P3840x2160To1280x720)->Unit(benchmark::kMillisecond);

// A raw webcam picture of the output size: only the conversion.
void BM_ScaleYUYV4221280x720To1280x720(benchmark::State& state) {
    scaleFrame(state, 1280, 720, AV_PIX_FMT_YUYV422);
}
BENCHMARK(BM_ScaleYUYV4221280x720To1280x720)->Unit(benchmark::kMillisecond);

// A BGRx webcam picture of the output size: a copy that makes it opaque.
void BM_ScaleBGR01280x720To1280x720(benchmark::State& state) {
    scaleFrame(state, 1280, 720, AV_PIX_FMT_BGR0);
}
BENCHMARK(BM_ScaleBGR01280x720To1280x720)->Unit(benchmark::kMillisecond);

void BM_Pixelate1280x720(benchmark::State& state) {
    BGRAScaler scaler;
    auto src = noise(1280, 720);
    auto dst = PixelBuffer::create(1280, 720);
    const int blockFactor = int(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(scaler.pixelate(*src, *dst, blockFactor));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Pixelate1280x720)->Arg(2)->Arg(7)->Arg(16)->Unit(benchmark::kMillisecond);

}  // namespace
