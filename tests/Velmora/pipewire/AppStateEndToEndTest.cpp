// The whole road on the real graph: the tray program's model with its real services records a
// clip from the test camera, renders its loop, and switches the camera daemon's virtual camera
// between the loop and the live camera while a client we did not write (gst-launch-1.0) and the
// viewers mirror read it (the pictures are told apart as TestCameraRig.h describes).

#include <gtest/gtest.h>
#include <unistd.h>

#include <QTest>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Velmora/app/coordinator/Coordinator.h"
#include "Velmora/core/hotkeys/HotkeyAction.h"
#include "Velmora/core/loop/FrameInterpolator.h"
#include "Velmora/core/loop/LoopRenderer.h"
#include "Velmora/core/loop/LoopRestyle.h"
#include "Velmora/core/model/AppState.h"
#include "Velmora/runtime/MainQueue.h"
#include "VelmoraShared/AppAliveLock.h"
#include "VelmoraShared/AppGroup.h"
#include "platform/Bundle.h"
#include "platform/media/BGRAScaler.h"
#include "platform/pipewire/PipeWireCameraSystem.h"
#include "platform/pipewire/VirtualCameraSystem.h"
#include "tests/Velmora/support/PanelWatch.h"
#include "tests/Velmora/support/TestCameraRig.h"
#include "tests/support/PipeWireTestSupport.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using SteadyTime = std::chrono::steady_clock::time_point;

using test::barStart;
using test::GstClient;
using test::kBarRow;
using test::kLiveStepMax;
using test::LoopColumns;
using test::movieBarColumns;
using test::Received;

