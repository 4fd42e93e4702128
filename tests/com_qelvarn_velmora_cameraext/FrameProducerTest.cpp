/*
 * Exercises FrameProducer end to end: a real producer runs over a fake camera layer and the real
 * clip player on a virtual clock, and each test steers it by writing the shared state file and
 * app-group defaults and posting Darwin notifications. Rig owns one producer, the clock, the fake
 * cameras and an output pool, and settles after each step, so assertions see what that step
 * caused. The fixture clears the shared defaults and captures stderr before each test; takeLog
 * then reads the producer's log lines and starts a fresh capture. FrameProducerTestAccess reaches
 * the selector's cover operations directly for sequences the evaluation never produces.
 */
#include "com_qelvarn_velmora_cameraext/FrameProducer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "VelmoraShared/AppAliveLock.h"
#include "VelmoraShared/AppGroup.h"
#include "VelmoraShared/ClipLibrary.h"
#include "VelmoraShared/ClipMetadata.h"
#include "VelmoraShared/DarwinNotifier.h"
#include "VelmoraShared/LagConfig.h"
#include "VelmoraShared/LiveFXConfig.h"
#include "VelmoraShared/SharedState.h"
#include "com_qelvarn_velmora_cameraext/ClipPlayer.h"
#include "platform/Defaults.h"
#include "platform/Files.h"
#include "platform/ImageView.h"
#include "platform/PixelBuffer.h"
#include "platform/media/PixelBufferPool.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FakeCameraSystem.h"
#include "tests/support/HostileFiles.h"
#include "tests/support/ScriptedRandom.h"
#include "tests/support/VirtualClock.h"
#include "tests/support/media/TestClip.h"

namespace velmora::cameraext {

namespace {

// Runs the cover operations on the producer's control queue, for sequences that the evaluation
// never produces on its own.
struct FrameProducerTestAccess {
    // Runs beginCover inside selector.sync, on the selector's own queue. The lambda captures
    // target and action by reference, so it counts on sync not returning before the lambda has
    // run.
    static void beginCover(FrameProducer& producer, FrameProducer::ActiveSource target,
                           std::function<void()> action) {
        SourceSelector& selector = producer.selector();
        selector.sync([&] { selector.beginCover(target, std::move(action)); });
    }
};

using namespace std::chrono_literals;
using platform::CameraDevice;
using platform::ImageView;
using platform::Nanos;
using platform::PixelBuffer;
using Source = FrameProducer::ActiveSource;
using Mode = SharedState::Mode;
using Frame = std::shared_ptr<const PixelBuffer>;
using Lines = std::vector<std::string>;

// The fake camera layer lists this device first; the camera-change test shows it is the one used
// when the state names no camera.
const CameraDevice kFront{"cam-front", "Front Camera"};
const CameraDevice kDesk{"cam-desk", "Desk Camera"};
// One frame of a 30 fps clock, made by integer division: 1,000,000,000 ns / 30 = 33,333,333 ns.
const Nanos kTick = Nanos(1s) / 30;
// Twenty-two frames at 30 fps, 733,333,333 ns: the time between a cover's start and its
// completion, when the waiting action runs and the source flips.
const Nanos kCoverCompletion = Nanos(22s) / 30;

constexpr std::uint32_t kRed = 0xFFC8140Au;  // R 0xC8, G 0x14, B 0x0A

// Reads the four bytes of pixel (x, y) into one 32-bit value; memcpy is used because the row
// pointer need not be aligned for a uint32_t.
std::uint32_t pixelAt(const PixelBuffer& frame, int x, int y) {
    std::uint32_t value = 0;
    std::memcpy(&value, frame.row(y) + 4 * x, 4);
    return value;
}

// Extracts one 8-bit channel; shift 16, 8 and 0 select R, G and B, as in kRed's layout.
int channel(std::uint32_t pixel, int shift) {
    return int((pixel >> shift) & 0xFF);
}

// The camera's red, kept through scaling and pixelation.
bool isRed(std::uint32_t pixel) {
    // kRed passes: R 0xC8 = 200 > 150, G 0x14 = 20 < 60, B 0x0A = 10 < 60. The wide bounds leave
    // room for colours changed by scaling or pixelation.
    return channel(pixel, 16) > 150 && channel(pixel, 8) < 60 && channel(pixel, 0) < 60;
}

// The test clips are grey-scale.
bool isGrey(std::uint32_t pixel) {
    // All three channels must lie within 10 of one another. kRed fails, because |200 - 20| = 180.
    return std::abs(channel(pixel, 16) - channel(pixel, 8)) < 10 &&
           std::abs(channel(pixel, 8) - channel(pixel, 0)) < 10;
}

// A null frame gives -2, so "no frame" differs from whatever readFrameIndex returns for an
// unreadable one; the callers treat every negative value as "no readable index".
int indexOf(const Frame& frame) {
    return frame ? test::readFrameIndex(ImageView::of(*frame)) : -2;
}

// Writes a complete SharedState, so each call replaces every field. A field left at its default
// (no clip, no revision, no monitor wish, no camera) is cleared, not kept.
void writeState(Mode mode, std::optional<std::string> clip = std::nullopt,
                std::optional<std::int64_t> revision = std::nullopt, bool liveMonitor = false,
                std::optional<std::string> camera = std::nullopt) {
    SharedState{.mode = mode,
                .activeClipId = std::move(clip),
                .sourceCameraUID = std::move(camera),
                .appWantsLiveMonitor = liveMonitor,
                .activeClipRevision = revision}
        .write();
}

// A 320x180 record with no movie on disk; callers that need playable frames write the movie
// themselves or use saveClip.
ClipMetadata clipRecord(const std::string& id, bool hasLoopVariant = false,
                        std::optional<std::string> loopStyle = std::nullopt,
                        double durationSeconds = 3.0) {
    return ClipMetadata{.id = id,
                        .createdAt = Date(0),
                        .durationSeconds = durationSeconds,
                        .width = 320,
                        .height = 180,
                        .name = std::nullopt,
                        .hasLoopVariant = hasLoopVariant,
                        .loopStyle = std::move(loopStyle),
                        .loopDurationSeconds = std::nullopt};
}

// A clip record with its movie: frames that carry their index, 16:9 unless told otherwise.
ClipMetadata saveClip(const std::string& id, std::optional<std::string> loopStyle = std::nullopt,
                      double durationSeconds = 3.0, int frames = 90) {
    // The record never declares a loop variant, so playback uses the plain movie.
    const ClipMetadata clip = clipRecord(id, false, std::move(loopStyle), durationSeconds);
    ClipLibrary::save(clip);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions that return
    // void. With the defaults, 90 frames over 3.0 s make 30 fps.
    EXPECT_TRUE(test::writeIndexedClip(clip.movURL(), frames, 320, 180, true));
    return clip;
}

// Checks every visible pixel against the neutral fill but ignores row padding.
// NeutralFillCoversTheWholeBufferMemory checks the padding bytes separately.
bool allNeutral(const PixelBuffer& frame) {
    for (int y = 0; y < frame.height(); ++y) {
        for (int x = 0; x < frame.width(); ++x) {
            if (pixelAt(frame, x, y) != PixelBuffer::kNeutralFill) {
                return false;
            }
        }
    }
    return true;
}

// One producer with the real capturer on a fake camera layer and the real clip player, all on a
// virtual clock; the test plays the frame clock.
struct Rig {
    // A null lagRandom is passed through as is. Only the lag test supplies a scripted source, so
    // it can count the draws the lag engine makes.
    explicit Rig(std::shared_ptr<RandomSource> lagRandom = nullptr) {
        // Both devices are present before the producer exists, so its first evaluation can resolve
        // the default camera and "cam-desk".
        cameras->setDevices({kFront, kDesk});
        producer = FrameProducer::create(
            {.clock = clock, .cameras = cameras, .fxRandom = nullptr, .lagRandom = lagRandom});
    }

