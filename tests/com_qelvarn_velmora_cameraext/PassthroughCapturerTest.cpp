/*
 * Tests drive a PassthroughCapturer against a fake camera layer and a virtual clock. Each test
 * builds a Rig, starts, switches, stops or kicks the capturer, and calls settle() before
 * asserting. It then inspects the fake session's inputs, start and stop counts and running state,
 * the capturer's latest() snapshot, and the log lines caught on stderr. Frames enter through the
 * fake session's pushFrame, and the clean-feed verdict after each frame is read back from
 * latest(). The fixture captures stderr for the whole test, so takeLog returns only the capturer's
 * own prefixed lines written since its previous call.
 */
#include "com_qelvarn_velmora_cameraext/PassthroughCapturer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "VelmoraShared/CleanFrameDetector.h"
#include "platform/CameraSystem.h"
#include "platform/ImageView.h"
#include "platform/PixelBuffer.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FakeCameraSystem.h"
#include "tests/support/VirtualClock.h"

namespace velmora::cameraext {
namespace {

using namespace std::chrono_literals;
using platform::CameraAuthorization;
using platform::CameraDevice;
using platform::ImageView;
using platform::PixelBuffer;
using test::FakeCameraSystem;
using test::FakeCaptureSession;
using Lines = std::vector<std::string>;

// Rig lists kFront before kDesk by default, so kFront is the first-camera fallback when no
// preferred camera is set.
const CameraDevice kFront{"cam-front", "Front Camera"};
const CameraDevice kDesk{"cam-desk", "Desk Camera"};

// Packs alpha 0xFF into the top byte, red into bits 16 to 23, green into bits 8 to 15 and blue
// into the low byte; bgra(10, 20, 200) gives 0xFFC8140A.
constexpr std::uint32_t bgra(int b, int g, int r) {
    return 0xFF000000u | (std::uint32_t(r) << 16) | (std::uint32_t(g) << 8) | std::uint32_t(b);
}
// Equal channels, so grey(128) is 0xFF808080.
constexpr std::uint32_t grey(int level) {
    return bgra(level, level, level);
}

// Copies the four bytes of pixel x from the row start, so x = 170 reads bytes 680 to 683, with no
// alignment assumption about the row pointer.
std::uint32_t pixelAt(const PixelBuffer& frame, int x, int y) {
    std::uint32_t value = 0;
    std::memcpy(&value, frame.row(y) + 4 * x, 4);
    return value;
}

// Each channel within 2 of the expected colour (scaling may round a uniform picture by one).
::testing::AssertionResult colourNear(std::uint32_t actual, std::uint32_t expected) {
    // Checks all four bytes, alpha included, from the low byte upwards in steps of 8 bits.
    for (int shift = 0; shift < 32; shift += 8) {
        const int a = int((actual >> shift) & 0xFF);
        const int e = int((expected >> shift) & 0xFF);
        // Allows a gap of 2 either way: an expected 200 accepts 198 through 202 and rejects 197.
        if (a - e > 2 || e - a > 2) {
            return ::testing::AssertionFailure()
                   << std::hex << "0x" << actual << " is not close to 0x" << expected;
        }
    }
    return ::testing::AssertionSuccess();
}

// One capturer on a fake camera layer and a virtual clock.
struct Rig {
    // The member initialisers have already built the capturer, so the device list is set after
    // construction but before any start or kick.
    explicit Rig(std::vector<CameraDevice> devices = {kFront, kDesk}) {
        cameras->setDevices(std::move(devices));
    }
    // Resetting first runs the capturer's destructor, which stops the session and joins the
    // queues, before the session's thread count is read.
    ~Rig() {
        capturer.reset();
        // A null session means the capturer never made one, so there is nothing to check.
        if (const auto made = cameras->session()) {
            // Every control call, destruction included, came from the session queue.
            EXPECT_LE(made->controlThreads(), 1u);
        }
    }

