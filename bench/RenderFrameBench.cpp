// Cost of one finished output frame (FrameProducer::renderFrame) on the frame clock's thread, in
// the three everyday setups: the live camera passed through (a 1920 × 1080 camera, so the
// capturer scales), the live camera under the bitrate effect (pixelation on every frame), and the
// loop of a 720p clip. The producer runs on the real clock with the real capturer and clip
// player; the frame clock is paced at 30 frames a second, as in the daemon, and only the
// renderFrame call is timed. The whole process is pinned to one core.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "VelmoraShared/AppGroup.h"
#include "VelmoraShared/ClipLibrary.h"
#include "VelmoraShared/ClipMetadata.h"
#include "VelmoraShared/DarwinNotifier.h"
#include "VelmoraShared/Date.h"
#include "VelmoraShared/LiveFXConfig.h"
#include "VelmoraShared/SharedState.h"
#include "bench/BenchSandbox.h"
#include "com_qelvarn_velmora_cameraext/FrameProducer.h"
#include "platform/Defaults.h"
#include "platform/ImageView.h"
#include "platform/PixelBuffer.h"
#include "platform/media/PixelBufferPool.h"
#include "tests/support/FakeCameraSystem.h"
#include "tests/support/media/TestClip.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using velmora::ClipMetadata;
using velmora::LiveFXConfig;
using velmora::SharedState;
using velmora::cameraext::FrameProducer;
using velmora::platform::ImageView;
using velmora::platform::PixelBuffer;
using velmora::platform::PixelBufferPool;

constexpr auto kTick = std::chrono::nanoseconds(1s) / 30;
constexpr const char* kClipId = "3A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9";

// A 1920 × 1080 camera with a picture that changes every frame, delivered at 30 frames a second
// from its own thread for as long as the feed lives.
class CameraFeed {
public:
    explicit CameraFeed(std::shared_ptr<velmora::test::FakeCameraSystem> cameras)
        : cameras_(std::move(cameras)), thread_([this] { run(); }) {}
    ~CameraFeed() {
        stop_ = true;
        thread_.join();
    }
    CameraFeed(const CameraFeed&) = delete;
    CameraFeed& operator=(const CameraFeed&) = delete;

private:
    void run() {
        auto frame = PixelBuffer::create(1920, 1080);
        auto next = std::chrono::steady_clock::now();
        for (std::uint32_t n = 0; !stop_; ++n) {
            for (int y = 0; y < frame->height(); ++y) {
                auto* px = reinterpret_cast<std::uint32_t*>(frame->row(y));
                for (int x = 0; x < frame->width(); ++x) {
                    px[x] = 0xFF000000u | ((std::uint32_t(x) * 7 + n) & 0xFF) << 16 |
                            ((std::uint32_t(y) * 3) & 0xFF) << 8 | ((x ^ y) & 0xFF);
                }
            }
            if (const auto session = cameras_->session()) {
                session->pushFrame(ImageView::of(*frame));
            }
            next += kTick;
            std::this_thread::sleep_until(next);
        }
    }

    std::shared_ptr<velmora::test::FakeCameraSystem> cameras_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

bool waitUntil(const std::function<bool()>& cond, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end) {
        if (cond()) {
            return true;
        }
        std::this_thread::sleep_for(1ms);
    }
    return cond();
}

