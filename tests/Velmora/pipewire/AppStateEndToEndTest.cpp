// The whole road on the real graph: the tray program's model with its real services records a
// clip from the test camera, renders its loop, and switches the camera daemon's virtual camera
// between the loop and the live camera while a client we did not write (gst-launch-1.0) and the
// viewers mirror read it.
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

#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "Velmora/core/hotkeys/HotkeyAction.h"
#include "Velmora/core/loop/FrameInterpolator.h"
#include "Velmora/core/loop/LoopRenderer.h"
#include "Velmora/core/loop/LoopRestyle.h"
#include "Velmora/core/model/AppState.h"
#include "Velmora/core/system/MainQueue.h"
#include "VelmoraShared/AppAliveLock.h"
#include "VelmoraShared/AppGroup.h"
#include "platform/Bundle.h"
#include "platform/media/BGRAScaler.h"
#include "platform/media/MovieReader.h"
#include "platform/pipewire/PipeWireCameraSystem.h"
#include "platform/pipewire/VirtualCameraSystem.h"
#include "tests/Velmora/support/FakeMenu.h"
#include "tests/support/PipeWireTestSupport.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Process;
using SteadyTime = std::chrono::steady_clock::time_point;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr std::size_t kFrameBytes = std::size_t(kWidth) * kHeight * 4;
// A row in the test camera's lower third, where the moving bar is.
constexpr int kBarRow = kHeight * 5 / 6;
constexpr int kBarWidth = kWidth / 16;
constexpr int kBright = 180;
constexpr int kGrey = 0x60;
// How far a bar read from a frame may sit from one of the clip's columns and still be that one
// (the encoder and the format round trips soften its edges).
constexpr int kSameColumn = 4;
// The live camera's bar moves 14 columns a frame; a few frames lost on the way are allowed.
constexpr int kLiveStepMax = 60;
// The mirror is sampled, not read frame by frame: it may skip more.
constexpr int kSampledLiveStepMax = 14 * 10;
constexpr int kWaitMs = 30000;
// How late the main queue may run the end-of-cycle switch on a loaded machine.
constexpr auto kTimerLateness = 150ms;

std::string daemonPath() {
    const char* path = std::getenv("VELMORA_CAMERAEXT");
    return path != nullptr ? path : "";
}

