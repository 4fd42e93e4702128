// Loop variants of a 10 s 720p clip (300 frames of a moving, grainy picture, as a camera gives, and
// the tests' indexed block pictures), and the reading half of a render alone:
// the whole ping-pong render (decode, 598 frames encoded) and the whole smooth render (decode, the
// optical-flow morph of 16 frames, 316 frames encoded), each from the call to the result, and the
// ping-pong render of a 5 s 3840 × 2160 import (played backwards like any other clip); with
// VELMORA_BENCH_LONG=1 also the smooth render of a 10-minute clip. Every
// render also reports the process's peak resident memory during the render (VmHWM after the peak
// was reset) against the resident memory before it. Run pinned, e.g. `taskset -c 0,1`.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "Velmora/core/loop/FrameCompactor.h"
#include "Velmora/core/loop/FrameInterpolator.h"
#include "Velmora/core/loop/LoopRenderer.h"
#include "VelmoraShared/AppGroup.h"
#include "VelmoraShared/ClipMetadata.h"
#include "VelmoraShared/Date.h"
#include "bench/BenchSandbox.h"
#include "platform/Bundle.h"
#include "platform/PixelBuffer.h"
#include "platform/media/MovieReader.h"
#include "platform/media/MovieWriter.h"
#include "tests/support/media/TestClip.h"

namespace {

namespace fs = std::filesystem;
using velmora::ClipMetadata;
using velmora::FrameInterpolator;
using velmora::LoopRenderer;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kFrames = 300;

// "grainy": the camera-like clip; "indexed": the test clips' block pictures, which encode cheaply.
ClipMetadata benchClip(const std::string& id, int frames = kFrames) {
    return ClipMetadata{id,    velmora::Date::now(), frames / 30.0, kWidth, kHeight, std::nullopt,
                        false, std::nullopt,         std::nullopt};
}

// A textured scene that pans a little every frame, with fresh grain on every frame.
bool writeCameraLikeClip(const fs::path& path) {
    std::string error;
    auto writer = velmora::platform::MovieWriter::open(path, kWidth, kHeight, &error);
    if (!writer) {
        return false;
    }
    cv::Mat scene(kHeight + 64, kWidth + 256, CV_8UC4);
    cv::randu(scene, cv::Scalar::all(0), cv::Scalar::all(255));
    cv::GaussianBlur(scene, scene, cv::Size(0, 0), 6);
    cv::normalize(scene, scene, 20, 235, cv::NORM_MINMAX);
    auto frame = velmora::platform::PixelBuffer::create(kWidth, kHeight);
    cv::Mat target(kHeight, kWidth, CV_8UC4, frame->data(), frame->bytesPerRow());
    cv::Mat grain(kHeight, kWidth, CV_8UC4);
    for (int i = 0; i < kFrames; ++i) {
        const int x = (i * 5 / 6) % 256;
        const int y = (i / 10) % 64;
        cv::randn(grain, cv::Scalar::all(0), cv::Scalar::all(4));
        cv::add(scene(cv::Rect(x, y, kWidth, kHeight)), grain, target);
        if (!writer->append(velmora::platform::ImageView::of(*frame))) {
            return false;
        }
    }
    return writer->finish();
}

// An imported 5 s 3840 × 2160 movie: a gradient that moves every frame.
constexpr int k4KWidth = 3840;
constexpr int k4KHeight = 2160;
constexpr int k4KFrames = 150;

bool write4KImport(const fs::path& path) {
    velmora::platform::MovieWriter::Options options;
    options.preset = "ultrafast";
    std::string error;
    auto writer = velmora::platform::MovieWriter::open(path, k4KWidth, k4KHeight, options, &error);
    if (!writer) {
        return false;
    }
    auto frame = velmora::platform::PixelBuffer::create(k4KWidth, k4KHeight);
    cv::Mat target(k4KHeight, k4KWidth, CV_8UC4, frame->data(), frame->bytesPerRow());
    for (int i = 0; i < k4KFrames; ++i) {
        for (int y = 0; y < k4KHeight; ++y) {
            auto* row = target.ptr<std::uint32_t>(y);
            for (int x = 0; x < k4KWidth; ++x) {
                const auto level = static_cast<std::uint32_t>((x + y + i * 8) / 24 % 220 + 20);
                row[x] = 0xFF000000u | level << 16 | (255 - level) << 8 | (level / 2);
            }
        }
        if (!writer->append(velmora::platform::ImageView::of(*frame))) {
            return false;
        }
    }
    return writer->finish();
}

long statusKilobytes(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word) {
        if (word == key) {
            long kilobytes = 0;
            status >> kilobytes;
            return kilobytes;
        }
    }
    return -1;
}

