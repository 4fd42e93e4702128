#include "com_qelvarn_velmora_cameraext/ClipPlayer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/CameraPixels.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScriptedRandom.h"
#include "tests/support/VirtualClock.h"
#include "tests/support/media/TestClip.h"

namespace velmora::cameraext {
namespace {

using namespace std::chrono_literals;
using platform::PixelBuffer;
using platform::VirtualClock;
using test::ScriptedRandom;
using Frame = std::shared_ptr<const PixelBuffer>;

const platform::Nanos kTick = std::chrono::duration_cast<platform::Nanos>(1s) / 30;

int indexOf(const Frame& frame) {
    return frame ? test::readFrameIndex(platform::ImageView::of(*frame)) : -2;
}

// What a tick's output shows, as a BGRA frame: the frame itself, or the decoded picture
// converted as the output converts it. Null for no output or a picture that does not convert.
Frame shown(const platform::Picture& out) {
    if (!out.captured()) {
        return out.frame();
    }
    std::shared_ptr<PixelBuffer> frame = PixelBuffer::create(out.width(), out.height());
    bool converted = false;
    out.read([&](const platform::ImageView& view) {
        converted = platform::CameraPixels::toBGRA(view, frame->data(), frame->bytesPerRow());
    });
    return converted ? frame : nullptr;
}

bool samePixels(const PixelBuffer& a, const PixelBuffer& b) {
    if (a.width() != b.width() || a.height() != b.height()) {
        return false;
    }
    for (int y = 0; y < a.height(); ++y) {
        if (std::memcmp(a.row(y), b.row(y), std::size_t(a.width()) * 4) != 0) {
            return false;
        }
    }
    return true;
}

std::string errorLine(const std::string& message) {
    return platform::Log::format("com.qelvarn.velmora.cameraext", "ClipPlayer",
                                 platform::Log::Level::Error, message);
}

// A lag configuration with only the named switches on, at full intensity so that a scripted draw
// of 0 starts any event.
LagConfig lagWith(bool freezes, bool catchUp, bool pixelate) {
    return LagConfig{.intensity = 1.0,
                     .freezes = freezes,
                     .stutter = false,
                     .catchUp = catchUp,
                     .pixelate = pixelate};
}

// A clip whose track and sample tables are intact but whose picture data is all zero bytes: it
// opens, and every read of it ends without a picture.
bool writeClipWithoutPictures(const std::filesystem::path& path) {
    if (!test::writeIndexedClip(path, 30, 320, 180, true)) {
        return false;
    }
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::size_t type = bytes.find("mdat");
    if (type == std::string::npos || type < 4) {
        return false;
    }
    std::size_t size = 0;
    for (std::size_t i = type - 4; i < type; ++i) {
        size = size << 8 | static_cast<unsigned char>(bytes[i]);
    }
    const std::size_t end = type - 4 + size;
    if (size < 8 || end > bytes.size()) {
        return false;
    }
    std::fill(bytes.begin() + std::ptrdiff_t(type + 4), bytes.begin() + std::ptrdiff_t(end), '\0');
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out);
}

// Everything runs on a virtual clock: a tick moves time by 1/30 s, lets the decoder do all that
// became due, and then takes one frame, as the frame clock would.
class ClipPlayerTest : public ::testing::Test {
protected:
    std::filesystem::path clipPath(const std::string& name) {
        std::filesystem::create_directories(test::sandbox() / "clips");
        return test::sandbox() / "clips" / name;
    }

    std::filesystem::path indexedClip(const std::string& name, int frames, int width = 320,
                                      int height = 180) {
        const auto path = clipPath(name);
        EXPECT_TRUE(test::writeIndexedClip(path, frames, width, height, true));
        return path;
    }

    std::shared_ptr<ClipPlayer> makePlayer(std::shared_ptr<RandomSource> rng = nullptr) {
        return std::make_shared<ClipPlayer>(clock_, std::move(rng));
    }

