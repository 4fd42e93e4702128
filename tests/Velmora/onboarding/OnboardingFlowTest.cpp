/*
 * Tests the onboarding screens in two layers: OnboardingCards, functions that turn a step, a
 * camera status, the camera help flags and an installer status into a card or a footer, and
 * OnboardingFlow, which moves through the steps, polls the installer and runs timers. The table
 * tests call card and footer directly and compare symbol, tint, title, the start of the body and
 * the kinds of actions. The flow tests use ExtensionTestBed to build an installer on a fake system
 * extension service, move time with run and settle, and reply to the fake's requests with answer.
 * The flow keeps its completion flag in a Defaults file in the sandbox, emptied before each test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Velmora/onboarding/OnboardingCards.h"
#include "Velmora/onboarding/OnboardingFlow.h"
#include "platform/Defaults.h"
#include "tests/Velmora/support/ExtensionTestBed.h"
#include "tests/support/ChildProcess.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using Status = ExtensionInstaller::Status::Kind;
using Camera = CameraAccess::Status;
using ActionKind = OnboardingCards::Action::Kind;
using Fake = FakeSystemExtensionService;

// Reduces a card's actions to their kinds, so a whole row of buttons can be compared with one
// EXPECT_EQ.
std::vector<ActionKind> kinds(const OnboardingCards::Card& card) {
    std::vector<ActionKind> out;
    for (const auto& action : card.actions) {
        out.push_back(action.kind);
    }
    return out;
}

TEST(OnboardingCardsTest, EachStepShowsItsCard) {
    struct Case {
        int step;
        Camera camera;
        // In the cases, with both flags set a denied or restricted camera offers
        // openCameraSettings; a false second flag drops that button, and a false first flag gives
        // the PipeWire wording with no button.
        OnboardingCards::CameraHelp help;
        const char* symbol;
        PaletteColor tint;
        const char* title;
        const char* bodyStart;
        std::vector<ActionKind> actions;
    };
    // Only the start of each body is compared, so later wording can change freely; step 2 is
    // covered by the install table below.
    const std::vector<Case> cases = {
        {0,
         Camera::authorized,
         {true, true},
         "repeat.circle.fill",
         PaletteColor::Coral,
         "Welcome to Velmora",
         "Record a short clip of yourself",
         {}},
        {1,
         Camera::authorized,
         {true, true},
         "checkmark.circle.fill",
         PaletteColor::Success,
         "Allow camera access",
         "Camera access granted. You're set.",
         {}},
        {1,
         Camera::denied,
         {true, true},
         "camera.fill",
         PaletteColor::Coral,
         "Allow camera access",
         "Camera access is off.",
         {ActionKind::openCameraSettings}},
        {1,
         Camera::restricted,
         {true, true},
         "camera.fill",
         PaletteColor::Coral,
         "Allow camera access",
         "Camera access is off.",
         {ActionKind::openCameraSettings}},
        // Without a known privacy panel the button is absent.
        {1,
         Camera::denied,
         {true, false},
         "camera.fill",
         PaletteColor::Coral,
         "Allow camera access",
         "Camera access is off.",
         {}},
        {1,
         Camera::notDetermined,
         {false, false},
         "camera.fill",
         PaletteColor::Coral,
         "Allow camera access",
         "Velmora needs your camera",
         {ActionKind::allowCamera}},
        // Outside a sandbox a refusal means PipeWire does not answer: nobody to ask, no button.
        {1,
         Camera::denied,
         {false, true},
         "camera.fill",
         PaletteColor::Coral,
         "Allow camera access",
         "Velmora can't reach your cameras: PipeWire isn't answering.",
         {}},
        {3,
         Camera::denied,
         {false, false},
         "video.fill",
         PaletteColor::Mint,
         "Pick Velmora in your call app",
         "In Zoom, Meet, Slack, or Teams",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.step) + " " + std::to_string(int(c.camera)));
        const auto card = OnboardingCards::card(c.step, c.camera, c.help, Status::Idle);
        EXPECT_EQ(card.symbol, c.symbol);
        EXPECT_EQ(card.tint, c.tint);
        EXPECT_EQ(card.title, c.title);
        EXPECT_TRUE(card.body.startsWith(c.bodyStart)) << card.body.toStdString();
        EXPECT_EQ(kinds(card), c.actions);
    }
}

// Step 2's card for each installer status: in the table NeedsApproval alone has no symbol and
// shows the approval guide, Requesting alone shows progress, and a failure's message goes into the
// body as given, markup included.
TEST(OnboardingCardsTest, TheInstallCardFollowsEveryStatus) {
    struct Case {
        ExtensionInstaller::Status status;
        const char* symbol;
        PaletteColor tint;
        const char* bodyStart;
        std::vector<ActionKind> actions;
        bool progress;
        bool guide;
    };
    const std::vector<Case> cases = {
        {Status::Idle,
         "puzzlepiece.extension.fill",
         PaletteColor::Coral,
         "This adds a Velmora",
         {ActionKind::install},
         false,
         false},
        {Status::Uninstalled,
         "puzzlepiece.extension.fill",
         PaletteColor::Coral,
         "This adds a Velmora",
         {ActionKind::install},
         false,
         false},
        {Status::Requesting,
         "puzzlepiece.extension.fill",
         PaletteColor::Coral,
         "Waiting for the system to publish the camera.",
         {},
         true,
         false},
        {Status::NeedsApproval,
         "",
         PaletteColor::Coral,
         "Approve Velmora in Settings.",
         {ActionKind::approvalButton},
         false,
         true},
        {Status::WillCompleteAfterReboot,
         "arrow.clockwise.circle.fill",
         PaletteColor::Warning,
         "The system needs a restart",
         {},
         false,
         false},
        {Status::BlockedByPolicy,
         "lock.shield.fill",
         PaletteColor::Danger,
         "Your computer's management profile",
         {ActionKind::retry},
         false,
         false},
        {Status::NeedsRelocation,
         "folder.fill",
         PaletteColor::Danger,
         "Velmora is running from outside your Applications folder",
         {ActionKind::moveToApplications, ActionKind::revealLink},
         false,
         false},
        {Status::Installed,
         "checkmark.circle.fill",
         PaletteColor::Success,
         "The Velmora virtual camera is installed and ready.",
         {},
         false,
         false},
        // The message is shown as it stands, markup and all.
        {ExtensionInstaller::Status::failed("<b>disk</b> full"),
         "xmark.octagon.fill",
         PaletteColor::Danger,
         "Install failed: <b>disk</b> full",
         {ActionKind::retry},
         false,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status.label());
        const auto card = OnboardingCards::card(2, Camera::authorized, {true, true}, c.status);
        // QString::contains is case-sensitive here, so the NeedsApproval body, which starts with a
        // capital "Approve", passes; only the lower-case word is ruled out.
        EXPECT_FALSE(card.body.contains(QStringLiteral("approve")))
            << "nothing here asks for an approval";
        EXPECT_EQ(card.title, "Install the camera");
        EXPECT_EQ(card.symbol, c.symbol);
        EXPECT_EQ(card.tint, c.tint);
        EXPECT_TRUE(card.body.startsWith(c.bodyStart)) << card.body.toStdString();
        EXPECT_EQ(kinds(card), c.actions);
        EXPECT_EQ(card.progress, c.progress);
        EXPECT_EQ(card.approvalGuide, c.guide);
    }
}

// In these cases the label is Continue before step 3 and Get started on it; on step 2 a Requesting
// install disables the footer unless skipping is allowed, and a pending restart with skipping
// allowed hides it.
TEST(OnboardingCardsTest, TheFooterFollowsTheStepAndTheInstaller) {
    struct Case {
        int step;
        Status status;
        bool allowSkip;
        const char* label;
        bool visible;
        bool enabled;
    };
    const std::vector<Case> cases = {
        {0, Status::Requesting, false, "Continue", true, true},
        {1, Status::WillCompleteAfterReboot, false, "Continue", true, true},
        {2, Status::Idle, false, "Continue", true, true},
        {2, Status::Requesting, false, "Continue", true, false},
        {2, Status::Requesting, true, "Continue", true, true},
        {2, Status::WillCompleteAfterReboot, true, "Continue", false, true},
        {2, Status::Failed, false, "Continue", true, true},
        {3, Status::Requesting, false, "Get started", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.step) + " " + std::to_string(int(c.status)));
        const auto footer = OnboardingCards::footer(c.step, c.status, c.allowSkip);
        EXPECT_EQ(footer.label, c.label);
        EXPECT_EQ(footer.visible, c.visible);
        EXPECT_EQ(footer.enabled, c.enabled);
    }
}

class OnboardingFlowTest : public testing::Test, public test::ExtensionTestBed {
protected:
    // removeAll clears what an earlier test left in the same defaults file; the finish callback
    // only counts its calls, so the tests can see when completion fires and how often.
    OnboardingFlowTest() {
        defaults->removeAll();
        makeInstaller();
        flow = std::make_unique<OnboardingFlow>(*installer, main, defaults, [this] { ++finished; });
    }

    // A Defaults backed by a file in the test sandbox, so the tests can read back
    // kDidCompleteOnboarding after the flow writes it.
    std::shared_ptr<platform::Defaults> defaults =
        std::make_shared<platform::Defaults>(test::sandbox() / "onboarding-defaults.json");
    std::unique_ptr<OnboardingFlow> flow;
    int finished = 0;
};

// advance names the step the press was made on: the repeated advance(0) arrives when the step is
// already 1 and is ignored, and advance(3) on the last step moves nothing.
TEST_F(OnboardingFlowTest, StepsMoveForwardOnceAndNeverPastTheLast) {
    flow->start();
    EXPECT_EQ(flow->step(), 0);
    flow->advance(0);
    flow->advance(0);  // a second press during the cross-fade
    EXPECT_EQ(flow->step(), 1);
    flow->advance(1);
    flow->advance(2);
    flow->advance(3);
    flow->advance(3);
    EXPECT_EQ(flow->step(), 3);
    EXPECT_EQ(finished, 0);
    EXPECT_FALSE(defaults->boolValue(OnboardingFlow::kDidCompleteOnboarding));

    // complete on the last step calls the finish callback once and sets kDidCompleteOnboarding.
    flow->complete();
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(defaults->boolValue(OnboardingFlow::kDidCompleteOnboarding));

    // A replay starts over at the welcome and leaves the flag set.
    flow->start();
    EXPECT_EQ(flow->step(), 0);
    // Away from the last step complete does nothing: the callback count stays at 1.
    flow->complete();  // not on the last step
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(defaults->boolValue(OnboardingFlow::kDidCompleteOnboarding));
}

TEST_F(OnboardingFlowTest, ThePollerRefreshesAndMovesOnOnceInstalled) {
    flow->start();
    flow->advance(0);
    run(5s);
    EXPECT_EQ(service->count(Kind::properties), 0u) << "no polling before the install step";

    flow->advance(1);
    settle();
    EXPECT_EQ(service->count(Kind::properties), 1u) << "at once";
    // 1.4 s after the first poll no second has gone out; at 1.6 s it has.
    run(1400ms);
    EXPECT_EQ(service->count(Kind::properties), 1u);
    run(200ms);
    EXPECT_EQ(service->count(Kind::properties), 2u) << "every 1.5 s";

    // The daemon shows up as installed: the flow moves on 0.8 s after the poll that saw it.
    answer(Kind::properties, {Fake::Properties{{test::copyOf("42", true)}},
                              Fake::Finish{SystemExtensionResult::completed}});
    // The fake's answer makes the installer report Installed; the flow still waits for its own
    // next poll before acting on it.
    ASSERT_EQ(installer->status().kind(), Status::Installed);
    run(1400ms);  // the next poll, 1.5 s after the last
    EXPECT_EQ(flow->step(), 2);
    // Counting from the install step, polls ran at 0 and 1.5 s and the one at 3.0 s saw the
    // install; at 3.7 s the 0.8 s delay has not passed, at 3.9 s it has.
    run(700ms);
    EXPECT_EQ(flow->step(), 2);
    run(200ms);
    EXPECT_EQ(flow->step(), 3);
    // A press of "Continue" racing the poller does not move past the last step.
    flow->advance(2);
    EXPECT_EQ(flow->step(), 3);
    const auto polls = service->count(Kind::properties);
    run(5s);
    EXPECT_EQ(service->count(Kind::properties), polls) << "polling ends with the step";
}

// A WillCompleteAfterReboot status stops the polling and leaves the flow on the install step, with
// no new request over 10 s.
TEST_F(OnboardingFlowTest, ARestartPendingStopsThePoller) {
    flow->start();
    flow->advance(0);
    flow->advance(1);
    // activate sends an activation request, which the fake then answers with a restart-pending
    // result.
    installer->activate();
    answer(Kind::activation, {Fake::Finish{SystemExtensionResult::willCompleteAfterReboot}});
    ASSERT_EQ(installer->status().kind(), Status::WillCompleteAfterReboot);
    // The 2 s lets the poller react to the new status before the request count is taken.
    run(2s);
    const auto polls = service->count(Kind::properties);
    run(10s);
    EXPECT_EQ(service->count(Kind::properties), polls);
    EXPECT_EQ(flow->step(), 2);
}

// While installation is Requesting, the slow hint appears after 10 s and skipping is allowed after
// 30 s: 9.9 s shows no hint, 10.1 s does, 29.9 s allows no skip and 30.1 s does.
TEST_F(OnboardingFlowTest, ASlowRequestShowsTheNoteThenAllowsSkipping) {
    flow->start();
    flow->advance(0);
    flow->advance(1);
    // activate puts the installer in Requesting, from which both delays are counted.
    installer->activate();
    ASSERT_EQ(installer->status().kind(), Status::Requesting);
    run(9900ms);
    EXPECT_FALSE(flow->showSlowHint());
    run(200ms);
    EXPECT_TRUE(flow->showSlowHint());
    EXPECT_FALSE(flow->allowSkipDuringSetup());
    run(19800ms);
    EXPECT_FALSE(flow->allowSkipDuringSetup());
    run(200ms);
    EXPECT_TRUE(flow->allowSkipDuringSetup());

    // A status republished with the same value restarts nothing.
    installer->startPostInstallVerify();
    ASSERT_EQ(installer->status().kind(), Status::Requesting);
    EXPECT_TRUE(flow->showSlowHint());
    EXPECT_TRUE(flow->allowSkipDuringSetup());

    // Any real change resets both, and a new request starts the count again.
    answer(Kind::activation,
           {Fake::Fail{Fake::error(SystemExtensionErrorCode::validationFailed, "bad")}});
    EXPECT_FALSE(flow->showSlowHint());
    EXPECT_FALSE(flow->allowSkipDuringSetup());
    // A new activate counts from zero again rather than resuming the earlier 30 s.
    installer->activate();
    // 10.1 s after the new request the hint is back, but skipping, due at 30 s, is not.
    run(10100ms);
    EXPECT_TRUE(flow->showSlowHint());
    EXPECT_FALSE(flow->allowSkipDuringSetup());
}

// stop ends the poller and the slow-request timers: over 40 s, longer than both delays, no
// property request goes out, no hint appears, and advance is ignored.
TEST_F(OnboardingFlowTest, StoppingEndsEveryTimer) {
    flow->start();
    flow->advance(0);
    flow->advance(1);
    installer->activate();
    flow->stop();
    const auto polls = service->count(Kind::properties);
    run(40s);
    EXPECT_EQ(service->count(Kind::properties), polls);
    EXPECT_FALSE(flow->showSlowHint());
    // On a running flow advance(2) would move step 2 to 3; the stopped flow stays on 2.
    flow->advance(2);
    EXPECT_EQ(flow->step(), 2) << "a stopped flow takes no presses";
}

}  // namespace
}  // namespace velmora