void resetPeakMemory() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

void renderLoop(benchmark::State& state, LoopRenderer::Style style, const ClipMetadata& clip) {
    FrameInterpolator interpolator(velmora::platform::Bundle::fromInfo(
        fs::temp_directory_path() / "velmora-no-bundle", nlohmann::json::object()));
    LoopRenderer renderer(interpolator);
    const fs::path output = clip.loopMovURL().parent_path() / "bench_loop.tmp.mov";
    double peakMegabytes = 0;
    double baseMegabytes = 0;
    for (auto _ : state) {
        baseMegabytes = statusKilobytes("VmRSS:") / 1024.0;
        resetPeakMemory();
        std::promise<bool> done;
        renderer.render(clip, style, output, [&done](bool written) { done.set_value(written); });
        if (!done.get_future().get()) {
            state.SkipWithError("the render failed");
            break;
        }
        peakMegabytes = statusKilobytes("VmHWM:") / 1024.0;
    }
    state.counters["rss_before_MB"] = baseMegabytes;
    state.counters["peak_rss_MB"] = peakMegabytes;
}

// The reading half of a render alone: decode and keep a compact copy of every frame.
void BM_DecodeAndCompact10s720p(benchmark::State& state, const std::string& id) {
    const ClipMetadata clip = benchClip(id);
    for (auto _ : state) {
        std::string error;
        auto reader = velmora::platform::MovieReader::open(clip.movURL(), &error);
        velmora::FrameCompactor compactor(kWidth, kHeight, 0);
        int frames = 0;
        while (auto picture = reader->nextFrame()) {
            frames += compactor.compact(picture->view()) ? 1 : 0;
        }
        benchmark::DoNotOptimize(frames);
    }
}

void BM_PingPongRender10s720p(benchmark::State& state, const std::string& id) {
    renderLoop(state, LoopRenderer::Style::Pingpong, benchClip(id));
}
void BM_SmoothRender10s720p(benchmark::State& state, const std::string& id) {
    renderLoop(state, LoopRenderer::Style::Smooth, benchClip(id));
}
// Played backwards a few 4K frames at a time.
void BM_PingPongRender5s4KImport(benchmark::State& state, const std::string& id) {
    renderLoop(state, LoopRenderer::Style::Pingpong, benchClip(id));
}

// The smooth render of a 10-minute clip (18,000 block pictures, written before the timing starts
// and outside the peak): minutes of work, so it runs only with VELMORA_BENCH_LONG=1.
constexpr int k10MinuteFrames = 10 * 60 * 30;

void BM_SmoothRender10min720p(benchmark::State& state) {
    const ClipMetadata clip = benchClip("indexed10min", k10MinuteFrames);
    if (!fs::exists(clip.movURL()) &&
        !velmora::test::writeIndexedClip(clip.movURL(), k10MinuteFrames, kWidth, kHeight)) {
        state.SkipWithError("could not write the 10-minute clip");
        return;
    }
    renderLoop(state, LoopRenderer::Style::Smooth, clip);
}

BENCHMARK_CAPTURE(BM_DecodeAndCompact10s720p, grainy, std::string("grainy"))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_PingPongRender10s720p, grainy, std::string("grainy"))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_PingPongRender10s720p, indexed, std::string("indexed"))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_SmoothRender10s720p, grainy, std::string("grainy"))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_PingPongRender5s4KImport, import4k, std::string("import4k"))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (const char* longRuns = std::getenv("VELMORA_BENCH_LONG");
        longRuns != nullptr && std::string(longRuns) == "1") {
        benchmark::RegisterBenchmark("BM_SmoothRender10min720p/indexed", BM_SmoothRender10min720p)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->UseRealTime();
    }
    return velmora::bench::runInSandbox(argc, argv, "loopbench", [] {
        return writeCameraLikeClip(benchClip("grainy").movURL()) &&
               velmora::test::writeIndexedClip(benchClip("indexed").movURL(), kFrames, kWidth,
                                               kHeight) &&
               write4KImport(benchClip("import4k").movURL());
    });
}