    // Waits until the decode queue has nothing due. A decoder that keeps itself busy forever
    // (a pump that spins) never gets there: that ends the test process as a failure rather than
    // leaving it to hang.
    static void settle(const std::shared_ptr<ClipPlayer>& player) {
        struct Done {
            std::mutex mutex;  // guards flag
            std::condition_variable cv;
            bool flag = false;
        };
        auto done = std::make_shared<Done>();
        std::thread waiter([player, done] {
            player->settle();
            std::lock_guard guard(done->mutex);
            done->flag = true;
            done->cv.notify_one();
        });
        std::unique_lock lock(done->mutex);
        if (done->cv.wait_for(lock, 20s, [&done] { return done->flag; })) {
            lock.unlock();
            waiter.join();
            return;
        }
        ADD_FAILURE() << "the decode queue never ran out of due work (a busy loop)";
        std::fflush(stdout);
        std::_Exit(1);
    }

    Frame tick(const std::shared_ptr<ClipPlayer>& player) {
        clock_->advance(kTick);
        settle(player);
        return player->nextFrame();
    }

    // Runs `seconds` of virtual time tick by tick without taking frames.
    void idle(const std::shared_ptr<ClipPlayer>& player, int seconds) {
        for (int i = 0; i < seconds * 30; ++i) {
            clock_->advance(kTick);
            settle(player);
        }
    }

    std::shared_ptr<VirtualClock> clock_ = std::make_shared<VirtualClock>();
};

TEST(ClipPlayerFramesForDuration, RoundsHalfAwayAndClamps) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double seconds;
        int frames;
    } cases[] = {
        {3.0, 90},
        {0.75, 23},  // 22.5 frames: halves round away from zero
        {0.01, 1},   // less than half a frame still gives one
        {0.0, 1},
        {-4.0, 1},
        {nan, 1},
        {-inf, 1},
        {inf, ClipPlayer::kMaxDurationFrames},
        {1e300, ClipPlayer::kMaxDurationFrames},
        {86400.0, ClipPlayer::kMaxDurationFrames},
        {86399.0, ClipPlayer::kMaxDurationFrames - 30},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ClipPlayer::framesForDuration(c.seconds), c.frames) << c.seconds << " s";
    }
}

TEST_F(ClipPlayerTest, LoopsSeamlesslyOnOneReader) {
    const auto path = indexedClip("three-seconds.mov", 90);
    auto player = makePlayer();
    EXPECT_FALSE(player->hasFrame());
    EXPECT_EQ(player->nextFrame(), nullptr);

    player->load(path);
    settle(player);
    EXPECT_EQ(player->ringLength(), ClipPlayer::kRingCapacity);
    EXPECT_TRUE(player->hasFrame());

    for (int n = 0; n < 300; ++n) {
        const Frame frame = tick(player);
        ASSERT_NE(frame, nullptr) << "tick " << n;
        ASSERT_EQ(frame->width(), ClipPlayer::kWidth);
        ASSERT_EQ(frame->height(), ClipPlayer::kHeight);
        ASSERT_EQ(indexOf(frame), n % 90) << "tick " << n;
        ASSERT_LE(player->ringLength(), ClipPlayer::kRingCapacity);
    }
    // The reader goes back to the start at every seam: the movie was never opened again.
    EXPECT_EQ(player->openAttempts(), 1);

    // Nobody takes frames: the decoder stays a ring ahead and no further, and sleeps.
    idle(player, 1);
    const int runs = player->pumpRuns();
    idle(player, 2);
    EXPECT_EQ(player->ringLength(), ClipPlayer::kRingCapacity);
    EXPECT_EQ(player->pumpRuns(), runs) << "no periodic work while the ring is full";

    // It wakes only once the ring is down to the refill mark, and refills it in one burst.
    for (int n = 0; n < ClipPlayer::kRingCapacity - ClipPlayer::kRefillMark - 1; ++n) {
        (void)tick(player);
    }
    EXPECT_EQ(player->pumpRuns(), runs);
    EXPECT_EQ(player->ringLength(), ClipPlayer::kRefillMark + 1);
    (void)tick(player);
    EXPECT_EQ(player->pumpRuns(), runs);
    clock_->advance(kTick);
    settle(player);
    EXPECT_EQ(player->pumpRuns(), runs + 1);
    EXPECT_EQ(player->ringLength(), ClipPlayer::kRingCapacity);
}

