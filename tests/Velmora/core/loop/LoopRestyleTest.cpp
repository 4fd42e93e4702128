/*
 * Tests that restyling a recorded clip through LoopRestyle, which hands the render to a
 * LoopRenderer, changes the clip's loop movie and saved record only when the work succeeds. Each
 * test records a synthetic clip into the App Group clips directory. It then calls restyle(), which
 * waits for the completion by pumping the fixture's MainQueue. Last, it checks what is left on
 * disk. The renderer must exist before the restyle that refers to it, and is destroyed after it,
 * so tests that restrict permissions tear both down and start them again.
 */
#include "Velmora/core/loop/LoopRestyle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>

#include "Velmora/core/loop/FrameInterpolator.h"
#include "Velmora/runtime/MainQueue.h"
#include "VelmoraShared/AppGroup.h"
#include "VelmoraShared/ClipLibrary.h"
#include "platform/Bundle.h"
#include "platform/media/MovieReader.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/WithoutFileModeOverride.h"
#include "tests/support/media/TestClip.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using Style = LoopRenderer::Style;

// Length of every recorded clip; recordClip gives it a duration of 12 / 30.0 = 0.4 s, and the
// ping-pong and smooth frame counts below are derived from it.
constexpr int kFrames = 12;

// Reads the whole file as bytes so a test can compare a record or movie before and after a failed
// restyle.
std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct MovieFacts {
    int frames = 0;
    double durationSeconds = 0;
};

// A movie that cannot be opened adds a non-fatal failure and returns zeros; otherwise the frame
// count comes from reading frames until nextFrame returns false.
MovieFacts factsOf(const fs::path& movie) {
    std::string error;
    auto reader = platform::MovieReader::open(movie, &error);
    MovieFacts facts;
    if (!reader) {
        ADD_FAILURE() << movie << ": " << error;
        return facts;
    }
    facts.durationSeconds = reader->track().durationSeconds;
    while (reader->nextFrame()) {
        ++facts.frames;
    }
    return facts;
}

class LoopRestyleTest : public ::testing::Test {
protected:
    // The renderer and the restyle start their queues when made; a test that limits what its
    // threads may do makes them after that.
    void start() {
        // The renderer is made first because the restyle is constructed with a reference to it.
        renderer_.emplace(interpolator_);
        restyle_.emplace(*renderer_, mainQueue_);
    }

    // Writes a 12-frame 128x96 indexed movie at the clip's movie URL and saves its record, so the
    // restyle finds both on disk.
    ClipMetadata recordClip(const std::string& id) {
        const ClipMetadata clip{id,           Date::now(), kFrames / 30.0, 128,         96,
                                std::nullopt, false,       std::nullopt,   std::nullopt};
        EXPECT_TRUE(test::writeIndexedClip(clip.movURL(), kFrames, 128, 96));
        ClipLibrary::save(clip);
        return clip;
    }

    // Restyles and waits for the result on the main queue.
    std::optional<ClipMetadata> restyle(const ClipMetadata& clip, Style style,
                                        LoopRenderer::Lane lane = LoopRenderer::Lane::Library) {
        // Starts lazily, so tests that call start() themselves control when the queues begin.
        if (!restyle_) {
            start();
        }
        bool finished = false;
        bool onMainThread = false;
        std::optional<ClipMetadata> result;
        // The completion only sets locals; onMainThread captures whether it ran on the main queue,
        // which the test expects.
        restyle_->applyLoopStyle(
            clip, style,
            [&](std::optional<ClipMetadata> saved) {
                finished = true;
                onMainThread = mainQueue_.isCurrent();
                result = std::move(saved);
            },
            lane);
        // Each poll runs due main-queue work, because that is where the completion is delivered;
        // the wait gives up after 60 s.
        EXPECT_TRUE(test::waitFor(
            [&] {
                mainQueue_.runDue();
                return finished;
            },
            std::chrono::seconds(60)));
        EXPECT_TRUE(onMainThread);
        return result;
    }