    FakeCaptureSession& session() { return *cameras->session(); }

    // Delivers one uniform frame (4:3 unless told otherwise); false when the session would not.
    bool push(std::uint32_t colour, int width = 640, int height = 480) {
        // The source buffer dies when push returns, so whatever the capturer keeps must be its own
        // copy or scaled picture.
        const auto source = PixelBuffer::create(width, height, colour);
        return session().pushFrame(ImageView::of(*source));
    }

    // Delivers `count` frames and returns the clean verdict after each.
    std::vector<bool> verdicts(int count, std::uint32_t colour) {
        std::vector<bool> result;
        for (int i = 0; i < count; ++i) {
            EXPECT_TRUE(push(colour));
            // The verdict is read straight after each push, so the vector holds the detector's
            // state after 1, 2, … frames.
            result.push_back(capturer->latest().isFeedClean);
        }
        return result;
    }

    void startAndSettle(std::optional<std::string> uid) {
        // The uid is forwarded unchanged; nullopt asks for the default camera.
        capturer->start(std::move(uid));
        capturer->settle();
    }

    // The declaration order matters: clock and cameras must exist before the capturer's
    // initialiser hands them over.
    const std::shared_ptr<platform::VirtualClock> clock =
        std::make_shared<platform::VirtualClock>();
    const std::shared_ptr<FakeCameraSystem> cameras = std::make_shared<FakeCameraSystem>();
    // Not const, so tests can reset or swap it to choose where the last reference is dropped.
    std::shared_ptr<PassthroughCapturer> capturer =
        std::make_shared<PassthroughCapturer>(cameras, clock);
};

// In these tests a run of uniform grey frames is judged clean only from the eleventh frame on.
std::vector<bool> cleanOnEleventh() {
    std::vector<bool> expected(10, false);
    expected.push_back(true);
    return expected;
}

class PassthroughCapturerTest : public testing::Test {
protected:
    // Capture covers the whole test, so the log lines of every step can be collected.
    void SetUp() override { testing::internal::CaptureStderr(); }
    // Ends the capture and throws away whatever was not yet taken.
    void TearDown() override { testing::internal::GetCapturedStderr(); }

