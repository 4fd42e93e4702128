// How long the daemon takes from the tray program posting a loop state to the frame clock showing
// the loop: the state notification, the debounce, the state read, the clip player opening the movie
// and decoding its first frame, and the frame producer switching to the loop. Each iteration starts
// from the neutral picture (a loop of a missing clip, which stops the player), writes the state of
// a 720p clip, posts the notification and waits until the producer shows the loop; the frame
// clock ticks at 30 frames a second meanwhile, as in the daemon. The first loop frame leaves at
// the next tick after that, up to one frame interval (33 ms) later.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "VelmoraShared/ClipLibrary.h"
#include "VelmoraShared/ClipMetadata.h"
#include "VelmoraShared/DarwinNotifier.h"
#include "VelmoraShared/Date.h"
#include "VelmoraShared/SharedState.h"
#include "bench/BenchSandbox.h"
#include "com_qelvarn_velmora_cameraext/ClipPlayer.h"
#include "com_qelvarn_velmora_cameraext/FrameProducer.h"
#include "platform/Clock.h"
#include "platform/media/PixelBufferPool.h"
#include "tests/support/FakeCameraSystem.h"
#include "tests/support/media/TestClip.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using velmora::SharedState;
using velmora::cameraext::FrameProducer;

constexpr auto kTick = std::chrono::nanoseconds(1s) / 30;
constexpr const char* kClipId = "4B2C3D4E-5F60-4172-8394-A5B6C7D8E9F0";
constexpr const char* kMissingClipId = "4B2C3D4E-0000-4000-8000-000000000000";

void post(const SharedState& state) {
    state.write();
    velmora::DarwinNotifier::post(velmora::DarwinNotifier::stateChangedNotification());
}

// Renders on a 30 fps grid until done() holds or the deadline passes; true when it held.
template <typename Done>
bool tickUntil(FrameProducer& producer, velmora::platform::PixelBufferPool& pool, Done done,
               std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    auto next = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < end) {
        if (done()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= next) {
            (void)producer.renderFrame(pool);
            next += kTick;
        }
        std::this_thread::sleep_for(200us);
    }
    return done();
}

void BM_LoopStateToLoopFrame(benchmark::State& state) {
    auto cameras = std::make_shared<velmora::test::FakeCameraSystem>();
    auto producer = FrameProducer::create({.clock = velmora::platform::SystemClock::shared(),
                                           .cameras = cameras,
                                           .fxRandom = nullptr,
                                           .lagRandom = nullptr});
    velmora::platform::PixelBufferPool pool(1280, 720, 5, 32);
    const SharedState neutral{SharedState::Mode::Loop, std::string(kMissingClipId), std::nullopt,
                              false, std::nullopt};
    const SharedState loop{SharedState::Mode::Loop, std::string(kClipId), std::nullopt, false,
                           std::nullopt};
    neutral.write();
    producer->setStreaming(true);
    producer->start();

    for (auto _ : state) {
        state.PauseTiming();
        post(neutral);
        const bool isNeutral = tickUntil(
            *producer, pool,
            [&] {
                return producer->activeSource() == FrameProducer::ActiveSource::Neutral &&
                       !producer->clipPlayer()->hasFrame();
            },
            10s);
        if (!isNeutral) {
            state.SkipWithError("the producer never went back to the neutral picture");
            break;
        }
        // Past the debounce of the neutral state's notification.
        const int heard = producer->evaluations();
        tickUntil(
            *producer, pool, [&] { return producer->evaluations() > heard; }, 200ms);
        state.ResumeTiming();

        post(loop);
        const bool looping = tickUntil(
            *producer, pool,
            [&] { return producer->activeSource() == FrameProducer::ActiveSource::Loop; }, 10s);
        if (!looping) {
            state.SkipWithError("the producer never showed the loop");
            break;
        }
    }
    producer->stop();
    producer->settle();
}
BENCHMARK(BM_LoopStateToLoopFrame)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return velmora::bench::runInSandbox(argc, argv, "loopswitchbench", [] {
        const velmora::ClipMetadata clip{kClipId,     velmora::Date::now(), 3.0,   1280,
                                         720,         std::nullopt,         false, std::nullopt,
                                         std::nullopt};
        if (!velmora::test::writeIndexedClip(clip.movURL(), 90, 1280, 720, true)) {
            return false;
        }
        velmora::ClipLibrary::save(clip);
        return true;
    });
}