    // The rules every restyle leaves behind, and the saved record equal to the result.
    void expectSettled(const ClipMetadata& result) {
        // The temporary movie a render writes must never outlive a restyle, whatever the outcome.
        EXPECT_FALSE(fs::exists(clips_ / (result.id + "_loop.tmp.mov")));
        EXPECT_EQ(ClipLibrary::clip(result.id), result);
        // A loop movie on disk and hasLoopVariant must agree both ways.
        EXPECT_EQ(fs::exists(result.loopMovURL()), result.hasLoopVariant);
    }

    fs::path clips_ = AppGroup::clipsDirectory();
    MainQueue mainQueue_;
    FrameInterpolator interpolator_{
        platform::Bundle::fromInfo(test::sandbox() / "no-bundle", nlohmann::json::object())};
    std::optional<LoopRenderer> renderer_;
    std::optional<LoopRestyle> restyle_;  // last: its work ends before the renderer goes
};

TEST_F(LoopRestyleTest, RestylingBetweenTheStylesFollowsTheFileAndRecordRules) {
    const ClipMetadata clip = recordClip("walk");

    // Fresh clip to ping-pong: the variant moves into place; its length is recorded.
    const auto pingpong = restyle(clip, Style::Pingpong);
    ASSERT_TRUE(pingpong);
    EXPECT_EQ(pingpong->loopStyle, "pingpong");
    EXPECT_TRUE(pingpong->hasLoopVariant);
    const MovieFacts pingpongMovie = factsOf(clip.loopMovURL());
    // Ping-pong of 12 frames yields 2 * 12 - 2 = 22 frames.
    EXPECT_EQ(pingpongMovie.frames, 2 * kFrames - 2);
    ASSERT_TRUE(pingpong->loopDurationSeconds);
    EXPECT_DOUBLE_EQ(*pingpong->loopDurationSeconds, pingpongMovie.durationSeconds);
    // The recorded loop length is 22 / 30.0 ≈ 0.7333 s.
    EXPECT_NEAR(*pingpong->loopDurationSeconds, (2 * kFrames - 2) / 30.0, 1e-6);
    expectSettled(*pingpong);

    // To simulated lag: no variant; the clip's own movie plays for its own duration.
    const auto lag = restyle(*pingpong, Style::SimulatedLag);
    ASSERT_TRUE(lag);
    EXPECT_EQ(lag->loopStyle, "lag");
    EXPECT_FALSE(lag->hasLoopVariant);
    // Lag keeps no variant, so its loop length is the clip's own 0.4 s.
    EXPECT_EQ(lag->loopDurationSeconds, clip.durationSeconds);
    EXPECT_EQ(lag->playbackURL(), clip.movURL());
    expectSettled(*lag);

    // Lag again, with no variant to remove.
    const auto lagAgain = restyle(*lag, Style::SimulatedLag);
    ASSERT_TRUE(lagAgain);
    // A second lag restyle must produce a record equal to the first, with nothing else changed.
    EXPECT_EQ(*lagAgain, *lag);

    // To smooth: a morph of 16 frames closes the loop.
    const auto smooth = restyle(*lagAgain, Style::Smooth);
    ASSERT_TRUE(smooth);
    EXPECT_EQ(smooth->loopStyle, "smooth");
    const MovieFacts smoothMovie = factsOf(clip.loopMovURL());
    // Smooth adds 16 morph frames to the 12, giving 28.
    EXPECT_EQ(smoothMovie.frames, kFrames + 16);
    EXPECT_DOUBLE_EQ(*smooth->loopDurationSeconds, smoothMovie.durationSeconds);
    expectSettled(*smooth);

    // Back to ping-pong: the smooth variant is replaced.
    const auto again = restyle(*smooth, Style::Pingpong);
    ASSERT_TRUE(again);
    EXPECT_EQ(factsOf(clip.loopMovURL()).frames, 2 * kFrames - 2);
    // The replacement variant has exactly the first ping-pong's length.
    EXPECT_EQ(again->loopDurationSeconds, pingpong->loopDurationSeconds);
    expectSettled(*again);
    // Everything else stayed as recorded.
    EXPECT_EQ(again->createdAt, clip.createdAt);
    EXPECT_EQ(again->durationSeconds, clip.durationSeconds);
    EXPECT_EQ(again->name, clip.name);
}