TEST_F(ClipPlayerTest, FreezeHoldsTheFrameThenCatchesUpPastTheRing) {
    const auto path = indexedClip("three-seconds.mov", 90);
    auto rng = std::make_shared<ScriptedRandom>();
    auto player = makePlayer(rng);
    player->configureLag(lagWith(true, true, false), 90);
    player->load(path);
    settle(player);

    rng->uniform(0.5).uniform(0.5).uniform(0.5);
    for (int n = 0; n < 3; ++n) {
        EXPECT_EQ(indexOf(tick(player)), n);
    }
    // A freeze of 8 ticks on frame 2: the tick that starts it and the next seven hold.
    rng->uniform(0.0).integer(8, 8, 42);
    for (int n = 0; n < 8; ++n) {
        EXPECT_EQ(indexOf(tick(player)), 2) << "held tick " << n;
    }
    // The tick that ends it skips 5 (0.625 × 8): the 7 frames after the frozen one wait in the
    // ring (the decoder sleeps above the refill mark) and go, and the decoder discards 5 more.
    rng->uniformClosed(0.625, 0.5, 1.0);
    clock_->advance(kTick);
    settle(player);
    EXPECT_EQ(player->ringLength(), ClipPlayer::kRingCapacity - 3);
    EXPECT_EQ(indexOf(player->nextFrame()), 2);
    EXPECT_EQ(player->ringLength(), 0);
    // Until the decoder has run again, the frozen frame stays.
    rng->uniform(0.5);
    EXPECT_EQ(indexOf(player->nextFrame()), 2);

    rng->uniform(0.5).uniform(0.5).uniform(0.5);
    for (int n = 0; n < 3; ++n) {
        EXPECT_EQ(indexOf(tick(player)), 2 + 7 + 5 + 1 + n);
    }
}

TEST_F(ClipPlayerTest, PixelationFallsBackToThePlainFrameWithoutAFreeFxBuffer) {
    const auto path = indexedClip("one-second.mov", 30);
    auto reference = makePlayer();
    reference->load(path);
    std::vector<Frame> plain;
    for (int n = 0; n < 4; ++n) {
        plain.push_back(tick(reference));
    }

    auto rng = std::make_shared<ScriptedRandom>();
    // A pixelation burst of 30 ticks starts on the first tick and needs no further draws.
    rng->uniform(0.0).integer(30, 10, 30);
    auto player = makePlayer(rng);
    player->configureLag(lagWith(false, false, true), 30);
    player->load(path);

    Frame first = tick(player);
    Frame second = tick(player);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(samePixels(*first, *plain[0]));
    EXPECT_FALSE(samePixels(*second, *plain[1]));

    // Both pixelation buffers are still held: frame 2 comes unpixelated.
    const Frame third = tick(player);
    ASSERT_NE(third, nullptr);
    EXPECT_NE(third, first);
    EXPECT_NE(third, second);
    EXPECT_TRUE(samePixels(*third, *plain[2]));

    first.reset();
    second.reset();
    const Frame fourth = tick(player);
    ASSERT_NE(fourth, nullptr);
    EXPECT_FALSE(samePixels(*fourth, *plain[3]));
}

