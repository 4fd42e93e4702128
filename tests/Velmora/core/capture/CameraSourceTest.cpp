/*
 * Exercises CameraSource against fake cameras, a virtual clock and a main-thread queue that runs
 * only when told to. Each test activates a camera, pushes frames through the fake capture session
 * as the camera's thread would, then drains the queue to see the flags, signals and frames that
 * reach the main thread. Sinks, a recorder handler and a wake observer stand in for the source's
 * consumers. Together they check when pictures are written, resized, handed on or dropped, and
 * when the session's input is set again or left alone.
 */
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <QSignalSpy>

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Velmora/core/capture/CameraSource.h"
#include "Velmora/runtime/MainQueue.h"
#include "Velmora/runtime/SystemWakeObserver.h"
#include "platform/media/BGRAScaler.h"
#include "platform/media/CameraPixels.h"
#include "platform/media/OutputPixels.h"
#include "tests/Velmora/support/PluggableCameras.h"
#include "tests/Velmora/support/RecordingSink.h"
#include "tests/support/FakeCameraSystem.h"
#include "tests/support/VirtualClock.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using platform::CameraDevice;
using Strings = std::vector<std::string>;

// The fixture plugs only the first two; the third arrives later in the tests that need a camera to
// connect while the source waits for it.
const CameraDevice kFront{"front", "Front Camera"};
const CameraDevice kDesk{"desk", "Desk Camera"};
const CameraDevice kSpare{"spare", "Spare Camera"};

// Holds one handler at a time: addObserver always returns 1 and replaces any earlier handler,
// removeObserver clears it whatever ID it gets, and wake() after that does nothing.
class FakeWake final : public SystemWakeObserver {
public:
    std::uint64_t addObserver(Handler onWake) override {
        handler_ = std::move(onWake);
        return 1;
    }
    void removeObserver(std::uint64_t) override { handler_ = nullptr; }
    void wake() const {
        if (handler_) {
            handler_();
        }
    }

private:
    Handler handler_;
};

// Member order matters: the clock is built before the queue that reads it, and the source after
// everything it is given. Members die in reverse order, so the source goes before the queue,
// cameras and wake observer it uses.
class CameraSourceTest : public testing::Test {
protected:
    // Preferring the front camera is what later activations fall back to when the requested ID is
    // not plugged in.
    CameraSourceTest() {
        for (const auto& device : {kFront, kDesk}) {
            cameras->plug(device);
        }
        cameras->fake.setPreferred(kFront);
        // Most cases read the newest picture as the recorder does.
        source->setLatestWanted(true);
    }

    // Keeps what the recorder is handed from now on (the frames too, which the source's pool then
    // cannot reuse: only for a few frames).
    void keepRecordedFrames() {
        // Appends take the same lock as recorded(), since the handler need not run on the test's
        // thread.
        source->setRecordedFrameHandler([this](ArrivedFrame frame) {
            const std::lock_guard lock(recordedMutex_);
            recorded_.push_back(std::move(frame));
        });
    }

    // What the recorder was handed so far.
    std::vector<ArrivedFrame> recorded() {
        // Returns a copy, so callers can index it while more frames are handed over.
        const std::lock_guard lock(recordedMutex_);
        return recorded_;
    }

    // The source settles first, then the queue runs what is due at the current virtual time, so
    // news posted while settling is seen by the next assertion.
    void settle() {
        source->settle();
        main.runDue();
    }
    // Moving the clock makes timers up to the new time due; runDue fires them, such as the
    // watchdog's ticks, and settle() then handles what they started.
    void advance(platform::Nanos by) {
        clock->advance(by);
        main.runDue();
        settle();
    }
    // With std::nullopt, no particular camera is asked for.
    void activate(std::optional<std::string> uid) {
        source->setActive(true, uid);
        settle();
    }
    // Bright, steady 640 × 480 frames: the detector calls the feed clean after ten of them.
    void pushFrames(int count) {
        deliverFrames(count);
        main.runDue();
    }
    // The frames are handled; their news wait for the main thread.
    void deliverFrames(int count) {
        // ASSERT_TRUE in a void helper returns only from the helper, so a failed push does not end
        // the calling test.
        for (int i = 0; i < count; ++i) {
            ASSERT_TRUE(session()->pushFrame(platform::ImageView::of(*frame_)));
        }
    }
    // Twelve frames leave a margin over the ten the verdict needs, so both flags are true when it
    // returns.
    void becomeClean() {
        pushFrames(12);
        ASSERT_TRUE(source->isReceiving());
        ASSERT_TRUE(source->feedIsClean());
    }
    // Fetched anew at each call instead of stored.
    std::shared_ptr<test::FakeCaptureSession> session() const { return cameras->fake.session(); }