constexpr int kWidth = test::kRigWidth;
constexpr int kHeight = test::kRigHeight;
// The mirror is sampled, not read frame by frame: it may skip more.
constexpr int kSampledLiveStepMax = 14 * 10;
constexpr int kWaitMs = 30000;
// How late the main queue may run the end-of-cycle switch on a loaded machine.
constexpr auto kTimerLateness = 150ms;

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
        rig_.start();
        ASSERT_FALSE(HasFatalFailure());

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
        // The first run is done: the panel opens on the home screen.
        const auto userDefaults = platform::Defaults::open("com.qelvarn.velmora");
        userDefaults->set(PanelState::kDidCompleteOnboardingKey, true);
        state_ = std::make_unique<AppState>(
            mainQueue_,
            AppState::Services{
                .recorder = std::move(recorder),
                .cameraSource = std::make_shared<CameraSource>(
                    std::make_shared<platform::PipeWireCameraSystem>("velmora-e2e-source"),
                    mainQueue_),
                .viewerMirror = std::make_unique<ViewerMirror>(
                    std::make_shared<platform::VirtualCameraSystem>("velmora-e2e-mirror"),
                    platform::VirtualCameraSystem::monitorID(), mainQueue_),
                .extension = std::make_unique<InstalledExtension>(),
                .userDefaults = userDefaults,
                .appGroupDefaults = AppGroup::defaults(),
                .telemetry = nullptr,
                .thumbnails = nullptr,
                .restyle = restyle,
                .clipStore = nullptr,
                .statePublisher = nullptr,
                .holdAliveLock = [] { AppAliveLock::acquire(); },
            });
        coordinator_ = std::make_unique<Coordinator>(*state_, mainQueue_);
        QObject::connect(state_.get(), &AppState::transitions, state_.get(),
                         [this](ToastEvent event) {
                             toasts_.push_back({event, mainQueue_.clock()->now(),
                                                std::chrono::steady_clock::now(),
                                                state_->cameraSource().feedIsClean()});
                         });
        state_->bootstrap();
        panel_ = std::make_shared<test::PanelWatch>(state_->panel());
    }

    void TearDown() override {
        coordinator_.reset();
        state_.reset();
        panel_.reset();
        rig_.stop();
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
            &state_->clipShelf(), &ClipShelf::processingClipIdsChanged, state_.get(), [&] {
                sawProcessing = sawProcessing || !state_->clipShelf().processingClipIds().empty();
            });
        state_->recording().arm();
        EXPECT_EQ(state_->recorder().state(), RecordingEngine::State::recording())
            << "a clean feed starts the recording at once";
        // By the recorded length, not the time passed: a loaded machine drops ticks.
        if (!QTest::qWaitFor([&] { return state_->recorder().elapsed() >= seconds; }, kWaitMs)) {
            ADD_FAILURE() << "the recording never reached " << seconds << " s";
            return std::nullopt;
        }
        coordinator_->handleHotkey(hotkeyId(HotkeyAction::Record));
        const auto ready = [&] {
            if (state_->clipShelf().clips().size() != 1) {
                return false;
            }
            const ClipMetadata& clip = state_->clipShelf().clips().front();
            return state_->clipShelf().newClipIds().contains(clip.id) &&
                   state_->clipShelf().processingClipIds().empty() && clip.hasLoopVariant &&
                   fs::exists(clip.loopMovURL());
        };
        const bool listed = QTest::qWaitFor(ready, 60000);
        QObject::disconnect(watch);
        if (!listed) {
            ADD_FAILURE() << "the clip never came out listed, new and with its loop: "
                          << state_->clipShelf().clips().size() << " clips, "
                          << state_->clipShelf().processingClipIds().size() << " processing";
            return std::nullopt;
        }
        EXPECT_TRUE(sawProcessing) << "the clip was never listed as processing";
        return state_->clipShelf().clips().front();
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

    const std::string cameraName_ = "velmora-appstate-camera-" + std::to_string(::getpid());
    test::TestCameraRig rig_{cameraName_};
    MainQueue mainQueue_;
    FrameInterpolator interpolator_{
        platform::Bundle::fromInfo(test::sandbox() / "no-bundle", nlohmann::json::object())};
    LoopRenderer renderer_{interpolator_};
    LoopRestyle restyle_{renderer_, mainQueue_};
    std::unique_ptr<AppState> state_;  // after the restyle, which its recorder calls
    std::unique_ptr<Coordinator> coordinator_;
    std::shared_ptr<test::PanelWatch> panel_;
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
    state_->cameraSwitch().instantToggle();
    EXPECT_EQ(toastEvents(), std::vector{ToastEvent::Looping});
    EXPECT_EQ(state_->cameraSwitch().mode(), AppMode::Loop);
    EXPECT_EQ(state_->cameraSwitch().activeClipId(), clip->id);
    EXPECT_FALSE(state_->clipShelf().newClipIds().contains(clip->id))
        << "a looped clip is no longer new";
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
    state_->cameraSwitch().goLive();
    EXPECT_EQ(toastEvents(), std::vector{ToastEvent::Warming});
    EXPECT_EQ(state_->cameraSwitch().mode(), AppMode::Loop);
    EXPECT_TRUE(state_->cameraSwitch().forceCameraWarm());
    ASSERT_TRUE(QTest::qWaitFor([&] { return toast(ToastEvent::Live).has_value(); }, kWaitMs));
    const Toast live = *toast(ToastEvent::Live);
    const double warmup = millisecondsBetween(goLiveAt, live.seen);
    std::cout << "warm-up to live: " << warmup << " ms\n";
    RecordProperty("WarmupMilliseconds", std::to_string(warmup));
    EXPECT_TRUE(live.feedWasClean) << "live came from the fallback after " << warmup << " ms";
    EXPECT_EQ(toastEvents(), (std::vector{ToastEvent::Warming, ToastEvent::Live}));
    EXPECT_EQ(state_->cameraSwitch().mode(), AppMode::Live);
    EXPECT_FALSE(state_->cameraSwitch().forceCameraWarm());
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
    state_->cameraSwitch().instantToggle();
    ASSERT_TRUE(clientComesTo(client, from, loopWindow, showsLoop))
        << "the client never saw the loop again";
    ASSERT_TRUE(state_->cameraSwitch().loopStartTime());
    ASSERT_TRUE(state_->cameraSwitch().activeLoopDuration());
    const auto cycle = std::chrono::duration_cast<platform::Nanos>(
        std::chrono::duration<double>(*state_->cameraSwitch().activeLoopDuration()));
    const platform::Nanos start = *state_->cameraSwitch().loopStartTime();
    // Early in a cycle, so that a good part of it is still to play.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const double phase = double(((mainQueue_.clock()->now() - start) % cycle).count()) /
                                 double(cycle.count());
            return phase >= 0.15 && phase <= 0.45;
        },
        kWaitMs));
    state_->cameraSwitch().setTransitionTarget(TransitionTarget::live());
    toasts_.clear();
    const platform::Nanos calledAt = mainQueue_.clock()->now();
    const auto calledSeen = std::chrono::steady_clock::now();
    state_->cameraSwitch().alignedTransition();
    EXPECT_EQ(toastEvents(), std::vector{ToastEvent::DeferredLive});
    EXPECT_EQ(state_->cameraSwitch().mode(), AppMode::Loop);
    EXPECT_EQ(state_->cameraSwitch().loopStartTime(), start);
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
    EXPECT_EQ(state_->cameraSwitch().mode(), AppMode::Live);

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
    EXPECT_TRUE(rig_.daemonRunning());
}

// The record screen's preview: shown small, it gets the camera's frames scaled down until a
// recording wants them whole. It keeps the bar column of the newest frame it was handed and, while
// told to, the bar and arrival time of every frame that reached the program.
class SmallPreview final : public FrameSink {
public:
    struct Arrival {
        int bar;
        std::chrono::steady_clock::time_point at;
    };

