// The optical-flow morph at 720p on a textured picture moved by a few pixels: one in-between frame
// from scratch (both flows, smoothing, weights and the warp), one flow, the warp alone (with its
// allocations), and a 16-frame morph
// as the smooth loop style makes it (its time per frame is the whole divided by 16). Run pinned,
// e.g. `taskset -c 0,1`.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "Velmora/core/loop/FlowField.h"
#include "Velmora/core/loop/FrameInterpolator.h"
#include "platform/PixelBuffer.h"

namespace {

using velmora::FlowField;
using velmora::FrameInterpolator;
using velmora::platform::PixelBuffer;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

struct Pair {
    std::shared_ptr<PixelBuffer> from;
    std::shared_ptr<PixelBuffer> to;
};

// A blurred noise picture and the same picture moved 12 pixels right and 5 down.
Pair texturedPair() {
    cv::Mat scene(kHeight + 32, kWidth + 32, CV_8UC4);
    cv::randu(scene, cv::Scalar::all(0), cv::Scalar::all(255));
    cv::GaussianBlur(scene, scene, cv::Size(0, 0), 5);
    cv::normalize(scene, scene, 10, 245, cv::NORM_MINMAX);
    Pair pair{PixelBuffer::create(kWidth, kHeight), PixelBuffer::create(kWidth, kHeight)};
    scene(cv::Rect(16, 16, kWidth, kHeight))
        .copyTo(cv::Mat(kHeight, kWidth, CV_8UC4, pair.from->data(), pair.from->bytesPerRow()));
    scene(cv::Rect(4, 11, kWidth, kHeight))
        .copyTo(cv::Mat(kHeight, kWidth, CV_8UC4, pair.to->data(), pair.to->bytesPerRow()));
    return pair;
}

void BM_FlowInBetween720p(benchmark::State& state) {
    const Pair pair = texturedPair();
    for (auto _ : state) {
        auto frames = FrameInterpolator::flowMorphFrames(*pair.from, *pair.to, 1);
        if (frames.size() != 1) {
            state.SkipWithError("no in-between");
            break;
        }
        benchmark::DoNotOptimize(frames);
    }
}

void BM_OpticalFlow720p(benchmark::State& state) {
    const Pair pair = texturedPair();
    for (auto _ : state) {
        auto flow = FlowField::between(*pair.from, *pair.to);
        benchmark::DoNotOptimize(flow);
    }
}

void BM_WarpBlend720p(benchmark::State& state) {
    const Pair pair = texturedPair();
    auto forward = FlowField::between(*pair.from, *pair.to);
    auto backward = FlowField::between(*pair.to, *pair.from);
    if (!forward || !backward) {
        state.SkipWithError("no flow");
        return;
    }
    forward->smooth(FrameInterpolator::kFlowSmoothingRadius);
    backward->smooth(FrameInterpolator::kFlowSmoothingRadius);
    const auto forwardWeights = forward->consistencyWeights(*backward);
    const auto backwardWeights = backward->consistencyWeights(*forward);
    for (auto _ : state) {
        auto frame = FrameInterpolator::warpBlendFrame(*pair.from, *pair.to, *forward, *backward,
                                                       forwardWeights, backwardWeights, 0.5F);
        benchmark::DoNotOptimize(frame);
    }
}

void BM_SixteenFrameMorph720p(benchmark::State& state) {
    const Pair pair = texturedPair();
    for (auto _ : state) {
        auto frames = FrameInterpolator::flowMorphFrames(*pair.from, *pair.to, 16);
        benchmark::DoNotOptimize(frames);
    }
}

BENCHMARK(BM_FlowInBetween720p)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpticalFlow720p)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WarpBlend720p)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SixteenFrameMorph720p)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