    std::shared_ptr<platform::VirtualClock> clock = std::make_shared<platform::VirtualClock>();
    MainQueue main{clock};
    std::shared_ptr<test::PluggableCameras> cameras = std::make_shared<test::PluggableCameras>();
    std::shared_ptr<FakeWake> wake = std::make_shared<FakeWake>();
    std::unique_ptr<CameraSource> source = std::make_unique<CameraSource>(cameras, main, wake);

private:
    // Every frame pushFrames sends is a view of this one buffer.
    std::shared_ptr<platform::PixelBuffer> frame_ =
        platform::PixelBuffer::create(640, 480, 0xFF808080u);
    std::mutex recordedMutex_;  // guards recorded_
    std::vector<ArrivedFrame> recorded_;
};

// Repeating the same demand must leave the running session untouched, while a stop followed by a
// new activation restarts it on the input it kept.
TEST_F(CameraSourceTest, SameDemandKeepsTheSessionAndReactivationRestartsTheKeptInput) {
    QSignalSpy receiving(source.get(), &CameraSource::isReceivingChanged);
    QSignalSpy clean(source.get(), &CameraSource::feedIsCleanChanged);
    // Nothing has been activated yet, so there is no picture.
    EXPECT_EQ(source->latest(), nullptr);
    activate("desk");
    EXPECT_EQ(session()->input(), "desk");
    EXPECT_TRUE(session()->running());
    becomeClean();
    ASSERT_NE(source->latest(), nullptr);

    activate("desk");
    EXPECT_EQ(session()->inputsSet(), Strings{"desk"});
    EXPECT_EQ(session()->startCalls(), 1);
    EXPECT_TRUE(source->feedIsClean()) << "re-asserting the demand must not reset the verdict";
    // Each flag changed once, on turning true; the repeated demand emitted nothing.
    EXPECT_EQ(receiving.count(), 1);
    EXPECT_EQ(clean.count(), 1);

    // The receiving flag falls inside this call, before any queued work runs.
    source->setActive(false, "desk");
    EXPECT_FALSE(source->isReceiving()) << "dropped at once, on the main thread";
    settle();
    EXPECT_FALSE(source->feedIsClean());
    EXPECT_FALSE(session()->running());
    EXPECT_EQ(session()->input(), "desk") << "the input stays for the next activation";

    activate("desk");
    EXPECT_EQ(session()->inputsSet(), Strings{"desk"}) << "the kept input is reused";
    EXPECT_EQ(session()->startCalls(), 2);
    // Three frames are fewer than the verdict needs, so the feed is receiving but not yet clean.
    pushFrames(3);
    EXPECT_TRUE(source->isReceiving());
    EXPECT_FALSE(source->feedIsClean()) << "the verdict starts again from false";
}

TEST_F(CameraSourceTest, FramesKeepTheCameraAspectAndShrinkOnlyToFitTheBound) {
    activate("front");
    struct Case {
        int width, height, expectedWidth, expectedHeight;
    };
    // Each result fits within 1280 × 720 in the camera's aspect: 1920 × 1440 halves to 960 × 720,
    // 1920 × 1080 scales by 2/3 to 1280 × 720, 720 × 1280 scales by 720/1280 = 0.5625 to 405 ×
    // 720, 2560 × 720 halves to 1280 × 360, and 640 × 480 already fits.
    for (const Case& c :
         {Case{640, 480, 640, 480}, Case{1920, 1440, 960, 720}, Case{1920, 1080, 1280, 720},
          Case{720, 1280, 405, 720}, Case{2560, 720, 1280, 360}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const auto camera = platform::PixelBuffer::create(c.width, c.height, 0xFF2060A0u);
        ASSERT_TRUE(session()->pushFrame(platform::ImageView::of(*camera)));
        const auto frame = source->latest();
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->width(), c.expectedWidth);
        EXPECT_EQ(frame->height(), c.expectedHeight);
        // No bars: the corners show the camera's picture.
        for (const auto& [x, y] :
             {std::pair{0, 0}, std::pair{frame->width() - 1, frame->height() - 1}}) {
            std::uint32_t pixel = 0;
            // Rows sit bytesPerRow apart, which may be more than width × 4, so the offset uses it,
            // with four bytes per pixel.
            std::memcpy(&pixel, frame->data() + std::size_t(y) * frame->bytesPerRow() + x * 4, 4);
            EXPECT_EQ(pixel, 0xFF2060A0u) << x << "," << y;
        }
    }
    // latest() held each frame before the queue ran; only the receiving flag waits for the main
    // thread.
    main.runDue();
    EXPECT_TRUE(source->isReceiving());
}

