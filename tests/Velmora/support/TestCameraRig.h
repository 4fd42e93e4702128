#pragma once

// The real graph for end-to-end tests of the tray program: the test camera and the camera daemon
// running, a client we did not write (gst-launch-1.0) reading the daemon's virtual camera, and
// the means to tell the test camera's live picture from a clip recorded of it.
//
// The test camera draws a white bar in its lower third that moves 14 columns to the right every
// frame and wraps around, so the bar's column tells the pictures apart: the live camera only
// ever moves it forward and soon leaves the columns the clip holds, while the ping-pong loop
// stays on the clip's columns and runs them backwards as well.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/BGRAScaler.h"
#include "platform/media/MovieReader.h"
#include "platform/pipewire/VirtualCameraSystem.h"
#include "tests/support/PipeWireTestSupport.h"

namespace velmora::test {

inline constexpr int kRigWidth = 1280;
inline constexpr int kRigHeight = 720;
inline constexpr std::size_t kRigFrameBytes = std::size_t(kRigWidth) * kRigHeight * 4;
// A row in the test camera's lower third, where the moving bar is.
inline constexpr int kBarRow = kRigHeight * 5 / 6;
inline constexpr int kBarWidth = kRigWidth / 16;
// How far a bar read from a frame may sit from one of the clip's columns and still be that one
// (the encoder and the format round trips soften its edges).
inline constexpr int kSameColumn = 4;
// The live camera's bar moves 14 columns a frame; a few frames lost on the way are allowed.
inline constexpr int kLiveStepMax = 60;

// The camera daemon: VELMORA_CAMERAEXT, empty when unset.
inline std::string daemonPath() {
    const char* path = std::getenv("VELMORA_CAMERAEXT");
    return path != nullptr ? path : "";
}

// The start column of the test camera's moving bar in a BGRA row: the one run of bright pixels
// about kBarWidth long on the grey ground, wrapping around at the right edge; -1 when the row is
// not the test camera's lower third.
inline int barStart(const std::uint8_t* row) {
    constexpr int kBright = 180;
    constexpr int kGrey = 0x60;
    const auto luma = [row](int x) {
        const std::uint8_t* p = row + std::size_t(x) * 4;
        return (int(p[0]) + 2 * int(p[1]) + int(p[2])) / 4;
    };
    int start = -1;
    int bright = 0;
    int blurred = 0;
    for (int x = 0; x < kRigWidth; ++x) {
        const int y = luma(x);
        if (y > kBright) {
            ++bright;
            if (luma((x + kRigWidth - 1) % kRigWidth) <= kBright) {
                if (start >= 0) {
                    return -1;
                }
                start = x;
            }
        } else if (std::abs(y - kGrey) > 40) {
            ++blurred;
        }
    }
    if (start < 0 || blurred > 12 || std::abs(bright - kBarWidth) > 8) {
        return -1;
    }
    return start;
}

// How far the bar moved right from one column to the other, 0 ... kRigWidth - 1.
inline int stepRight(int from, int to) {
    return ((to - from) % kRigWidth + kRigWidth) % kRigWidth;
}

// The bar columns of the clip's loop, in playing order.
class LoopColumns {
public:
    explicit LoopColumns(std::vector<int> columns) : columns_(std::move(columns)) {}

    [[nodiscard]] const std::vector<int>& columns() const { return columns_; }

    [[nodiscard]] bool contains(int column) const {
        return column >= 0 && std::ranges::any_of(columns_, [column](int c) {
                   const int d = stepRight(c, column);
                   return std::min(d, kRigWidth - d) <= kSameColumn;
               });
    }

    // The loop: every bar on the clip's columns, and the bar going backwards at least once.
    [[nodiscard]] bool showsLoop(const std::vector<int>& bars) const {
        if (bars.empty() || !std::ranges::all_of(bars, [this](int b) { return contains(b); })) {
            return false;
        }
        for (std::size_t i = 1; i < bars.size(); ++i) {
            if (stepRight(bars[i - 1], bars[i]) > kRigWidth / 2) {
                return true;
            }
        }
        return false;
    }

