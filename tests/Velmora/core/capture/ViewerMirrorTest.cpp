/*
 * Tests ViewerMirror against fake pluggable cameras, a fake capture session and a virtual clock.
 * The mirror waits for the camera whose ID it was given, attaches it as the session's input, turns
 * pushed frames into its latest frame and hands that frame to attached sinks. Each test plugs and
 * unplugs cameras, toggles activity and mirroring, and pushes frames. It then calls settle, so
 * both the mirror's queues and the main-thread tasks they post have run before any check. Time
 * only moves through clock->advance, so the retry delay can be checked to the millisecond.
 */
#include "Velmora/core/capture/ViewerMirror.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Velmora/runtime/MainQueue.h"
#include "tests/Velmora/support/PluggableCameras.h"
#include "tests/Velmora/support/RecordingSink.h"
#include "tests/support/VirtualClock.h"

namespace velmora {
namespace {

using platform::CameraDevice;
using Strings = std::vector<std::string>;

// Only this camera's uniqueID is handed to the mirror, and tests plug it when they want the attach
// to happen.
const CameraDevice kVirtualCamera{"5E1F0A2B-0001-4000-A000-7B3D9E4F6A02", "Velmora"};
// The fixture plugs kDesk before every test, so another camera is always present and tests can
// show that unrelated cameras neither attach nor detach anything.
const CameraDevice kDesk{"desk", "Desk Camera"};

// The two halves of the test frame have different colours, so a horizontal flip shows in the
// leftmost pixel alone.
constexpr std::uint32_t kRed = 0xFFFF0000u;
constexpr std::uint32_t kBlue = 0xFF0000FFu;

// A 1280 × 720 frame, red on its left half and blue on its right.
std::shared_ptr<platform::PixelBuffer> halvesFrame() {
    // The frame starts all kBlue, and each row then gets its first width/2 pixels, 640 of 1280,
    // painted kRed. The cast to uint32_t treats a pixel as 4 bytes, which the x * 4 offsets in the
    // scaling test also rely on.
    auto frame = platform::PixelBuffer::create(1280, 720, kBlue);
    for (int y = 0; y < frame->height(); ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(frame->row(y));
        std::fill(row, row + frame->width() / 2, kRed);
    }
    return frame;
}

// Reads the first pixel of row 360, the middle row of a 720-high frame, so callers use it only on
// full-size frames. memcpy avoids reading through a cast pointer.
std::uint32_t leftmostPixel(const platform::PixelBuffer& frame) {
    std::uint32_t pixel = 0;
    std::memcpy(&pixel, frame.row(360), sizeof pixel);
    return pixel;
}

class ViewerMirrorTest : public testing::Test {
protected:
    ViewerMirrorTest() { cameras->plug(kDesk); }

    // Runs what the mirror's queues have due, then the main-thread work they posted.
    void settle() {
        mirror->settle();
        mainQueue.runDue();
    }

    std::shared_ptr<test::FakeCaptureSession> session() { return cameras->fake.session(); }

    // Returns false when the session delivers nothing, for example once it is stopped.
    bool pushFrame() { return session()->pushFrame(platform::ImageView::of(*frame)); }