// A caller that takes the decoded picture gets it only where the BGRA frame would show it as it
// is, and the picture converts to exactly that frame's bytes, in either matrix the program's and
// other movies are tagged with; every other picture (another size, a pixelated tick) comes as the
// BGRA frame itself.
TEST_F(ClipPlayerTest, DecodedPictureGoesOutOnlyWhereItConvertsToTheSameBytes) {
    struct Case {
        const char* name;
        int width;
        int height;
        bool bt709;
        bool pixelate;
        bool picture;  // the decoded picture goes out
    };
    const Case cases[] = {
        {"720p BT.601", ClipPlayer::kWidth, ClipPlayer::kHeight, false, false, true},
        {"720p BT.709 at video levels", ClipPlayer::kWidth, ClipPlayer::kHeight, true, false, true},
        {"4:3, letterboxed", 960, 720, false, false, false},
        {"720p BT.601, pixelated", ClipPlayer::kWidth, ClipPlayer::kHeight, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = clipPath(std::string(c.name) + ".mov");
        ASSERT_TRUE(c.bt709 ? test::writeIndexedClip(path, 12, c.width, c.height, true)
                            : test::writeBt601Clip(path, 12, c.width, c.height));
        auto player = makePlayer();
        if (c.pixelate) {
            auto rng = std::make_shared<ScriptedRandom>();
            // A pixelation burst that lasts the whole test and needs no further draws.
            rng->uniform(0.0).integer(30, 10, 30);
            player = makePlayer(rng);
            player->configureLag(lagWith(false, false, true), 12);
        }
        auto pooled = makePlayer();
        player->load(path);
        pooled->load(path);
        for (int n = 0; n < 16; ++n) {
            clock_->advance(kTick);
            settle(player);
            settle(pooled);
            const platform::Picture out = player->nextOutput(true);
            const Frame expected = pooled->nextFrame();
            ASSERT_NE(expected, nullptr) << "tick " << n;
            ASSERT_EQ(out.captured() != nullptr, c.picture) << "tick " << n;
            ASSERT_EQ(out.frame() == nullptr, c.picture) << "tick " << n;
            if (c.pixelate) {
                EXPECT_FALSE(samePixels(*out.frame(), *expected));
                continue;
            }
            const Frame got = shown(out);
            ASSERT_EQ(indexOf(got), n % 12) << "tick " << n;
            ASSERT_TRUE(samePixels(*got, *expected)) << "tick " << n;
        }
    }
}

// A phone records its picture as coded and a display rotation beside it; what goes out must show
// the picture as it is meant to be seen, whichever way the frame reaches the output. A movie that
// is already upright (a rendered loop) is not turned again.
TEST_F(ClipPlayerTest, FramesAreTurnedUprightByTheMovieDisplayRotation) {
    struct Case {
        const char* name;
        int width;  // as coded
        int height;
        int degrees;
        int shownWidth;  // fitted into the output, upright
    };
    const Case cases[] = {
        {"portrait phone movie, a quarter turn", 160, 96, 90, 432},
        {"portrait phone movie, three quarter turns", 160, 96, 270, 432},
        {"720p upside down", ClipPlayer::kWidth, ClipPlayer::kHeight, 180, ClipPlayer::kWidth},
        {"portrait movie written upright", 96, 160, 0, 432},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = clipPath(std::string(c.name) + ".mov");
        ASSERT_TRUE(test::writeRotatedClip(path, 12, c.width, c.height, c.degrees));
        auto player = makePlayer();
        player->load(path);
        for (int n = 0; n < 14; ++n) {
            clock_->advance(kTick);
            settle(player);
            const platform::Picture out = player->nextOutput(true);
            const Frame got = shown(out);
            ASSERT_NE(got, nullptr) << "tick " << n;
            ASSERT_EQ(got->width(), ClipPlayer::kWidth);
            ASSERT_EQ(got->height(), ClipPlayer::kHeight);
            // Turned back as the display rotation says, the coded picture reads again.
            ASSERT_EQ(test::readTurnedFrameIndex(*got, c.degrees), n % 12) << "tick " << n;
            // The letterbox follows the upright picture's aspect.
            const int left = (ClipPlayer::kWidth - c.shownWidth) / 2;
            const auto pixelAt = [&got](int x) {
                std::uint32_t value = 0;
                std::memcpy(&value, got->row(ClipPlayer::kHeight / 2) + x * 4, 4);
                return value;
            };
            if (left > 1) {
                EXPECT_EQ(pixelAt(left - 1), PixelBuffer::kNeutralFill) << "tick " << n;
            }
            EXPECT_NE(pixelAt(left), PixelBuffer::kNeutralFill) << "tick " << n;
        }
    }
}

TEST_F(ClipPlayerTest, NewClipIsBridgedByTheLastFrameOfThePreviousOne) {
    const auto first = indexedClip("first.mov", 90);
    const auto broken = clipPath("not-a-movie.mov");
    ASSERT_TRUE(test::writeNonMovieFile(broken));
    const auto second = indexedClip("second.mov", 30);
    auto player = makePlayer();
    player->load(first);
    Frame last;
    for (int n = 0; n < 20; ++n) {
        last = tick(player);
    }
    ASSERT_EQ(indexOf(last), 19);
    EXPECT_TRUE(player->hasLoadedFrame());

    testing::internal::CaptureStderr();
    player->load(broken);
    EXPECT_FALSE(player->hasLoadedFrame()) << "at once, before the decoder has seen the load";
    for (int n = 0; n < 10; ++n) {
        EXPECT_EQ(tick(player).get(), last.get()) << "tick " << n;
    }
    EXPECT_TRUE(player->hasFrame());
    EXPECT_FALSE(player->hasLoadedFrame()) << "the bridging frame is not the new movie's";
    EXPECT_EQ(player->ringLength(), 0);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find(errorLine("Failed to open clip reader for not-a-movie.mov")),
              std::string::npos)
        << log;

    player->load(second);
    settle(player);
    ASSERT_TRUE(player->hasLoadedFrame());
    const int ready = player->ringLength();
    EXPECT_TRUE(player->hasLoadedFrame());
    EXPECT_EQ(player->ringLength(), ready) << "asking takes no frame";
    for (int n = 0; n < 5; ++n) {
        EXPECT_EQ(indexOf(tick(player)), n);
    }
}

