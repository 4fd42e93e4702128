/*
 * Tests how AppDelegate launches and terminates, over RecordingParts. RecordingParts is a
 * LaunchParts whose hooks each append a named step to a list, so a test can compare the exact
 * launch order with an expected list. The model comes from the AppStateTest fixture's make(). The
 * status icon, panel, clicks and toast surface are fakes from FakeShell. Time moves only through
 * advance(), which steps the virtual clock and then runs the main queue's due work, so the tray
 * wait, anchor retries and toast placement are driven one step at a time.
 */
#include "Velmora/app/AppDelegate.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Velmora/shell/Placement.h"
#include "VelmoraShared/SharedState.h"
#include "tests/Velmora/core/model/AppStateFixture.h"
#include "tests/Velmora/support/FakeShell.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Choice = LaunchParts::MoveChoice;

// The launch's parts over the model with fake services and the shell's fakes; every step is
// written down in the order it is taken.
class RecordingParts final : public LaunchParts {
public:
    // The model is passed as a callable, so it is built only when the delegate calls makeModel,
    // not when the parts are constructed.
    RecordingParts(std::function<AppState&()> model, MainQueue& mainQueue)
        : model_(std::move(model)), mainQueue_(mainQueue) {}

    // Knobs the tests set before a launch; each is read by the matching hook below.
    bool inInstallRoot = true;
    Choice choice = Choice::Other;
    bool moveWorks = true;
    bool onboarded = true;
    bool tray = true;
    // A quit signal comes while the alert shows.
    bool quitInAlert = false;
    // Set by askToMove from quitInAlert and reported to the delegate through quitRequested.
    bool quitting = false;
    std::vector<std::string> steps;
    // Points into the status item that the menu owns; null until makeMenu runs. Tests move its
    // rect and call trayCame on it to act out a tray appearing.
    test::FakeStatusItem* icon = nullptr;

    bool runsFromInstallRoot() override { return inInstallRoot; }
    // With quitInAlert set, the hook raises quitting and answers Other, so the launch stops only
    // if the delegate checks quitRequested after the alert.
    Choice askToMove() override {
        steps.push_back("alert: move");
        quitting = quitInAlert;
        return quitInAlert ? Choice::Other : choice;
    }
    bool relocateToApplications() override {
        steps.push_back("relocate");
        return moveWorks;
    }
    void revealAppInFinder() override { steps.push_back("reveal"); }
    void tellMoveFailed() override { steps.push_back("alert: move failed"); }
    void registerWithDesktop() override { steps.push_back("desktop entry"); }
    void startTelemetry() override { steps.push_back("telemetry"); }
    // Each call runs the fixture's lambda, which makes the fixture's own state, so
    // delegate.appState() is the model the fixture also sees.
    AppState& makeModel() override {
        steps.push_back("model");
        return model_();
    }
    // Builds a real MenuController over fakes. With a tray the icon has a place on screen; without
    // one its rect is cleared, so the icon has no place to anchor to.
    std::shared_ptr<MenuController> makeMenu(AppState& app) override {
        steps.push_back("menu");
        menuMade_ = true;
        auto item = std::make_unique<test::FakeStatusItem>();
        icon = item.get();
        // The icon's place is the anchor that the under-the-icon origins checked later (952 and
        // 972 across, 29 down) are measured from.
        icon->rect = QRectF(1257, 1, 22, 22);
        icon->tray = tray;
        if (!tray) {
            icon->rect.reset();
        }
        auto menu = MenuController::create(
            app, mainQueue_,
            MenuController::Parts{.statusItem = std::move(item),
                                  .panel = std::make_unique<test::FakePanel>(),
                                  .clicks = std::make_unique<test::FakeClicks>(),
                                  .screens = [] { return test::oneScreen(); }});
        return menu;
    }
    // Records whether makeMenu ran first, so kFullLaunch's "hotkeys (after the panel)" checks that
    // order. It returns null, so no hot keys are held.
    std::shared_ptr<void> makeHotkeys(AppState& /*app*/) override {
        steps.push_back(menuMade_ ? "hotkeys (after the panel)" : "hotkeys");
        return nullptr;
    }
    // Keeps the anchor it was given, so a test can call it after the launch and see what it reads
    // at that time.
    std::unique_ptr<ToastPresenter> makeToasts(AppState& app,
                                               ToastPresenter::Anchor anchor) override {
        steps.push_back("toasts");
        anchor_ = anchor;
        return std::make_unique<ToastPresenter>(
            app, mainQueue_, std::make_unique<test::FakeToastSurface>(), std::move(anchor),
            [] { return test::oneScreen(); });
    }
    // The suffix shows that the state file already exists when the event is captured. kFullLaunch
    // therefore requires the state to be written before "app_launched".
    void capture(const QString& event) override {
        steps.push_back(event.toStdString() +
                        (fs::exists(AppGroup::stateFile()) ? " (after the restore)" : ""));
    }
    bool didCompleteOnboarding() override { return onboarded; }
    bool quitRequested() override { return quitting; }