TEST_F(LoopRestyleTest, AStoredFreezeClipRestylesAndNeverWritesFreeze) {
    ClipMetadata clip = recordClip("frozen");
    clip.loopStyle = "freeze";
    ClipLibrary::save(clip);
    // loopStyleFromStored maps the stored "freeze" to SimulatedLag; the restyle must then save
    // "lag", not "freeze".
    ASSERT_EQ(loopStyleFromStored(*clip.loopStyle), Style::SimulatedLag);

    const auto lag = restyle(clip, *loopStyleFromStored(*clip.loopStyle));
    ASSERT_TRUE(lag);
    EXPECT_EQ(lag->loopStyle, "lag");
    const auto pingpong = restyle(*lag, Style::Pingpong);
    ASSERT_TRUE(pingpong);
    EXPECT_EQ(pingpong->loopStyle, "pingpong");
}

TEST_F(LoopRestyleTest, ARenameMadeMeanwhileIsKept) {
    const ClipMetadata stale = recordClip("renamed");
    // The user renames the clip after the caller took its copy of the record.
    ClipMetadata renamed = stale;
    renamed.name = "Desk, morning";
    ClipLibrary::save(renamed);

    // Covers both a style that writes a variant and one that removes it; each must take the name
    // from the library, not from the stale copy passed in.
    for (const Style style : {Style::Pingpong, Style::SimulatedLag}) {
        const auto result = restyle(stale, style);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->name, "Desk, morning");
        EXPECT_EQ(result->loopStyle, rawValue(style));
        expectSettled(*result);
    }
}

TEST_F(LoopRestyleTest, AClipDeletedMeanwhileIsNotBroughtBack) {
    for (const Style style : {Style::Pingpong, Style::Smooth, Style::SimulatedLag}) {
        SCOPED_TRACE(std::string(rawValue(style)));
        const ClipMetadata clip = recordClip("deleted");
        // A first restyle creates a record and variant so the deletion below has both to remove.
        ASSERT_TRUE(restyle(clip, Style::Pingpong));
        // Deleted while the render ran: the record and the old variant are gone; the movie stays
        // readable to the render that has it open.
        fs::remove(clip.metadataURL());
        fs::remove(clip.loopMovURL());

        // A restyle of a deleted clip reports failure and recreates neither record, variant nor
        // temporary file.
        EXPECT_EQ(restyle(clip, style), std::nullopt);

        EXPECT_FALSE(fs::exists(clip.metadataURL()));
        EXPECT_FALSE(fs::exists(clip.loopMovURL()));
        EXPECT_FALSE(fs::exists(clips_ / "deleted_loop.tmp.mov"));
        // Removes the movie so the next iteration can record the same id afresh.
        fs::remove(clip.movURL());
    }
}

TEST_F(LoopRestyleTest, TheRecordersRenderDoesNotWaitBehindALibraryRestyle) {
    start();
    const ClipMetadata older = recordClip("older");
    const ClipMetadata fresh = recordClip("fresh");
    // A long restyle of a library clip: it holds its lane until the test lets it go.
    std::promise<void> letGo;
    auto olderFinished = std::make_shared<std::atomic<bool>>(false);
    // A render called directly, without a lane argument, whose completion blocks until letGo is
    // set, keeping that lane busy.
    renderer_->render(older, Style::Pingpong, clips_ / "older_loop.tmp.mov",
                      [released = letGo.get_future().share(), olderFinished](bool) {
                          released.wait();
                          olderFinished->store(true);
                      });

    const auto saved = restyle(fresh, Style::Pingpong, LoopRenderer::Lane::Recording);
    // Read before the release, so it shows whether the recording-lane restyle finished while the
    // other render was still held.
    const bool overtook = !olderFinished->load();
    // Released before any assertion can return early, so the blocked completion is never left
    // waiting.
    letGo.set_value();
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->hasLoopVariant);
    EXPECT_TRUE(overtook) << "the recorder's render waited for the library's";
    expectSettled(*saved);
    // Waits for the held render to finish before the fixture destroys the renderer.
    EXPECT_TRUE(test::waitFor([&] { return olderFinished->load(); }, std::chrono::seconds(60)));
    // That direct render's temporary file is never moved by a restyle, so the test removes it.
    fs::remove(clips_ / "older_loop.tmp.mov");
}