TEST_F(ClipPlayerTest, StopForgetsFramesMovieAndLag) {
    const auto path = indexedClip("one-second.mov", 30);
    auto rng = std::make_shared<ScriptedRandom>();
    auto player = makePlayer(rng);
    player->configureLag(lagWith(true, true, false), 30);
    player->load(path);
    rng->uniform(0.5).uniform(0.5);
    tick(player);
    tick(player);

    player->stop();
    settle(player);
    // No draws are scripted: a tick that still ran the lag engine would fail the test.
    EXPECT_EQ(player->nextFrame(), nullptr);
    EXPECT_FALSE(player->hasFrame());
    EXPECT_FALSE(player->hasLoadedFrame());
    const int opened = player->openAttempts();
    idle(player, 2);
    EXPECT_EQ(player->ringLength(), 0);
    EXPECT_EQ(player->nextFrame(), nullptr);
    EXPECT_EQ(player->openAttempts(), opened);
}

TEST_F(ClipPlayerTest, LagAppliedRightAfterAStopIsKept) {
    const auto path = indexedClip("one-second.mov", 30);
    auto rng = std::make_shared<ScriptedRandom>();
    auto player = makePlayer(rng);
    player->load(path);
    tick(player);

    // The producer stops one clip and starts the next at once; the stop must not switch off
    // the lag style it applies for the new clip.
    player->stop();
    player->configureLag(lagWith(true, true, false), 30);
    player->load(path);
    rng->uniform(0.5).uniform(0.5);
    EXPECT_EQ(indexOf(tick(player)), 0);
    EXPECT_EQ(indexOf(tick(player)), 1);
    EXPECT_EQ(rng->remaining(), 0u);
}

TEST_F(ClipPlayerTest, MoviesThatCannotBeOpenedLogAndStayQuiet) {
    const struct {
        const char* name;
        bool (*write)(const std::filesystem::path&);
        const char* reason;  // the start of the loadTracks line's reason
    } cases[] = {
        {"audio-only.mov", test::writeAudioOnlyMovie, "no video track"},
        {"truncated.mov",
         [](const std::filesystem::path& path) { return test::writeTruncatedClip(path, false); },
         ""},
        {"text.mov", test::writeNonMovieFile, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = clipPath(c.name);
        ASSERT_TRUE(c.write(path));
        auto player = makePlayer();
        testing::internal::CaptureStderr();
        player->load(path);
        settle(player);
        EXPECT_FALSE(player->hasFrame());
        EXPECT_FALSE(player->isLoading()) << "found unplayable";
        idle(player, 30);
        EXPECT_EQ(player->nextFrame(), nullptr);
        EXPECT_FALSE(player->hasFrame());
        EXPECT_EQ(player->openAttempts(), 1);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find(errorLine(std::string("loadTracks failed: ") + c.reason)),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find(errorLine(std::string("Failed to open clip reader for ") + c.name)),
                  std::string::npos)
            << log;
    }
}

