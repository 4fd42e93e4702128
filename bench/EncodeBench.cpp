// Encoding speed and cost of a recording: camera frames (BGRA, 1280 × 720 or 1920 × 1080) are
// aspect-filled into 1280 × 720 and written by the movie writer as the recorder does it.
//
// BM_EncodeClip: 10-second clips (300 frames) written as fast as possible, open and finish
// included; x_realtime is the clip time written per second (3 or more wanted on 2 cores:
// `taskset -c 0,1`). The third argument is the sensor grain (± levels per channel): 2 for a
// usual webcam picture, 4 for a noisy one in poor light.
// BM_RecordRealTime: a recording paced by a 30 Hz strict timer on a serial queue, as the recorder
// runs; cpu_percent is the process's CPU time over the wall time (100 = one core busy).

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/PixelBuffer.h"
#include "platform/SerialQueue.h"
#include "platform/StrictTimer.h"
#include "platform/media/MovieWriter.h"

namespace {

namespace fs = std::filesystem;
using velmora::platform::ImageView;
using velmora::platform::MovieWriter;
using velmora::platform::PixelBuffer;

constexpr int kClipFrames = 300;
constexpr int kSourceFrames = 10;

// A private temporary folder for the movies, gone at exit.
class BenchFolder {
public:
    BenchFolder() {
        std::string pattern = (fs::temp_directory_path() / "velmora-encode-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            folder_ = pattern;
        }
    }
    ~BenchFolder() {
        if (!folder_.empty()) {
            std::error_code ignored;
            fs::remove_all(folder_, ignored);
        }
    }
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;

    [[nodiscard]] fs::path movie() const {
        return folder_.empty() ? fs::path() : folder_ / "clip.mov";
    }

private:
    fs::path folder_;
};

const BenchFolder& benchFolder() {
    static const BenchFolder folder;
    return folder;
}

// Camera-like frames: a soft gradient, a bright shape that moves a little each frame, and sensor
// noise, which is what makes a webcam picture costly to encode.
std::vector<std::shared_ptr<PixelBuffer>> cameraFrames(int width, int height, int grain) {
    std::vector<std::shared_ptr<PixelBuffer>> frames;
    std::minstd_rand noise(11);
    for (int n = 0; n < kSourceFrames; ++n) {
        auto frame = PixelBuffer::create(width, height);
        const double cx = width * (0.45 + 0.01 * n);
        const double cy = height * 0.5;
        const double r = height * 0.3;
        for (int y = 0; y < height; ++y) {
            std::uint8_t* row = frame->row(y);
            for (int x = 0; x < width; ++x) {
                const double dx = (x - cx) / (r * 0.8);
                const double dy = (y - cy) / r;
                const int base =
                    dx * dx + dy * dy < 1.0 ? 170 : 40 + (x + y) * 120 / (width + height);
                const int offset = int(noise() % unsigned(2 * grain + 1)) - grain;
                row[x * 4 + 0] = std::uint8_t(std::clamp(base - 20 + offset, 0, 255));
                row[x * 4 + 1] = std::uint8_t(std::clamp(base + offset, 0, 255));
                row[x * 4 + 2] = std::uint8_t(std::clamp(base + 25 + offset, 0, 255));
                row[x * 4 + 3] = 0xFF;
            }
        }
        frames.push_back(std::move(frame));
    }
    return frames;
}

// The centre of the frame that fills 1280 × 720, as the recorder crops it.
ImageView filled(const PixelBuffer& frame) {
    ImageView view = ImageView::of(frame);
    const double scale = std::max(1280.0 / frame.width(), 720.0 / frame.height());
    const int width = std::min(int(std::lround(1280 / scale)), frame.width());
    const int height = std::min(int(std::lround(720 / scale)), frame.height());
    view.planes[0] += std::ptrdiff_t((frame.height() - height) / 2) * view.strides[0] +
                      std::ptrdiff_t((frame.width() - width) / 2) * 4;
    view.width = width;
    view.height = height;
    return view;
}

double processCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// A writer for the benchmark's movie; null (and the benchmark skipped) when it cannot open.
std::unique_ptr<MovieWriter> openMovie(benchmark::State& state) {
    const fs::path movie = benchFolder().movie();
    std::string error = "no temporary folder";
    auto writer = movie.empty() ? nullptr : MovieWriter::open(movie, 1280, 720, &error);
    if (!writer) {
        state.SkipWithError(error.c_str());
    }
    return writer;
}

void BM_EncodeClip(benchmark::State& state) {
    const auto frames = cameraFrames(int(state.range(0)), int(state.range(1)), int(state.range(2)));
    std::int64_t written = 0;
    const double cpuStart = processCpuSeconds();
    for (auto _ : state) {
        auto writer = openMovie(state);
        if (!writer) {
            return;
        }
        for (int n = 0; n < kClipFrames; ++n) {
            writer->append(filled(*frames[std::size_t(n % kSourceFrames)]));
        }
        if (!writer->finish()) {
            state.SkipWithError(writer->error().c_str());
            return;
        }
        written += kClipFrames;
    }
    state.counters["frames_per_second"] =
        benchmark::Counter(double(written), benchmark::Counter::kIsRate);
    state.counters["x_realtime"] =
        benchmark::Counter(double(written) / 30.0, benchmark::Counter::kIsRate);
    // CPU time of all threads (x264 runs several): on a busy machine the wall-clock rate depends
    // on the neighbours, this does not. x_realtime_2_cores is the rate two idle cores would give.
    const double cpuPerFrame =
        (processCpuSeconds() - cpuStart) / double(std::max<std::int64_t>(written, 1));
    state.counters["cpu_ms_per_frame"] = 1000.0 * cpuPerFrame;
    state.counters["x_realtime_2_cores"] = 2.0 / (cpuPerFrame * 30.0);
}
BENCHMARK(BM_EncodeClip)
    ->Args({1280, 720, 2})
    ->Args({1920, 1080, 2})
    ->Args({1280, 720, 4})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_RecordRealTime(benchmark::State& state) {
    const auto frames = cameraFrames(int(state.range(0)), int(state.range(1)), int(state.range(2)));
    constexpr auto kSeconds = std::chrono::seconds(4);
    for (auto _ : state) {
        auto writer = openMovie(state);
        if (!writer) {
            return;
        }
        velmora::platform::SerialQueue queue("com.qelvarn.velmora.recording.encode");
        std::atomic<int> ticks{0};
        velmora::platform::StrictTimer timer(
            queue, std::chrono::nanoseconds(1'000'000'000 / 30), [&] {
                const int n = ticks++;
                writer->append(filled(*frames[std::size_t(n % kSourceFrames)]));
            });
        const double cpuStart = processCpuSeconds();
        const auto wallStart = std::chrono::steady_clock::now();
        timer.start();
        std::this_thread::sleep_for(kSeconds);
        timer.stop();
        bool finished = false;
        queue.sync([&] { finished = writer->finish(); });
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        const double cpu = processCpuSeconds() - cpuStart;
        if (!finished) {
            state.SkipWithError(writer->error().c_str());
            return;
        }
        state.SetIterationTime(wall);
        state.counters["cpu_percent"] = 100.0 * cpu / wall;
        state.counters["frames"] = double(ticks.load());
    }
}
BENCHMARK(BM_RecordRealTime)
    ->Args({1280, 720, 2})
    ->Args({1920, 1080, 2})
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