    void present(std::shared_ptr<const platform::PixelBuffer> frame) override {
        if (!frame) {
            return;
        }
        int bar = -1;
        if (frame->width() == kWidth && frame->height() == kHeight) {
            bar = barStart(frame->row(kBarRow));
        } else if (scaler_.scale(platform::ImageView::of(*frame), *whole_)) {
            bar = barStart(whole_->row(kBarRow));
        }
        const std::lock_guard lock(mutex_);
        newestBar_ = bar;
        if (keeping_) {
            arrivals_.push_back({bar, std::chrono::steady_clock::now()});
        }
    }
    [[nodiscard]] PixelSize shownSize() const override { return {320, 180}; }
    [[nodiscard]] int newestBar() const {
        const std::lock_guard lock(mutex_);
        return newestBar_;
    }
    void keepArrivals(bool keep) {
        const std::lock_guard lock(mutex_);
        keeping_ = keep;
    }
    [[nodiscard]] std::vector<Arrival> arrivals() const {
        const std::lock_guard lock(mutex_);
        return arrivals_;
    }

private:
    platform::BGRAScaler scaler_{"test"};
    const std::shared_ptr<platform::PixelBuffer> whole_ =
        platform::PixelBuffer::create(kWidth, kHeight);
    mutable std::mutex mutex_;
    int newestBar_ = -1;
    bool keeping_ = false;
    std::vector<Arrival> arrivals_;
};

// A recording holds the camera's own run of frames: its first frame is one the camera sent after
// the start (not the preview's newest, handed on again, nor one held back), and every frame after
// it is the camera's next, each once: the bar moves one camera step from frame to frame.
TEST_F(AppStateEndToEnd, ARecordingHoldsTheCamerasOwnRunOfFrames) {
    constexpr int kCameraStep = kWidth / 90;
    const auto preview = std::make_shared<SmallPreview>();
    state_->cameraSource().attachSink(preview);
    int barAtStart = -1;
    const auto started =
        QObject::connect(&state_->recorder(), &RecordingEngine::stateChanged, state_.get(), [&] {
            const bool recording =
                state_->recorder().state() == RecordingEngine::State::recording();
            if (recording && barAtStart < 0) {
                barAtStart = preview->newestBar();
            }
            preview->keepArrivals(recording);
        });
    const auto clip = recordClip(3.0);
    QObject::disconnect(started);
    state_->cameraSource().detachSink(preview);
    ASSERT_TRUE(clip);
    const auto columns = movieBarColumns(clip->movURL());
    ASSERT_TRUE(columns);
    ASSERT_GE(columns->size(), 90u);
    ASSERT_GE(barAtStart, 0);

    // Steps in camera frames: 1 is the next frame, 0 a repeat, more a skip.
    const auto framesBetween = [&](int from, int to) {
        return (test::stepRight(from, to) + kCameraStep / 2) / kCameraStep;
    };
    const int sinceStart = framesBetween(barAtStart, columns->front());
    EXPECT_GE(sinceStart, 1) << "the first frame is the preview's newest from before the start";
    // A second at most: the recording's frames are made first, which takes a loaded machine a
    // while.
    EXPECT_LE(sinceStart, 30) << "the first frame came long after the start";
    EXPECT_EQ(framesBetween((*columns)[0], (*columns)[1]), 1)
        << "the first frame is older than the one after it";
    int repeated = 0;
    int skipped = 0;
    std::string steps;
    for (std::size_t i = 1; i < columns->size(); ++i) {
        const int step = framesBetween((*columns)[i - 1], (*columns)[i]);
        repeated += step == 0 ? 1 : 0;
        skipped += step > 1 ? step - 1 : 0;
        steps += std::to_string(step) + " ";
    }
    // What a machine that falls behind the camera loses before the recorder sees it, between the
    // arrivals of the recording's first and last frames: frames that never reached the program (a
    // jump in the bar between two arrivals) and frame times in which none arrived. The recorder
    // places frames by arrival, so each such time costs a repeat, and the frames that then come
    // together share a time, costing a skip. A machine that keeps up loses none.
    const auto arrivals = preview->arrivals();
    std::size_t first = 0;
    while (first < arrivals.size() && arrivals[first].bar != columns->front()) {
        ++first;
    }
    std::size_t last = arrivals.size();
    while (last > first + 1 && arrivals[last - 1].bar != columns->back()) {
        --last;
    }
    if (first == arrivals.size()) {
        first = 0;
    }
    const auto period = std::chrono::duration<double>(1.0 / 30);
    int lostOnTheWay = 0;
    int missedTimes = 0;
    for (std::size_t i = first + 1; i < last; ++i) {
        const int step = framesBetween(arrivals[i - 1].bar, arrivals[i].bar);
        lostOnTheWay += step > 1 ? step - 1 : 0;
        const double gap = (arrivals[i].at - arrivals[i - 1].at) / period;
        missedTimes += gap >= 1.5 ? int(gap + 0.5) - 1 : 0;
    }
    std::cout << columns->size() << " frames, " << sinceStart << " camera frames after the start, "
              << repeated << " repeated, " << skipped << " skipped; on the way in " << last - first
              << " arrived, " << lostOnTheWay << " lost, " << missedTimes
              << " frame times without one\n";
    RecordProperty("RepeatedFrames", std::to_string(repeated));
    RecordProperty("SkippedFrames", std::to_string(skipped));
    // A loaded machine may lose a camera frame on its way into the program or hand one over late,
    // which the recorder then fills with a repeat: a few in a clip beyond what the arrivals show.
    EXPECT_LE(repeated + skipped, int(columns->size()) / 20 + lostOnTheWay + 2 * missedTimes)
        << "camera frames were appended again or left out; steps: " << steps;
}

}  // namespace
}  // namespace velmora