TEST_F(ClipPlayerTest, MovieReplacedWhilePlayingIsReadAfterTheSeam) {
    const auto path = indexedClip("replaced.mov", 12);
    auto player = makePlayer();
    player->load(path);
    settle(player);
    const auto next = indexedClip("next.tmp", 30);
    std::filesystem::rename(next, path);
    // The open reader finishes the old movie; the new one follows at the seam, opened anew.
    for (int n = 0; n < 12 + 30 + 5; ++n) {
        ASSERT_EQ(indexOf(tick(player)), n < 12 ? n : (n - 12) % 30) << "tick " << n;
    }
    EXPECT_EQ(player->openAttempts(), 2);
}

TEST_F(ClipPlayerTest, PlayingMovieThatVanishesIsRetriedWithBackoffThenEveryTwoSeconds) {
    const auto path = indexedClip("short.mov", 12);
    auto player = makePlayer();
    player->load(path);
    settle(player);
    ASSERT_EQ(player->openAttempts(), 1);

    // Replaced by something unreadable; the open readers keep the old file.
    const auto garbage = clipPath("garbage.tmp");
    ASSERT_TRUE(test::writeNonMovieFile(garbage));
    std::filesystem::rename(garbage, path);

    testing::internal::CaptureStderr();
    // The open reader plays out (frames 0 … 11) and the last frame stays: the reader does not go
    // back to the start of a file that is no longer there, and the reopen fails. From there each
    // try waits twice as long as the one before, up to 2 s, and then 2 s for as long as the
    // movie stays.
    std::vector<int> tryTicks;
    for (int n = 0; n < 12 + 20 * 30; ++n) {
        const int before = player->openAttempts();
        ASSERT_EQ(indexOf(tick(player)), std::min(n, 11)) << "tick " << n;
        for (int k = before; k < player->openAttempts(); ++k) {
            tryTicks.push_back(n);
        }
    }
    ASSERT_GT(tryTicks.size(), std::size_t(ClipPlayer::kMaxCyclesWithoutFrame + 3));
    int expected = 1;
    for (std::size_t i = 1; i < tryTicks.size(); ++i) {
        EXPECT_EQ(tryTicks[i] - tryTicks[i - 1], expected) << "try " << i;
        expected = std::min(expected * 2, ClipPlayer::kMaxRetryDelayFrames);
    }

    // The folder is readable again: the loop goes on within one 2 s wait.
    ASSERT_TRUE(test::writeIndexedClip(clipPath("again.tmp"), 12, 320, 180, true));
    std::filesystem::rename(clipPath("again.tmp"), path);
    bool resumed = false;
    for (int n = 0; n < ClipPlayer::kMaxRetryDelayFrames + 2 && !resumed; ++n) {
        resumed = indexOf(tick(player)) == 0;
    }
    EXPECT_TRUE(resumed);
    const std::string log = testing::internal::GetCapturedStderr();
    const std::string line = errorLine(
        "No frame from clip short.mov after 8 tries; trying again "
        "every 2 s");
    const auto first = log.find(line);
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(line, first + 1), std::string::npos) << "said once: " << log;
}

TEST_F(ClipPlayerTest, IsLoadingFromTheLoadUntilTheFirstFrame) {
    auto player = makePlayer();
    EXPECT_FALSE(player->isLoading()) << "nothing loaded";
    // The decoder is busy elsewhere: the load waits behind that work.
    std::promise<void> busy;
    player->runOnDecodeQueue([held = busy.get_future().share()] { held.wait(); });
    player->load(indexedClip("slow.mov", 30));
    EXPECT_TRUE(player->isLoading());
    EXPECT_FALSE(player->hasLoadedFrame());
    busy.set_value();
    settle(player);
    EXPECT_FALSE(player->isLoading());
    EXPECT_TRUE(player->hasLoadedFrame());
    // The next load is held up the same way, so that its first frame cannot come before the look.
    const auto next = indexedClip("next.mov", 30);
    std::promise<void> busyAgain;
    player->runOnDecodeQueue([held = busyAgain.get_future().share()] { held.wait(); });
    player->load(next);
    EXPECT_TRUE(player->isLoading()) << "a new load";
    player->stop();
    busyAgain.set_value();
    EXPECT_FALSE(player->isLoading()) << "stopped";
    settle(player);
    EXPECT_FALSE(player->isLoading());
}