// Streams the given state until the producer shows expected, then times renderFrame once per
// frame-clock tick.
void renderFrames(benchmark::State& state, const SharedState& shared,
                  FrameProducer::ActiveSource expected, std::optional<std::string> effect) {
    const auto& defaults = velmora::AppGroup::defaults();
    if (effect) {
        defaults->set(LiveFXConfig::Key::effect, *effect);
    } else {
        defaults->remove(LiveFXConfig::Key::effect);
    }
    shared.write();

    auto cameras = std::make_shared<velmora::test::FakeCameraSystem>();
    cameras->setDevices({{"bench-camera", "Bench Camera"}});
    cameras->setPreferred(velmora::platform::CameraDevice{"bench-camera", "Bench Camera"});
    auto producer = FrameProducer::create({.clock = velmora::platform::SystemClock::shared(),
                                           .cameras = cameras,
                                           .fxRandom = nullptr,
                                           .lagRandom = nullptr});
    PixelBufferPool pool(1280, 720, 5, 32);
    producer->setStreaming(true);
    producer->start();
    CameraFeed feed(cameras);

    // The frame clock runs while the producer gets ready, as in the daemon.
    const bool ready = waitUntil(
        [&] {
            (void)producer->renderFrame(pool);
            std::this_thread::sleep_for(kTick);
            return producer->activeSource() == expected;
        },
        10s);
    // The effect is read on the LiveFX notification; posted until the producer heard one.
    const bool heard = ready && waitUntil(
                                    [&] {
                                        velmora::DarwinNotifier::post(
                                            velmora::DarwinNotifier::liveFXChangedNotification());
                                        (void)producer->renderFrame(pool);
                                        std::this_thread::sleep_for(kTick);
                                        return producer->liveFXNotificationsHeard() >= 1;
                                    },
                                    10s);
    if (!heard) {
        state.SkipWithError(ready ? "the producer never heard the LiveFX notification"
                                  : "the producer never showed the expected source");
        producer->stop();
        return;
    }
    // Past the LiveFX reload's debounce.
    for (int i = 0; i < 10; ++i) {
        (void)producer->renderFrame(pool);
        std::this_thread::sleep_for(kTick);
    }

    auto next = std::chrono::steady_clock::now();
    for (auto _ : state) {
        auto frame = producer->renderFrame(pool);
        benchmark::DoNotOptimize(frame);
        state.PauseTiming();
        if (!frame) {
            state.SkipWithError("renderFrame gave no frame");
            break;
        }
        frame.reset();
        next += kTick;
        std::this_thread::sleep_until(next);
        state.ResumeTiming();
    }
    if (producer->activeSource() != expected) {
        state.SkipWithError("the producer left the expected source while measured");
    }
    producer->stop();
}

void BM_RenderFramePassthrough1080p(benchmark::State& state) {
    renderFrames(state,
                 SharedState{SharedState::Mode::Passthrough, std::nullopt, std::nullopt, false,
                             std::nullopt},
                 FrameProducer::ActiveSource::Passthrough, std::nullopt);
}

void BM_RenderFrameBitrateEffect1080p(benchmark::State& state) {
    renderFrames(state,
                 SharedState{SharedState::Mode::Passthrough, std::nullopt, std::nullopt, false,
                             std::nullopt},
                 FrameProducer::ActiveSource::Passthrough, std::string("bitrate"));
}

void BM_RenderFrameLoop720p(benchmark::State& state) {
    renderFrames(state,
                 SharedState{SharedState::Mode::Loop, std::string(kClipId), std::nullopt, false,
                             std::nullopt},
                 FrameProducer::ActiveSource::Loop, std::nullopt);
}

BENCHMARK(BM_RenderFramePassthrough1080p)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(90)
    ->UseRealTime();
BENCHMARK(BM_RenderFrameBitrateEffect1080p)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(90)
    ->UseRealTime();
BENCHMARK(BM_RenderFrameLoop720p)->Unit(benchmark::kMillisecond)->Iterations(90)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // One core for everything the producer runs.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(0, &one);
    sched_setaffinity(0, sizeof(one), &one);

    return velmora::bench::runInSandbox(argc, argv, "renderbench", [] {
        const ClipMetadata clip{kClipId, velmora::Date::now(), 3.0,         1280, 720, std::nullopt,
                                false,   std::nullopt,         std::nullopt};
        if (!velmora::test::writeIndexedClip(clip.movURL(), 90, 1280, 720, true)) {
            return false;
        }
        velmora::ClipLibrary::save(clip);
        return true;
    });
}