TEST_F(CameraSourceTest, ARawPictureIsCopiedOnceIntoTheFrameTheConsumersRead) {
    activate("front");
    for (int i = 0; i < 3; ++i) {
        pushFrames(1);
        // Written on the camera's thread; the frames queue keeps that very frame.
        const std::uint8_t* written = session()->lastWrittenPixels();
        ASSERT_NE(written, nullptr) << "frame " << i;
        const auto latest = source->latest();
        ASSERT_NE(latest, nullptr);
        EXPECT_EQ(latest->data(), written) << "frame " << i;
    }
}

TEST_F(CameraSourceTest, PicturesAreWrittenOnlyWhileASinkOrAReaderOfTheNewestWantsThem) {
    // No reader of the newest picture and no sink yet, so frames should only be judged.
    source->setLatestWanted(false);
    activate("front");
    becomeClean();
    // The verdict still forms from frames that were never written.
    EXPECT_EQ(session()->lastWrittenPixels(), nullptr) << "judged, not written";
    EXPECT_EQ(source->latest(), nullptr);

    auto preview = std::make_shared<test::RecordingSink>();
    // Attaching a sink is enough to start writing pictures again.
    source->attachSink(preview);
    settle();
    pushFrames(1);
    ASSERT_NE(session()->lastWrittenPixels(), nullptr) << "written again for the preview";
    ASSERT_EQ(preview->shown.size(), 1u);
    ASSERT_NE(preview->shown[0], nullptr);
    // The preview is handed the same buffer the session wrote, not a copy of it.
    EXPECT_EQ(preview->shown[0]->data(), session()->lastWrittenPixels());
    EXPECT_EQ(source->latest(), preview->shown[0]);

    source->detachSink(preview);
    settle();
    EXPECT_EQ(source->latest(), nullptr) << "the newest picture goes with its last reader";
    pushFrames(2);
    EXPECT_EQ(source->latest(), nullptr);
    // The flags do not depend on pictures being written.
    EXPECT_TRUE(source->isReceiving());
    EXPECT_TRUE(source->feedIsClean());

    // The recorder, with no preview on screen.
    source->setLatestWanted(true);
    settle();
    pushFrames(1);
    const auto recorded = source->latest();
    ASSERT_NE(recorded, nullptr);
    EXPECT_EQ(recorded->data(), session()->lastWrittenPixels());
    source->setLatestWanted(false);
    settle();
    EXPECT_EQ(source->latest(), nullptr);

    // A sink that dies without detaching stops the writing with the next picture.
    auto dying = std::make_shared<test::RecordingSink>();
    source->attachSink(dying);
    settle();
    pushFrames(1);
    ASSERT_NE(source->latest(), nullptr);
    dying.reset();
    // Dropping the test's last handle is the only change; the source finds out when the next
    // picture arrives.
    pushFrames(1);
    EXPECT_EQ(source->latest(), nullptr);
}