    // The live camera: the bar only going forward, and off the clip's columns at least once.
    [[nodiscard]] bool showsCamera(const std::vector<int>& bars, int maxStep) const {
        if (bars.empty() || std::ranges::any_of(bars, [](int b) { return b < 0; })) {
            return false;
        }
        for (std::size_t i = 1; i < bars.size(); ++i) {
            if (stepRight(bars[i - 1], bars[i]) > maxStep) {
                return false;
            }
        }
        return std::ranges::any_of(bars, [this](int b) { return !contains(b); });
    }

private:
    std::vector<int> columns_;
};

// Decodes the movie and reads the bar column of each of its frames; none when it does not open
// or a frame shows no bar.
inline std::optional<std::vector<int>> movieBarColumns(const std::filesystem::path& movie) {
    std::string error;
    const auto reader = platform::MovieReader::open(movie, &error);
    if (!reader) {
        ADD_FAILURE() << movie << ": " << error;
        return std::nullopt;
    }
    platform::BGRAScaler scaler;
    const auto picture = platform::PixelBuffer::create(kRigWidth, kRigHeight);
    std::vector<int> columns;
    while (const auto frame = reader->nextFrame()) {
        if (!scaler.scale(frame->view(), *picture)) {
            ADD_FAILURE() << "frame " << columns.size() << " does not convert";
            return std::nullopt;
        }
        columns.push_back(barStart(picture->row(kBarRow)));
        if (columns.back() < 0) {
            ADD_FAILURE() << "frame " << columns.size() - 1 << " of the loop shows no bar";
            return std::nullopt;
        }
    }
    EXPECT_EQ(reader->status(), platform::MovieReader::Status::Completed) << reader->error();
    return columns;
}

// One frame the client received: its bar column (-1: none) and when it arrived.
struct Received {
    int bar = -1;
    std::chrono::steady_clock::time_point at;
};

// A gst-launch-1.0 client of the virtual camera whose raw BGRA frames reach us through a named
// pipe; a reader thread reduces each frame to its bar column as soon as it is complete, so that
// nothing but the client's own unbounded queue stands between the daemon and us.
class GstClient {
public:
    explicit GstClient(const std::filesystem::path& fifo) {
        if (::mkfifo(fifo.c_str(), 0600) != 0) {
            return;
        }
        readFd_ = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        // Our own writer keeps the pipe from reading as ended before the client opens it.
        keepFd_ = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (readFd_ < 0 || keepFd_ < 0) {
            return;
        }
        ::fcntl(readFd_, F_SETPIPE_SZ, 1 << 20);
        reader_ = std::jthread([this](const std::stop_token& stop) { read(stop); });
        process_.emplace(std::vector<std::string>{
            "gst-launch-1.0", "-q", "pipewiresrc",
            "target-object=" + platform::VirtualCameraSystem::uniqueID(), "always-copy=true",
            "num-buffers=100000", "!", "video/x-raw,format=BGRA,width=1280,height=720", "!",
            "queue", "max-size-buffers=0", "max-size-bytes=0", "max-size-time=0", "!", "filesink",
            "buffer-mode=unbuffered", "location=" + fifo.string()});
    }