    // The capturer's log lines since the last call, as "<level>: <message>".
    static Lines takeLog() {
        const std::string captured = testing::internal::GetCapturedStderr();
        // Restarting the capture right away makes the next call see only newer output.
        testing::internal::CaptureStderr();
        static const std::string kPrefix = "com.qelvarn.velmora.cameraext [PassthroughCapturer] ";
        Lines lines;
        std::istringstream in(captured);
        for (std::string line; std::getline(in, line);) {
            // A prefix match at position 0, so lines from other writers are dropped.
            if (line.rfind(kPrefix, 0) == 0) {
                lines.push_back(line.substr(kPrefix.size()));
            }
        }
        return lines;
    }
};

TEST_F(PassthroughCapturerTest, ChoosesTheRequestedCameraElseThePreferredElseTheFirst) {
    struct Case {
        const char* name;
        std::vector<CameraDevice> devices;
        std::optional<CameraDevice> preferred;
        std::optional<std::string> uid;
        std::optional<std::string> chosen;  // none: no camera at all
    };
    // The order is the requested uid if it is listed, else the preferred camera, else the first
    // listed device; the "default, first" case reverses the list to show that "first" means list
    // order.
    const Case cases[] = {
        {"listed id", {kFront, kDesk}, kFront, "cam-desk", "cam-desk"},
        {"vanished id, preferred", {kFront, kDesk}, kDesk, "cam-gone", "cam-desk"},
        {"vanished id, first", {kFront, kDesk}, std::nullopt, "cam-gone", "cam-front"},
        {"default, preferred", {kFront, kDesk}, kDesk, std::nullopt, "cam-desk"},
        {"default, first", {kDesk, kFront}, std::nullopt, std::nullopt, "cam-desk"},
        {"no camera", {}, std::nullopt, "cam-gone", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(c.devices);
        rig.cameras->setPreferred(c.preferred);
        rig.startAndSettle(c.uid);
        if (c.chosen) {
            EXPECT_EQ(rig.session().inputsSet(), Lines{*c.chosen});
            EXPECT_TRUE(rig.session().running());
            EXPECT_EQ(takeLog(), Lines{});
        } else {
            EXPECT_EQ(rig.session().inputsSet(), Lines{});
            EXPECT_FALSE(rig.session().running());
            EXPECT_EQ(takeLog(), Lines{"error: No camera device available for passthrough."});
        }
    }
}

TEST_F(PassthroughCapturerTest, KeepsTheNewestFrameScaledWithItsMonotonicTime) {
    Rig rig;
    // The session accepts no frame before the capturer has started it.
    EXPECT_FALSE(rig.push(grey(128))) << "nothing runs before start";
    rig.startAndSettle("cam-front");

    const std::uint32_t red = bgra(10, 20, 200);
    ASSERT_TRUE(rig.push(red));
    const auto first = rig.capturer->latest();
    ASSERT_NE(first.picture.frame(), nullptr);
    EXPECT_EQ(first.picture.frame()->width(), 1280);
    EXPECT_EQ(first.picture.frame()->height(), 720);
    // 4:3 fits as 960 × 720 in the middle, with the neutral fill left and right.
    EXPECT_TRUE(colourNear(pixelAt(*first.picture.frame(), 640, 360), red));
    EXPECT_TRUE(colourNear(pixelAt(*first.picture.frame(), 170, 10), red));
    EXPECT_EQ(pixelAt(*first.picture.frame(), 150, 360), PixelBuffer::kNeutralFill);
    EXPECT_EQ(pixelAt(*first.picture.frame(), 1130, 360), PixelBuffer::kNeutralFill);
    // The virtual clock starts at monotonic 1 s (its wall time is in 2026).
    EXPECT_EQ(first.at, 1.0);
    EXPECT_FALSE(first.isFeedClean);

    // 1.0 s plus 2.5 s puts the next frame at monotonic 3.5.
    rig.clock->advance(2500ms);
    const std::uint32_t blue = bgra(200, 30, 10);
    ASSERT_TRUE(rig.push(blue, 1280, 720));
    const auto second = rig.capturer->latest();
    ASSERT_NE(second.picture.frame(), nullptr);
    // Each stored frame is a separate buffer, not the previous one overwritten.
    EXPECT_NE(second.picture.frame(), first.picture.frame());
    EXPECT_TRUE(colourNear(pixelAt(*second.picture.frame(), 0, 0), blue));
    EXPECT_EQ(second.at, 3.5);
}

TEST_F(PassthroughCapturerTest, SwitchToTheRequestedCameraDoesNothing) {
    for (const std::optional<std::string>& uid :
         {std::optional<std::string>("cam-front"), std::optional<std::string>()}) {
        // Covers both an explicit uid and the default request: switching to what was already
        // requested.
        SCOPED_TRACE(uid.value_or("default camera"));
        Rig rig;
        rig.startAndSettle(uid);
        rig.verdicts(11, grey(128));
        ASSERT_TRUE(rig.capturer->latest().isFeedClean);

        rig.capturer->switchCamera(uid);
        rig.capturer->settle();
        // Still one input and one start: no reconfiguration and no restart.
        EXPECT_EQ(rig.session().inputsSet().size(), 1u);
        EXPECT_EQ(rig.session().startCalls(), 1);
        // A reset detector would need eleven frames again.
        EXPECT_TRUE(rig.capturer->latest().isFeedClean);
        EXPECT_EQ(rig.verdicts(1, grey(128)), std::vector<bool>{true});
    }
}

TEST_F(PassthroughCapturerTest, SwitchResolvingToTheConfiguredCameraOnlyChangesTheRequest) {
    Rig rig({kFront});
    rig.startAndSettle("cam-front");

    // With only kFront listed, "cam-gone" resolves to the camera already in use, so only the
    // stored request changes.
    rig.capturer->switchCamera("cam-gone");  // falls back to the first camera: the configured one
    rig.capturer->settle();
    EXPECT_EQ(rig.session().inputsSet(), Lines{"cam-front"});
    EXPECT_EQ(rig.session().startCalls(), 1);
    EXPECT_EQ(rig.session().stopCalls(), 0);

    // The request did change: once that camera exists, asking for it again is no change.
    rig.cameras->setDevices({kFront, {"cam-gone", "Back Again"}});
    rig.capturer->switchCamera("cam-gone");
    rig.capturer->settle();
    // Now "cam-gone" exists, but it equals the stored request, so the capturer treats it as no
    // change and leaves cam-front in place.
    EXPECT_EQ(rig.session().inputsSet(), Lines{"cam-front"});
    EXPECT_EQ(takeLog(), Lines{});
}

TEST_F(PassthroughCapturerTest, SwitchMovesToTheNewCameraKeepingTheRunningState) {
    Rig rig;
    rig.startAndSettle("cam-front");
    // Switching while running swaps the input without another start.
    rig.capturer->switchCamera("cam-desk");
    rig.capturer->settle();
    EXPECT_EQ(rig.session().input(), "cam-desk");
    EXPECT_TRUE(rig.session().running());
    EXPECT_EQ(rig.session().startCalls(), 1);

    rig.capturer->stop();
    // Switching while stopped sets the input but leaves the session stopped.
    rig.capturer->switchCamera("cam-front");
    rig.capturer->settle();
    EXPECT_EQ(rig.session().input(), "cam-front");
    EXPECT_FALSE(rig.session().running());
    EXPECT_EQ(rig.session().startCalls(), 1);

    // No camera at all: the current one stays.
    rig.cameras->setDevices({});
    rig.capturer->switchCamera("cam-desk");
    rig.capturer->settle();
    EXPECT_EQ(rig.session().input(), "cam-front");
    EXPECT_EQ(takeLog(), Lines{"error: No camera device available for reconfigure."});
}

// The verdict drops to false as soon as the input changes, before any frame from the new camera
// arrives.
TEST_F(PassthroughCapturerTest, ANewInputResetsTheVerdictBeforeItsFirstFrame) {
    Rig rig;
    rig.startAndSettle("cam-front");
    ASSERT_EQ(rig.verdicts(11, grey(128)), cleanOnEleventh());

    rig.capturer->switchCamera("cam-desk");
    rig.capturer->settle();
    EXPECT_FALSE(rig.capturer->latest().isFeedClean);
    EXPECT_EQ(rig.verdicts(11, grey(128)), cleanOnEleventh());

    // Starting again makes a fresh input for the same camera, which must prove itself again.
    rig.capturer->stop();
    rig.startAndSettle("cam-desk");
    // Each start adds a fresh input even for the same camera, so the list grows to three.
    EXPECT_EQ(rig.session().inputsSet(), (Lines{"cam-front", "cam-desk", "cam-desk"}));
    EXPECT_EQ(rig.verdicts(11, grey(128)), cleanOnEleventh());
}

// Stop clears the snapshot (no frame, time 0, not clean) and stops the session, but keeps the
// configured input, so a later start can reuse it.
TEST_F(PassthroughCapturerTest, StopForgetsTheNewestFrameAndKeepsTheInput) {
    Rig rig;
    rig.startAndSettle("cam-desk");
    rig.verdicts(11, grey(128));
    ASSERT_NE(rig.capturer->latest().picture.frame(), nullptr);

    rig.capturer->stop();
    rig.capturer->settle();
    const auto after = rig.capturer->latest();
    EXPECT_EQ(after.picture.frame(), nullptr);
    EXPECT_EQ(after.at, 0.0);
    EXPECT_FALSE(after.isFeedClean);
    EXPECT_FALSE(rig.session().running());
    EXPECT_EQ(rig.session().stopCalls(), 1);
    EXPECT_EQ(rig.session().input(), "cam-desk");
    // A stopped session refuses frames.
    EXPECT_FALSE(rig.push(grey(128)));

    rig.startAndSettle("cam-desk");
    EXPECT_TRUE(rig.session().running());
    EXPECT_TRUE(rig.push(grey(128)));
}

// Kick has three branches: with no input it configures one and starts; when running it stops and
// starts again; when stopped it starts.
TEST_F(PassthroughCapturerTest, KickActsOnTheSessionAsItIs) {
    Rig rig;
    rig.capturer->kick();  // never started: no input, no camera requested
    rig.capturer->settle();
    // Nothing was requested, so the default choice falls to the first listed camera.
    EXPECT_EQ(rig.session().input(), "cam-front");
    EXPECT_TRUE(rig.session().running());
    EXPECT_EQ(takeLog(), Lines{"info: kick: reconfigured (added=true)"});

    rig.capturer->kick();
    rig.capturer->settle();
    EXPECT_EQ(rig.session().stopCalls(), 1);
    EXPECT_EQ(rig.session().startCalls(), 2);
    EXPECT_TRUE(rig.session().running());
    EXPECT_EQ(takeLog(), Lines{"info: kick: bounced a stale-but-running session"});

    rig.capturer->stop();
    rig.capturer->kick();
    rig.capturer->settle();
    EXPECT_EQ(rig.session().stopCalls(), 2);
    EXPECT_EQ(rig.session().startCalls(), 3);
    EXPECT_TRUE(rig.session().running());
    EXPECT_EQ(takeLog(), Lines{"info: kick: restarted a stopped session"});
    // Only the first kick added an input; the bounce and the restart reused it.
    EXPECT_EQ(rig.session().inputsSet(), Lines{"cam-front"});
}

// A camera the session refuses is left stopped, its picture forgotten, and a kick does not start
// it again; another camera, or a new start, tries again.
TEST_F(PassthroughCapturerTest, ARefusedCameraIsNotStartedAgainByAKick) {
    Rig rig;
    rig.startAndSettle("cam-front");
    ASSERT_TRUE(rig.push(grey(128)));
    // The fake reports the refusal, and settle lets the capturer react to it.
    ASSERT_TRUE(rig.session().refuseCamera());
    rig.capturer->settle();
    EXPECT_TRUE(rig.capturer->cameraRefused());
    EXPECT_EQ(rig.capturer->latest().picture.frame(), nullptr);
    EXPECT_EQ(rig.capturer->latest().at, 0.0);

    rig.capturer->kick();
    rig.capturer->settle();
    // Still one start and no log line: a kick leaves a refused camera alone.
    EXPECT_EQ(rig.session().startCalls(), 1);
    EXPECT_FALSE(rig.session().running());
    EXPECT_EQ(takeLog(), Lines{});

    rig.capturer->switchCamera("cam-desk");
    rig.capturer->settle();
    // Moving to another camera clears the refusal and runs again.
    EXPECT_FALSE(rig.capturer->cameraRefused());
    EXPECT_TRUE(rig.session().running());

    ASSERT_TRUE(rig.session().refuseCamera());
    rig.capturer->stop();
    // A new start clears the refusal even for the same camera.
    rig.startAndSettle("cam-desk");
    EXPECT_FALSE(rig.capturer->cameraRefused());
    EXPECT_TRUE(rig.session().running());
    EXPECT_EQ(takeLog(), Lines{});
}

// Every kick that cannot add an input logs the cause, then "added=false", and never starts the
// session.
TEST_F(PassthroughCapturerTest, KickWithoutInputReportsWhetherOneWasAdded) {
    using Policy = FakeCaptureSession::InputPolicy;
    struct Case {
        const char* name;
        std::vector<CameraDevice> devices;
        Policy policy;
        Lines log;
    };
    const Case cases[] = {
        {"no camera",
         {},
         Policy::Accept,
         {"error: No camera device available for passthrough.",
          "info: kick: reconfigured (added=false)"}},
        {"input not created",
         {kDesk},
         Policy::FailToCreate,
         {"error: Failed to create input: device is busy",
          "info: kick: reconfigured (added=false)"}},
        {"input not added",
         {kDesk},
         Policy::FailToAdd,
         {"error: Cannot add input for device cam-desk", "info: kick: reconfigured (added=false)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(c.devices);
        rig.session().setInputPolicy(c.policy);
        rig.capturer->kick();
        rig.capturer->settle();
        EXPECT_EQ(takeLog(), c.log);
        EXPECT_FALSE(rig.session().running());
        EXPECT_EQ(rig.session().startCalls(), 0);
    }
}

TEST_F(PassthroughCapturerTest, AFailedInputKeepsTheOldOne) {
    Rig rig;
    rig.startAndSettle("cam-front");
    rig.verdicts(11, grey(128));
    // Input creation now fails with the given reason, so the switch has to abort.
    rig.session().setInputPolicy(FakeCaptureSession::InputPolicy::FailToCreate, "no such node");
    rig.capturer->switchCamera("cam-desk");
    rig.capturer->settle();
    EXPECT_EQ(takeLog(), Lines{"error: Failed to create input: no such node"});
    // The old input stays, still running, and its verdict is kept because no new input replaced
    // it.
    EXPECT_EQ(rig.session().input(), "cam-front");
    EXPECT_TRUE(rig.session().running());
    EXPECT_TRUE(rig.capturer->latest().isFeedClean);
}

TEST_F(PassthroughCapturerTest, CameraAccessIsAskedForWhenUndecided) {
    const std::string notAuthorized =
        "error: Camera access not authorized; passthrough falls back to neutral fill.";
    struct Case {
        const char* name;
        CameraAuthorization authorization;
        std::optional<bool> answer;  // to the access request
        bool captures;
    };
    const Case cases[] = {
        {"authorized", CameraAuthorization::Authorized, std::nullopt, true},
        {"denied", CameraAuthorization::Denied, std::nullopt, false},
        {"undecided, granted", CameraAuthorization::NotDetermined, true, true},
        {"undecided, refused", CameraAuthorization::NotDetermined, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.cameras->setAuthorization(c.authorization);
        rig.startAndSettle("cam-desk");
        // Access is requested only while the authorization is undecided.
        EXPECT_EQ(rig.cameras->accessRequests(), c.answer ? 1 : 0);
        if (c.answer) {
            // Configuration waits for the answer, so no input exists yet.
            EXPECT_EQ(rig.session().inputsSet(), Lines{}) << "nothing before the answer";
            EXPECT_TRUE(rig.cameras->answerAccess(*c.answer));
            // The answer's follow-up work runs on the capturer's queue and needs another settle.
            rig.capturer->settle();
        }
        EXPECT_EQ(rig.session().running(), c.captures);
        EXPECT_EQ(takeLog(), c.captures ? Lines{} : Lines{notAuthorized});
        if (!c.captures) {
            EXPECT_EQ(rig.session().inputsSet(), Lines{});
            // kick does not look at the permission: it configures the requested camera anyway.
            rig.capturer->kick();
            rig.capturer->settle();
            EXPECT_EQ(takeLog(), Lines{"info: kick: reconfigured (added=true)"});
            EXPECT_EQ(rig.session().input(), "cam-desk");
        }
    }
}

// Black frames never count as clean even though the whole output, with its neutral side bars, has
// a mean luma above the black floor; so the detector judges only the picture inside the letterbox.
TEST_F(PassthroughCapturerTest, OnlyThePictureInsideTheLetterboxIsJudged) {
    Rig rig;
    rig.startAndSettle("cam-front");
    EXPECT_EQ(rig.verdicts(30, grey(0)), std::vector<bool>(30, false));
    // The neutral fill beside the black 4:3 picture lifts the whole frame above the black floor.
    EXPECT_GT(CleanFrameDetector::meanLuma(*rig.capturer->latest().picture.frame()),
              CleanFrameDetector::Config::defaultConfig().blackFloor);

    // Thirty black frames build no credit: grey frames still need eleven to be judged clean.
    EXPECT_EQ(rig.verdicts(11, grey(128)), cleanOnEleventh());
}

TEST_F(PassthroughCapturerTest, RuntimeErrorIsLoggedThenKicks) {
    struct Case {
        std::string description;
        std::string logged;
    };
    // An empty error description is logged as "unknown".
    for (const Case& c : {Case{"camera unplugged", "camera unplugged"}, Case{"", "unknown"}}) {
        SCOPED_TRACE(c.logged);
        Rig rig;
        rig.startAndSettle("cam-front");
        ASSERT_TRUE(rig.session().raiseError(c.description));
        rig.capturer->settle();
        EXPECT_EQ(takeLog(), (Lines{"error: Capture session runtime error: " + c.logged,
                                    "info: kick: bounced a stale-but-running session"}));
        // The error triggers a kick, and since the session was running it is bounced: one stop and
        // a second start.
        EXPECT_EQ(rig.session().stopCalls(), 1);
        EXPECT_EQ(rig.session().startCalls(), 2);
    }
}

TEST_F(PassthroughCapturerTest, FramesFindingNoFreeBufferAreDropped) {
    Rig rig;
    rig.startAndSettle("cam-front");
    // Keeping every stored frame referenced means the capturer cannot reuse any of its buffers.
    std::vector<std::shared_ptr<const PixelBuffer>> held;  // like a renderer that never lets go
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(rig.push(grey(100)));
        held.push_back(rig.capturer->latest().picture.frame());
    }
    const auto full = rig.capturer->latest();

    rig.clock->advance(1s);
    // The session accepts the frame, but with no free buffer the capturer drops it, so latest
    // keeps the older frame and its time.
    ASSERT_TRUE(rig.push(grey(200)));
    const auto dropped = rig.capturer->latest();
    EXPECT_EQ(dropped.picture.frame(), full.picture.frame());
    EXPECT_EQ(dropped.at, full.at);

    held.clear();
    // Once the references are released a buffer is free again, and the frame is stored with the
    // time moved on by one second.
    ASSERT_TRUE(rig.push(grey(200)));
    const auto stored = rig.capturer->latest();
    EXPECT_NE(stored.picture.frame(), full.picture.frame());
    EXPECT_EQ(stored.at, full.at + 1.0);
}

// A picture of the output's size in memory of its own, as the virtual camera's frame writer
// shares it; counts its reads.
class WrittenPicture final : public platform::CapturedFrame {
public:
    // Copies row by row because the view's stride can exceed width × 4; only plane 0 is read.
    explicit WrittenPicture(const ImageView& view)
        : pixels_(PixelBuffer::create(view.width, view.height)) {
        for (int y = 0; y < view.height; ++y) {
            std::memcpy(pixels_->row(y), view.planes[0] + std::ptrdiff_t(y) * view.strides[0],
                        std::size_t(view.width) * 4);
        }
    }
    int width() const override { return pixels_->width(); }
    int height() const override { return pixels_->height(); }
    void read(const std::function<void(const ImageView&)>& reader) const override {
        // Counts every read; the counter is mutable and atomic because read is const and may run
        // on another thread.
        ++reads;
        reader(ImageView::of(*pixels_));
    }
    mutable std::atomic<int> reads{0};

private:
    std::shared_ptr<PixelBuffer> pixels_;
};

// The camera's cycle only leaves a written picture: it is judged and kept where it is read, with
// the time it was left, once however often it is read, and a stop forgets one nobody read.
TEST_F(PassthroughCapturerTest, AWrittenPictureIsJudgedWhereItIsRead) {
    Rig rig;
    std::vector<std::shared_ptr<const WrittenPicture>> written;
    // With a frame writer set, what the writer returns is kept as the picture's captured() form,
    // and frame() stays null.
    rig.capturer->setFrameWriter([&written](const ImageView& view) {
        auto picture = std::make_shared<const WrittenPicture>(view);
        written.push_back(picture);
        return picture;
    });
    rig.startAndSettle("cam-front");
    const auto pushFull = [&rig] {
        return rig.push(grey(128), PassthroughCapturer::kWidth, PassthroughCapturer::kHeight);
    };
    std::vector<bool> verdicts;
    for (int i = 0; i < 11; ++i) {
        ASSERT_TRUE(pushFull());
        ASSERT_EQ(written.size(), std::size_t(i + 1));
        // What the camera's thread read of it (the fake session looks where its pixels are).
        const int readInCycle = written.back()->reads.load();
        // Taken before the clock moves, so latest().at must be the time the picture was left, not
        // the time it was read.
        const double leftAt = std::chrono::duration<double>(rig.clock->now()).count();
        rig.clock->advance(10ms);
        const auto latest = rig.capturer->latest();
        EXPECT_EQ(latest.picture.captured(), written.back()) << "kept as it is";
        EXPECT_EQ(latest.picture.frame(), nullptr);
        EXPECT_EQ(latest.at, leftAt);
        verdicts.push_back(latest.isFeedClean);
        // A second latest() call makes no new read: the reads counter rises by one in total.
        EXPECT_EQ(rig.capturer->latest().picture.captured(), written.back());
        EXPECT_EQ(written.back()->reads.load(), readInCycle + 1)
            << "judged once, where it was read, and not in the camera's cycle";
    }
    EXPECT_EQ(verdicts, cleanOnEleventh());

    ASSERT_TRUE(pushFull());
    const int readInCycle = written.back()->reads.load();
    // This picture was never read through latest(), so the stop drops it unjudged.
    rig.capturer->stop();
    rig.capturer->settle();
    const auto stopped = rig.capturer->latest();
    EXPECT_TRUE(stopped.picture.empty());
    EXPECT_EQ(stopped.at, 0.0);
    EXPECT_EQ(written.back()->reads.load(), readInCycle) << "judged after the stop";
}

// Work on the capturer's queues holds it while it runs; when the owner let go meanwhile, that work
// ends up running the destructor on a queue that cannot join itself.
TEST_F(PassthroughCapturerTest, ReleasedFromAnyThreadItStopsTheSessionAndJoins) {
    // The false pass drops the capturer from the owner; the true pass drops the last reference on
    // the frame queue.
    for (const bool onCaptureQueue : {false, true}) {
        SCOPED_TRACE(onCaptureQueue ? "released on the capture queue" : "released by the owner");
        Rig rig;
        rig.startAndSettle("cam-front");
        ASSERT_TRUE(rig.push(grey(128)));
        const std::shared_ptr<FakeCaptureSession> session = rig.cameras->session();
        if (onCaptureQueue) {
            // Moving the last reference into a shared holder that the lambda captures makes the
            // reset, and with it the destructor, run on the frame queue.
            auto last = std::make_shared<std::shared_ptr<PassthroughCapturer>>();
            last->swap(rig.capturer);
            ASSERT_TRUE(session->runOnFrameQueue([last] { last->reset(); }));
        } else {
            rig.capturer.reset();
        }
        // Both queues hold the clock until they are joined.
        EXPECT_TRUE(test::waitFor([&] { return rig.clock.use_count() == 1; }));
        EXPECT_TRUE(session->destroyed());
        // The session was stopped once and destroyed, whichever thread ran the destructor.
        EXPECT_EQ(session->stopCalls(), 1);
    }
}

}  // namespace
}  // namespace velmora::cameraext