    void settle() { producer->settle(); }
    // The wrappers below settle after each step, so a test can assert right after a call without
    // waiting on its own.
    void start() {
        producer->start();
        settle();
    }
    void setStreaming(bool on) {
        producer->setStreaming(on);
        settle();
    }
    // Advancing the virtual clock fires every timer due by then (debounces, tries, health checks,
    // cover completion) before settling.
    void advance(Nanos by) {
        clock->advance(by);
        settle();
    }
    void ticks(int count) {
        for (int i = 0; i < count; ++i) {
            advance(kTick);
        }
    }
    // Ticks until cond holds; the ticks it took, or -1 after limit ticks.
    int ticksUntil(const std::function<bool()>& cond, int limit) {
        for (int i = 0; i <= limit; ++i) {
            if (cond()) {
                return i;
            }
            if (i < limit) {
                advance(kTick);
            }
        }
        return -1;
    }
    Source active() const { return producer->activeSource(); }
    // A capturer counts as running only while the fake layer has a session and that session
    // reports running; a session that was never created counts as not capturing.
    bool capturing() const {
        const auto session = cameras->session();
        return session && session->running();
    }
    // Frames are 640x480, 4:3, so a 16:9 output shows them pillarboxed. Returns false when there
    // is no session to push into.
    bool pushCamera(std::uint32_t colour = kRed) {
        const auto session = cameras->session();
        const auto frame = PixelBuffer::create(640, 480, colour);
        return session && session->pushFrame(ImageView::of(*frame));
    }
    // Enough steady frames for the capturer's clean verdict.
    void makeFeedClean() {
        // Eleven frames is the count GoingLiveJudgesTheCamerasWrittenPicturesWhileTheLoopShows
        // reaches: the first picture and ten steady ones.
        for (int i = 0; i < 11; ++i) {
            ASSERT_TRUE(pushCamera());
        }
    }
    Frame render() { return producer->renderFrame(pool); }

    const std::shared_ptr<platform::VirtualClock> clock =
        std::make_shared<platform::VirtualClock>();
    const std::shared_ptr<test::FakeCameraSystem> cameras =
        std::make_shared<test::FakeCameraSystem>();
    // A 1280x720 output, so (640, 360) is the centre pixel the tests sample.
    platform::PixelBufferPool pool{1280, 720, 5, 32};
    std::shared_ptr<FrameProducer> producer;
};

// Child process entry for test::Child: it takes the app's alive lock and then sleeps in pause()
// until a signal kills it. The return is never reached.
VELMORA_CHILD(holdsAliveLock) {
    AppAliveLock::acquire();
    for (;;) {
        pause();
    }
    return 0;
}

class FrameProducerTest : public testing::Test {
protected:
    // SetUp starts capturing stderr, and each takeLog call restarts the capture, so the lines of
    // one step never leak into the next.
    void SetUp() override {
        // Tests of one process share its container: the settings one test stores (the cover,
        // an effect) must not reach the next.
        AppGroup::defaults()->removeAll();
        testing::internal::CaptureStderr();
    }
    // Ends the last stderr capture; gtest permits only one capture at a time.
    void TearDown() override { testing::internal::GetCapturedStderr(); }

    // The producer's log lines since the last call, as "<level>: <message>"; with another
    // prefix, the lines of the loggers it starts, without it.
    static Lines takeLog(
        const std::string& prefix = "com.qelvarn.velmora.cameraext [FrameProducer] ") {
        // Reading the captured text stops the capture, so the next line starts a new one at once.
        // Without it, later log lines would reach the terminal and not the next takeLog.
        const std::string captured = testing::internal::GetCapturedStderr();
        testing::internal::CaptureStderr();
        Lines lines;
        std::istringstream in(captured);
        for (std::string line; std::getline(in, line);) {
            // A starts-with test. "com.qelvarn.velmora.cameraext [FrameProducer] error: X" becomes
            // "error: X"; lines from other loggers are dropped.
            if (line.rfind(prefix, 0) == 0) {
                lines.push_back(line.substr(prefix.size()));
            }
        }
        return lines;
    }

    static void setCover(bool on) {
        AppGroup::defaults()->set(LiveFXConfig::Key::transitionCover, on);
    }

    // Streaming the live camera with a clean feed and a frame on screen.
    static void showLiveCamera(Rig& rig) {
        // Streaming is set before start, so the first evaluation already sees a client and starts
        // the capturer. A failed ASSERT in this helper returns only from the helper.
        writeState(Mode::Passthrough);
        rig.producer->setStreaming(true);
        rig.start();
        ASSERT_TRUE(rig.capturing());
        rig.makeFeedClean();
        // After the clean feed, at most two ticks may pass before the camera is the active source.
        ASSERT_GE(rig.ticksUntil([&] { return rig.active() == Source::Passthrough; }, 2), 0);
    }