    // Public so tests can call it; empty until makeToasts runs.
    ToastPresenter::Anchor anchor_;

private:
    const std::function<AppState&()> model_;
    bool menuMade_ = false;
    // A reference to the fixture's queue, which is built before this member, so the reference is
    // valid for the parts' whole life.
    MainQueue& mainQueue_;
};

class AppDelegateTest : public apptest::AppStateTest {
protected:
    // No saved state at the start of each test. The "(after the restore)" suffix and the
    // termination checks depend on the file being absent until the launch writes it.
    void SetUp() override { fs::remove(AppGroup::stateFile()); }
    // Moves the virtual clock, then runs whatever became due. One poll or retry delay at a time
    // drives the menu's timers exactly.
    void advance(platform::Nanos by) {
        clock->advance(by);
        mainQueue.runDue();
    }

    // The fixture keeps the model, as the program's parts do.
    RecordingParts parts{[this]() -> AppState& {
                             // make() runs on each makeModel call, and the reference handed out is
                             // to the fixture's state.
                             make();
                             return *state;
                         },
                         mainQueue};
};

// Every step of a launch that goes all the way, in order. Rows that show the move offer put their
// own steps before it.
const std::vector<std::string> kFullLaunch = {"desktop entry",
                                              "telemetry",
                                              "model",
                                              "menu",
                                              "hotkeys (after the panel)",
                                              "toasts",
                                              "app_launched (after the restore)"};