TEST_F(LoopRestyleTest, AFailedRenderLeavesTheClipExactlyAsItWas) {
    struct Case {
        const char* name;
        std::function<bool(const fs::path&)> spoil;
    };
    // Two ways to break the source movie after a good restyle, each tried with a style that writes
    // a variant.
    const Case cases[] = {
        {"unreadable movie", test::writeNonMovieFile},
        {"movie without a video track", test::writeAudioOnlyMovie},
    };
    for (const Case& c : cases) {
        for (const Style style : {Style::Pingpong, Style::Smooth}) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::string(rawValue(style)));
            const ClipMetadata clip = recordClip("spoilt");
            // A successful ping-pong first, whose record and variant bytes are the baseline the
            // failure must leave untouched.
            const auto before = restyle(clip, Style::Pingpong);
            ASSERT_TRUE(before);
            const std::string record = contents(clip.metadataURL());
            const std::string variant = contents(clip.loopMovURL());
            ASSERT_TRUE(c.spoil(clip.movURL()));

            EXPECT_EQ(restyle(*before, style), std::nullopt);

            // Compared byte for byte, so even a rewrite with equal content would still be caught.
            EXPECT_EQ(contents(clip.metadataURL()), record);
            EXPECT_EQ(contents(clip.loopMovURL()), variant);
            EXPECT_FALSE(fs::exists(clips_ / "spoilt_loop.tmp.mov"));
        }
    }
}

TEST_F(LoopRestyleTest, AnUnwritableFolderFailsEveryStyleAndKeepsTheClip) {
    const ClipMetadata clip = recordClip("locked");
    start();
    const auto before = restyle(clip, Style::Pingpong);
    ASSERT_TRUE(before);
    const std::string record = contents(clip.metadataURL());
    const std::string variant = contents(clip.loopMovURL());
    // The restyle goes before the renderer it refers to; both are made again inside the scope
    // below, after the limit on file modes applies.
    restyle_.reset();
    renderer_.reset();

    {
        const test::WithoutFileModeOverride asPlainUser;
        start();
        // Read and search only, so creating the temporary movie or rewriting the record in the
        // folder fails.
        fs::permissions(clips_, fs::perms::owner_read | fs::perms::owner_exec);
        // Confirms the restriction really takes effect for this process before trusting the
        // failures below.
        ASSERT_FALSE(std::ofstream(clips_ / "probe")) << "the folder must refuse writes";
        // Every style fails, including lag, which writes no variant.
        for (const Style style : {Style::Smooth, Style::SimulatedLag, Style::Pingpong}) {
            SCOPED_TRACE(std::string(rawValue(style)));
            EXPECT_EQ(restyle(*before, style), std::nullopt);
            EXPECT_EQ(contents(clip.metadataURL()), record);
            EXPECT_EQ(contents(clip.loopMovURL()), variant);
        }
        // Stops all work before write access returns, so nothing can write into the folder
        // afterwards.
        restyle_.reset();
        renderer_.reset();
        // Restores write access for the check below and for later tests.
        fs::permissions(clips_, fs::perms::owner_all);
    }
    EXPECT_FALSE(fs::exists(clips_ / "locked_loop.tmp.mov"));
}

}  // namespace
}  // namespace velmora