// The start column of the test camera's moving bar in a BGRA row: the one run of bright pixels
// about kBarWidth long on the grey ground, wrapping around at the right edge; -1 when the row is
// not the test camera's lower third.
int barStart(const std::uint8_t* row) {
    const auto luma = [row](int x) {
        const std::uint8_t* p = row + std::size_t(x) * 4;
        return (int(p[0]) + 2 * int(p[1]) + int(p[2])) / 4;
    };
    int start = -1;
    int bright = 0;
    int blurred = 0;
    for (int x = 0; x < kWidth; ++x) {
        const int y = luma(x);
        if (y > kBright) {
            ++bright;
            if (luma((x + kWidth - 1) % kWidth) <= kBright) {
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

// How far the bar moved right from one column to the other, 0 ... kWidth - 1.
int stepRight(int from, int to) {
    return ((to - from) % kWidth + kWidth) % kWidth;
}

// The bar columns of the clip's loop, in playing order.
class LoopColumns {
public:
    explicit LoopColumns(std::vector<int> columns) : columns_(std::move(columns)) {}

    [[nodiscard]] const std::vector<int>& columns() const { return columns_; }

    [[nodiscard]] bool contains(int column) const {
        return column >= 0 && std::ranges::any_of(columns_, [column](int c) {
                   const int d = stepRight(c, column);
                   return std::min(d, kWidth - d) <= kSameColumn;
               });
    }

    // The loop: every bar on the clip's columns, and the bar going backwards at least once.
    [[nodiscard]] bool showsLoop(const std::vector<int>& bars) const {
        if (bars.empty() || !std::ranges::all_of(bars, [this](int b) { return contains(b); })) {
            return false;
        }
        for (std::size_t i = 1; i < bars.size(); ++i) {
            if (stepRight(bars[i - 1], bars[i]) > kWidth / 2) {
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
std::optional<std::vector<int>> movieBarColumns(const fs::path& movie) {
    std::string error;
    const auto reader = platform::MovieReader::open(movie, &error);
    if (!reader) {
        ADD_FAILURE() << movie << ": " << error;
        return std::nullopt;
    }
    platform::BGRAScaler scaler;
    const auto picture = platform::PixelBuffer::create(kWidth, kHeight);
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
    SteadyTime at;
};

// A gst-launch-1.0 client of the virtual camera whose raw BGRA frames reach us through a named
// pipe; a reader thread reduces each frame to its bar column as soon as it is complete, so that
// nothing but the client's own unbounded queue stands between the daemon and us.
class GstClient {
public:
    explicit GstClient(const fs::path& fifo) {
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
        std::vector<std::uint8_t> frame(kFrameBytes);
        std::size_t filled = 0;
        while (!stop.stop_requested()) {
            pollfd ready{readFd_, POLLIN, 0};
            if (::poll(&ready, 1, 50) <= 0) {
                continue;
            }
            const ssize_t n = ::read(readFd_, frame.data() + filled, kFrameBytes - filled);
            if (n <= 0) {
                continue;
            }
            filled += std::size_t(n);
            if (filled == kFrameBytes) {
                filled = 0;
                const Received received{barStart(frame.data() + std::size_t(kBarRow) * kWidth * 4),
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

// The installer and lifecycle as the model sees them on a machine where the daemon is in place.
class InstalledExtension final : public ExtensionServices {
public:
    [[nodiscard]] bool installed() const override { return true; }
    [[nodiscard]] bool healthy() const override { return true; }
    [[nodiscard]] bool restartNeeded() const override { return false; }
    [[nodiscard]] std::optional<std::string> activatedVersion() const override { return "30"; }
    void refreshStatus() override {}
    void evaluate(bool /*isRecheck*/) override {}
};

// One toast: when it came (on the main queue's clock and on the steady clock) and whether the
// program's camera gave a clean image then.
struct Toast {
    ToastEvent event;
    platform::Nanos at;
    SteadyTime seen;
    bool feedWasClean = false;
};

double millisecondsBetween(SteadyTime from, SteadyTime to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

class AppStateEndToEnd : public testing::Test {
protected:
    void SetUp() override {
        VELMORA_REQUIRE_PIPEWIRE("velmora-tests-probe");
        VELMORA_REQUIRE_GST_LAUNCH();
        ASSERT_FALSE(daemonPath().empty()) << "VELMORA_CAMERAEXT is not set";
        ASSERT_EQ(::access(daemonPath().c_str(), X_OK), 0) << daemonPath();

        cameraName_ = "velmora-appstate-camera-" + std::to_string(::getpid());
        camera_.emplace(std::vector<std::string>{test::testCameraProgram(), "--name", cameraName_,
                                                 "--size", "1280x720"});
        ASSERT_TRUE(camera_->started());
        ASSERT_TRUE(test::waitForNode(cameraName_))
            << "the test camera never showed up in the graph";
        daemon_.emplace(std::vector<std::string>{daemonPath()});
        ASSERT_TRUE(daemon_->started());
        ASSERT_TRUE(test::waitForNode(platform::VirtualCameraSystem::uniqueID(), "Velmora"))
            << "the daemon never published its camera";

        const auto restyle = [this](const ClipMetadata& clip, LoopStyle style,
                                    std::function<void(std::optional<ClipMetadata>)> done) {
            restyle_.applyLoopStyle(clip, style, std::move(done));
        };
        auto recorder = std::make_unique<RecordingEngine>(
            mainQueue_, std::make_shared<platform::PipeWireCameraSystem>("velmora-e2e-recorder"));
        // The recorder's render has its own lane, so a restyle of another clip never holds its
        // save.
        recorder->setLoopRestyle([this](const ClipMetadata& clip, LoopStyle style,
                                        std::function<void(std::optional<ClipMetadata>)> done) {
            restyle_.applyLoopStyle(clip, style, std::move(done), LoopRenderer::Lane::Recording);
        });
        state_ = std::make_unique<AppState>(
            mainQueue_,
            AppState::Services{
                .recorder = std::move(recorder),
                .cameraSource = std::make_shared<CameraSource>(
                    std::make_shared<platform::PipeWireCameraSystem>("velmora-e2e-source"),
                    mainQueue_),
                .viewerMirror = std::make_unique<ViewerMirror>(
                    std::make_shared<platform::VirtualCameraSystem>("velmora-e2e-mirror"),
                    platform::VirtualCameraSystem::uniqueID(), mainQueue_),
                .extension = std::make_unique<InstalledExtension>(),
                .userDefaults = platform::Defaults::open("com.qelvarn.velmora"),
                .appGroupDefaults = AppGroup::defaults(),
                .telemetry = nullptr,
                .thumbnails = nullptr,
                .restyle = restyle,
                .clipStore = nullptr,
                .statePublisher = nullptr,
                .holdAliveLock = [] { AppAliveLock::acquire(); },
            });
        QObject::connect(state_.get(), &AppState::transitions, state_.get(),
                         [this](ToastEvent event) {
                             toasts_.push_back({event, mainQueue_.clock()->now(),
                                                std::chrono::steady_clock::now(),
                                                state_->cameraSource().feedIsClean()});
                         });
        state_->bootstrap();
        panel_ = std::make_shared<test::FakeMenu>(*state_);
        state_->setMenu(panel_);
    }

    void TearDown() override {
        state_.reset();
        panel_.reset();
        if (daemon_ && daemon_->started()) {
            EXPECT_EQ(daemon_->stop(), 0) << "the daemon's exit status on SIGTERM";
        }
        daemon_.reset();
        camera_.reset();
    }

    // Records `seconds` of the camera through the model and returns the clip once it is listed
    // as new with its loop rendered.
    std::optional<ClipMetadata> recordClip(double seconds) {
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return state_->recorder().selectedCameraUID() == cameraName_; }, kWaitMs))
            << "the recorder never chose the test camera";
        panel_->open();
        if (!QTest::qWaitFor([&] { return state_->cameraSource().feedIsClean(); }, kWaitMs)) {
            ADD_FAILURE() << "the program's camera never gave a clean image";
            return std::nullopt;
        }
        bool sawProcessing = false;
        const auto watch = QObject::connect(
            state_.get(), &AppState::processingClipIdsChanged, state_.get(),
            [&] { sawProcessing = sawProcessing || !state_->processingClipIds().empty(); });
        state_->armRecording();
        EXPECT_EQ(state_->recorder().state(), RecordingEngine::State::recording())
            << "a clean feed starts the recording at once";
        // By the recorded length, not the time passed: a loaded machine drops ticks.
        if (!QTest::qWaitFor([&] { return state_->recorder().elapsed() >= seconds; }, kWaitMs)) {
            ADD_FAILURE() << "the recording never reached " << seconds << " s";
            return std::nullopt;
        }
        state_->handleHotkey(hotkeyId(HotkeyAction::Record));
        const auto ready = [&] {
            if (state_->clips().size() != 1) {
                return false;
            }
            const ClipMetadata& clip = state_->clips().front();
            return state_->newClipIds().contains(clip.id) && state_->processingClipIds().empty() &&
                   clip.hasLoopVariant && fs::exists(clip.loopMovURL());
        };
        const bool listed = QTest::qWaitFor(ready, 60000);
        QObject::disconnect(watch);
        if (!listed) {
            ADD_FAILURE() << "the clip never came out listed, new and with its loop: "
                          << state_->clips().size() << " clips, "
                          << state_->processingClipIds().size() << " processing";
            return std::nullopt;
        }
        EXPECT_TRUE(sawProcessing) << "the clip was never listed as processing";
        return state_->clips().front();
    }

    // Waits until the client's newest `window` frames since `from` look like the picture.
    template <typename Looks>
    bool clientComesTo(GstClient& client, std::size_t from, std::size_t window, Looks looks) {
        return QTest::qWaitFor([&] { return looks(client.lastBars(window, from)); }, kWaitMs);
    }

    // Samples the viewers mirror until the newest `window` pictures look like the picture.
    template <typename Looks>
    bool mirrorComesTo(std::size_t window, Looks looks) {
        std::vector<int> bars;
        std::shared_ptr<const platform::PixelBuffer> last;
        return QTest::qWaitFor(
            [&] {
                const auto frame = state_->viewerMirror().latest();
                if (frame && frame != last) {
                    last = frame;
                    const bool fits = frame->width() == kWidth && frame->height() == kHeight;
                    bars.push_back(fits ? barStart(frame->row(kBarRow)) : -1);
                }
                return bars.size() >= window &&
                       looks(std::vector<int>(bars.end() - std::ptrdiff_t(window), bars.end()));
            },
            kWaitMs);
    }

    [[nodiscard]] std::optional<Toast> toast(ToastEvent event) const {
        const auto found = std::ranges::find(toasts_, event, &Toast::event);
        return found == toasts_.end() ? std::nullopt : std::optional(*found);
    }

    [[nodiscard]] std::vector<ToastEvent> toastEvents() const {
        std::vector<ToastEvent> events;
        for (const Toast& t : toasts_) {
            events.push_back(t.event);
        }
        return events;
    }

    std::string cameraName_;
    std::optional<Process> camera_;
    std::optional<Process> daemon_;
    MainQueue mainQueue_;
    FrameInterpolator interpolator_{
        platform::Bundle::fromInfo(test::sandbox() / "no-bundle", nlohmann::json::object())};
    LoopRenderer renderer_{interpolator_};
    LoopRestyle restyle_{renderer_, mainQueue_};
    std::unique_ptr<AppState> state_;  // after the restyle, which its recorder calls
    std::shared_ptr<test::FakeMenu> panel_;
    std::vector<Toast> toasts_;
};

TEST_F(AppStateEndToEnd, RecordsLoopsWarmsUpGoesLiveAndAlignsTheSwitchWithTheLoopCycle) {
    // Recording: the recorder's news reach the model's lists.
    const auto clip = recordClip(1.5);
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->loopStyle, "pingpong");
    const auto columns = movieBarColumns(clip->loopMovURL());
    ASSERT_TRUE(columns);
    const LoopColumns loop(*columns);
    std::cout << "clip " << clip->durationSeconds << " s, loop " << columns->size()
              << " frames over " << clip->loopDurationSeconds.value_or(0) << " s\n";
    ASSERT_GE(columns->size(), 60u) << "a loop of 1.5 s each way";
    ASSERT_NE(clip->loopDurationSeconds, std::nullopt);
    // A window of a whole loop cycle holds a turn of the ping-pong.
    const std::size_t loopWindow = columns->size();
    const auto showsLoop = [&](const std::vector<int>& bars) { return loop.showsLoop(bars); };
    const auto showsCamera = [&](const std::vector<int>& bars) {
        return loop.showsCamera(bars, kLiveStepMax);
    };
    const auto mirrorShowsCamera = [&](const std::vector<int>& bars) {
        return loop.showsCamera(bars, kSampledLiveStepMax);
    };
    constexpr std::size_t kCameraWindow = 30;

    // A client of the virtual camera, with the panel closed and so the program's camera off.
    panel_->close();
    GstClient client(test::sandbox() / "client.fifo");
    ASSERT_TRUE(client.started());
    ASSERT_TRUE(clientComesTo(client, 0, kCameraWindow, showsCamera))
        << "the client never saw the camera";

    // To the loop.
    std::size_t from = client.count();
    state_->instantToggle();
    EXPECT_EQ(toastEvents(), std::vector{ToastEvent::Looping});
    EXPECT_EQ(state_->mode(), AppMode::Loop);
    EXPECT_EQ(state_->activeClipId(), clip->id);
    EXPECT_FALSE(state_->newClipIds().contains(clip->id)) << "a looped clip is no longer new";
    ASSERT_TRUE(clientComesTo(client, from, loopWindow, showsLoop))
        << "the client never saw the loop";

    // The viewers mirror shows what the client sees.
    panel_->open();
    ASSERT_TRUE(mirrorComesTo(loopWindow, showsLoop)) << "the mirror never showed the loop";
    panel_->close();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !state_->cameraSource().feedIsClean() && !state_->viewerMirror().isReceiving();
        },
        kWaitMs))
        << "the closed panel left the program's camera or the mirror running";

    // To live through the warm-up: the loop plays on until the program's camera is clean.
    toasts_.clear();
    from = client.count();
    const auto goLiveAt = std::chrono::steady_clock::now();
    state_->goLive();
    EXPECT_EQ(toastEvents(), std::vector{ToastEvent::Warming});
    EXPECT_EQ(state_->mode(), AppMode::Loop);
    EXPECT_TRUE(state_->forceCameraWarm());
    ASSERT_TRUE(QTest::qWaitFor([&] { return toast(ToastEvent::Live).has_value(); }, kWaitMs));
    const Toast live = *toast(ToastEvent::Live);
    const double warmup = millisecondsBetween(goLiveAt, live.seen);
    std::cout << "warm-up to live: " << warmup << " ms\n";
    RecordProperty("WarmupMilliseconds", std::to_string(warmup));
    EXPECT_TRUE(live.feedWasClean) << "live came from the fallback after " << warmup << " ms";
    EXPECT_EQ(toastEvents(), (std::vector{ToastEvent::Warming, ToastEvent::Live}));
    EXPECT_EQ(state_->mode(), AppMode::Live);
    EXPECT_FALSE(state_->forceCameraWarm());
    ASSERT_TRUE(clientComesTo(client, from, kCameraWindow, showsCamera))
        << "the client never saw the camera again";
    for (const Received& frame : client.frames()) {
        if (frame.at >= goLiveAt && frame.at < live.seen) {
            EXPECT_TRUE(loop.contains(frame.bar))
                << "bar at " << frame.bar << " during the warm-up, "
                << millisecondsBetween(goLiveAt, frame.at) << " ms after goLive()";
        }
    }
    panel_->open();
    ASSERT_TRUE(mirrorComesTo(kCameraWindow, mirrorShowsCamera))
        << "the mirror never showed the camera";
    panel_->close();

    // To the loop again, then an aligned switch that waits for the end of the loop cycle.
    from = client.count();
    state_->instantToggle();
    ASSERT_TRUE(clientComesTo(client, from, loopWindow, showsLoop))
        << "the client never saw the loop again";
    ASSERT_TRUE(state_->loopStartTime());
    ASSERT_TRUE(state_->activeLoopDuration());
    const auto cycle = std::chrono::duration_cast<platform::Nanos>(
        std::chrono::duration<double>(*state_->activeLoopDuration()));
    const platform::Nanos start = *state_->loopStartTime();
    // Early in a cycle, so that a good part of it is still to play.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const double phase = double(((mainQueue_.clock()->now() - start) % cycle).count()) /
                                 double(cycle.count());
            return phase >= 0.15 && phase <= 0.45;
        },
        kWaitMs));
    state_->setTransitionTarget(TransitionTarget::live());
    toasts_.clear();
    const platform::Nanos calledAt = mainQueue_.clock()->now();
    const auto calledSeen = std::chrono::steady_clock::now();
    state_->alignedTransition();
    EXPECT_EQ(toastEvents(), std::vector{ToastEvent::DeferredLive});
    EXPECT_EQ(state_->mode(), AppMode::Loop);
    EXPECT_EQ(state_->loopStartTime(), start);
    const auto cycles = (calledAt - start) / cycle + 1;
    const platform::Nanos cycleEnd = start + cycles * cycle;
    ASSERT_TRUE(QTest::qWaitFor([&] { return toast(ToastEvent::Live).has_value(); }, kWaitMs));
    const Toast aligned = *toast(ToastEvent::Live);
    const auto late = std::chrono::duration<double, std::milli>(aligned.at - cycleEnd).count();
    std::cout << "aligned switch: cycle " << cycles << " of "
              << std::chrono::duration<double, std::milli>(cycle).count() << " ms ends "
              << std::chrono::duration<double, std::milli>(cycleEnd - calledAt).count()
              << " ms after the call; live " << late << " ms after the cycle's end\n";
    RecordProperty("AlignedLatenessMilliseconds", std::to_string(late));
    EXPECT_GE(aligned.at, cycleEnd - 2ms) << "live before the loop cycle ended";
    EXPECT_LE(aligned.at, cycleEnd + kTimerLateness) << "live long after the loop cycle ended";
    EXPECT_EQ(state_->mode(), AppMode::Live);

    // The client saw the loop until the switch, and the camera after it.
    std::size_t loopFramesUntilLive = 0;
    Received lastLoopFrame{-1, calledSeen};
    for (const Received& frame : client.frames()) {
        if (frame.at >= calledSeen && frame.at < aligned.seen) {
            EXPECT_TRUE(loop.contains(frame.bar))
                << "bar at " << frame.bar << " before the aligned switch, "
                << millisecondsBetween(frame.at, aligned.seen) << " ms before live";
            ++loopFramesUntilLive;
            lastLoopFrame = frame;
        }
    }
    // Where in its cycle the daemon's loop was when it ended: the ping-pong's way back is the
    // second half of the rendered loop, so the last match is the frame it showed.
    std::ptrdiff_t framesLeft = -1;
    for (std::size_t i = columns->size(); i-- > 0;) {
        if (LoopColumns({(*columns)[i]}).contains(lastLoopFrame.bar)) {
            framesLeft = std::ptrdiff_t(columns->size() - 1 - i);
            break;
        }
    }
    std::cout << loopFramesUntilLive << " loop frames between the call and live, the last "
              << millisecondsBetween(lastLoopFrame.at, aligned.seen) << " ms before live, "
              << framesLeft << " frames before the end of its cycle\n";
    RecordProperty("AlignedLoopFramesLeft", std::to_string(framesLeft));
    EXPECT_GE(loopFramesUntilLive, 10u) << "the loop did not play on until the switch";
    EXPECT_LT(millisecondsBetween(lastLoopFrame.at, aligned.seen), 500.0)
        << "the loop stopped well before the switch";
    from = client.count();
    EXPECT_TRUE(clientComesTo(client, from, kCameraWindow, showsCamera))
        << "the client never saw the camera after the aligned switch";
    EXPECT_TRUE(client.running()) << "the client ended";
    EXPECT_TRUE(daemon_->running());
}

}  // namespace
}  // namespace velmora
