// Why one write of a 1280 × 720 YUY2 picture costs several times more on the virtual camera's
// data thread than in OutputPixelsBench: the same OutputPixels::write (a plain copy, YUY2 into
// YUY2), timed with its memory in the states it meets there.
//
// - Warm: one source and one destination, written over and over: both stay in the cache.
// - Ring: the graph's buffers go round (here 8 of each, 29 MB): every write reads and writes
//   memory that left the cache since its last use.
// - Peer: another thread stands in for the camera and the client. Before each write it fills the
//   source (the camera writing its buffer) and after it reads the destination (the client reading
//   its frame), so the write reads lines another core has just modified and writes lines another
//   core holds. Only the write is timed.
// - Paced: as Peer, at the camera's 30 frames a second: between frames the writing core sleeps,
//   as the data thread does, and comes back to a cold cache and translation buffer.
//
// On the daemon's data thread every frame is a paced Peer frame from a Ring.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <numeric>
#include <thread>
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

// count YUY2 sources and destinations of one frame each.
struct Frames {
    explicit Frames(std::size_t count) {
        const std::size_t bytes = OutputPixels::frameBytes(OutputFormat::YUY2, kWidth, kHeight);
        for (std::size_t i = 0; i < count; ++i) {
            sources.emplace_back(bytes, std::uint8_t(128));
            destinations.emplace_back(bytes, std::uint8_t(0));
        }
    }

    [[nodiscard]] ImageView source(std::size_t i) {
        ImageView view = OutputPixels::viewOf(OutputPixels::packedAt(
            OutputFormat::YUY2, kWidth, kHeight, sources[i].data(), OutputMatrix::BT601));
        view.format = AV_PIX_FMT_YUYV422;
        return view;
    }
    [[nodiscard]] OutputImage destination(std::size_t i) {
        return OutputPixels::packedAt(OutputFormat::YUY2, kWidth, kHeight, destinations[i].data(),
                                      OutputMatrix::BT601);
    }

    std::vector<std::vector<std::uint8_t>> sources;
    std::vector<std::vector<std::uint8_t>> destinations;
};

void pinTo(unsigned cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu % std::max(1u, std::thread::hardware_concurrency()), &set);
    pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

void BM_Yuy2WriteAlone(benchmark::State& state) {
    Frames frames(std::size_t(state.range(0)));
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(OutputPixels::write(frames.source(i), frames.destination(i)));
        benchmark::ClobberMemory();
        i = (i + 1) % frames.sources.size();
    }
}
BENCHMARK(BM_Yuy2WriteAlone)->ArgName("buffers")->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

// The peer's turn and the writer's turn alternate; the peer runs on another core.
class Peer {
public:
    explicit Peer(Frames& frames) : frames_(frames), thread_([this] { run(); }) {}
    ~Peer() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    // Fills source i, after reading the destination written last (if any).
    void prepare(std::size_t i, std::size_t lastWritten, bool readLast) {
        std::unique_lock lock(mutex_);
        next_ = i;
        last_ = lastWritten;
        readLast_ = readLast;
        turn_ = Turn::Peer;
        changed_.notify_all();
        changed_.wait(lock, [this] { return turn_ == Turn::Writer; });
    }

    [[nodiscard]] std::uint64_t checksum() const { return checksum_; }

private:
    enum class Turn { Writer, Peer };

    void run() {
        pinTo(1);
        std::uint8_t fill = 0;
        std::unique_lock lock(mutex_);
        while (true) {
            changed_.wait(lock, [this] { return stop_ || turn_ == Turn::Peer; });
            if (stop_) {
                return;
            }
            if (readLast_) {
                const auto& read = frames_.destinations[last_];
                checksum_ += std::accumulate(read.begin(), read.end(), std::uint64_t(0));
            }
            std::memset(frames_.sources[next_].data(), ++fill, frames_.sources[next_].size());
            turn_ = Turn::Writer;
            changed_.notify_all();
        }
    }

    Frames& frames_;
    std::mutex mutex_;
    std::condition_variable changed_;
    Turn turn_ = Turn::Writer;
    bool stop_ = false;
    std::size_t next_ = 0;
    std::size_t last_ = 0;
    bool readLast_ = false;
    std::uint64_t checksum_ = 0;
    std::thread thread_;
};

void BM_Yuy2WriteAfterPeer(benchmark::State& state) {
    pinTo(0);
    Frames frames(std::size_t(state.range(0)));
    Peer peer(frames);
    std::size_t i = 0;
    std::size_t last = 0;
    bool written = false;
    const auto pace = std::chrono::milliseconds(state.range(1));
    for (auto _ : state) {
        peer.prepare(i, last, written);
        if (pace.count() > 0) {
            std::this_thread::sleep_for(pace);
        }
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(OutputPixels::write(frames.source(i), frames.destination(i)));
        benchmark::ClobberMemory();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        last = i;
        written = true;
        i = (i + 1) % frames.sources.size();
    }
    benchmark::DoNotOptimize(peer.checksum());
}
BENCHMARK(BM_Yuy2WriteAfterPeer)
    ->ArgNames({"buffers", "pace_ms"})
    ->Args({1, 0})
    ->Args({8, 0})
    ->Args({8, 33})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