// A webcam's 1280 × 720 YUY2 reaches the recorder's movie in one pass: planar 4:2:0 in the movie's
// BT.709, the picture the preview's BGRA frame shows. Other formats and sizes have none, and the
// movie pictures go with the recorder.
TEST_F(CameraSourceTest, AYuvPictureOfTheMovieSizeAlsoBecomesTheMoviePicture) {
    // Kept before activation, so the first frame handed to the recorder is recorded too.
    keepRecordedFrames();
    activate("front");
    // Eight bars of saturated and grey colours, as a camera at work sends them.
    constexpr std::uint32_t kBars[] = {0xFFEBEBEBu, 0xFF10EBEBu, 0xFFEBEB10u, 0xFF10EB10u,
                                       0xFFEB10EBu, 0xFF1010EBu, 0xFFEB1010u, 0xFF808080u};
    const auto bars = platform::PixelBuffer::create(1280, 720);
    for (int y = 0; y < 720; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(bars->row(y));
        for (int x = 0; x < 1280; ++x) {
            // x / 160 picks one of the eight bars, each 160 columns wide across the 1280.
            row[x] = kBars[x / 160];
        }
    }
    // Scales the bars to the given size and writes them in a packed format with the BT.601 matrix.
    // The bytes are returned with their view, so the buffer lives as long as the view is used.
    const auto asCamera = [&](platform::OutputFormat format, int width, int height) {
        auto bytes = std::make_shared<std::vector<std::uint8_t>>(
            platform::OutputPixels::frameBytes(format, width, height));
        const auto image = platform::OutputPixels::packedAt(format, width, height, bytes->data(),
                                                            platform::OutputMatrix::BT601);
        auto scaled = platform::PixelBuffer::create(width, height);
        platform::BGRAScaler("test").scale(platform::ImageView::of(*bars), *scaled);
        EXPECT_TRUE(platform::OutputPixels::write(platform::ImageView::of(*scaled), image));
        return std::pair{bytes, platform::OutputPixels::viewOf(image)};
    };

    const auto [yuy2, yuy2View] = asCamera(platform::OutputFormat::YUY2, 1280, 720);
    // Also checks that the last frame handed to the recorder is the one latest() shows, so the
    // movie picture belongs to the newest frame; null if nothing was handed.
    const auto moviePictureOfNewest = [&] {
        const auto handed = recorded();
        EXPECT_FALSE(handed.empty());
        EXPECT_EQ(handed.empty() ? nullptr : handed.back().frame, source->latest());
        return handed.empty() ? nullptr : handed.back().moviePicture;
    };
    ASSERT_TRUE(session()->pushFrame(yuy2View));
    const auto frame = source->latest();
    ASSERT_NE(frame, nullptr);
    const auto movie = moviePictureOfNewest();
    ASSERT_NE(movie, nullptr);
    auto shown = platform::PixelBuffer::create(1280, 720);
    movie->read([&](const platform::ImageView& view) {
        EXPECT_EQ(view.width, 1280);
        EXPECT_EQ(view.height, 720);
        EXPECT_TRUE(platform::OutputPixels::isYUV(view));
        EXPECT_EQ(view.format, AV_PIX_FMT_YUV420P);
        EXPECT_EQ(view.colorSpace, AVCOL_SPC_BT709) << "the movie's matrix";
        EXPECT_FALSE(view.fullRange);
        // Converting the movie picture back to BGRA lets it be compared with the preview's frame
        // pixel by pixel.
        ASSERT_TRUE(platform::CameraPixels::toBGRA(view, shown->data(), shown->bytesPerRow()));
    });
    // Samples the centre of each bar (x = 80, 240, … 1200) near the top, middle and bottom.
    // Centres keep 4:2:0 chroma, shared by 2 × 2 pixels, away from bar edges, and the tolerance of
    // 3 absorbs rounding through BT.601 in, BT.709 out and back.
    for (int bar = 0; bar < 8; ++bar) {
        const int x = bar * 160 + 80;
        for (const int y : {1, 360, 718}) {
            for (int c = 0; c < 3; ++c) {
                EXPECT_NEAR(shown->row(y)[x * 4 + c], frame->row(y)[x * 4 + c], 3)
                    << "bar " << bar << " row " << y << " channel " << c;
            }
        }
    }

    // A BGRA camera, and a YUV one of another size: the recorder converts their frames.
    ASSERT_TRUE(session()->pushFrame(platform::ImageView::of(*bars)));
    EXPECT_EQ(moviePictureOfNewest(), nullptr);
    const auto [small, smallView] = asCamera(platform::OutputFormat::YUY2, 640, 360);
    ASSERT_TRUE(session()->pushFrame(smallView));
    EXPECT_EQ(moviePictureOfNewest(), nullptr);

    // Back to the movie's size and format, the movie picture returns.
    ASSERT_TRUE(session()->pushFrame(yuy2View));
    EXPECT_NE(moviePictureOfNewest(), nullptr);
    // Previews only: nothing goes to the recorder.
    auto preview = std::make_shared<test::RecordingSink>();
    source->attachSink(preview);
    // Only a preview is left, and the recorder no longer wants the newest picture.
    source->setLatestWanted(false);
    settle();
    const std::size_t handed = recorded().size();
    ASSERT_TRUE(session()->pushFrame(yuy2View));
    ASSERT_NE(source->latest(), nullptr);
    // The frame is still made for the preview, but the recorder's count does not grow.
    EXPECT_EQ(recorded().size(), handed);
    source->detachSink(preview);
}