TEST_F(ClipPlayerTest, MovieWithoutPicturesIsRetriedEveryTwoSecondsUntilAnotherLoad) {
    const auto path = clipPath("no-pictures.mov");
    ASSERT_TRUE(writeClipWithoutPictures(path));
    auto player = makePlayer();
    testing::internal::CaptureStderr();
    player->load(path);
    // Every read opens the movie and ends at once without a frame; the reads back off to one
    // every 2 s instead of going round and round.
    idle(player, 10);
    EXPECT_FALSE(player->isLoading()) << "found without pictures";
    const int opened = player->openAttempts();
    idle(player, 20);
    EXPECT_EQ(player->openAttempts(), opened + 10);
    EXPECT_FALSE(player->hasFrame());
    EXPECT_EQ(player->nextFrame(), nullptr);

    // Another clip ends the tries of this one.
    player->load(indexedClip("good.mov", 90));
    settle(player);
    const int afterLoad = player->openAttempts();
    EXPECT_EQ(indexOf(tick(player)), 0);
    idle(player, 1);
    EXPECT_EQ(player->openAttempts(), afterLoad);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find(errorLine("Clip reader failed: ")), std::string::npos) << log;
    const std::string line = errorLine(
        "No frame from clip no-pictures.mov after 8 tries; trying "
        "again every 2 s");
    const auto first = log.find(line);
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(line, first + 1), std::string::npos) << "said once: " << log;
}

TEST_F(ClipPlayerTest, NoFreeOutputFrameShowsTheLastFrameAgainAndDropsThePicture) {
    const auto path = indexedClip("three-seconds.mov", 90);
    auto player = makePlayer();
    player->load(path);

    // The caller keeps every frame, so the output frames run out; the decoder goes on.
    const int outputs = int(ClipPlayer::kOutputFrames);
    std::vector<Frame> kept;
    for (int n = 0; n < outputs; ++n) {
        kept.push_back(tick(player));
        ASSERT_EQ(indexOf(kept.back()), n);
    }
    for (int n = 0; n < 4; ++n) {
        EXPECT_EQ(tick(player).get(), kept.back().get());
    }

    // With frames back, playback goes on from the clock's place; the pictures due while none was
    // free are gone.
    kept.clear();
    int previous = indexOf(tick(player));
    EXPECT_EQ(previous, outputs + 4);
    for (int n = 0; n < 20; ++n) {
        const int index = indexOf(tick(player));
        EXPECT_EQ(index, (previous + 1) % 90);
        previous = index;
        EXPECT_LE(player->ringLength(), ClipPlayer::kRingCapacity);
    }
}

// On the real clock: the owner lets go while the decoder is busy with the player, so the last
// reference may be dropped by the decode queue's own work.
TEST(ClipPlayerLifetime, OwnerLettingGoWhileDecodingIsSafe) {
    std::filesystem::create_directories(test::sandbox() / "clips");
    const auto path = test::sandbox() / "clips" / "hd.mov";
    ASSERT_TRUE(test::writeIndexedClip(path, 30, 1280, 720, true));
    for (int n = 0; n < 10; ++n) {
        auto player = std::make_shared<ClipPlayer>();
        player->load(path);
        ASSERT_TRUE(test::waitFor([&player] { return player->openAttempts() > 0; }));
        std::weak_ptr<ClipPlayer> watched = player;
        player.reset();
        EXPECT_TRUE(test::waitFor([&watched] { return watched.expired(); }));
    }
}

}  // namespace
}  // namespace velmora::cameraext