    // Members initialise in declaration order: the clock before mainQueue, cameras before the
    // mirror, and the mirror before the spy that watches it. The spy is declared last, so it is
    // destroyed before the mirror.
    std::shared_ptr<platform::VirtualClock> clock = std::make_shared<platform::VirtualClock>();
    MainQueue mainQueue{clock};
    std::shared_ptr<test::PluggableCameras> cameras = std::make_shared<test::PluggableCameras>();
    std::shared_ptr<platform::PixelBuffer> frame = halvesFrame();
    std::unique_ptr<ViewerMirror> mirror =
        std::make_unique<ViewerMirror>(cameras, kVirtualCamera.uniqueID, mainQueue);
    QSignalSpy receivingChanges{mirror.get(), &ViewerMirror::isReceivingChanged};
};

TEST_F(ViewerMirrorTest, WaitsForTheVirtualCameraAndAttachesWhenItConnects) {
    // Settling before activation shows that the mirror attaches nothing on its own.
    settle();
    EXPECT_TRUE(session()->inputsSet().empty()) << "nothing is attached before activation";

    mirror->setActive(true);
    settle();
    EXPECT_TRUE(session()->inputsSet().empty());
    EXPECT_FALSE(mirror->isReceiving());

    cameras->plug({"spare", "Spare Camera"});  // another camera connecting changes nothing
    settle();
    EXPECT_TRUE(session()->inputsSet().empty());

    cameras->plug(kVirtualCamera);
    settle();
    EXPECT_EQ(session()->inputsSet(), Strings{kVirtualCamera.uniqueID});
    EXPECT_TRUE(session()->running());
    EXPECT_FALSE(mirror->isReceiving()) << "receiving waits for a frame";
    EXPECT_EQ(mirror->latest(), nullptr);

    ASSERT_TRUE(pushFrame());
    settle();
    EXPECT_TRUE(mirror->isReceiving());
    ASSERT_NE(mirror->latest(), nullptr);
    EXPECT_EQ(mirror->latest()->width(), 1280);
    EXPECT_EQ(leftmostPixel(*mirror->latest()), kRed);
    // After the first frame, further frames only replace latest. The plain mirror->settle below
    // leaves any main-thread tasks pending, so runDue's count of the tasks it ran must be 0.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(pushFrame());
    }
    mirror->settle();
    EXPECT_EQ(mainQueue.runDue(), 0) << "later frames do not wake the main thread";
    // One emission: the single false-to-true change on the first frame.
    EXPECT_EQ(receivingChanges.count(), 1) << "only real changes are published";
}

TEST_F(ViewerMirrorTest, StopKeepsTheInputAndTheNextActivationRestartsIt) {
    cameras->plug(kVirtualCamera);
    mirror->setActive(true);
    settle();
    ASSERT_TRUE(pushFrame());
    settle();
    ASSERT_TRUE(mirror->isReceiving());

    // The stale task from this frame must not bring latest or receiving back after the stop, which
    // the checks after settle confirm.
    ASSERT_TRUE(pushFrame());  // its main-thread task is still pending at the stop
    mirror->setActive(false);
    settle();
    EXPECT_FALSE(session()->running());
    EXPECT_FALSE(mirror->isReceiving());
    EXPECT_EQ(mirror->latest(), nullptr);
    EXPECT_EQ(session()->input(), kVirtualCamera.uniqueID) << "the input stays attached";
    EXPECT_FALSE(pushFrame()) << "a stopped session delivers nothing";

    mirror->setActive(true);
    settle();
    EXPECT_EQ(session()->inputsSet(), Strings{kVirtualCamera.uniqueID}) << "the input is reused";
    EXPECT_TRUE(session()->running());
    // Start runs once for each activation, while the input was set only once.
    EXPECT_EQ(session()->startCalls(), 2);
    ASSERT_TRUE(pushFrame());
    settle();
    EXPECT_TRUE(mirror->isReceiving());
    // Three changes: true on the first frame, false at the stop, and true again after the restart.
    EXPECT_EQ(receivingChanges.count(), 3);
}

TEST_F(ViewerMirrorTest, TheVirtualCameraGoingAwayRemovesTheInputOtherCamerasDoNot) {
    cameras->plug(kVirtualCamera);
    mirror->setActive(true);
    settle();
    ASSERT_TRUE(pushFrame());
    settle();

    // Losing an unrelated camera leaves the stream running.
    cameras->unplug(kDesk);
    settle();
    EXPECT_TRUE(mirror->isReceiving());
    EXPECT_TRUE(session()->running());

    cameras->unplug(kVirtualCamera);
    settle();
    EXPECT_FALSE(mirror->isReceiving());
    EXPECT_FALSE(session()->input().has_value());

    cameras->plug(kVirtualCamera);  // back while still active: attached again
    settle();
    EXPECT_EQ(session()->input(), kVirtualCamera.uniqueID);
    EXPECT_TRUE(session()->running());
}

TEST_F(ViewerMirrorTest, ARefusedInputLeavesTheMirrorWaiting) {
    using Policy = test::FakeCaptureSession::InputPolicy;
    cameras->plug(kVirtualCamera);
    settle();
    // Both refusal policies leave the session stopped. The second pass calls setActive(true) while
    // already active, and that does not start anything either.
    for (const Policy policy : {Policy::FailToCreate, Policy::FailToAdd}) {
        session()->setInputPolicy(policy);
        mirror->setActive(true);
        settle();
        EXPECT_FALSE(session()->running());
        EXPECT_FALSE(mirror->isReceiving());
    }
    session()->setInputPolicy(Policy::Accept);
    // Unlike the spare camera in the first test, this one does cause an attach, because the
    // virtual camera is already present and only the attach had failed.
    cameras->plug({"spare", "Spare Camera"});  // any camera connecting retries the attach
    settle();
    EXPECT_TRUE(session()->running());
}

TEST_F(ViewerMirrorTest, AFailedStreamIsAttachedAgainAfterTheRetryDelay) {
    cameras->plug(kVirtualCamera);
    mirror->setActive(true);
    settle();
    ASSERT_TRUE(pushFrame());
    settle();

    ASSERT_TRUE(session()->raiseError("stream failed"));
    settle();
    EXPECT_FALSE(mirror->isReceiving());
    EXPECT_FALSE(session()->running());
    // One millisecond short of kRetryDelay, start has still been called only once. The last
    // millisecond brings the second start, so the retry fires exactly at kRetryDelay.
    clock->advance(ViewerMirror::kRetryDelay - std::chrono::milliseconds(1));
    settle();
    EXPECT_EQ(session()->startCalls(), 1);
    clock->advance(std::chrono::milliseconds(1));
    settle();
    EXPECT_EQ(session()->startCalls(), 2);
    EXPECT_TRUE(session()->running());

    // A failure while inactive is not retried.
    mirror->setActive(false);
    ASSERT_TRUE(session()->raiseError("stream failed"));
    clock->advance(ViewerMirror::kRetryDelay);
    settle();
    // Still 2 after a full delay: no retry was scheduled.
    EXPECT_EQ(session()->startCalls(), 2);
}

TEST_F(ViewerMirrorTest, MirroringFlipsTheFramesAndSinksAttachOnce) {
    auto preview = std::make_shared<test::RecordingSink>();
    mirror->attachSink(preview);  // before the mirror runs
    // Attaching the same sink twice registers it once, as the single copy of each frame below
    // shows.
    mirror->attachSink(preview);
    settle();
    EXPECT_TRUE(preview->shown.empty()) << "no frame yet";

    cameras->plug(kVirtualCamera);
    mirror->setActive(true);
    mirror->setMirrored(true);
    settle();
    ASSERT_TRUE(pushFrame());
    settle();
    // kBlue on the left means the frame was flipped horizontally.
    EXPECT_EQ(leftmostPixel(*mirror->latest()), kBlue);
    // Setting the mirrored state it already has changes nothing before the switch back to
    // unmirrored.
    mirror->setMirrored(true);
    mirror->setMirrored(false);
    settle();
    ASSERT_TRUE(pushFrame());
    settle();
    EXPECT_EQ(leftmostPixel(*mirror->latest()), kRed);
    ASSERT_EQ(preview->shown.size(), 2u) << "each frame is handed to the sink once";
    EXPECT_EQ(preview->shown[1], mirror->latest());

    mirror->setActive(false);
    settle();
    ASSERT_EQ(preview->shown.size(), 3u);
    EXPECT_EQ(preview->shown[2], nullptr) << "a stop takes the picture away";

    // The second detach of a sink that is no longer attached is harmless.
    mirror->detachSink(preview);
    mirror->detachSink(preview);
    settle();

    mirror->setActive(true);
    settle();
    ASSERT_TRUE(pushFrame());
    settle();
    EXPECT_EQ(preview->shown.size(), 3u) << "nothing after the detach";

    auto kept = std::make_shared<test::RecordingSink>();
    // A sink attached to a running mirror gets the current latest frame at once, and the duplicate
    // attach does not repeat it.
    mirror->attachSink(kept);
    mirror->attachSink(kept);
    settle();
    EXPECT_EQ(kept->shown.size(), 1u) << "the newest frame at once, and once";
    mirror.reset();
    // Only the test's own reference to kept remains once the mirror is destroyed.
    EXPECT_EQ(kept.use_count(), 1) << "a dead mirror lets go of its sinks";
}

// Previews that say what they show get frames of that size (covering every one of them), not
// full frames they scale down at every paint; one that does not say gets full frames.
TEST_F(ViewerMirrorTest, FramesAreScaledToCoverWhatTheSinksShow) {
    // The expected sizes keep the source's 1280:720 shape and cover the largest sink. For the card
    // at 376×212 the height sets the scale, 212/720, which makes the width 1280·212/720 ≈ 376.9,
    // rounded up to 377. A sink with no size forces full 1280×720 frames until it is detached.
    cameras->plug(kVirtualCamera);
    mirror->setActive(true);
    auto thumbnail = std::make_shared<test::RecordingSink>();
    thumbnail->size = {128, 72};
    auto card = std::make_shared<test::RecordingSink>();
    card->size = {376, 212};
    const auto anySize = std::make_shared<test::RecordingSink>();
    struct Step {
        std::shared_ptr<test::RecordingSink> attached;
        std::shared_ptr<test::RecordingSink> detached;
        PixelSize expected;
    };
    for (const Step& step :
         {Step{thumbnail, nullptr, {128, 72}}, Step{card, nullptr, {377, 212}},
          Step{anySize, nullptr, {1280, 720}}, Step{nullptr, anySize, {377, 212}}}) {
        if (step.attached) {
            mirror->attachSink(step.attached);
        }
        if (step.detached) {
            mirror->detachSink(step.detached);
        }
        settle();
        ASSERT_TRUE(pushFrame());
        settle();
        const auto latest = mirror->latest();
        ASSERT_NE(latest, nullptr);
        SCOPED_TRACE(std::to_string(step.expected.width) + "x" +
                     std::to_string(step.expected.height));
        EXPECT_EQ(latest->width(), step.expected.width);
        EXPECT_EQ(latest->height(), step.expected.height);
        // The latest frame's row 0 is the very memory the session last wrote, so the scaled frame
        // needs no second copy.
        EXPECT_EQ(session()->lastWrittenPixels(), latest->row(0))
            << "written once, on the camera's thread, at the size shown";
        // The thumbnail receives every frame, whatever size the frame is scaled to.
        EXPECT_EQ(thumbnail->shown.back(), latest);
        // The whole picture, scaled: red on the left half, blue on the right.
        for (const auto& [x, colour] :
             {std::pair{0, kRed}, std::pair{latest->width() - 1, kBlue}}) {
            std::uint32_t pixel = 0;
            // Samples the first and last columns of the middle row, at 4 bytes per pixel.
            std::memcpy(&pixel, latest->row(latest->height() / 2) + x * 4, sizeof pixel);
            EXPECT_EQ(pixel, colour) << "x " << x;
        }
    }
}

}  // namespace
}  // namespace velmora
