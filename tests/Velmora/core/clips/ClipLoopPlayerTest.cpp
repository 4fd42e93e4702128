/*
 * Checks ClipLoopPlayer against generated movies whose frames each carry their own index, with a
 * virtual clock so that every tick is deterministic. IndexSink records the index and size of each
 * frame it is given, and the fixture's tick helper settles the player once per 30 fps frame
 * period. The tests cover looping order, downscaling, upright display of rotated movies, a second
 * sink sharing the decoder, unreadable movies leaving the player idle, and a damaged movie looping
 * the part that could be read.
 */
#include "Velmora/core/clips/ClipLoopPlayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/ImageView.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/VirtualClock.h"
#include "tests/support/media/TestClip.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Reads back the index each shown frame carries; with turnedBy, of a clip whose picture is shown
// turned clockwise by that many degrees.
class IndexSink final : public FrameSink {
public:
    explicit IndexSink(int turnedBy = 0) : turnedBy_(turnedBy) {}

    // The lock guards both vectors, since frames may arrive off the test thread. A null frame adds
    // nothing, so the index and size lists stay the same length.
    void present(std::shared_ptr<const platform::PixelBuffer> frame) override {
        std::lock_guard guard(lock_);
        if (frame) {
            sizes.emplace_back(frame->width(), frame->height());
            indices.push_back(test::readTurnedFrameIndex(*frame, turnedBy_));
        }
    }
    // Returns the indices by value under the lock, so the caller can compare them while playback
    // goes on.
    std::vector<int> taken() {
        std::lock_guard guard(lock_);
        return indices;
    }
    // Width and height of each frame, in the order the frames arrived.
    std::vector<std::pair<int, int>> sizes;

private:
    const int turnedBy_;
    std::mutex lock_;
    std::vector<int> indices;
};

class ClipLoopPlayerTest : public testing::Test {
protected:
    // Runs `count` ticks of a 30 fps movie: the first is due at once.
    void tick(ClipLoopPlayer& player, int count) {
        // The first settle happens without advancing, so the frame due at time zero is shown
        // before any time passes.
        player.settle();
        for (int i = 1; i < count; ++i) {
            // 33,333,334 ns is 1/30 s rounded up, so each advance reaches the next frame's due
            // time and never stops just short of it.
            clock->advance(std::chrono::nanoseconds(33'333'334));
            player.settle();
        }
    }

    std::shared_ptr<platform::VirtualClock> clock = std::make_shared<platform::VirtualClock>();
    fs::path folder = test::sandbox();
};

TEST_F(ClipLoopPlayerTest, PlaysAtTheMoviesRateAndStartsOverAfterTheLastFrame) {
    const fs::path movie = folder / "ten.mov";
    ASSERT_TRUE(test::writeIndexedClip(movie, 10, 1280, 720));
    ClipLoopPlayer player(movie, clock);
    auto sink = std::make_shared<IndexSink>();
    player.attachSink(sink);
    // 25 ticks of a 10-frame movie show indices 0–9, 0–9, then 0–4.
    tick(player, 25);
    EXPECT_TRUE(player.isPlaying());

    std::vector<int> expected;
    for (int i = 0; i < 25; ++i) {
        expected.push_back(i % 10);
    }
    EXPECT_EQ(sink->taken(), expected) << "two wraps in 25 ticks, every frame in order";
    EXPECT_EQ(sink->sizes.front(), std::make_pair(640, 360)) << "scaled down to the bound";

    // A second sink (the pop-out) shares the decoder: it gets the newest frame at once, then the
    // same frames as the first.
    auto popout = std::make_shared<IndexSink>();
    player.attachSink(popout);
    // A settle without advancing: the pop-out gets the current frame (index 4, from tick 25), and
    // nothing new is due for the first sink.
    tick(player, 1);
    player.detachSink(sink);
    // Only the pop-out is attached when frame 5 falls due, so it ends with {4, 5} and the first
    // sink stays at 25.
    clock->advance(std::chrono::nanoseconds(33'333'334));
    player.settle();
    EXPECT_EQ(popout->taken(), (std::vector<int>{4, 5}));
    EXPECT_EQ(sink->taken().size(), 25u) << "nothing after the detach";
}

TEST_F(ClipLoopPlayerTest, APhoneMovieIsShownUprightInItsDisplayedAspect) {
    const fs::path movie = folder / "portrait.mov";
    // Four frames of 160 × 96, stored with a 90° rotation. The sink reads the indices from the
    // turned picture, and the expected size swaps width and height.
    ASSERT_TRUE(test::writeRotatedClip(movie, 4, 160, 96, 90));
    ClipLoopPlayer player(movie, clock);
    auto sink = std::make_shared<IndexSink>(90);
    player.attachSink(sink);
    tick(player, 4);

    EXPECT_EQ(sink->taken(), (std::vector<int>{0, 1, 2, 3}));
    ASSERT_FALSE(sink->sizes.empty());
    EXPECT_EQ(sink->sizes.front(), std::make_pair(96, 160));
}

TEST_F(ClipLoopPlayerTest, AMovieWithoutFramesLeavesThePlayerIdle) {
    struct Case {
        const char* name;
        // Prepares the file. The "missing" case writes nothing and reports success, so the player
        // is given a path that does not exist.
        bool (*write)(const fs::path&);
    };
    const Case cases[] = {
        {"missing.mov", [](const fs::path&) { return true; }},
        {"text.mov", test::writeNonMovieFile},
        {"audio.mov", test::writeAudioOnlyMovie},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path movie = folder / c.name;
        // ASSERT inside the loop ends the whole test at the first case whose file cannot be
        // written.
        ASSERT_TRUE(c.write(movie));
        ClipLoopPlayer player(movie, clock);
        auto sink = std::make_shared<IndexSink>();
        player.attachSink(sink);
        tick(player, 5);
        EXPECT_FALSE(player.isPlaying());
        EXPECT_TRUE(sink->taken().empty());
    }
}

TEST_F(ClipLoopPlayerTest, AMovieThatFailsPartWayLoopsWhatItCouldRead) {
    const fs::path movie = folder / "damaged.mov";
    ASSERT_TRUE(test::writeDamagedClip(movie, 60));
    ClipLoopPlayer player(movie, clock);
    auto sink = std::make_shared<IndexSink>();
    player.attachSink(sink);
    tick(player, 90);
    const auto taken = sink->taken();
    ASSERT_FALSE(taken.empty());
    EXPECT_TRUE(player.isPlaying());
    // If the player started over, index 0 was shown more than once. A count of exactly one would
    // mean it stopped after the first pass.
    EXPECT_NE(std::count(taken.begin(), taken.end(), 0), 1) << "it started over";
}

}  // namespace
}  // namespace velmora