// Previews alone get frames at the size they show (covering all of them, in the camera's aspect);
// the recorder, and a preview that does not say, full ones.
TEST_F(CameraSourceTest, PreviewsAloneGetFramesOfTheSizeTheyShow) {
    source->setLatestWanted(false);
    activate("front");
    auto card = std::make_shared<test::RecordingSink>();
    // A 320 × 180 card covered in the camera's 4:3 aspect needs 320 × 240: width 320, height 320 ×
    // 3/4 = 240, which is at least 180.
    card->size = {320, 180};
    source->attachSink(card);
    settle();
    struct Case {
        bool recording;
        PixelSize expected;
    };
    for (const Case& c :
         {Case{false, {320, 240}}, Case{true, {640, 480}}, Case{false, {320, 240}}}) {
        SCOPED_TRACE(c.recording ? "recording" : "previews");
        source->setLatestWanted(c.recording);
        settle();
        pushFrames(1);
        const auto frame = source->latest();
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->width(), c.expected.width);
        EXPECT_EQ(frame->height(), c.expected.height);
        EXPECT_EQ(card->shown.back(), frame);
        // The bottom-right pixel still holds the fixture's fill, so resizing left no border.
        EXPECT_EQ(frame->row(frame->height() - 1)[(frame->width() - 1) * 4], 0x80);
    }
    auto anySize = std::make_shared<test::RecordingSink>();
    source->attachSink(anySize);
    settle();
    pushFrames(1);
    ASSERT_NE(source->latest(), nullptr);
    // A sink without a size brings the full 640-pixel frame back even with the card attached.
    EXPECT_EQ(source->latest()->width(), 640);
    source->detachSink(anySize);
    source->detachSink(card);
}

// While the recorder reads the frames, each full-size one goes to it as it is kept, in order,
// stamped with when the camera's thread wrote it; a preview's smaller frames never do, and a
// camera that goes away says so with a frame without a picture.
TEST_F(CameraSourceTest, TheRecorderIsHandedEveryFullSizeFrameWithItsArrival) {
    keepRecordedFrames();
    source->setLatestWanted(false);
    activate("front");
    auto card = std::make_shared<test::RecordingSink>();
    card->size = {320, 180};
    source->attachSink(card);
    settle();
    // Two frames with only a preview attached give the recorder nothing.
    pushFrames(2);
    EXPECT_TRUE(recorded().empty()) << "previews alone: nothing for the recorder";

    source->setLatestWanted(true);
    settle();
    std::vector<std::shared_ptr<const platform::PixelBuffer>> kept;
    std::vector<platform::Nanos> times;
    for (int i = 0; i < 3; ++i) {
        // The time is read before the push, so it is the moment the frame was written.
        times.push_back(clock->now());
        pushFrames(1);
        kept.push_back(source->latest());
        // Steps of 10, 20 and 30 ms make the three stamps t, t + 10 ms and t + 30 ms, so a frame
        // matched to the wrong stamp shows.
        clock->advance(10ms * (i + 1));
    }
    const auto handed = recorded();
    ASSERT_EQ(handed.size(), 3u);
    for (std::size_t i = 0; i < handed.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(handed[i].frame, kept[i]);
        ASSERT_NE(handed[i].frame, nullptr);
        EXPECT_EQ(handed[i].frame->width(), 640) << "the full frame, not the card's";
        // The stamp is the clock at the push, not when the main queue later ran.
        EXPECT_EQ(handed[i].at, times[i]);
    }

    // Unplugging the camera hands the recorder one more entry, with no frame.
    cameras->unplug(kFront);
    settle();
    ASSERT_EQ(recorded().size(), 4u);
    EXPECT_EQ(recorded().back().frame, nullptr);
    source->detachSink(card);
}

