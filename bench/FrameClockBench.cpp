// How far the daemon's 30 Hz frame clock (a StrictTimer on its own serial queue) fires from its
// grid while every core is busy: one busy-looping thread per core runs for the length of each
// measurement and no longer. Each tick converts one decoded 1280 × 720 picture (4:2:0, BT.709, as
// the tray program records) into a BGRA frame, the work of a tick that shows the loop. Reported as
// counters: the median, 99th percentile and largest deviation of a tick's start from its slot on
// the grid, in milliseconds, and the slots skipped because a tick overran.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "platform/Clock.h"
#include "platform/PixelBuffer.h"
#include "platform/SerialQueue.h"
#include "platform/StrictTimer.h"
#include "platform/media/BGRAScaler.h"
#include "platform/media/VideoFrame.h"

namespace {

using namespace std::chrono_literals;
using velmora::platform::Nanos;

constexpr int kTicks = 180;  // six seconds
constexpr Nanos kInterval{1'000'000'000 / 30};

// One spinning thread per core until stopped.
class BusyCores {
public:
    BusyCores() {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < cores; ++i) {
            threads_.emplace_back([this] {
                std::uint64_t n = 0;
                while (!stop_.load(std::memory_order_relaxed)) {
                    n = n * 6364136223846793005u + 1442695040888963407u;
                }
                sink_.fetch_add(n, std::memory_order_relaxed);
            });
        }
    }
    ~BusyCores() {
        stop_ = true;
        for (auto& thread : threads_) {
            thread.join();
        }
    }
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> sink_{0};
    std::vector<std::thread> threads_;
};

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto at = std::size_t(p * double(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

// A mid-grey decoded picture of the output's size.
std::shared_ptr<velmora::platform::VideoFrame> decodedPicture() {
    AVFrame* raw = av_frame_alloc();
    raw->width = 1280;
    raw->height = 720;
    raw->format = AV_PIX_FMT_YUV420P;
    raw->colorspace = AVCOL_SPC_BT709;
    raw->color_range = AVCOL_RANGE_MPEG;
    std::shared_ptr<velmora::platform::VideoFrame> picture;
    if (av_frame_get_buffer(raw, 0) == 0) {
        for (int plane = 0; plane < 3; ++plane) {
            const int rows = plane == 0 ? raw->height : raw->height / 2;
            std::memset(raw->data[plane], plane == 0 ? 120 : 128,
                        std::size_t(raw->linesize[plane]) * std::size_t(rows));
        }
        picture = velmora::platform::VideoFrame::referencing(raw, 0.0);
    }
    av_frame_free(&raw);
    return picture;
}

void BM_FrameClockDeviationUnderLoad(benchmark::State& state) {
    const auto picture = decodedPicture();
    const auto frame = velmora::platform::PixelBuffer::create(1280, 720);
    if (!picture || !frame) {
        state.SkipWithError("no picture");
        return;
    }
    velmora::platform::BGRAScaler scaler;
    std::vector<double> deviations;
    double skipped = 0;
    for (auto _ : state) {
        const auto clock = velmora::platform::SystemClock::shared();
        // Scheduled as the daemon's frame clock is.
        velmora::platform::SerialQueue queue(
            "com.qelvarn.velmora.bench.frameclock", clock,
            velmora::platform::SerialQueue::Scheduling::FrameClock);
        std::mutex mutex;
        std::vector<Nanos> fired;
        fired.reserve(kTicks);
        std::atomic<bool> done{false};
        Nanos started{0};
        velmora::platform::StrictTimer timer(queue, kInterval, [&] {
            const Nanos now = clock->now();
            scaler.scale(picture->view(), *frame);
            benchmark::DoNotOptimize(frame->data());
            std::lock_guard lock(mutex);
            if (fired.size() < std::size_t(kTicks)) {
                fired.push_back(now);
            }
            if (fired.size() == std::size_t(kTicks)) {
                done = true;
            }
        });
        {
            BusyCores busy;
            started = clock->now();  // at or just before the timer's own start time
            timer.start();
            while (!done) {
                std::this_thread::sleep_for(10ms);
            }
            timer.stop();
        }
        std::lock_guard lock(mutex);
        // Tick n is due at the first grid point after the time tick n - 1 ran: the next one, or
        // a later one when tick n - 1 overran and the timer skipped the slots in between (counted
        // as skipped). Each tick is measured from its own slot.
        std::int64_t slot = 0;
        for (std::size_t n = 1; n < fired.size(); ++n) {
            const std::int64_t next = (fired[n - 1] - started).count() / kInterval.count() + 1;
            skipped += double(std::max<std::int64_t>(next - slot - 1, 0));
            slot = std::max(next, slot + 1);
            const Nanos due = started + Nanos(slot * kInterval.count());
            deviations.push_back(double(std::chrono::abs(fired[n] - due).count()) / 1e6);
        }
    }
    state.counters["p50_ms"] = percentile(deviations, 0.50);
    state.counters["p99_ms"] = percentile(deviations, 0.99);
    state.counters["max_ms"] = percentile(deviations, 1.0);
    state.counters["skipped"] = skipped;
}
BENCHMARK(BM_FrameClockDeviationUnderLoad)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace
