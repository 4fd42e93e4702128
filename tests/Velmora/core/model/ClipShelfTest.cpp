/*
 * Tests ClipShelf inside the full model of AppStateOperationsTest: pinning, renaming and deleting
 * clips, restyling them, and the handlers for processing, recorded and failed renders. Each test
 * stores clips with storeLoopClip, builds the model with start(), then drives the shelf and checks
 * the defaults, the ClipLibrary records, the camera switch, the toasts and the telemetry. A
 * restyle's answer is queued with restyle->answer on mainQueue, and settle() runs it, so only
 * checks made after settle see the completion. Loops and later blocks that build the model again
 * first reset state and run mainQueue.runDue, so that work the destroyed model left queued drains
 * before the next case.
 */
#include "Velmora/core/model/ClipShelf.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "Velmora/core/model/ClipStore.h"
#include "tests/Velmora/core/model/AppStateFixture.h"

namespace velmora {
namespace {

using namespace apptest;
using namespace std::chrono_literals;

// The shelf in the model it serves: deleting or restyling the looping clip reaches the camera
// switch, and a recorded clip shows the home screen.
class ClipShelfTest : public AppStateOperationsTest {};

TEST_F(ClipShelfTest, PinRenameAndDeleteKeepStoresAndListInStep) {
    // Two clips that differ only in their last argument, so the shelf has more than one row to
    // keep in step.
    const ClipMetadata older = storeLoopClip("CLIP-A", 6.0, 1'700'000'000);
    const ClipMetadata newer = storeLoopClip("CLIP-B", 6.0, 1'700'000'100);
    start();

    // Toggling an unpinned clip pins it, and pinning a second clip replaces the stored id instead
    // of adding to it.
    state->clipShelf().togglePin(older);
    EXPECT_EQ(state->clipShelf().pinnedClipId(), "CLIP-A");
    EXPECT_EQ(userDefaults->stringValue(ClipShelf::kPinnedClipIdKey), "CLIP-A");
    state->clipShelf().togglePin(newer);
    EXPECT_EQ(userDefaults->stringValue(ClipShelf::kPinnedClipIdKey), "CLIP-B");
    // Toggling the clip that is pinned clears the pin.
    state->clipShelf().togglePin(newer);
    EXPECT_EQ(state->clipShelf().pinnedClipId(), std::nullopt);
    EXPECT_FALSE(userDefaults->contains(ClipShelf::kPinnedClipIdKey))
        << "unpinning removes the key";

    // Leading and trailing white space, newline and tab included, is trimmed before the name
    // reaches both the listed row and the library record.
    state->clipShelf().rename(older, QStringLiteral("  Desk\n\t"));
    EXPECT_EQ(listed("CLIP-A")->name, "Desk");
    EXPECT_EQ(ClipLibrary::clip("CLIP-A")->name, "Desk");
    state->clipShelf().rename(older, QStringLiteral("   \n"));
    EXPECT_EQ(ClipLibrary::clip("CLIP-A")->name, std::nullopt) << "white space removes the name";

    // A clip deleted meanwhile stays deleted.
    ClipLibrary::deleteClip("CLIP-B");
    // The shelf still holds its copy of the deleted clip, so the rename must not save that copy
    // back into the library.
    state->clipShelf().rename(newer, QStringLiteral("Ghost"));
    EXPECT_EQ(ClipLibrary::clip("CLIP-B"), std::nullopt) << "a rename brings no record back";

    // Pinning the clip before deleting it shows that deleting it leaves the pin in place.
    state->clipShelf().togglePin(older);
    state->clipShelf().remove(older);
    EXPECT_FALSE(listed("CLIP-A"));
    EXPECT_FALSE(fs::exists(older.movURL()));
    EXPECT_EQ(state->clipShelf().pinnedClipId(), "CLIP-A") << "the pinned id is kept";
    EXPECT_EQ(state->cameraSwitch().mode(), AppMode::Live);
    EXPECT_TRUE(toasts.empty()) << "deleting a clip that is not looping switches nothing";
}

TEST_F(ClipShelfTest, DeletingTheLoopingClipGoesLive) {
    // Camera off: the reload starts the warm-up and the second go-live restarts it; the file
    // still names the clip until the switch completes.
    {
        const ClipMetadata clip = storeLoopClip("CLIP-A", 6.0);
        start();
        // Makes CLIP-A the looping clip, so removing it must take the camera switch back to live.
        state->cameraSwitch().activateLoop(clip);
        state->clipShelf().remove(clip);
        // With the camera off, the removal gives two Warming toasts and no Live toast yet; the
        // shared file still reads as a warm loop on CLIP-A.
        EXPECT_EQ(toasts, (std::vector{ToastEvent::Warming, ToastEvent::Warming}));
        EXPECT_EQ(written(), loopWarm());
        EXPECT_EQ(SharedState::read().activeClipId, "CLIP-A");
        // One millisecond short of kWarmupFallback the switch is still in Loop. The last
        // millisecond completes it: cold live written, active id cleared and a Live toast.
        advance(CameraSwitch::kWarmupFallback - 1ms);
        EXPECT_EQ(state->cameraSwitch().mode(), AppMode::Loop);
        advance(1ms);
        EXPECT_EQ(written(), liveCold());
        EXPECT_EQ(state->cameraSwitch().activeClipId(), std::nullopt);
        EXPECT_EQ(toasts.back(), ToastEvent::Live);
        // Drops the model and drains its queued work before the second block builds a new one on
        // the same fixture.
        state.reset();
        mainQueue.runDue();
    }
    // Camera clean: live at once, then live published and announced a second time.
    {
        const ClipMetadata clip = storeLoopClip("CLIP-A", 6.0);
        start();
        openWithCleanCamera();
        state->cameraSwitch().activateLoop(clip);
        // Forgets the toasts and posts of the set-up, so the checks below count only what the
        // removal caused.
        toasts.clear();
        forgetPosts();
        state->clipShelf().remove(clip);
        EXPECT_EQ(toasts, (std::vector{ToastEvent::Live, ToastEvent::Live}));
        EXPECT_EQ(SharedState::read().mode, SharedState::Mode::Passthrough);
        EXPECT_TRUE(statePosted());
    }
}

TEST_F(ClipShelfTest, RestyleIsSkippedWhenItWouldChangeNothingOrCollide) {
    // storedStyle is written into the clip's record before start; requested is the style then
    // asked of restyle.
    struct Skip {
        const char* name;
        std::optional<std::string> storedStyle;
        LoopStyle requested;
    };
    // A stored "freeze" reads as SimulatedLag, so asking for SimulatedLag changes nothing and is
    // skipped.
    const std::vector<Skip> skips{
        {"same style", "smooth", LoopStyle::Smooth},
        {"stored freeze is simulated lag", "freeze", LoopStyle::SimulatedLag},
    };
    for (const auto& c : skips) {
        SCOPED_TRACE(c.name);
        ClipMetadata clip = storeLoopClip("CLIP-A", 6.0);
        clip.loopStyle = c.storedStyle;
        ClipLibrary::save(clip);
        start();
        state->clipShelf().restyle(clip, c.requested);
        // A skipped restyle neither calls the restyle service nor marks the clip as processing.
        EXPECT_TRUE(restyle->calls.empty());
        EXPECT_TRUE(state->clipShelf().processingClipIds().empty());
        state.reset();
        mainQueue.runDue();
    }

    // An unknown stored text matches no style, so the restyle runs; a second one while it does
    // not.
    ClipMetadata clip = storeLoopClip("CLIP-A", 6.0);
    clip.loopStyle = "bounce";
    ClipLibrary::save(clip);
    start();
    state->clipShelf().restyle(clip, LoopStyle::Pingpong);
    // CLIP-A is processing the Pingpong restyle, so this second request is dropped and only one
    // call reaches the service.
    state->clipShelf().restyle(clip, LoopStyle::Smooth);
    ASSERT_EQ(restyle->calls.size(), 1U);
    EXPECT_EQ(restyle->calls[0].second, LoopStyle::Pingpong);
    // Pingpong shows the finishing label. Only Smooth shows the AI label, as the next test checks.
    EXPECT_EQ(state->clipShelf().restyleStageLabel("CLIP-A"),
              QStringLiteral("Finishing the loop…"));
}

TEST_F(ClipShelfTest, RestylingTheLoopingClipReloadsItInTheCameraWhenDone) {
    ClipMetadata clip = storeLoopClip("CLIP-A", 6.0);
    clip.loopStyle = "pingpong";
    ClipLibrary::save(clip);
    // A thumbnail on disk, so the test can see that a finished restyle deletes it.
    writeFile(*ThumbnailProvider::thumbnailURL("CLIP-A"), "jpeg");
    start();
    state->cameraSwitch().activateLoop(clip);
    const std::int64_t revision = state->cameraSwitch().activeClipRevision();
    // Moves the clock 2 s past activation, so a loop start time equal to clock->now() proves the
    // loop was restarted.
    advance(2s);

    state->clipShelf().restyle(clip, LoopStyle::Smooth);
    EXPECT_EQ(state->clipShelf().processingClipIds(), std::set<std::string>{"CLIP-A"});
    EXPECT_EQ(state->clipShelf().restyleStageLabel("CLIP-A"),
              QStringLiteral("Smoothing the loop with AI…"));
    ASSERT_EQ(restyle->calls.size(), 1U);
    forgetPosts();

    // The restyled record is saved to the library before the answer is delivered, so the shelf
    // lists the new style when the completion runs.
    ClipMetadata restyled = clip;
    restyled.loopStyle = "smooth";
    restyled.hasLoopVariant = true;
    ClipLibrary::save(restyled);
    restyle->answer(mainQueue, restyled);
    settle();

    // Completion clears the processing mark and stage, relists the clip, deletes its thumbnail,
    // raises the looping clip's revision by one, restarts the loop, publishes the shared state and
    // sends clip_restyled with the old and new style texts.
    EXPECT_TRUE(state->clipShelf().processingClipIds().empty());
    EXPECT_TRUE(state->clipShelf().restyleStages().empty());
    EXPECT_EQ(listed("CLIP-A")->loopStyle, "smooth");
    EXPECT_FALSE(fs::exists(*ThumbnailProvider::thumbnailURL("CLIP-A")));
    EXPECT_EQ(state->cameraSwitch().activeClipRevision(), revision + 1);
    EXPECT_EQ(state->cameraSwitch().loopStartTime(), clock->now());
    EXPECT_EQ(SharedState::read().activeClipRevision, revision + 1);
    EXPECT_TRUE(statePosted());
    EXPECT_EQ(telemetry->events.back(), std::pair(QStringLiteral("clip_restyled"),
                                                  props({{"from", "pingpong"}, {"to", "smooth"}})));
}

TEST_F(ClipShelfTest, AFailedRestyleEndsTheProcessingMarkAndIsLogged) {
    const ClipMetadata clip = storeLoopClip("CLIP-A", 6.0);
    start();
    state->cameraSwitch().activateLoop(clip);
    state->clipShelf().restyle(clip, LoopStyle::SimulatedLag);
    EXPECT_EQ(state->clipShelf().restyleStageLabel("CLIP-A"),
              QStringLiteral("Finishing the loop…"));
    forgetPosts();
    telemetry->events.clear();

    testing::internal::CaptureStderr();
    // An empty answer is a failed restyle.
    restyle->answer(mainQueue, std::nullopt);
    settle();
    const std::string logged = testing::internal::GetCapturedStderr();

    EXPECT_TRUE(state->clipShelf().processingClipIds().empty());
    EXPECT_TRUE(state->clipShelf().restyleStages().empty());
    // The revision stays at 0 and nothing is posted or counted; the failure is only logged, and
    // the log names SimulatedLag as "lag".
    EXPECT_EQ(state->cameraSwitch().activeClipRevision(), 0);
    EXPECT_FALSE(statePosted());
    EXPECT_TRUE(telemetry->events.empty());
    EXPECT_NE(logged.find("Could not render the lag loop of clip CLIP-A"), std::string::npos)
        << logged;
    // The processing role of the model row is false again as well.
    EXPECT_FALSE(state->clipShelf().get("CLIP-A", "processing").toBool());

    // The recorder's render that fails is logged the same way and leaves its clip listed.
    const ClipMetadata recorded = storeLoopClip("CLIP-B", 3.0);
    // Reloads so CLIP-B, stored after start, is listed before its render fails.
    state->clipShelf().reload();
    testing::internal::CaptureStderr();
    // The recorder's loopRenderFailed signal takes the same logging path, and the clip stays
    // listed.
    emit state->recorder().loopRenderFailed(recorded, LoopStyle::Pingpong);
    settle();
    const std::string recorderLogged = testing::internal::GetCapturedStderr();
    EXPECT_NE(recorderLogged.find("Could not render the pingpong loop of clip CLIP-B"),
              std::string::npos)
        << recorderLogged;
    EXPECT_EQ(state->clipShelf().get("CLIP-B", "clipId").toString(), QStringLiteral("CLIP-B"));

    // The model gone before the answer: nothing runs.
    state->clipShelf().restyle(clip, LoopStyle::Smooth);
    // The model is destroyed while the restyle is pending. Running the queued answer must not
    // touch it.
    state.reset();
    restyle->answer(mainQueue, std::nullopt);
    mainQueue.runDue();
}

// A render that failed where the clips' folder has less room than the movie would take is logged
// as a lack of disk space.
TEST_F(ClipShelfTest, ARenderThatFailedForLackOfSpaceIsLoggedAsSuch) {
    const ClipMetadata clip = storeLoopClip("CLIP-A", 6.0);
    start();
    // A sparse movie larger than the free space of its file system.
    const std::filesystem::path movie = state->clipStore().playbackURL(clip);
    std::error_code ec;
    std::filesystem::create_directories(movie.parent_path(), ec);
    std::ofstream(movie).put('x');
    // 1 << 43 bytes is 8 TiB. File systems that cannot hold a sparse file that large report an
    // error, and the test is skipped.
    std::filesystem::resize_file(movie, std::uintmax_t{1} << 43, ec);
    if (ec) {
        GTEST_SKIP() << "no sparse file of 8 TiB here: " << ec.message();
    }
    testing::internal::CaptureStderr();
    // handleRenderFailed is called directly, and its log line ends with the disk space reason.
    state->clipShelf().handleRenderFailed(clip, LoopStyle::Pingpong);
    const std::string logged = testing::internal::GetCapturedStderr();
    std::filesystem::remove(movie, ec);
    EXPECT_NE(logged.find("Could not render the pingpong loop of clip CLIP-A: not enough disk "
                          "space"),
              std::string::npos)
        << logged;
}

TEST_F(ClipShelfTest, ProcessingAndRecordedClipsAreMarkedByTheHandlers) {
    const ClipMetadata clip = storeLoopClip("CLIP-A", 6.0);
    start();
    // Starts on the library, so the test can see that a recorded clip switches the panel to home.
    state->panel().setRoute(MenuRoute::Library);
    // The processing handler marks the clip and gives it the finishing label, and a restyle of a
    // processing clip is refused.
    state->clipShelf().handleClipProcessing(clip);
    EXPECT_EQ(state->clipShelf().processingClipIds(), std::set<std::string>{"CLIP-A"});
    EXPECT_EQ(state->clipShelf().restyleStageLabel("CLIP-A"),
              QStringLiteral("Finishing the loop…"));
    state->clipShelf().restyle(clip, LoopStyle::Smooth);
    EXPECT_TRUE(restyle->calls.empty()) << "a processing clip is not restyled";

    ClipMetadata smooth = clip;
    smooth.loopStyle = "smooth";
    // The recorded handler clears the processing mark, marks the clip as new, shows home and sends
    // clip_recorded with the clip's stored style text.
    state->clipShelf().handleClipRecorded(smooth);
    EXPECT_TRUE(state->clipShelf().processingClipIds().empty());
    EXPECT_EQ(state->clipShelf().newClipIds(), std::set<std::string>{"CLIP-A"});
    EXPECT_EQ(state->panel().route(), MenuRoute::Home);
    EXPECT_EQ(telemetry->events.back(),
              std::pair(QStringLiteral("clip_recorded"), props({{"style", "smooth"}})));

    // Looping the clip for the first time clears its new mark.
    state->cameraSwitch().activateLoop(clip);
    EXPECT_TRUE(state->clipShelf().newClipIds().empty()) << "a clip is new until it first loops";
}

}  // namespace
}  // namespace velmora