TEST_F(CameraSourceTest, AnUnreadFeedIsJudgedByItsSampledBrightness) {
    source->setLatestWanted(false);
    activate("front");
    struct Case {
        const char* name;
        std::uint32_t pixel;
        bool clean;
    };
    for (const Case& c : {Case{"black", 0xFF000000u, false}, Case{"grey", 0xFF808080u, true}}) {
        SCOPED_TRACE(c.name);
        // Stopping and starting before each case resets the verdict, so one case's frames cannot
        // decide the other.
        source->setActive(false, "front");
        activate("front");
        const auto picture = platform::PixelBuffer::create(640, 480, c.pixel);
        for (int i = 0; i < 12; ++i) {
            ASSERT_TRUE(session()->pushFrame(platform::ImageView::of(*picture)));
        }
        // The flags change only once the queued news is run.
        main.runDue();
        EXPECT_TRUE(source->isReceiving());
        EXPECT_EQ(source->feedIsClean(), c.clean);
        // Nobody wants the newest picture, so the verdict came from sampling alone.
        EXPECT_EQ(source->latest(), nullptr);
    }
}

TEST_F(CameraSourceTest, AfterADeactivationNoFrameRaisesTheFlags) {
    activate("front");
    // The model's warm-up with the panel closed: the clean verdict switches the camera off.
    const auto connection = QObject::connect(source.get(), &CameraSource::feedIsCleanChanged,
                                             source.get(), [this](bool isClean) {
                                                 if (isClean) {
                                                     source->setActive(false, "front");
                                                 }
                                             });
    pushFrames(12);
    EXPECT_FALSE(source->isReceiving()) << "switched off while its clean frame was handled";
    settle();
    EXPECT_FALSE(source->isReceiving());
    EXPECT_FALSE(source->feedIsClean());
    EXPECT_FALSE(session()->running());
    QObject::disconnect(connection);

    // Frames handled before a deactivation whose news reach the main thread after it.
    activate("front");
    // Twelve frames are handled, but their news stays queued until after the stop below.
    deliverFrames(12);
    source->setActive(false, "front");
    settle();
    EXPECT_FALSE(source->isReceiving());
    EXPECT_FALSE(source->feedIsClean());
    // The late news and a second of watchdog ticks must still leave the flag down.
    advance(1s);
    EXPECT_FALSE(source->isReceiving());

    // The next activation takes frames again.
    activate("front");
    becomeClean();
}

TEST_F(CameraSourceTest, StoppingLetsTheLastPictureGo) {
    // The news of the last frames reached the main thread before the stop, or were on their way.
    for (const bool newsArrived : {true, false}) {
        SCOPED_TRACE(newsArrived ? "news arrived" : "news on their way");
        activate("front");
        deliverFrames(3);
        if (newsArrived) {
            main.runDue();
        }
        ASSERT_NE(source->latest(), nullptr);
        source->setActive(false, "front");
        settle();
        EXPECT_EQ(source->latest(), nullptr);
    }
    activate("front");
    pushFrames(1);
    EXPECT_NE(source->latest(), nullptr) << "the next activation keeps frames again";
}

TEST_F(CameraSourceTest, ChoosesTheRequestedCameraElseTheDefaultAndRebuildsUntilItIsThere) {
    activate("spare");
    EXPECT_EQ(session()->input(), "front") << "the default camera stands in";
    activate("spare");
    EXPECT_EQ(session()->inputsSet(), (Strings{"front", "front"}))
        << "a stand-in never matches the requested camera";
    // The requested camera connecting takes over from the stand-in at once.
    cameras->plug(kSpare);
    settle();
    EXPECT_EQ(session()->inputsSet(), (Strings{"front", "front", "spare"}));
    EXPECT_TRUE(session()->running());
    activate("spare");
    EXPECT_EQ(session()->inputsSet().size(), 3U) << "the requested camera is kept";

    // Without a camera ID every activation picks the default afresh.
    activate(std::nullopt);
    activate(std::nullopt);
    EXPECT_EQ(session()->inputsSet(), (Strings{"front", "front", "spare", "front", "front"}));
    EXPECT_TRUE(session()->running());
}

TEST_F(CameraSourceTest, WithoutAnyCameraNothingStartsUntilOneConnects) {
    cameras->unplug(kFront);
    cameras->unplug(kDesk);
    // No camera is plugged and none is preferred.
    cameras->fake.setPreferred(std::nullopt);
    activate("desk");
    EXPECT_EQ(session()->startCalls(), 0);
    EXPECT_FALSE(session()->input().has_value());
    // A whole second passes with no start and no flags.
    advance(1s);
    EXPECT_FALSE(source->isReceiving());
    EXPECT_FALSE(source->feedIsClean());

    cameras->plug(kSpare);
    settle();
    EXPECT_EQ(session()->input(), "spare") << "any camera that connects is brought in";
    EXPECT_TRUE(session()->running());
    becomeClean();

    // A refused input leaves the source without one, and the session is not started.
    source->setActive(false, std::nullopt);
    settle();
    // Set before activation, so adding the input fails and the session stays stopped.
    session()->setInputPolicy(test::FakeCaptureSession::InputPolicy::FailToAdd);
    activate("desk");
    EXPECT_FALSE(session()->running());
    EXPECT_FALSE(source->feedIsClean());
}

TEST_F(CameraSourceTest, WatchdogDropsTheFlagsOfAStaleFeedUntilFramesReturn) {
    activate("front");
    becomeClean();
    advance(600ms);  // ticks at 0.3 s and 0.6 s: 0.6 s is not more than 0.6 s
    EXPECT_TRUE(source->isReceiving());
    EXPECT_TRUE(source->feedIsClean());
    // The tick at 0.9 s finds the last frame 0.9 s old, past the 0.6 s limit, and drops both
    // flags.
    advance(300ms);
    EXPECT_FALSE(source->isReceiving());
    EXPECT_FALSE(source->feedIsClean());
    EXPECT_EQ(session()->inputsSet().size(), 1U) << "the watchdog restarts nothing";

    // One frame brings receiving back, but the verdict starts over.
    pushFrames(1);
    EXPECT_TRUE(source->isReceiving());
    EXPECT_FALSE(source->feedIsClean());
    becomeClean();

    // Inactive: no watchdog ticks change anything.
    source->setActive(false, std::nullopt);
    settle();
    // Created after the stop, so only changes caused by the five seconds of ticks would count.
    QSignalSpy receiving(source.get(), &CameraSource::isReceivingChanged);
    advance(5s);
    EXPECT_EQ(receiving.count(), 0);
}

// A camera delivers 30 frames a second while the panel is open: frames whose verdict the main
// thread already has do not wake it, and still keep the watchdog from calling the feed stale.
TEST_F(CameraSourceTest, FramesWithoutNewsLeaveTheMainThreadAsleepAndKeepTheFeedFresh) {
    activate("front");
    becomeClean();
    int ran = 0;
    for (int i = 0; i < 30; ++i) {
        deliverFrames(1);
        clock->advance(33ms);
        // runDue returns how many tasks ran. 30 × 33 ms is about 0.99 s, so three watchdog ticks
        // at 0.3 s each; the bound of four leaves one to spare.
        ran += main.runDue();
    }
    EXPECT_LE(ran, 4) << "about a second: the watchdog's ticks and nothing for the frames";
    EXPECT_TRUE(source->isReceiving());
    EXPECT_TRUE(source->feedIsClean());
}

TEST_F(CameraSourceTest, RuntimeErrorsAndWakeReattachAtMostEveryTwoSeconds) {
    activate("desk");
    becomeClean();
    // The error is raised from the session's side; the flag waits for the main thread.
    ASSERT_TRUE(session()->raiseError("stream failed"));
    EXPECT_TRUE(source->isReceiving()) << "the flag drops on the main thread";
    settle();
    EXPECT_FALSE(source->isReceiving());
    EXPECT_FALSE(source->feedIsClean());
    // The second entry is the input set again on recovery.
    EXPECT_EQ(session()->inputsSet(), (Strings{"desk", "desk"}));
    EXPECT_TRUE(session()->running());

    advance(1500ms);
    pushFrames(1);
    ASSERT_TRUE(source->isReceiving());
    // The wake still drops the flag, but 1.5 s after the last recovery it does not set the input
    // again.
    wake->wake();
    settle();
    EXPECT_FALSE(source->isReceiving());
    EXPECT_EQ(session()->inputsSet().size(), 2U) << "1.5 s after the last recovery: none";

    // Now 2.0 s after the last recovery, so the error sets the input again: exactly two seconds is
    // allowed.
    advance(500ms);
    ASSERT_TRUE(session()->raiseError("stream failed"));
    settle();
    EXPECT_EQ(session()->inputsSet().size(), 3U);

    // Inactive, a wake re-attaches nothing.
    source->setActive(false, std::nullopt);
    settle();
    // Three seconds pass with the source inactive, well beyond the two-second limit, so only
    // inactivity stops the wake from acting.
    advance(3s);
    wake->wake();
    settle();
    EXPECT_EQ(session()->inputsSet().size(), 3U);
    EXPECT_FALSE(session()->running());
}