// head is taken by copy and extended. For example, joined({"alert: move"}, kFullLaunch) gives the
// alert followed by the 7 launch steps, 8 in all.
std::vector<std::string> joined(std::vector<std::string> head,
                                const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

TEST_F(AppDelegateTest, LaunchOrderWithEveryAnswerToTheMoveOffer) {
    struct Row {
        const char* what;
        bool inInstallRoot;
        Choice choice;
        bool moveWorks;
        std::vector<std::string> steps;
    };
    const Row rows[] = {
        {"in an install root: no offer", true, Choice::Other, true, kFullLaunch},
        {"declined: shown in the file manager, then the launch goes on", false, Choice::Reveal,
         true, joined({"alert: move", "reveal"}, kFullLaunch)},
        {"accepted and moved: the launch stops",
         false,
         Choice::Move,
         true,
         {"alert: move", "relocate"}},
        {"accepted, the move failed: shown, told, and the launch goes on", false, Choice::Move,
         false, joined({"alert: move", "relocate", "reveal", "alert: move failed"}, kFullLaunch)},
        {"dismissed", false, Choice::Other, true, joined({"alert: move"}, kFullLaunch)},
    };
    // Each row resets the step list, the knobs and the state file. The delegate lives in its own
    // block, so it is destroyed before the next row's delegate launches.
    for (const Row& row : rows) {
        parts.steps.clear();
        parts.inInstallRoot = row.inInstallRoot;
        parts.choice = row.choice;
        parts.moveWorks = row.moveWorks;
        fs::remove(AppGroup::stateFile());
        {
            AppDelegate delegate(parts);
            delegate.applicationDidFinishLaunching();
            EXPECT_EQ(parts.steps, row.steps) << row.what;
            // A row counts as launched when its last step is app_launched. The accepted-and-moved
            // row ends at "relocate", so it must have no model.
            const bool launched = row.steps.back().starts_with("app_launched");
            EXPECT_EQ(delegate.appState() != nullptr, launched) << row.what;
            if (launched) {
                EXPECT_NE(delegate.menu(), nullptr) << row.what;
                // With no state file to restore, the switch starts in Live.
                EXPECT_EQ(delegate.appState()->cameraSwitch().mode(), AppMode::Live) << "restored";
            }
        }
    }
}

// SIGTERM while the offer's alert shows ends the alert and the launch with it.
TEST_F(AppDelegateTest, AQuitWhileTheMoveOfferShowsStopsTheLaunch) {
    // Outside the install root the offer shows; the alert's answer, Other, would alone let the
    // launch go on.
    parts.inInstallRoot = false;
    parts.quitInAlert = true;
    AppDelegate delegate(parts);
    delegate.applicationDidFinishLaunching();
    // Only the alert: no reveal, no model and no later step.
    EXPECT_EQ(parts.steps, std::vector<std::string>{"alert: move"});
    EXPECT_EQ(delegate.appState(), nullptr);
}

// Without a tray the program would be invisible: the panel opens once at launch, in the corner,
// whether the onboarding is done or not.
TEST_F(AppDelegateTest, WithoutATrayThePanelOpensInTheCornerOnceTheWaitIsOver) {
    // The same run with and without onboarding done. Each pass has its own delegate over the same
    // parts.
    for (const bool onboarded : {true, false}) {
        parts.tray = false;
        parts.onboarded = onboarded;
        // Both the parts' answer and the stored key are set, so the delegate and the panel's route
        // agree on onboarding.
        userDefaults->set(PanelState::kDidCompleteOnboardingKey, onboarded);
        AppDelegate delegate(parts);
        delegate.applicationDidFinishLaunching();
        // The panel stays closed at every poll until kTrayWait has passed, since a tray could
        // still come in that time.
        for (auto waited = 0ms; waited < MenuController::kTrayWait;
             waited += MenuController::kTrayPoll) {
            EXPECT_FALSE(delegate.menu()->isOpen()) << "a tray may still come";
            advance(MenuController::kTrayPoll);
        }
        EXPECT_TRUE(delegate.menu()->isOpen()) << onboarded;
        EXPECT_EQ(delegate.appState()->panel().route(),
                  onboarded ? MenuRoute::Home : MenuRoute::Onboarding);
        auto& panel = dynamic_cast<test::FakePanel&>(delegate.menu()->panel());
        EXPECT_TRUE(panel.trayMissing) << "the panel says how it comes back";
        // kMaxAnchorRetries + 1 retry delays, so every anchor retry has run and failed before the
        // frame is checked against the screen corner.
        for (int retry = 0; retry <= MenuController::kMaxAnchorRetries; ++retry) {
            advance(MenuController::kRetryDelay);
        }
        EXPECT_EQ(panel.frame().topLeft(),
                  Placement::panelCorner(QRectF(0, 0, 1280, 800), QRectF(0, 0, 1280, 800),
                                         panel.frame().size()))
            << "the corner";
        delegate.menu()->close();
    }
}

// At login the bar starts a moment after the program: a tray that comes within the wait is a
// tray. No panel opens by itself, but for the onboarding, which waits for the icon's place.
TEST_F(AppDelegateTest, ATrayThatComesWithinTheWaitCountsAsATray) {
    // The tray starts missing, as at a login where the bar comes after the program.
    for (const bool onboarded : {true, false}) {
        parts.tray = false;
        parts.onboarded = onboarded;
        userDefaults->set(PanelState::kDidCompleteOnboardingKey, onboarded);
        AppDelegate delegate(parts);
        delegate.applicationDidFinishLaunching();
        // Ten polls pass with no tray before it comes.
        for (int poll = 0; poll < 10; ++poll) {
            advance(MenuController::kTrayPoll);
        }
        // The icon gets its place back, and trayCame reports the tray as present.
        parts.icon->rect = QRectF(1257, 1, 22, 22);
        parts.icon->trayCame();
        // A full tray wait more, so any corner fallback would have happened by now.
        for (auto waited = 0ms; waited < MenuController::kTrayWait;
             waited += MenuController::kTrayPoll) {
            advance(MenuController::kTrayPoll);
        }
        // Only the onboarding opens a panel by itself, and it opens under the icon rather than in
        // the corner.
        EXPECT_EQ(delegate.menu()->isOpen(), !onboarded) << onboarded;
        auto& panel = dynamic_cast<test::FakePanel&>(delegate.menu()->panel());
        EXPECT_FALSE(panel.trayMissing);
        if (!onboarded) {
            EXPECT_EQ(delegate.appState()->panel().route(), MenuRoute::Onboarding);
            EXPECT_EQ(panel.frame().topLeft(), QPointF(952, 29)) << "under the icon";
            delegate.menu()->close();
        }
    }
}

// A toast shown while the panel is open, or open when the panel opens, keeps clear of it.
TEST_F(AppDelegateTest, ToastsKeepClearOfTheOpenPanel) {
    AppDelegate delegate(parts);
    delegate.applicationDidFinishLaunching();
    auto& panel = dynamic_cast<test::FakePanel&>(delegate.menu()->panel());
    auto& toast = dynamic_cast<test::FakeToastSurface&>(delegate.toasts()->surface());
    // The fake panel reports a 400 by 620 size, which fixes its frame when it opens.
    panel.fitting = {400, 620};
    emit delegate.appState()->transitions(ToastEvent::Live);
    // A zero advance runs the queued toast work without moving time.
    advance(0ms);
    EXPECT_EQ(toast.origin, QPointF(972, 29)) << "under the icon while the panel is closed";

    delegate.menu()->open();
    // No new toast event comes before this check, so opening the panel alone must move the shown
    // toast.
    EXPECT_FALSE(QRectF(toast.origin, toast.size).intersects(panel.frame()))
        << "moved when the panel opened";
    emit delegate.appState()->transitions(ToastEvent::Looping);
    advance(0ms);
    EXPECT_FALSE(QRectF(toast.origin, toast.size).intersects(panel.frame()));
    EXPECT_EQ(toast.origin.y(), 29) << "beside the panel, level with where it was";

    delegate.menu()->close();
    EXPECT_EQ(toast.origin, QPointF(972, 29)) << "back under the icon once the panel closed";
}

// A switch confirmed on the studio screen sends its toast and closes the panel: the toast goes
// under the icon, where the closed panel leaves room, not beside the panel that was open.
TEST_F(AppDelegateTest, AStudioSwitchsToastStandsUnderTheIcon) {
    // A stored clip gives the loop switch a target.
    const auto clip = apptest::storeLoopClip("clip-a", 2.0);
    AppDelegate delegate(parts);
    delegate.applicationDidFinishLaunching();
    auto& toast = dynamic_cast<test::FakeToastSurface&>(delegate.toasts()->surface());
    dynamic_cast<test::FakePanel&>(delegate.menu()->panel()).fitting = {400, 620};
    CameraSwitch& cameraSwitch = delegate.appState()->cameraSwitch();
    struct Step {
        const char* what;
        std::function<void()> confirm;
        ToastEvent toast;
    };
    const Step steps[] = {
        {"Return on \"Switch to loop\"",
         [&] {
             cameraSwitch.requestTransitionToLoop(QString::fromStdString(clip.id));
             cameraSwitch.performTransition(QStringLiteral("studio"));
         },
         ToastEvent::Looping},
        {"Shift+Return on \"Go live\": live when the loop ends",
         [&] {
             cameraSwitch.requestTransitionToLive();
             cameraSwitch.alignedTransition();
         },
         ToastEvent::DeferredLive},
    };
    // Each step opens the panel, settles it, confirms the switch as the studio screen would, and
    // settles again before checking.
    for (const Step& step : steps) {
        delegate.menu()->open();
        advance(0ms);
        step.confirm();
        advance(0ms);
        EXPECT_FALSE(delegate.menu()->isOpen()) << step.what;
        EXPECT_EQ(delegate.toasts()->current(), step.toast) << step.what;
        EXPECT_EQ(toast.origin, QPointF(972, 29)) << step.what << ": under the icon";
        // Runs this step's timers before the next step reopens the panel.
        advance(3s);
    }
}

TEST_F(AppDelegateTest, FirstLaunchOpensThePanelOnOnboardingOnceTheIconIsPlaced) {
    parts.onboarded = false;
    AppDelegate delegate(parts);
    delegate.applicationDidFinishLaunching();
    // A zero advance is enough: the icon already has its place, so onboarding does not wait.
    advance(0ms);
    EXPECT_TRUE(delegate.menu()->isOpen());
    EXPECT_EQ(delegate.appState()->panel().route(), MenuRoute::Onboarding);
}

TEST_F(AppDelegateTest, LaterLaunchesOpenNoPanel) {
    AppDelegate delegate(parts);
    delegate.applicationDidFinishLaunching();
    // Three seconds pass and still no panel opens once onboarding is done.
    advance(3s);
    EXPECT_FALSE(delegate.menu()->isOpen());
}

TEST_F(AppDelegateTest, TheToastAnchorAsksThePanelWhileItLives) {
    AppDelegate delegate(parts);
    delegate.applicationDidFinishLaunching();
    ASSERT_TRUE(parts.anchor_);
    // The anchor gives the icon's rect while the icon has one.
    EXPECT_EQ(parts.anchor_(), QRectF(1257, 1, 22, 22));
    parts.icon->rect.reset();
    // After the icon loses its place the same anchor gives nothing, so it reads the icon when
    // called rather than keeping the rect it saw at launch.
    EXPECT_EQ(parts.anchor_(), std::nullopt);
}

TEST_F(AppDelegateTest, TerminationPublishesTheClosedPanelAndKeepsTheLoop) {
    const auto clip = apptest::storeLoopClip("clip-a", 2.0);
    AppDelegate delegate(parts);
    delegate.applicationDidFinishLaunching();
    delegate.appState()->cameraSwitch().activateLoop(clip);
    delegate.menu()->open();
    // An open panel publishes that the app wants the live monitor.
    ASSERT_TRUE(SharedState::read().appWantsLiveMonitor);
    delegate.applicationWillTerminate();
    const SharedState stored = SharedState::read();
    // Termination publishes the panel as closed but keeps the loop mode and clip.
    EXPECT_FALSE(stored.appWantsLiveMonitor);
    EXPECT_EQ(stored.mode, SharedState::Mode::Loop);
    EXPECT_EQ(stored.activeClipId, clip.id);
}

TEST_F(AppDelegateTest, TerminationBeforeAnyModelDoesNothing) {
    // An accepted move that works stops the launch before any model exists.
    parts.inInstallRoot = false;
    parts.choice = Choice::Move;
    AppDelegate delegate(parts);
    delegate.applicationDidFinishLaunching();
    delegate.applicationWillTerminate();
    // With no model, termination writes no state file.
    EXPECT_FALSE(fs::exists(AppGroup::stateFile()));
}

}  // namespace
}  // namespace velmora