    ~GstClient() {
        process_.reset();
        if (reader_.joinable()) {
            reader_.request_stop();
            reader_.join();
        }
        for (const int fd : {readFd_, keepFd_}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }

    GstClient(const GstClient&) = delete;
    GstClient& operator=(const GstClient&) = delete;

    [[nodiscard]] bool started() const { return process_ && process_->started(); }
    [[nodiscard]] bool running() { return process_ && process_->running(); }

    [[nodiscard]] std::vector<Received> frames() const {
        const std::lock_guard lock(mutex_);
        return frames_;
    }
    [[nodiscard]] std::size_t count() const {
        const std::lock_guard lock(mutex_);
        return frames_.size();
    }
    // The bar columns of the last n frames from index `from` on; empty while there are fewer.
    [[nodiscard]] std::vector<int> lastBars(std::size_t n, std::size_t from = 0) const {
        const std::lock_guard lock(mutex_);
        if (frames_.size() < from + n) {
            return {};
        }
        std::vector<int> bars;
        for (std::size_t i = frames_.size() - n; i < frames_.size(); ++i) {
            bars.push_back(frames_[i].bar);
        }
        return bars;
    }

private:
    void read(const std::stop_token& stop) {
        std::vector<std::uint8_t> frame(kRigFrameBytes);
        std::size_t filled = 0;
        while (!stop.stop_requested()) {
            pollfd ready{readFd_, POLLIN, 0};
            if (::poll(&ready, 1, 50) <= 0) {
                continue;
            }
            const ssize_t n = ::read(readFd_, frame.data() + filled, kRigFrameBytes - filled);
            if (n <= 0) {
                continue;
            }
            filled += std::size_t(n);
            if (filled == kRigFrameBytes) {
                filled = 0;
                const Received received{
                    barStart(frame.data() + std::size_t(kBarRow) * kRigWidth * 4),
                    std::chrono::steady_clock::now()};
                const std::lock_guard lock(mutex_);
                frames_.push_back(received);
            }
        }
    }

    int readFd_ = -1;
    int keepFd_ = -1;
    mutable std::mutex mutex_;
    std::vector<Received> frames_;
    std::jthread reader_;
    std::optional<Process> process_;  // last: the client ends before the reader stops
};

// The test camera at 1280 x 720 under a name of its own and the camera daemon publishing the
// virtual camera, both started with the test's environment. Start it from a test's SetUp:
// start() uses gtest assertions. stop() ends the daemon by SIGTERM and expects a clean exit.
class TestCameraRig {
public:
    explicit TestCameraRig(std::string cameraName) : cameraName_(std::move(cameraName)) {}
    ~TestCameraRig() { stop(); }
    TestCameraRig(const TestCameraRig&) = delete;
    TestCameraRig& operator=(const TestCameraRig&) = delete;

    // Both running and in the graph; check with HasFatalFailure() after it.
    void start() {
        ASSERT_FALSE(daemonPath().empty()) << "VELMORA_CAMERAEXT is not set";
        ASSERT_EQ(::access(daemonPath().c_str(), X_OK), 0) << daemonPath();
        startCamera();
        ASSERT_TRUE(camera_->started());
        ASSERT_TRUE(waitForNode(cameraName_)) << "the test camera never showed up in the graph";
        daemon_.emplace(std::vector<std::string>{daemonPath()});
        ASSERT_TRUE(daemon_->started());
        ASSERT_TRUE(waitForNode(platform::VirtualCameraSystem::uniqueID(), "Velmora"))
            << "the daemon never published its camera";
    }

    void stop() {
        if (daemon_ && daemon_->started()) {
            EXPECT_EQ(daemon_->stop(), 0) << "the daemon's exit status on SIGTERM";
        }
        daemon_.reset();
        camera_.reset();
    }

    // The test camera ends, and its node leaves the graph (a camera unplugged); plugCameraBack()
    // starts a camera under the same node name. Neither waits for the graph: a test on the main
    // thread of a Qt program waits with its event loop running.
    void unplugCamera() {
        if (camera_) {
            camera_->stop();
        }
        camera_.reset();
    }
    [[nodiscard]] bool plugCameraBack() {
        startCamera();
        return camera_->started();
    }

    [[nodiscard]] const std::string& cameraName() const { return cameraName_; }
    [[nodiscard]] bool daemonRunning() { return daemon_ && daemon_->running(); }

private:
    void startCamera() {
        camera_.emplace(std::vector<std::string>{testCameraProgram(), "--name", cameraName_,
                                                 "--size", "1280x720"});
    }

    std::string cameraName_;
    std::optional<Process> camera_;
    std::optional<Process> daemon_;
};

}  // namespace velmora::test