TEST_F(CameraSourceTest, UnpluggingOnlyTheConfiguredCameraRemovesTheInput) {
    activate("desk");
    becomeClean();
    // Another camera leaving still drops the flag; the configured input stays, and the next frame
    // restores it.
    cameras->unplug(kFront);
    settle();
    EXPECT_FALSE(source->isReceiving());
    EXPECT_EQ(session()->input(), "desk");
    pushFrames(1);
    EXPECT_TRUE(source->isReceiving());

    ASSERT_NE(source->latest(), nullptr);
    // Unplugging the configured camera removes the input and lets the last frame go.
    cameras->unplug(kDesk);
    settle();
    EXPECT_FALSE(source->isReceiving());
    EXPECT_FALSE(source->feedIsClean());
    EXPECT_EQ(source->latest(), nullptr) << "the unplugged camera's last frame stayed";
    EXPECT_FALSE(session()->input().has_value());
    EXPECT_EQ(session()->inputsSet().size(), 1U) << "nothing else is picked at this point";

    // Plugging the same camera back sets it as the input and starts the session.
    cameras->plug(kDesk);
    settle();
    EXPECT_EQ(session()->input(), "desk");
    EXPECT_TRUE(session()->running());
    pushFrames(1);
    EXPECT_TRUE(source->isReceiving());
}

TEST_F(CameraSourceTest, SinksAttachAndDetachOnceAndAreReleasedWithTheSource) {
    activate("front");
    pushFrames(1);
    auto sink = std::make_shared<test::RecordingSink>();
    source->attachSink(sink);
    // Attaching twice counts once, as the sizes below show.
    source->attachSink(sink);
    settle();
    EXPECT_EQ(sink->shown.size(), 1u) << "attached once: the newest frame once";
    pushFrames(1);
    EXPECT_EQ(sink->shown.size(), 2u) << "attached once: each frame once";
    source->detachSink(sink);
    // A second detach of a sink no longer attached leaves nothing to remove.
    source->detachSink(sink);
    pushFrames(1);
    EXPECT_EQ(sink->shown.size(), 2u);

    // Destroyed with a sink attached and work still queued for the main thread.
    source->attachSink(sink);
    pushFrames(1);
    // This frame's news is still queued when the source is destroyed.
    ASSERT_TRUE(
        session()->pushFrame(platform::ImageView::of(*platform::PixelBuffer::create(8, 8))));
    source.reset();
    EXPECT_EQ(sink.use_count(), 1) << "the source let go of its sinks";
    // The queued tasks outlive the source and must do nothing when run.
    main.runDue();  // the pending tasks do nothing
    EXPECT_TRUE(session()->destroyed());
}

TEST_F(CameraSourceTest, AnAttachedSinkIsHandedTheNewestFrameThenEachNewOneUntilDetached) {
    activate("front");
    pushFrames(2);
    const auto before = source->latest();
    auto preview = std::make_shared<test::RecordingSink>();
    source->attachSink(preview);
    settle();
    ASSERT_EQ(preview->shown.size(), 1u);
    // The newest frame reaches the sink as soon as it attaches, before any new frame arrives.
    EXPECT_EQ(preview->shown[0], before) << "the newest frame at once";

    pushFrames(2);
    ASSERT_EQ(preview->shown.size(), 3u);
    EXPECT_EQ(preview->shown[2], source->latest());

    source->setActive(false, std::nullopt);
    settle();
    // Stopping hands each sink a null frame.
    ASSERT_EQ(preview->shown.size(), 4u);
    EXPECT_EQ(preview->shown[3], nullptr) << "a stop takes the picture away";

    source->detachSink(preview);
    activate("front");
    pushFrames(2);
    // A detached sink gets nothing from a later activation.
    EXPECT_EQ(preview->shown.size(), 4u) << "nothing after the detach";
}

}  // namespace
}  // namespace velmora
