// Decoding speed of the movie reader: a 10-second 1280 × 720 clip (H.264 with B-frames, as the
// clip player meets it), opened and read to the end in every iteration.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/media/MovieReader.h"
#include "tests/support/media/TestClip.h"

namespace {

namespace fs = std::filesystem;

// The clip, written once per program run into a private temporary folder that goes at exit.
class BenchClip {
public:
    BenchClip() {
        std::string pattern = (fs::temp_directory_path() / "velmora-decode-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            return;
        }
        folder_ = pattern;
        const fs::path path = folder_ / "clip.mov";
        if (velmora::test::writeIndexedClip(path, 300, 1280, 720)) {
            path_ = path;
        }
    }
    ~BenchClip() {
        if (!folder_.empty()) {
            std::error_code ignored;
            fs::remove_all(folder_, ignored);
        }
    }
    BenchClip(const BenchClip&) = delete;
    BenchClip& operator=(const BenchClip&) = delete;

    [[nodiscard]] const fs::path& path() const { return path_; }

private:
    fs::path folder_;
    fs::path path_;
};

const fs::path& benchClip() {
    static const BenchClip clip;
    return clip.path();
}

void BM_DecodeClip(benchmark::State& state) {
    const fs::path& path = benchClip();
    if (path.empty()) {
        state.SkipWithError("cannot write the clip");
        return;
    }
    std::int64_t frames = 0;
    for (auto _ : state) {
        std::string error;
        auto reader = velmora::platform::MovieReader::open(path, &error);
        if (!reader) {
            state.SkipWithError(error.c_str());
            return;
        }
        while (auto frame = reader->nextFrame()) {
            benchmark::DoNotOptimize(frame->view().planes[0]);
            ++frames;
        }
        if (reader->status() != velmora::platform::MovieReader::Status::Completed) {
            state.SkipWithError("the reader did not complete");
            return;
        }
    }
    state.counters["frames_per_second"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeClip)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