    // Streaming the loop clip "c1".
    static void showLoop(Rig& rig) {
        // The loop clip may take up to 31 ticks to become active. The capturer must be off by
        // then, because a streamed loop with no live-monitor wish does not need it.
        saveClip("c1");
        writeState(Mode::Loop, "c1", 1);
        rig.producer->setStreaming(true);
        rig.start();
        ASSERT_GE(rig.ticksUntil([&] { return rig.active() == Source::Loop; }, 31), 0);
        ASSERT_FALSE(rig.capturing());
    }
};

TEST_F(FrameProducerTest, StateNotificationsCloserThanTheDebounceGiveOneEvaluation) {
    // The state is written before the Rig exists, so the evaluation made by start reads it; that
    // is the single evaluation the assertion counts.
    writeState(Mode::Passthrough);
    Rig rig;
    rig.start();
    ASSERT_EQ(rig.producer->evaluations(), 1);

    // Each post is heard before the clock moves on, 5 ms apart: the last one is heard at +20 ms.
    for (int i = 1; i <= 5; ++i) {
        if (i > 1) {
            rig.advance(5ms);
        }
        // The notification arrives on another thread in real time, so waitFor polls the heard
        // count before the virtual clock moves again.
        DarwinNotifier::post(DarwinNotifier::stateChangedNotification());
        ASSERT_TRUE(test::waitFor([&] { return rig.producer->stateNotificationsHeard() >= i; }));
        rig.settle();
    }
    // The last post came at virtual +20 ms, so the debounce fires at +50 ms. 30 ms - 1 ns is one
    // nanosecond short of that, and the following 1 ns reaches it.
    rig.advance(30ms - 1ns);
    EXPECT_EQ(rig.producer->evaluations(), 1);
    rig.advance(1ns);
    EXPECT_EQ(rig.producer->evaluations(), 2);
    // A further second brings no evaluation: five posts inside the window gave exactly one.
    rig.advance(1s);
    EXPECT_EQ(rig.producer->evaluations(), 2);
}

TEST_F(FrameProducerTest, CapturerRunsOnlyWhileSomebodyNeedsIt) {
    // The tray program never ran here, so its live-monitor wish counts for nothing.
    struct Case {
        const char* name;
        bool streaming;
        Mode mode;
        bool liveMonitor;
        bool capturing;
    };
    const Case cases[] = {
        {"streamed live camera", true, Mode::Passthrough, false, true},
        {"streamed loop", true, Mode::Loop, false, false},
        {"streamed loop, monitor wanted, app gone", true, Mode::Loop, true, false},
        {"nobody streams, live", false, Mode::Passthrough, false, false},
        {"nobody streams, monitor wanted, app gone", false, Mode::Passthrough, true, false},
    };
    // Each case gets a new Rig, and the state is written before it, so earlier cases leave no
    // capturer running.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeState(c.mode, std::nullopt, std::nullopt, c.liveMonitor);
        Rig rig;
        rig.producer->setStreaming(c.streaming);
        rig.start();
        EXPECT_EQ(rig.capturing(), c.capturing);
    }
}

TEST_F(FrameProducerTest, LiveCameraWithoutCleanFeedIsShownAfterTheLastTry) {
    writeState(Mode::Passthrough);
    Rig rig;
    rig.start();
    // The session may not exist at all when nothing ever needed it, so its start count is checked
    // only when it does.
    EXPECT_FALSE(rig.capturing()) << "nobody needs the capturer";
    if (const auto session = rig.cameras->session()) {
        EXPECT_EQ(session->startCalls(), 0);
    }
    EXPECT_EQ(rig.active(), Source::Neutral);
    // With no capturer the feed can never turn clean: the switch waits for all kCameraReadyTries
    // ticks, and only the tick after them shows the camera.
    rig.ticks(FrameProducer::kCameraReadyTries);
    EXPECT_EQ(rig.active(), Source::Neutral);
    rig.ticks(1);
    EXPECT_EQ(rig.active(), Source::Passthrough);
    // Nothing to show: the neutral fill.
    const Frame frame = rig.render();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(allNeutral(*frame));
}

TEST_F(FrameProducerTest, LiveCameraIsShownOnceItsFeedIsClean) {
    writeState(Mode::Passthrough);
    Rig rig;
    rig.producer->setStreaming(true);
    rig.start();
    ASSERT_TRUE(rig.capturing());
    // Three ticks without camera frames keep the neutral source; the camera is shown only after a
    // clean feed.
    rig.ticks(3);
    EXPECT_EQ(rig.active(), Source::Neutral);
    rig.makeFeedClean();
    rig.ticks(1);
    EXPECT_EQ(rig.active(), Source::Passthrough);
    const Frame frame = rig.render();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(isRed(pixelAt(*frame, 640, 360)));
    // 640x480 scaled to 720 rows is 960 wide, leaving 160 px bars on each side of 1280, so x = 50
    // lies in the left bar.
    EXPECT_EQ(pixelAt(*frame, 50, 360), PixelBuffer::kNeutralFill) << "4:3 camera, pillarboxed";
}

// A camera picture the virtual camera's writer wrote, in memory of its own.
class WrittenPicture final : public platform::CapturedFrame {
public:
    // Copies width * 4 bytes of each row from plane 0, stepping by the source stride, so the
    // picture owns its pixels and stays valid after the writer's buffer is reused.
    explicit WrittenPicture(const ImageView& view)
        : pixels_(PixelBuffer::create(view.width, view.height)) {
        for (int y = 0; y < view.height; ++y) {
            // The stride product is computed in ptrdiff_t, not int, before it is added to the
            // plane pointer.
            std::memcpy(pixels_->row(y), view.planes[0] + std::ptrdiff_t(y) * view.strides[0],
                        std::size_t(view.width) * 4);
        }
    }
    int width() const override { return pixels_->width(); }
    int height() const override { return pixels_->height(); }
    void read(const std::function<void(const ImageView&)>& reader) const override {
        reader(ImageView::of(*pixels_));
    }

private:
    std::shared_ptr<PixelBuffer> pixels_;
};

TEST_F(FrameProducerTest, GoingLiveJudgesTheCamerasWrittenPicturesWhileTheLoopShows) {
    // The camera's pictures go straight into the virtual camera's buffers and are judged only
    // where they are read: while the loop shows nobody reads them but the wait for a clean feed,
    // which must see each of them come.
    Rig rig;
    // The writer hands every camera picture to the producer as a WrittenPicture, not as a
    // PixelBuffer, so the clean-feed wait has to judge this type too.
    rig.producer->setFrameWriter(
        [](const ImageView& view) { return std::make_shared<const WrittenPicture>(view); });
    showLoop(rig);
    writeState(Mode::Passthrough);
    rig.setStreaming(true);
    ASSERT_TRUE(rig.capturing());
    const auto picture = PixelBuffer::create(1280, 720, kRed);
    int pictures = 0;
    // One 1280x720 picture per tick, stopping as soon as the loop gives way, or after
    // kCameraReadyTries pictures.
    while (rig.active() == Source::Loop && pictures < FrameProducer::kCameraReadyTries) {
        ASSERT_TRUE(rig.cameras->session()->pushFrame(ImageView::of(*picture)));
        ++pictures;
        rig.ticks(1);
    }
    EXPECT_EQ(rig.active(), Source::Passthrough);
    EXPECT_EQ(pictures, 11) << "the first picture and ten steady ones";
    const Frame frame = rig.render();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(isRed(pixelAt(*frame, 640, 360)));
}

TEST_F(FrameProducerTest, LiveMonitorKeepsTheCapturerOnlyWhileSomebodyStreams) {
    // The tray program runs with its panel open (it captures the camera itself): as long as no
    // client reads the virtual camera, the daemon leaves the camera alone.
    saveClip("c1");
    // Loop mode with the live-monitor wish set; the child then holds the alive lock, so the wish
    // counts.
    writeState(Mode::Loop, "c1", 1, true);
    test::Child app("holdsAliveLock");
    ASSERT_TRUE(app.started());
    // The lock is taken by another process, so the test polls until this process can see it.
    ASSERT_TRUE(test::waitFor([] { return AppAliveLock::appIsRunning(); }));

    Rig rig;
    rig.start();
    EXPECT_FALSE(rig.capturing()) << "nobody streams";
    rig.setStreaming(true);
    EXPECT_TRUE(rig.capturing()) << "a streamed loop, kept warm for the panel";
    rig.setStreaming(false);
    EXPECT_FALSE(rig.capturing()) << "the last client left";
}

TEST_F(FrameProducerTest, LiveMonitorKeepsTheCapturerUntilTheAppIsGone) {
    saveClip("c1");
    writeState(Mode::Loop, "c1", 1, true);
    test::Child app("holdsAliveLock");
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(test::waitFor([] { return AppAliveLock::appIsRunning(); }));

    Rig rig;
    rig.producer->setStreaming(true);
    rig.start();
    EXPECT_TRUE(rig.capturing());
    // Nothing but the clock moves here, so the 20 s advance brings exactly one more evaluation,
    // with the app still holding its lock.
    const int evaluated = rig.producer->evaluations();
    rig.advance(20s);
    EXPECT_EQ(rig.producer->evaluations(), evaluated + 1);
    EXPECT_TRUE(rig.capturing()) << "the app still holds its lock";

    // SIGKILL gives the child no chance to release the lock itself; waitFor confirms the lock
    // reads as free before the clock moves.
    app.kill(SIGKILL);
    app.wait();
    ASSERT_TRUE(test::waitFor([] { return !AppAliveLock::appIsRunning(); }));
    // The app's death changes nothing until the next periodic evaluation, 20 s after the previous
    // one at virtual 20 s, so it shows only at 40 s.
    rig.advance(20s - 1ns);
    EXPECT_TRUE(rig.capturing());
    rig.advance(1ns);
    EXPECT_EQ(rig.producer->evaluations(), evaluated + 2);
    EXPECT_FALSE(rig.capturing());
}

TEST_F(FrameProducerTest, CameraChangesMoveTheRunningCapturer) {
    writeState(Mode::Passthrough);
    Rig rig;
    rig.producer->setStreaming(true);
    rig.start();
    const auto session = rig.cameras->session();
    ASSERT_NE(session, nullptr);
    // The fake session records every input it was given, in order; "cam-front" is the default
    // camera, because no UID was written.
    EXPECT_EQ(session->inputsSet(), Lines{"cam-front"});

    writeState(Mode::Passthrough, std::nullopt, std::nullopt, false, "cam-desk");
    rig.setStreaming(true);
    EXPECT_EQ(session->inputsSet(), (Lines{"cam-front", "cam-desk"}));

    // Evaluating an unchanged state must not set the input again; the history keeps two entries.
    rig.setStreaming(true);  // the same state again
    EXPECT_EQ(session->inputsSet(), (Lines{"cam-front", "cam-desk"}));

    writeState(Mode::Passthrough);  // no camera chosen: the default one
    rig.setStreaming(true);
    EXPECT_EQ(session->inputsSet(), (Lines{"cam-front", "cam-desk", "cam-front"}));
    // Changing the camera reuses the running session, not a new one.
    EXPECT_EQ(rig.cameras->session(), session);
}

TEST_F(FrameProducerTest, HealthCheckKicksAStalledCapturer) {
    struct Case {
        const char* name;
        // frameAt is measured from the evaluation made by start. Without a frame, the capturer's
        // last frame age is "never".
        std::optional<Nanos> frameAt;  // after the evaluation; none: never a frame
        Lines log;
    };
    const Case cases[] = {
        {"healthy", 1500ms, {}},
        {"2.5 s old", 500ms, {"error: Capturer unhealthy (age: 2.5s) — kicking"}},
        {"never", std::nullopt, {"error: Capturer unhealthy (age: never) — kicking"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeState(Mode::Passthrough);
        Rig rig;
        rig.producer->setStreaming(true);
        rig.start();
        const auto session = rig.cameras->session();
        ASSERT_NE(session, nullptr);
        if (c.frameAt) {
            // The one camera frame arrives at frameAt, so at the 3 s check its age is 1.5 s in the
            // healthy case and 2.5 s in the stale case.
            rig.advance(*c.frameAt);
            ASSERT_TRUE(rig.pushCamera());
        }
        // Brings the total to 3 s - 1 ns since start, just before the check, in each case;
        // value_or(0s) covers the case without a frame.
        rig.advance(3s - c.frameAt.value_or(0s) - 1ns);
        EXPECT_EQ(takeLog(), Lines{});
        const int startsBefore = session->startCalls();
        // The check fires at exactly 3 s.
        rig.advance(1ns);
        EXPECT_EQ(takeLog(), c.log);
        // A kick bounces the running session.
        EXPECT_EQ(session->startCalls() > startsBefore, !c.log.empty());
        // Re-armed either way.
        rig.advance(3s);
        EXPECT_EQ(takeLog().size(), 1u) << "the feed is stale by now";
    }
}

// A camera whose pictures the session refuses shows the neutral fill, and the health check leaves
// it alone: no restart and no log line however long it is wanted. Another camera that stalls is
// kicked as ever.
TEST_F(FrameProducerTest, HealthCheckLeavesARefusedCameraAlone) {
    Rig rig;
    showLiveCamera(rig);
    const auto session = rig.cameras->session();
    ASSERT_NE(session, nullptr);
    // The short prefix keeps the lines of every velmora logger, so this drains everything logged
    // so far.
    static_cast<void>(takeLog("com.qelvarn.velmora"));
    // From here on the fake session refuses this camera; the settle lets the producer react before
    // the start count is taken.
    ASSERT_TRUE(session->refuseCamera());
    rig.settle();
    const int starts = session->startCalls();
    for (int second = 0; second < 60; ++second) {
        rig.advance(1s);
    }
    EXPECT_EQ(session->startCalls(), starts);
    EXPECT_FALSE(rig.capturing());
    // Sixty seconds of virtual time pass with no log line from any velmora logger.
    EXPECT_EQ(takeLog("com.qelvarn.velmora"), Lines{});
    const Frame frame = rig.render();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(allNeutral(*frame)) << "the refused camera's last picture is not shown";

    writeState(Mode::Passthrough, std::nullopt, std::nullopt, false, "cam-desk");
    rig.setStreaming(true);
    ASSERT_TRUE(rig.capturing());
    rig.advance(3s);
    // This prefix keeps each line's logger tag, so the producer's kick and the capturer's bounce
    // can be checked together in order.
    EXPECT_EQ(takeLog("com.qelvarn.velmora.cameraext "),
              (Lines{"[FrameProducer] error: Capturer unhealthy (age: never) — kicking",
                     "[PassthroughCapturer] info: kick: bounced a stale-but-running session"}));
    // The camera change and the kick together add exactly two starts on the same session.
    EXPECT_EQ(session->startCalls(), starts + 2);
    EXPECT_TRUE(rig.capturing());
}

TEST_F(FrameProducerTest, PicksThePlayableFileOfTheActiveClip) {
    // A 4:3 movie is pillarboxed in the 16:9 output, a 16:9 loop variant is not.
    enum class Shows { LoopVariant, Movie, Neutral };
    struct Case {
        const char* name;
        std::optional<std::string> stateId;
        bool declaresVariant;
        bool variantFile;
        Shows shows;
    };
    // "../clips/clip" would lead to a real clip if used as a path, but it must be refused and show
    // neutral.
    const Case cases[] = {
        {"loop variant", "clip", true, true, Shows::LoopVariant},
        {"loop variant deleted", "clip", true, false, Shows::Movie},
        {"no loop variant", "clip", false, false, Shows::Movie},
        {"no clip id", std::nullopt, false, false, Shows::Neutral},
        {"unknown clip", "other", false, false, Shows::Neutral},
        {"unsafe id reaching a real clip", "../clips/clip", false, false, Shows::Neutral},
    };
    // The clip library persists across cases of one test, so each case saves the clip again and
    // first removes any loop variant the previous case wrote.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ClipMetadata clip = clipRecord("clip", c.declaresVariant);
        ClipLibrary::save(clip);
        // The movie is 320x240, 4:3, while the loop variant is 320x180, 16:9; a bar at x = 50
        // tells which file is playing.
        ASSERT_TRUE(test::writeIndexedClip(clip.movURL(), 60, 320, 240, true));
        std::filesystem::remove(clip.loopMovURL());
        if (c.variantFile) {
            ASSERT_TRUE(test::writeIndexedClip(clip.loopMovURL(), 60, 320, 180, true));
        }
        writeState(Mode::Loop, c.stateId, 1);

        Rig rig;
        rig.producer->setStreaming(true);
        rig.start();
        // Cases without a playable clip show neutral as soon as start returns, with no tries.
        if (c.shows == Shows::Neutral) {
            EXPECT_EQ(rig.active(), Source::Neutral);
            const Frame frame = rig.render();
            ASSERT_NE(frame, nullptr);
            EXPECT_TRUE(allNeutral(*frame));
            continue;
        }
        ASSERT_GE(rig.ticksUntil([&] { return rig.active() == Source::Loop; }, 31), 0);
        Frame frame;
        // A switch to Loop may come before the first decoded frame, so renders continue for up to
        // ten ticks until an index reads.
        ASSERT_GE(rig.ticksUntil(
                      [&] {
                          frame = rig.render();
                          return indexOf(frame) >= 0;
                      },
                      10),
                  0);
        const bool pillarbox = pixelAt(*frame, 50, 360) == PixelBuffer::kNeutralFill;
        EXPECT_EQ(pillarbox, c.shows == Shows::Movie);
    }
}

TEST_F(FrameProducerTest, ClipThatCannotPlayIsToldOncePerClipAndProblem) {
    const ClipMetadata folderClip = clipRecord("folder");
    ClipLibrary::save(folderClip);
    // A folder stands where the movie should be, and unreadable.json, a record whose id is a
    // number, sits beside it in the clip folder.
    std::filesystem::create_directories(folderClip.movURL());
    ASSERT_TRUE(platform::Files::writeAtomically(
                    folderClip.movURL().parent_path() / "unreadable.json", "{\"id\": 7}")
                    .error == 0);
    struct Case {
        const char* name;
        std::string id;
        std::string line;
    };
    const Case cases[] = {
        {"refused id", "../clips/x\n",
         "error: Clip id \"../clips/x?\" refused; showing the neutral "
         "picture"},
        {"no record", "ghost",
         "error: Clip record for \"ghost\" is missing or unreadable; showing "
         "the neutral picture"},
        {"unreadable record", "unreadable",
         "error: Clip record for \"unreadable\" is missing or "
         "unreadable; showing the neutral picture"},
        {"movie is a folder", "folder",
         "error: Clip \"folder\" has no movie that is a regular "
         "file (folder.mov); showing the neutral picture"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeState(Mode::Loop, c.id, 1);
        Rig rig;
        // Streaming is not enabled by start here, so each toggle in the loop below is a change
        // that makes a new evaluation.
        rig.start();
        // Every evaluation finds the same problem; it is told once.
        for (int i = 0; i < 3; ++i) {
            // Toggles true, false, true: three evaluations after start's, at least four in all,
            // each finding the same problem.
            rig.setStreaming(i % 2 == 0);
        }
        ASSERT_GE(rig.producer->evaluations(), 4);
        EXPECT_EQ(rig.active(), Source::Neutral);
        EXPECT_EQ(takeLog(), Lines{c.line});
    }
}

// A hostile state file or clip record reads as missing, is logged once however often it is read,
// and the next good file is followed.
TEST_F(FrameProducerTest, HostileSharedFilesAreLoggedOnceAndTheNextGoodOneFollowed) {
    const ClipMetadata good = saveClip("c1");
    const std::string loopFields = R"("mode":"loop","activeClipId":"c1")";
    // The record's JSON with its outer braces stripped, so the hostile shapes can wrap the same
    // fields.
    const std::string recordFields = good.encode().substr(1, good.encode().size() - 2);
    for (const bool inRecord : {false, true}) {
        for (const test::Hostile shape : test::kHostileShapes) {
            SCOPED_TRACE(std::string(inRecord ? "record: " : "state: ") + test::hostileName(shape));
            if (inRecord) {
                writeState(Mode::Loop, "c1", 1);
                ASSERT_TRUE(test::makeHostile(good.metadataURL(), shape, recordFields));
            } else {
                // In the state cases the record stays good and only state.json is made hostile.
                ASSERT_TRUE(test::makeHostile(AppGroup::stateFile(), shape, loopFields));
            }
            // Drains the lines the previous iteration left, so the count below sees only this
            // Rig's lines.
            takeLog();
            Rig rig;
            rig.producer->setStreaming(true);
            rig.start();
            const int heard = rig.producer->stateNotificationsHeard();
            const int evaluated = rig.producer->evaluations();
            DarwinNotifier::post(DarwinNotifier::stateChangedNotification());
            ASSERT_TRUE(
                test::waitFor([&] { return rig.producer->stateNotificationsHeard() > heard; }));
            // 30 ms after the heard notification, the debounce has fired, so the hostile file has
            // been read at least twice.
            rig.advance(30ms);
            ASSERT_GT(rig.producer->evaluations(), evaluated);  // read again, logged no more
            EXPECT_NE(rig.active(), Source::Loop);
            const Lines log = takeLog();
            ASSERT_EQ(log.size(), 1u) << testing::PrintToString(log);
            // The one log line names the hostile file, followed by a space.
            EXPECT_NE(log[0].find(inRecord ? "c1.json " : "state.json "), std::string::npos)
                << log[0];

            // Restores a good record, in case the record was the hostile one, and writes revision
            // 2, so the state differs from the one read before.
            ClipLibrary::save(good);
            writeState(Mode::Loop, "c1", 2);
            DarwinNotifier::post(DarwinNotifier::stateChangedNotification());
            ASSERT_TRUE(
                test::waitFor([&] { return rig.producer->stateNotificationsHeard() > heard + 1; }));
            rig.advance(30ms);
            EXPECT_GE(rig.ticksUntil([&] { return rig.active() == Source::Loop; }, 31), 0);
        }
    }
}

TEST_F(FrameProducerTest, WaitingForAClipTakesNoFrameOfIt) {
    Rig rig;
    showLoop(rig);
    // The clock moves but nothing renders, so the clip player hands out no frame meanwhile.
    rig.ticks(3);
    // The switch waited for the clip without taking its frames: the first one shown is the first.
    EXPECT_EQ(indexOf(rig.render()), 0);
    EXPECT_EQ(indexOf(rig.render()), 1);
}

TEST_F(FrameProducerTest, CameraStaysOnScreenUntilTheLoopTakesOver) {
    // A clip that gives no frame keeps the switch waiting for all its tries: the camera, not the
    // neutral fill, is what viewers see meanwhile, even when the same state is evaluated again
    // (a client joining), and the capturer stops once the loop shows.
    const ClipMetadata broken = clipRecord("slow");
    ClipLibrary::save(broken);
    // A file that is not a movie: the clip never gives a frame, and the switch uses every clip
    // try.
    ASSERT_TRUE(test::writeNonMovieFile(broken.movURL()));
    Rig rig;
    showLiveCamera(rig);
    writeState(Mode::Loop, "slow", 1);
    rig.setStreaming(true);
    for (int tick = 0; tick < FrameProducer::kClipReadyTries; ++tick) {
        SCOPED_TRACE(tick);
        // A re-evaluation of the same state halfway through must neither restart the wait nor drop
        // the camera.
        if (tick == 10) {
            rig.setStreaming(true);
        }
        // Camera frames are shown at every tick of the wait, and the capturer keeps running.
        ASSERT_EQ(rig.active(), Source::Passthrough);
        ASSERT_TRUE(rig.capturing());
        const Frame frame = rig.render();
        ASSERT_NE(frame, nullptr);
        ASSERT_TRUE(isRed(pixelAt(*frame, 640, 360))) << std::hex << pixelAt(*frame, 640, 360);
        rig.ticks(1);
    }
    // The tick after the tries flips to Loop even with no clip frame, and the capturer stops.
    rig.ticks(1);
    EXPECT_EQ(rig.active(), Source::Loop);
    EXPECT_FALSE(rig.capturing());
}

TEST_F(FrameProducerTest, ClipSlowToGiveItsFirstFrameIsWaitedForWithTheCameraOnScreen) {
    // Opening the first movie can take seconds on a busy machine: the camera stays on screen past
    // the usual tries for as long as the clip is still coming, and the loop shows with its first
    // frame, never the neutral fill in its place.
    saveClip("c1");
    Rig rig;
    showLiveCamera(rig);
    // The destructor releases the decode queue, so a failed ASSERT that returns early still
    // unblocks the player's thread.
    struct Gate {
        std::promise<void> opened;
        ~Gate() { opened.set_value(); }
    };
    auto gate = std::make_unique<Gate>();
    // Blocks the clip player's decode queue until the gate opens, so the clip cannot give its
    // first frame yet.
    rig.producer->clipPlayer()->runOnDecodeQueue(
        [held = gate->opened.get_future().share()] { held.wait(); });
    writeState(Mode::Loop, "c1", 1);
    rig.producer->setStreaming(true);
    SourceSelector& selector = rig.producer->selector();
    // Each tick moves the clock and syncs only the selector's queue, not the whole Rig.
    selector.sync([] {});
    // Twice the usual clip tries pass with the camera still shown, because the clip is still
    // coming.
    for (int tick = 0; tick < 2 * FrameProducer::kClipReadyTries; ++tick) {
        SCOPED_TRACE(tick);
        rig.clock->advance(kTick);
        selector.sync([] {});
        ASSERT_EQ(rig.active(), Source::Passthrough);
        const Frame frame = rig.render();
        ASSERT_NE(frame, nullptr);
        ASSERT_TRUE(isRed(pixelAt(*frame, 640, 360))) << std::hex << pixelAt(*frame, 640, 360);
    }
    // Opening the gate lets decoding go on; once settled, the loop shows its first frame, index 0,
    // and the capturer stops.
    gate.reset();
    rig.settle();
    EXPECT_EQ(rig.active(), Source::Loop);
    EXPECT_EQ(indexOf(rig.render()), 0);
    EXPECT_FALSE(rig.capturing());
}

TEST_F(FrameProducerTest, LoopWhoseDecoderFallsBehindRepeatsItsLastFrame) {
    Rig rig;
    showLoop(rig);
    // Without the clock moving, the decoder that filled the ring sleeps: every frame after the
    // ring's last is that frame again.
    std::vector<int> indices;
    // No tick happens between renders, so the decoder cannot refill the ring, and each render
    // takes the next ring frame.
    for (int i = 0; i < ClipPlayer::kRingCapacity + 5; ++i) {
        indices.push_back(indexOf(rig.render()));
    }
    for (int i = 0; i < ClipPlayer::kRingCapacity + 5; ++i) {
        // Index i up to kRingCapacity - 1, then that last index again: for i = kRingCapacity + 2
        // the expected index is kRingCapacity - 1.
        EXPECT_EQ(indices[std::size_t(i)], std::min(i, ClipPlayer::kRingCapacity - 1)) << i;
    }
}

TEST_F(FrameProducerTest, BrokenMovieIsShownAsNeutralAfterTheLastTry) {
    const ClipMetadata clip = clipRecord("broken");
    ClipLibrary::save(clip);
    ASSERT_TRUE(test::writeNonMovieFile(clip.movURL()));
    writeState(Mode::Loop, "broken", 1);
    Rig rig;
    rig.start();
    // Neutral holds for all kClipReadyTries ticks, and the next tick switches to Loop anyway.
    rig.ticks(FrameProducer::kClipReadyTries);
    EXPECT_EQ(rig.active(), Source::Neutral);
    rig.ticks(1);
    EXPECT_EQ(rig.active(), Source::Loop);
    // A Loop source whose clip gives nothing still renders the neutral fill on each tick.
    for (int i = 0; i < 3; ++i) {
        const Frame frame = rig.render();
        ASSERT_NE(frame, nullptr);
        EXPECT_TRUE(allNeutral(*frame));
        rig.ticks(1);
    }
}

TEST_F(FrameProducerTest, RepublishedClipReloadsOnlyForANewRevision) {
    struct Case {
        const char* name;
        std::int64_t revision;
        bool restarts;
    };
    const Case cases[] = {{"same revision", 1, false}, {"new revision", 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        showLoop(rig);
        int last = -1;
        // 25 ticks of playback must reach index 15 or more, so a restart can be told apart by
        // indices below 5.
        for (int i = 0; i < 25; ++i) {
            rig.ticks(1);
            const int index = indexOf(rig.render());
            if (index >= 0) {
                last = index;
            }
        }
        ASSERT_GE(last, 15);

        // The same clip id, with either the same revision or a new one.
        writeState(Mode::Loop, "c1", c.revision);
        rig.setStreaming(true);
        EXPECT_EQ(rig.active(), Source::Loop);
        int lowest = last;
        for (int i = 0; i < 15; ++i) {
            rig.ticks(1);
            EXPECT_EQ(rig.active(), Source::Loop);
            const int index = indexOf(rig.render());
            if (index >= 0 && index < lowest) {
                lowest = index;
            }
        }
        // Without a restart, 15 more ticks continue upward from last; the 90-frame clip does not
        // wrap in that span, so nothing drops below 5.
        EXPECT_EQ(lowest < 5, c.restarts) << "lowest index after the evaluation: " << lowest;
        // A deleted clip ends the loop at once.
        ClipLibrary::deleteClip("c1");
        rig.setStreaming(true);
        EXPECT_EQ(rig.active(), Source::Neutral);
    }
}

TEST_F(FrameProducerTest, LagStylesConfigureTheClipPlayersLagEngine) {
    // Only freezes are enabled, at full intensity, so the lag engine's only choice is a freeze.
    AppGroup::defaults()->set(LagConfig::Key::intensity, 1.0);
    AppGroup::defaults()->set(LagConfig::Key::freezes, true);
    AppGroup::defaults()->set(LagConfig::Key::stutter, false);
    AppGroup::defaults()->set(LagConfig::Key::catchUp, false);
    AppGroup::defaults()->set(LagConfig::Key::pixelate, false);

    {
        SCOPED_TRACE("freeze, 4.0 s");
        // The first lagged frame starts a freeze; 42 ticks drawn, cut to a third of 120 frames.
        // Over a one-frame length the cut would be 4 ticks and the engine would roll again.
        auto rng = std::make_shared<test::ScriptedRandom>();
        // The scripted draws, in the order the engine asks for them; any other draw would find the
        // script empty.
        rng->uniform(0.0).integer(42, 8, 42);
        saveClip("frozen", "freeze", 4.0);
        writeState(Mode::Loop, "frozen", 1);
        Rig rig(rng);
        rig.start();
        ASSERT_GE(rig.ticksUntil([&] { return rig.active() == Source::Loop; }, 31), 0);
        std::vector<int> indices;
        for (int i = 0; i < 20; ++i) {
            rig.ticks(1);
            indices.push_back(indexOf(rig.render()));
        }
        // Every scripted draw was used.
        EXPECT_EQ(rng->remaining(), 0u);
        // All 20 rendered frames have the same non-negative index.
        EXPECT_EQ(indices, std::vector<int>(20, indices.front())) << "held for the freeze";
        EXPECT_GE(indices.front(), 0);
    }
    {
        SCOPED_TRACE("pingpong");
        // The pingpong style must not consult the lag engine at all: the empty script records zero
        // draws.
        auto rng = std::make_shared<test::ScriptedRandom>();
        saveClip("smooth", "pingpong", 4.0);
        writeState(Mode::Loop, "smooth", 1);
        Rig rig(rng);
        rig.start();
        ASSERT_GE(rig.ticksUntil([&] { return rig.active() == Source::Loop; }, 31), 0);
        std::vector<int> indices;
        for (int i = 0; i < 20; ++i) {
            rig.ticks(1);
            indices.push_back(indexOf(rig.render()));
        }
        EXPECT_EQ(rng->drawsMade(), 0u);
        EXPECT_GT(indices.back(), indices.front()) << "plays on";
    }
}

TEST_F(FrameProducerTest, CoverFromLoopToLiveShowsTenOldFramesThenEightNew) {
    // Enables the transition cover in the shared defaults; SetUp clears it before the next test.
    setCover(true);
    Rig rig;
    showLoop(rig);
    writeState(Mode::Passthrough);
    rig.setStreaming(true);
    ASSERT_TRUE(rig.capturing());
    EXPECT_EQ(rig.active(), Source::Loop) << "the camera is not clean yet";
    rig.makeFeedClean();
    // The cover begins within two ticks of the clean feed; from then on each render, not the
    // clock, advances it.
    ASSERT_GE(rig.ticksUntil([&] { return rig.producer->coverState().total > 0; }, 2), 0);
    // The cover began at this instant.
    EXPECT_EQ(rig.producer->coverState().switchAt, FrameProducer::kCoverSwitchAt);
    EXPECT_EQ(rig.producer->coverState().total, FrameProducer::kCoverTotal);

    for (int tick = 0; tick < FrameProducer::kCoverTotal; ++tick) {
        SCOPED_TRACE(tick);
        const Frame frame = rig.render();
        ASSERT_NE(frame, nullptr);
        const std::uint32_t centre = pixelAt(*frame, 640, 360);
        // Per group of four frames, the middle two repeat the previous frame, so only the first
        // and last are checked for colour.
        const bool held = tick % 4 == 1 || tick % 4 == 2;
        if (!held) {
            // Pixelated frames of the clip (grey) before the switch, of the camera after it.
            EXPECT_TRUE(tick < FrameProducer::kCoverSwitchAt ? isGrey(centre) : isRed(centre))
                << std::hex << centre;
        }
        // The source flips during the frame before kCoverSwitchAt: from tick kCoverSwitchAt - 1
        // onward it is Passthrough.
        EXPECT_EQ(rig.active(),
                  tick + 1 >= FrameProducer::kCoverSwitchAt ? Source::Passthrough : Source::Loop);
    }
    // After kCoverTotal renders the cover is over.
    EXPECT_EQ(rig.producer->coverState().total, 0);
    EXPECT_TRUE(isRed(pixelAt(*rig.render(), 640, 360))) << "plain camera frames again";

    // The clip player stops 22/30 s after the cover began.
    EXPECT_TRUE(rig.producer->clipPlayer()->hasFrame());
    rig.advance(kCoverCompletion - 1ns);
    EXPECT_TRUE(rig.producer->clipPlayer()->hasFrame());
    rig.advance(1ns);
    EXPECT_FALSE(rig.producer->clipPlayer()->hasFrame());
}

TEST_F(FrameProducerTest, CoverFromLiveToLoopStopsTheCapturerAtItsEnd) {
    setCover(true);
    saveClip("c1");
    Rig rig;
    showLiveCamera(rig);
    writeState(Mode::Loop, "c1", 1);
    rig.setStreaming(true);
    // The camera stays on during the cover's first part, while its frames are still shown.
    EXPECT_TRUE(rig.capturing()) << "kept for the first part of the cover";
    ASSERT_GE(rig.ticksUntil([&] { return rig.producer->coverState().total > 0; }, 31), 0);
    for (int tick = 0; tick < FrameProducer::kCoverTotal; ++tick) {
        SCOPED_TRACE(tick);
        const Frame frame = rig.render();
        ASSERT_NE(frame, nullptr);
        const std::uint32_t centre = pixelAt(*frame, 640, 360);
        // The un-held frames (first and last of each four) are red before the switch and grey
        // after it.
        if (tick % 4 == 0 || tick % 4 == 3) {
            EXPECT_TRUE(tick < FrameProducer::kCoverSwitchAt ? isRed(centre) : isGrey(centre))
                << std::hex << centre;
        }
    }
    EXPECT_EQ(rig.active(), Source::Loop);
    // The cover's frames are done, but the capturer runs until the completion timer.
    EXPECT_TRUE(rig.capturing());
    rig.advance(kCoverCompletion - 1ns);
    EXPECT_TRUE(rig.capturing());
    rig.advance(1ns);
    EXPECT_FALSE(rig.capturing());
}

TEST_F(FrameProducerTest, CoverFlipsAtOnceWhenNobodyWatchesOrNothingIsShown) {
    setCover(true);
    {
        SCOPED_TRACE("nobody streams");
        Rig rig;
        showLoop(rig);
        // No client streams the loop, which then makes way for live.
        rig.setStreaming(false);
        writeState(Mode::Passthrough);
        rig.setStreaming(false);
        // The capturer is not needed, so the camera is never clean: after the tries the switch
        // asks for a cover, which nobody would see.
        ASSERT_GE(rig.ticksUntil([&] { return rig.active() == Source::Passthrough; }, 121), 0);
        EXPECT_EQ(rig.producer->coverState().total, 0);
        EXPECT_FALSE(rig.producer->clipPlayer()->hasFrame()) << "the waiting action ran at once";
    }
    {
        SCOPED_TRACE("live camera without a picture");
        saveClip("c1");
        writeState(Mode::Passthrough);
        Rig rig;
        rig.producer->setStreaming(true);
        rig.start();
        // Streaming with no camera frame ever pushed: live is shown only after the tries, with
        // nothing on screen.
        ASSERT_GE(rig.ticksUntil([&] { return rig.active() == Source::Passthrough; }, 121), 0);
        writeState(Mode::Loop, "c1", 1);
        rig.setStreaming(true);
        ASSERT_GE(rig.ticksUntil([&] { return rig.active() == Source::Loop; }, 31), 0);
        // Nothing is shown, so the flip to the loop uses no cover, and the capturer is stopped at
        // once.
        EXPECT_EQ(rig.producer->coverState().total, 0);
        EXPECT_FALSE(rig.capturing()) << "the waiting action ran at once";
    }
}

TEST_F(FrameProducerTest, NewCoverRunsTheWaitingActionFirst) {
    Rig rig;
    showLiveCamera(rig);
    std::vector<std::string> ran;
    // The cover is started directly, with no state change and no cover setting; three renders then
    // advance it.
    FrameProducerTestAccess::beginCover(*rig.producer, Source::Loop, [&] { ran.push_back("A"); });
    for (int i = 0; i < 3; ++i) {
        (void)rig.render();
    }
    rig.advance(100ms);
    // Starting a second cover first runs the first one's waiting action, then resets the progress
    // for the new target.
    FrameProducerTestAccess::beginCover(*rig.producer, Source::Neutral,
                                        [&] { ran.push_back("B"); });
    EXPECT_EQ(ran, Lines{"A"});
    const auto cover = rig.producer->coverState();
    EXPECT_EQ(cover.ticksDone, 0);
    EXPECT_EQ(cover.total, FrameProducer::kCoverTotal);
    EXPECT_EQ(cover.target, Source::Neutral);

    // The first cover's completion was cancelled; the second completes 22/30 s after it began,
    // flipping the source itself because no tick finished it.
    rig.advance(kCoverCompletion - 100ms);
    EXPECT_EQ(ran, Lines{"A"});
    rig.advance(100ms - 1ns);
    EXPECT_EQ(ran, Lines{"A"});
    // No render advanced the second cover, so the old source still shows until the completion.
    EXPECT_EQ(rig.active(), Source::Passthrough);
    rig.advance(1ns);
    // Exactly kCoverCompletion after the second cover began, its action runs and the source flips
    // to Neutral.
    EXPECT_EQ(ran, (Lines{"A", "B"}));
    EXPECT_EQ(rig.active(), Source::Neutral);
    EXPECT_EQ(rig.producer->coverState().total, 0);
}

TEST_F(FrameProducerTest, StreamStoppingMidCoverCompletesItOnTime) {
    setCover(true);
    Rig rig;
    showLoop(rig);
    writeState(Mode::Passthrough);
    rig.setStreaming(true);
    rig.makeFeedClean();
    // The cover starts, and four renders take it partway before the last client leaves.
    ASSERT_GE(rig.ticksUntil([&] { return rig.producer->coverState().total > 0; }, 2), 0);
    for (int i = 0; i < 4; ++i) {
        (void)rig.render();
    }
    // With no client, no more renders come, so only the completion timer can finish the cover.
    rig.setStreaming(false);
    EXPECT_EQ(rig.active(), Source::Loop);
    rig.advance(kCoverCompletion - 1ns);
    EXPECT_EQ(rig.active(), Source::Loop);
    EXPECT_TRUE(rig.producer->clipPlayer()->hasFrame());
    rig.advance(1ns);
    // At completion the source flips and the waiting action stops the clip player.
    EXPECT_EQ(rig.active(), Source::Passthrough);
    EXPECT_EQ(rig.producer->coverState().total, 0);
    EXPECT_FALSE(rig.producer->clipPlayer()->hasFrame());
}

TEST_F(FrameProducerTest, ModeChangeDuringACoverKeepsTheOldSourceAndRunsTheAction) {
    const ClipMetadata broken = clipRecord("broken");
    ClipLibrary::save(broken);
    // A clip that never gives a frame, so the evaluation's own switch takes all the clip tries.
    ASSERT_TRUE(test::writeNonMovieFile(broken.movURL()));
    Rig rig;
    showLiveCamera(rig);
    std::vector<std::string> ran;
    FrameProducerTestAccess::beginCover(*rig.producer, Source::Loop, [&] { ran.push_back("A"); });
    for (int i = 0; i < 5; ++i) {
        (void)rig.render();
    }
    // A new evaluation during the cover ends it: "A" runs once, the progress is cleared, and the
    // source does not flip.
    writeState(Mode::Loop, "broken", 1);
    rig.setStreaming(true);
    EXPECT_EQ(ran, Lines{"A"});
    EXPECT_EQ(rig.producer->coverState().total, 0);
    // The clip gives nothing: the old source stays until the evaluation's own switch.
    rig.ticks(FrameProducer::kClipReadyTries);
    EXPECT_EQ(rig.active(), Source::Passthrough);
    rig.ticks(1);
    EXPECT_EQ(rig.active(), Source::Loop);
    EXPECT_EQ(ran, Lines{"A"});
}

TEST_F(FrameProducerTest, FreezeEffectEndsWhenTheLoopTakesOver) {
    // Set before the Rig, so the producer starts with the freeze effect.
    AppGroup::defaults()->set(LiveFXConfig::Key::effect, "freeze");
    saveClip("c1");
    Rig rig;
    showLiveCamera(rig);
    for (int i = 0; i < 3; ++i) {
        const Frame frame = rig.render();
        ASSERT_NE(frame, nullptr);
        EXPECT_TRUE(isRed(pixelAt(*frame, 640, 360)));
    }
    // The freeze effect keeps a frame of the camera while live shows.
    EXPECT_NE(rig.producer->heldEffectFrame(), nullptr);

    writeState(Mode::Loop, "c1", 1);
    rig.setStreaming(true);
    ASSERT_GE(rig.ticksUntil([&] { return rig.active() == Source::Loop; }, 31), 0);
    Frame frame;
    ASSERT_GE(rig.ticksUntil(
                  [&] {
                      frame = rig.render();
                      return indexOf(frame) >= 0;
                  },
                  10),
              0)
        << "plain copies of the clip";
    // Once the loop renders indexed frames, the held frame is released: the clip gets no effect.
    EXPECT_EQ(rig.producer->heldEffectFrame(), nullptr);
}

TEST_F(FrameProducerTest, LiveFXChangesApplyAfterTheirDebounce) {
    Rig rig;
    showLiveCamera(rig);
    (void)rig.render();
    EXPECT_EQ(rig.producer->heldEffectFrame(), nullptr) << "no effect: plain copies";

    // The effect changes in the defaults, but only the notification makes the producer look; it
    // must also be heard before the clock moves.
    AppGroup::defaults()->set(LiveFXConfig::Key::effect, "freeze");
    DarwinNotifier::post(DarwinNotifier::liveFXChangedNotification());
    ASSERT_TRUE(test::waitFor([&] { return rig.producer->liveFXNotificationsHeard() == 1; }));
    rig.settle();
    // The new effect waits out a 50 ms debounce: at 50 ms - 1 ns the render is still plain, and 1
    // ns later it holds a frame.
    rig.advance(50ms - 1ns);
    (void)rig.render();
    EXPECT_EQ(rig.producer->heldEffectFrame(), nullptr);
    rig.advance(1ns);
    const Frame frame = rig.render();
    EXPECT_NE(rig.producer->heldEffectFrame(), nullptr) << "the freeze effect holds a frame";
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(isRed(pixelAt(*frame, 640, 360)));
}

TEST_F(FrameProducerTest, PlainFramesGoOutWithoutACopyAndEffectsDrawIntoThePool) {
    // A pool that never hands out a buffer shows which renders need one.
    platform::PixelBufferPool empty(1280, 720, 0, 0);  // never gives a buffer
    {
        SCOPED_TRACE("loop");
        Rig rig;
        showLoop(rig);
        // The loop's plain frame is the clip player's own buffer, index 0, with no copy.
        const Frame frame = rig.producer->renderFrame(empty);
        EXPECT_EQ(indexOf(frame), 0) << "the clip player's own frame";
    }
    {
        SCOPED_TRACE("live camera, then with an effect");
        Rig rig;
        showLiveCamera(rig);
        const Frame frame = rig.producer->renderFrame(empty);
        ASSERT_NE(frame, nullptr);
        EXPECT_TRUE(isRed(pixelAt(*frame, 640, 360)));
        AppGroup::defaults()->set(LiveFXConfig::Key::effect, "freeze");
        DarwinNotifier::post(DarwinNotifier::liveFXChangedNotification());
        ASSERT_TRUE(test::waitFor([&] { return rig.producer->liveFXNotificationsHeard() == 1; }));
        rig.settle();
        rig.advance(50ms);
        // With the freeze effect on, the empty pool yields no frame, while the Rig's pool does.
        EXPECT_EQ(rig.producer->renderFrame(empty), nullptr) << "an effect needs a pool buffer";
        EXPECT_NE(rig.render(), nullptr);
    }
}

TEST_F(FrameProducerTest, PlainLoopPictureOfTheOutputSizeGoesOutDecoded) {
    const ClipMetadata clip = clipRecord("c720");
    ClipLibrary::save(clip);
    // The movie matches the output's 1280x720.
    ASSERT_TRUE(test::writeBt601Clip(clip.movURL(), 30, 1280, 720));
    writeState(Mode::Loop, "c720", 1);
    Rig rig;
    rig.producer->setStreaming(true);
    rig.start();
    ASSERT_GE(rig.ticksUntil([&] { return rig.active() == Source::Loop; }, 31), 0);

    platform::PixelBufferPool empty(1280, 720, 0, 0);  // never gives a buffer
    // renderOutgoing returns the decoded picture itself, with no BGRA frame, and takes no pool
    // buffer.
    const platform::Picture out = rig.producer->renderOutgoing(empty);
    ASSERT_NE(out.captured(), nullptr) << "the decoded picture, for the output to convert";
    EXPECT_EQ(out.frame(), nullptr);
    int index = -2;
    out.read([&](const ImageView& view) { index = test::readFrameIndex(view); });
    EXPECT_EQ(index, 0);
    // Whoever asks for a BGRA frame gets the player's own.
    EXPECT_EQ(indexOf(rig.producer->renderFrame(empty)), 1);
}

TEST_F(FrameProducerTest, NeutralFillCoversTheWholeBufferMemory) {
    Rig rig;
    // 1000 pixels make 4000 bytes, so every row carries padding up to the row alignment.
    platform::PixelBufferPool pool(1000, 720, 1, 1);
    // The pool's only buffer stays taken, so the neutral frame cannot come from it.
    const Frame held = pool.take();  // the pool's only buffer stays in use
    const Frame frame = rig.producer->renderFrame(pool);
    ASSERT_NE(frame, nullptr) << "the neutral picture needs no pool buffer";
    ASSERT_EQ(frame->width(), 1000);
    ASSERT_GT(frame->bytesPerRow(), 4000u);
    const std::uint8_t* memory = frame->data();
    // The loop runs over bytesPerRow * height, so the padding past each row's 4000 bytes must hold
    // the same four bytes as the pixels.
    for (std::size_t i = 0; i < frame->bytesPerRow() * std::size_t(frame->height()); i += 4) {
        ASSERT_EQ(memory[i], 0x18) << i;
        ASSERT_EQ(memory[i + 1], 0x18) << i;
        ASSERT_EQ(memory[i + 2], 0x18) << i;
        ASSERT_EQ(memory[i + 3], 0xFF) << i;
    }
    // A second render returns the same neutral buffer.
    EXPECT_EQ(rig.producer->renderFrame(pool), frame) << "made once, handed out again";
}

TEST_F(FrameProducerTest, StopMakesTheProducerInert) {
    writeState(Mode::Passthrough);
    Rig rig;
    showLiveCamera(rig);
    // After stop the source is Neutral and the capturer is off.
    rig.producer->stop();
    rig.settle();
    EXPECT_EQ(rig.active(), Source::Neutral);
    EXPECT_FALSE(rig.capturing());
    const int evaluations = rig.producer->evaluations();
    // Neither a streaming change nor 30 s of timers makes an evaluation or a log line after stop.
    rig.setStreaming(true);
    rig.advance(30s);
    EXPECT_EQ(rig.producer->evaluations(), evaluations);
    EXPECT_FALSE(rig.capturing());
    EXPECT_EQ(takeLog(), Lines{});
}

// Work on the selector's queue may hold it while its owner lets go (the daemon's exit): the
// producer ends only once that work has let go too, so that no thread of its parts runs on while
// the process tears down what they use.
TEST_F(FrameProducerTest, LettingGoEndsOnlyOnceTheWorkHoldingTheSelectorIsDone) {
    Rig rig;
    rig.start();
    std::promise<void> entered;
    std::promise<void> finish;
    std::atomic<bool> workDone{false};
    // The holder keeps its own reference to the selector and blocks inside a sync on its queue
    // until finish is set.
    std::thread holder([&, held = rig.producer->selector().shared_from_this()]() mutable {
        held->sync([&] {
            entered.set_value();
            finish.get_future().wait();
            workDone = true;
        });
        // Drops the holder's reference only after its work has finished.
        held.reset();
    });
    // Waits until the work is running on the selector's queue before the owner lets go.
    entered.get_future().wait();

    std::atomic<bool> gone{false};
    bool workDoneWhenGone = false;
    std::thread owner([&] {
        // Releasing the producer must block while the work still holds the selector.
        rig.producer.reset();
        workDoneWhenGone = workDone;
        gone = true;
    });
    // A producer that does not wait is gone at once; one that waits stays until the work ends.
    EXPECT_FALSE(test::waitFor([&] { return gone.load(); }, 500ms)) << "gone while work held it";
    // Releasing the work lets the reset finish; workDoneWhenGone then shows the work ended before
    // the owner was released.
    finish.set_value();
    owner.join();
    holder.join();
    EXPECT_TRUE(workDoneWhenGone);
}

}  // namespace
}  // namespace velmora::cameraext
