/*
 * Tests MenuController, which shows and hides the tray panel for the AppState model and places it
 * against the tray icon or the screen's work area. While the panel is open, the controller watches
 * keys and outside clicks. The fixture builds the real model on the virtual clock and gives the
 * controller a fake status item, panel and click source. It keeps raw pointers to those fakes to
 * inspect them after ownership moves. Much of the controller's effect is posted to the main queue,
 * so tests call settle or advance before checking, and placement retries run on steps of
 * kRetryDelay.
 */
#include "Velmora/shell/MenuController.h"

#include <gtest/gtest.h>

#include <QColor>

#include "VelmoraShared/SharedState.h"
#include "tests/Velmora/core/model/AppStateFixture.h"
#include "tests/Velmora/support/FakeShell.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using test::FakeClicks;
using test::FakePanel;
using test::FakeStatusItem;

// The tray icon's rectangle at the top right of the default screen. Its center is where icon
// clicks land.
constexpr QRectF kIcon{1257, 1, 22, 22};
// A point away from both the icon and the panel's usual frame.
constexpr QPointF kElsewhere{300, 500};

// The controller over the real model with fake services, a fake tray, panel and click source,
// on the virtual clock.
class MenuControllerTest : public apptest::AppStateTransitionTest {
protected:
    void SetUp() override {
        // The state file is removed before the model is made and bootstrapped.
        fs::remove(AppGroup::stateFile());
        make();
        state->bootstrap();
        settle();
        auto item = std::make_unique<FakeStatusItem>();
        auto panelSurface = std::make_unique<FakePanel>();
        auto clickSource = std::make_unique<FakeClicks>();
        // Raw pointers are taken before the unique_ptrs move into the controller. They are used
        // only while the controller lives, and TearDown releases it.
        icon = item.get();
        panel = panelSurface.get();
        clicks = clickSource.get();
        icon->rect = kIcon;
        // The screens lambda reads the fixture's member on every call, so a test can change the
        // layout after the controller is created.
        controller =
            MenuController::create(*state, mainQueue,
                                   MenuController::Parts{.statusItem = std::move(item),
                                                         .panel = std::move(panelSurface),
                                                         .clicks = std::move(clickSource),
                                                         .screens = [this] { return screens; }});
        // Keeps every transition event the model emits, in order.
        QObject::connect(state.get(), &AppState::transitions,
                         [this](ToastEvent event) { toasts.push_back(event); });
    }
    // Releases the controller before the fixture's own teardown runs.
    void TearDown() override { controller.reset(); }

    void onboarded(bool done) { userDefaults->set(PanelState::kDidCompleteOnboardingKey, done); }
    // Lets `n` retry delays pass, one at a time, as the real clock would.
    void retries(int n) {
        for (int i = 0; i < n; ++i) {
            // Advancing one delay at a time lets each retry run and schedule the next before the
            // clock moves on.
            advance(MenuController::kRetryDelay);
        }
    }
    // Reads the state shared through SharedState, not the model, so it checks what the controller
    // published.
    static bool wantsLiveMonitor() { return SharedState::read().appWantsLiveMonitor; }

    ScreenLayout screens = test::oneScreen();
    FakeStatusItem* icon = nullptr;
    FakePanel* panel = nullptr;
    FakeClicks* clicks = nullptr;
    std::shared_ptr<MenuController> controller;
};

// Opening resets the route, marks the menu open in the model, publishes, and evaluates for the
// first time. It also readies the recorder and starts both monitors. The y of 29 is the icon's
// bottom at 23 plus 6.
TEST_F(MenuControllerTest, OpeningShowsThePanelPublishesAndEvaluates) {
    onboarded(true);
    state->panel().setRoute(MenuRoute::Library);
    state->recorder().stop(true);
    controller->open();
    // What the opening sets going follows on a later turn.
    settle();

    EXPECT_TRUE(controller->isOpen());
    EXPECT_TRUE(panel->shown);
    EXPECT_EQ(state->panel().route(), MenuRoute::Home) << "every opening starts on home";
    EXPECT_TRUE(state->panel().menuOpen());
    EXPECT_TRUE(wantsLiveMonitor());
    EXPECT_EQ(extension->evaluations.back(), false) << "a first evaluation, not a re-check";
    EXPECT_TRUE(extension->publishedBeforeEvaluation.back());
    EXPECT_EQ(state->recorder().state(), RecordingEngine::State::ready());
    EXPECT_TRUE(panel->monitor) << "the key monitor";
    EXPECT_TRUE(clicks->active()) << "the click monitor";
    EXPECT_EQ(panel->geometry.topLeft(), QPointF(952, 29)) << "6 px under the icon, 8 px inside";

    state->panel().setRoute(MenuRoute::Settings);
    // Closing undoes each of these, even from a non-home route.
    controller->close();
    EXPECT_FALSE(controller->isOpen());
    EXPECT_FALSE(panel->shown);
    EXPECT_FALSE(state->panel().menuOpen());
    EXPECT_EQ(state->panel().route(), MenuRoute::Home);
    EXPECT_FALSE(wantsLiveMonitor());
    EXPECT_FALSE(panel->monitor);
    EXPECT_FALSE(clicks->active());
}

// Both opening and closing reset the route from the onboarding flag: Onboarding until onboarding
// is done, Home after.
TEST_F(MenuControllerTest, RouteResetFollowsOnboarding) {
    for (const bool done : {false, true}) {
        onboarded(done);
        const MenuRoute expected = done ? MenuRoute::Home : MenuRoute::Onboarding;
        state->panel().setRoute(MenuRoute::Record);
        controller->open();
        EXPECT_EQ(state->panel().route(), expected) << "opening, onboarded " << done;
        state->panel().setRoute(MenuRoute::Record);
        controller->close();
        EXPECT_EQ(state->panel().route(), expected) << "closing, onboarded " << done;
    }
}

// Opening an open panel presents and evaluates again. It stops the earlier click monitor before
// starting a new one, so exactly one stays active.
TEST_F(MenuControllerTest, OpeningAnOpenPanelKeepsOneMonitorOfEachKind) {
    controller->open();
    settle();
    const auto evaluations = extension->evaluations.size();
    controller->open();
    settle();
    EXPECT_EQ(clicks->starts, 2);
    EXPECT_EQ(clicks->stops, 1) << "the earlier click monitor was removed first";
    EXPECT_TRUE(clicks->active());
    EXPECT_EQ(extension->evaluations.size(), evaluations + 1);
    EXPECT_EQ(panel->presents, 2);
}

// Each click on the icon flips the panel between open and closed.
TEST_F(MenuControllerTest, TheTrayIconToggles) {
    icon->click(kIcon.center());
    EXPECT_TRUE(controller->isOpen());
    icon->click(kIcon.center());
    EXPECT_FALSE(controller->isOpen());
    icon->click(kIcon.center());
    EXPECT_TRUE(controller->isOpen());
}

// A fitting size of 400 x 620 is taken as it is. A later fitting size with a side of 10 keeps the
// old size, but the panel is still moved once.
TEST_F(MenuControllerTest, RefitSizesToContentOnlyAboveTenAndIsCoalesced) {
    onboarded(true);
    panel->fitting = {400, 620};
    controller->refit();
    EXPECT_EQ(panel->geometry.size(), QSizeF(400, 620));

    panel->fitting = {10, 500};
    panel->moves.clear();
    controller->refit();
    EXPECT_EQ(panel->geometry.size(), QSizeF(400, 620)) << "a side of 10 or less is ignored";
    EXPECT_EQ(panel->moves.size(), 1U) << "but the panel is placed";

    panel->fitting = {400, 300};
    controller->open();
    settle();
    const int asks = panel->fittingAsks;
    // Two route changes and the content settling within one turn lead to one request for the
    // fitting size, made on the next turn. The frame's right edge, 872 + 400 = 1272, is 8 px
    // inside the screen.
    state->panel().setRoute(MenuRoute::Record);
    state->panel().setRoute(MenuRoute::Studio);
    panel->settleContent();
    EXPECT_EQ(panel->fittingAsks, asks) << "one turn of the main loop later";
    settle();
    EXPECT_EQ(panel->fittingAsks, asks + 1) << "several changes in one turn refit once";
    EXPECT_EQ(panel->geometry, QRectF(872, 29, 400, 300));
}

// With no icon rectangle, the panel is left in place and positioning is retried every 50 ms; 49 ms
// runs nothing and the next 1 ms runs the next attempt. After kMaxAnchorRetries attempts the panel
// is moved once to the corner.
TEST_F(MenuControllerTest, WithoutAnchorItRetriesTwentyTimesThenGoesToTheCorner) {
    icon->rect.reset();
    panel->fitting = {400, 620};
    controller->refit();
    EXPECT_TRUE(panel->moves.empty()) << "the panel stays where it is meanwhile";
    for (int retry = 1; retry <= MenuController::kMaxAnchorRetries; ++retry) {
        EXPECT_EQ(controller->anchorRetries(), retry);
        advance(49ms);
        EXPECT_TRUE(panel->moves.empty());
        advance(1ms);
    }
    ASSERT_EQ(panel->moves.size(), 1U);
    EXPECT_EQ(panel->moves.back(), QPointF(872, 6)) << "top right, 8 px in and 6 px down";

    // Once the retries are spent, positioning without an anchor goes straight to the corner and
    // schedules nothing more.
    controller->positionPanel();
    EXPECT_EQ(panel->moves.size(), 2U) << "later placements go to the corner at once";
    advance(1s);
    EXPECT_EQ(panel->moves.size(), 2U);

    icon->rect = kIcon;
    // An icon rectangle that appears resets the count and anchors under it: y 29, and x 872 for
    // the 400 px panel.
    controller->positionPanel();
    EXPECT_EQ(controller->anchorRetries(), 0);
    EXPECT_EQ(panel->moves.back(), QPointF(872, 29));
}

// An unusable rectangle counts as no anchor. The first placement plus three retries make the count
// 4. The next retry finds the real icon, places the panel once, and schedules nothing more.
TEST_F(MenuControllerTest, AnAnchorThatTurnsUpEndsTheRetries) {
    icon->rect = QRectF(600, 400, 22, 22);  // not at an edge: not usable
    controller->positionPanel();
    retries(3);
    EXPECT_EQ(controller->anchorRetries(), 4);
    icon->rect = kIcon;
    retries(1);
    EXPECT_EQ(controller->anchorRetries(), 0);
    ASSERT_EQ(panel->moves.size(), 1U);
    EXPECT_EQ(panel->moves.back(), QPointF(952, 29));
    advance(1s);
    EXPECT_EQ(panel->moves.size(), 1U);
}

// The work area ends at y 776 and the icon sits below it, so the panel opens upward: 776 − 6 − 620
// = 150.
TEST_F(MenuControllerTest, BottomTrayOpensAbove) {
    screens = test::oneScreen({0, 0, 1280, 776});
    icon->rect = QRectF(1257, 777, 22, 22);
    panel->fitting = {400, 620};
    controller->open();
    EXPECT_EQ(panel->geometry.topLeft(), QPointF(872, 150)) << "6 px above the reserved bar";
    EXPECT_EQ(controller->anchorRetries(), 0);
}

// A bar on a side edge: the panel opens beside the icon, not in the far corner.
TEST_F(MenuControllerTest, SideBarsOpenBesideTheIcon) {
    // On a left bar, the work area starts at x 40, so x = 40 + 6 = 46. The 620 px panel's bottom
    // is at 172 + 620 = 792, 8 px above the screen's bottom.
    panel->fitting = {400, 620};
    screens = test::oneScreen({40, 0, 1240, 800});
    icon->rect = QRectF(9, 500, 22, 22);
    controller->open();
    EXPECT_EQ(controller->anchorRetries(), 0);
    EXPECT_EQ(panel->geometry.topLeft(), QPointF(46, 172)) << "6 px right of the bar";
    controller->close();

    // On a right bar, the work area ends at x 1240, so x = 1240 − 6 − 400 = 834.
    screens = test::oneScreen({0, 0, 1240, 800});
    icon->rect = QRectF(1249, 4, 22, 22);
    controller->open();
    EXPECT_EQ(panel->geometry.topLeft(), QPointF(834, 8)) << "6 px left of the bar, 8 px down";
}

// The panel never runs off a short screen: it is as tall as the work area allows, 6 px from the
// bar and 8 px from the far edge, whatever its content asks.
TEST_F(MenuControllerTest, APanelTallerThanTheWorkAreaIsLimitedToIt) {
    // Each row sets a screen, its work area, an optional icon and a fitting size, then gives the
    // frame expected. For example, in the first row: height 570 − 6 − 8 = 556 at y 8, and x = 1024
    // − 8 − 400 = 616. In the third row the icon ends at y 26, so y = 32 and the height is 600 −
    // 32 − 8 = 560.
    struct Row {
        const char* what;
        QRectF screen;
        QRectF available;
        std::optional<QRectF> icon;
        QSizeF fitting;
        QRectF frame;
    };
    const QRectF small{0, 0, 1024, 600};
    const Row rows[] = {
        {"1024 x 600, bar at the bottom",
         small,
         {0, 0, 1024, 570},
         QRectF(990, 574, 22, 22),
         {400, 620},
         {616, 8, 400, 556}},
        {"960 x 540 logical, bar at the top",
         {0, 0, 960, 540},
         {0, 30, 960, 510},
         QRectF(930, 4, 22, 22),
         {400, 620},
         {552, 36, 400, 496}},
        {"1024 x 600, a bar at the top that reserves nothing: the icon stays clear",
         small,
         small,
         QRectF(990, 4, 22, 22),
         {400, 620},
         {616, 32, 400, 560}},
        {"the same at the bottom",
         small,
         small,
         QRectF(990, 574, 22, 22),
         {400, 620},
         {616, 8, 400, 560}},
        {"no icon: the corner, limited all the same",
         small,
         {0, 0, 1024, 570},
         std::nullopt,
         {400, 620},
         {616, 8, 400, 556}},
        {"a screen that fits keeps the content's height",
         {0, 0, 1280, 800},
         {0, 0, 1280, 770},
         QRectF(1250, 774, 22, 22),
         {400, 620},
         {872, 144, 400, 620}},
        {"a short content is not stretched",
         small,
         {0, 0, 1024, 570},
         QRectF(990, 574, 22, 22),
         {400, 300},
         {616, 264, 400, 300}},
    };
    // The rows share one controller and close after each. Spending the retries lets the row
    // without an icon reach the corner.
    for (const Row& row : rows) {
        screens = ScreenLayout{{{row.screen, row.available}}, 0};
        icon->rect = row.icon;
        panel->fitting = row.fitting;
        controller->open();
        retries(MenuController::kMaxAnchorRetries);
        EXPECT_EQ(panel->geometry, row.frame) << row.what;
        // Whatever the content asks for, the frame must lie within the work area.
        EXPECT_TRUE(row.available.contains(panel->geometry)) << row.what;
        controller->close();
    }
}

// A tray that gives no geometry remembers where it was clicked, but only as long as the bar that
// held it stays: once the work area or the icon's geometry changes, the shortcut opens the panel
// at the corner of the bar as it is now, not at the old place.
TEST_F(MenuControllerTest, ARememberedClickPlaceEndsWhenTheBarMoves) {
    panel->fitting = {400, 300};
    icon->rect.reset();
    screens = test::oneScreen({0, 30, 1280, 770});
    // With no icon geometry, the click point anchors the panel. The work area starts at y 30, so y
    // = 30 + 6 = 36.
    icon->click(QPointF(1200, 12));
    EXPECT_EQ(panel->geometry.topLeft(), QPointF(872, 36)) << "under the bar at the top";
    controller->close();
    // The remembered anchor survives closing.
    ASSERT_TRUE(controller->lastKnownAnchor());

    screens = test::oneScreen({0, 0, 1280, 770});  // the bar moved to the bottom
    // A changed work area invalidates the remembered click at once, before any opening.
    EXPECT_EQ(controller->lastKnownAnchor(), std::nullopt);
    controller->open();
    retries(MenuController::kMaxAnchorRetries);
    // The corner above the bottom bar: 770 − 6 − 300 = 464.
    EXPECT_EQ(panel->geometry.topLeft(), QPointF(872, 464)) << "the corner above the bar";
    controller->close();

    // Remembered with the icon's geometry: gone with the icon.
    icon->rect = QRectF(1250, 774, 22, 22);
    controller->open();
    controller->close();
    icon->rect.reset();
    EXPECT_EQ(controller->lastKnownAnchor(), std::nullopt);
}

TEST_F(MenuControllerTest, TrayWithoutGeometryAnchorsAtThePointerOfTheClick) {
    icon->rect.reset();
    icon->click(QPointF(1260, 10));
    EXPECT_TRUE(controller->isOpen());
    // A 4 px square centered on the pointer, 1258 to 1262 by 8 to 12, stands in for the icon, so y
    // = 12 + 6 = 18.
    EXPECT_EQ(panel->geometry.topLeft(), QPointF(952, 18)) << "6 px under a 4 px pointer square";
    EXPECT_EQ(controller->statusButtonScreenRect(), std::nullopt);
    EXPECT_EQ(controller->lastKnownAnchor(), QRectF(1258, 8, 4, 4)) << "where the toasts go";
}

// A tray that gives no geometry, in a bar at the bottom that the work area leaves out: the panel
// keeps clear of the bar, and the shortcut (an opening with no click) and the toasts use the place
// of the last click.
TEST_F(MenuControllerTest, TrayWithoutGeometryRemembersTheLastClick) {
    // The work area ends at y 772 and the click lands at y 786, below it: 772 − 6 − 620 = 146.
    screens = test::oneScreen({0, 0, 1280, 772});
    icon->rect.reset();
    panel->fitting = {400, 620};
    icon->click(QPointF(1200, 786));
    EXPECT_EQ(panel->geometry.topLeft(), QPointF(872, 146)) << "6 px above the bar";
    icon->click(QPointF(1200, 786));
    EXPECT_FALSE(controller->isOpen());

    // An opening without a click reuses the remembered square at once, with no retries.
    controller->open();
    EXPECT_EQ(controller->anchorRetries(), 0);
    EXPECT_EQ(panel->geometry.topLeft(), QPointF(872, 146));
    controller->close();
    EXPECT_EQ(controller->lastKnownAnchor(), QRectF(1198, 784, 4, 4));

    icon->rect = kIcon;
    EXPECT_EQ(controller->lastKnownAnchor(), kIcon) << "the icon's own rectangle wins";
}

// openWhenAnchored waits while there is no icon rectangle and checks once per retry delay. The
// first check after the icon appears opens the panel, on the onboarding route because the flag was
// never set.
TEST_F(MenuControllerTest, OpenWhenAnchoredWaitsForTheIcon) {
    icon->rect.reset();
    controller->openWhenAnchored(0);
    retries(4);
    EXPECT_FALSE(controller->isOpen());
    icon->rect = kIcon;
    retries(1);
    EXPECT_TRUE(controller->isOpen());
    EXPECT_EQ(state->panel().route(), MenuRoute::Onboarding);
}

TEST_F(MenuControllerTest, OpenWhenAnchoredOpensAnywayAfterFortyAttempts) {
    icon->rect.reset();
    controller->openWhenAnchored(0);
    // Without an icon, the waiting ends after kMaxOpenAttempts further checks and the panel opens
    // anyway.
    retries(MenuController::kMaxOpenAttempts - 1);
    EXPECT_FALSE(controller->isOpen());
    retries(1);
    EXPECT_TRUE(controller->isOpen()) << "the 41st call opens, about 2 s after the first";

    controller->close();
    controller->openWhenAnchored(0);
    // Pending checks hold no strong reference: once the last shared_ptr is dropped, the weak
    // pointer is expired even after 3 s of due checks.
    std::weak_ptr<MenuController> weak = controller;
    controller.reset();
    advance(3s);  // a released controller ends the chain
    EXPECT_TRUE(weak.expired());
}

// Idle and Live share one image and Loop has its own.
TEST_F(MenuControllerTest, IconPerMode) {
    struct Row {
        AppMode mode;
        const char* name;
    };
    const Row rows[] = {{AppMode::Idle, "MenuBarIcon"},
                        {AppMode::Live, "MenuBarIcon"},
                        {AppMode::Loop, "MenuBarIconLoop"}};
    for (const Row& row : rows) {
        EXPECT_EQ(MenuController::statusIconName(row.mode), QString::fromLatin1(row.name));
    }
    EXPECT_EQ(icon->name, QStringLiteral("MenuBarIcon")) << "set at creation, live";
    const int sets = icon->iconSets;
    controller->updateStatusIcon(AppMode::Idle, false);
    EXPECT_EQ(icon->iconSets, sets) << "the same image is left alone";

    // Activating a loop clip changes the model's mode, and the controller follows with exactly one
    // new image.
    const auto clip = apptest::storeLoopClip("clip-a", 2.0);
    state->clipShelf().reload();
    state->cameraSwitch().activateLoop(clip);
    EXPECT_EQ(icon->name, QStringLiteral("MenuBarIconLoop")) << "follows the model's mode";
    EXPECT_EQ(icon->iconSets, sets + 1);
}

TEST_F(MenuControllerTest, ThePulseStartsOnceAndStopsWithItsTint) {
    const QColor coral = QColor::fromRgbF(1.0F, 107.0F / 255, 107.0F / 255, 1.0F);
    // A true second argument starts the pulse with a coral tint. A second call with true keeps the
    // running pulse and sets the tint again, and false stops the pulse and clears the tint.
    controller->updateStatusIcon(AppMode::Live, true);
    EXPECT_TRUE(icon->pulsing);
    EXPECT_EQ(icon->tint, coral);
    const int tints = icon->tintSets;
    controller->updateStatusIcon(AppMode::Loop, true);
    EXPECT_EQ(icon->pulseStarts, 1) << "a running pulse is not restarted";
    EXPECT_EQ(icon->tintSets, tints + 1) << "the tint is set on every call";
    controller->updateStatusIcon(AppMode::Loop, false);
    EXPECT_FALSE(icon->pulsing);
    EXPECT_EQ(icon->tint, std::nullopt);
}

// Arming a recording starts the pulse through the model's updates, and cancelling stops it once
// the queued work has run.
TEST_F(MenuControllerTest, RecordingPulsesTheIcon) {
    onboarded(true);
    controller->open();
    settle();
    becomeClean();
    state->recording().arm();
    ASSERT_EQ(state->recorder().state(), RecordingEngine::State::recording());
    EXPECT_TRUE(icon->pulsing);
    EXPECT_EQ(icon->pulseStarts, 1);
    state->recording().cancel();
    settle();
    EXPECT_FALSE(icon->pulsing);
}

// Escape closes the panel and is consumed only when no text is being edited and no popup is open.
// Otherwise it passes through, and so do the other keys in the table.
TEST_F(MenuControllerTest, Escape) {
    struct Row {
        const char* what;
        int key;
        bool editing;
        PanelSurface::Popups popups;
        bool consumed;
        bool staysOpen;
    };
    const Row rows[] = {
        {"Escape closes and is consumed", Qt::Key_Escape, false, {}, true, false},
        {"Escape in a text field ends the editing only", Qt::Key_Escape, true, {}, false, true},
        {"Escape with a menu or a list open goes to it",
         Qt::Key_Escape,
         false,
         {true, false},
         false,
         true},
        {"Escape with a dialog open goes to it", Qt::Key_Escape, false, {true, true}, false, true},
        {"other keys pass", Qt::Key_A, false, {}, false, true},
        {"Return passes", Qt::Key_Return, false, {}, false, true},
    };
    for (const Row& row : rows) {
        controller->open();
        panel->editing = row.editing;
        panel->popups = row.popups;
        EXPECT_EQ(panel->press(row.key), row.consumed) << row.what;
        EXPECT_EQ(controller->isOpen(), row.staysOpen) << row.what;
        panel->popups = {};
        controller->close();
    }
    // After closing, the key monitor is gone, so even Escape passes.
    EXPECT_FALSE(panel->press(Qt::Key_Escape)) << "no key monitor while closed";
}

// Each row opens the panel, sets up one case, presses at a point and checks whether the panel
// closed. Onboarding, a dialog held by beginModal, the panel's own dialog, the icon, the panel
// itself and a pop-out rectangle around the point keep it open. A menu of the panel and a pop-out
// elsewhere do not.
TEST_F(MenuControllerTest, OutsideClicksCloseExceptInTheExemptStates) {
    onboarded(true);
    struct Row {
        const char* what;
        std::function<void()> arrange;
        QPointF at;
        bool closes;
    };
    const Row rows[] = {
        {"a click elsewhere", [] {}, kElsewhere, true},
        {"a right click elsewhere counts the same", [] {}, {10, 790}, true},
        {"on the tray icon", [] {}, kIcon.center(), false},
        {"inside the panel", [] {}, {1000, 300}, false},
        {"during onboarding", [this] { state->panel().setRoute(MenuRoute::Onboarding); },
         kElsewhere, false},
        {"while a dialog is open above the panel", [this] { controller->beginModal(); }, kElsewhere,
         false},
        {"while the panel shows a dialog of its own",
         [this] {
             panel->popups = {true, true};
         },
         kElsewhere, false},
        {"a menu of the panel does not hold it",
         [this] {
             panel->popups = {true, false};
         },
         kElsewhere, true},
        {"on a clip's pop-out beside the panel",
         [this] { panel->beside = {QRectF(kElsewhere - QPointF(10, 10), QSizeF(480, 270))}; },
         kElsewhere, false},
        {"beside the pop-out", [this] { panel->beside = {QRectF(0, 0, 10, 10)}; }, kElsewhere,
         true},
    };
    for (const Row& row : rows) {
        panel->fitting = {400, 620};
        controller->open();
        row.arrange();
        clicks->press(row.at);
        EXPECT_EQ(!controller->isOpen(), row.closes) << row.what;
        // A row may leave modal depth raised. It is brought back to zero so the next row starts
        // with no dialog counted.
        while (controller->modalDepth() > 0) {
            controller->endModal();
        }
        panel->popups = {};
        panel->beside = {};
        controller->close();
    }
}

// An outside click leaves the panel open during a recording, and closes it once the recording is
// cancelled and the queue has run.
TEST_F(MenuControllerTest, OutsideClicksDoNotCloseWhileRecording) {
    onboarded(true);
    controller->open();
    settle();
    becomeClean();
    state->panel().setRoute(MenuRoute::Record);
    state->recording().arm();
    ASSERT_EQ(state->recorder().state(), RecordingEngine::State::recording());
    clicks->press(kElsewhere);
    EXPECT_TRUE(controller->isOpen());
    state->recording().cancel();
    settle();
    clicks->press(kElsewhere);
    EXPECT_FALSE(controller->isOpen());
}

// beginModal and endModal nest. While the depth is above zero, neither an outside click nor losing
// the keyboard closes the panel, and extra endModal calls leave the depth at zero.
TEST_F(MenuControllerTest, ModalDepthCountsNestedDialogs) {
    onboarded(true);
    controller->open();
    controller->beginModal();
    controller->beginModal();
    controller->endModal();
    clicks->press(kElsewhere);
    panel->loseKeyboard();
    EXPECT_TRUE(controller->isOpen()) << "one dialog is still open";
    controller->endModal();
    controller->endModal();  // one too many does no harm
    EXPECT_EQ(controller->modalDepth(), 0);
    clicks->press(kElsewhere);
    EXPECT_FALSE(controller->isOpen());
}

// After an outside click closes the panel, an icon click 100 ms later is taken as the same click
// and ignored. One second later, or once kTriggerAfterOutsideClose has passed, an icon click works
// again.
TEST_F(MenuControllerTest, AClickOnTheIconRightAfterAnOutsideCloseDoesNotReopen) {
    onboarded(true);
    controller->open();
    // The pointer was already off the icon when the press was read: it looks like a click
    // elsewhere, and the tray reports the same click a moment later.
    clicks->press(QPointF(1240, 5));
    EXPECT_FALSE(controller->isOpen());
    advance(100ms);
    icon->click(kIcon.center());
    EXPECT_FALSE(controller->isOpen()) << "closed once, not closed and reopened";

    advance(1s);
    icon->click(kIcon.center());
    EXPECT_TRUE(controller->isOpen()) << "a later click opens";
    clicks->press(kElsewhere);
    advance(MenuController::kTriggerAfterOutsideClose);
    icon->click(kIcon.center());
    EXPECT_TRUE(controller->isOpen());
}

// When the click source refuses to start, losing keyboard focus closes the panel instead. The
// close also ends that watch, so a second loss changes nothing.
TEST_F(MenuControllerTest, WithoutAClickSourceLosingTheKeyboardCloses) {
    clicks->refuse = true;
    onboarded(true);
    controller->open();
    EXPECT_FALSE(clicks->active());
    panel->loseKeyboard();
    EXPECT_FALSE(controller->isOpen());
    panel->loseKeyboard();  // no longer watched
    EXPECT_FALSE(controller->isOpen());
}

// Openings and closings from the model change isOpen at once, but show or hide the window only on
// the next turn.
TEST_F(MenuControllerTest, TheWindowFollowsTheModelsOpeningsAndClosingsOnTheNextTurn) {
    onboarded(true);
    coordinator->handleHotkey(3);
    EXPECT_TRUE(controller->isOpen());
    EXPECT_FALSE(panel->shown) << "not inside the model's operation";
    settle();
    EXPECT_TRUE(panel->shown);
    coordinator->handleHotkey(3);
    EXPECT_FALSE(controller->isOpen());
    settle();
    EXPECT_FALSE(panel->shown);
    coordinator->recordHotkeyPressed();
    settle();
    EXPECT_TRUE(panel->shown);
    EXPECT_EQ(state->panel().route(), MenuRoute::Record);

    // A switch closes the panel from inside its operation; the window goes once it is over.
    const ClipMetadata clip = apptest::storeLoopClip("CLIP-A", 6.0);
    state->clipShelf().reload();
    std::optional<bool> shownWhilePublishing;
    // Records whether the window was still shown while the model published during the switch.
    const auto watch = QObject::connect(state.get(), &AppState::published,
                                        [&] { shownWhilePublishing = panel->shown; });
    state->cameraSwitch().performTransition(TransitionTarget::loop(clip), QStringLiteral("button"));
    QObject::disconnect(watch);
    EXPECT_FALSE(controller->isOpen());
    EXPECT_EQ(shownWhilePublishing, true);
    // The hide waits until the switch's operation is over, and the click monitor goes with it.
    settle();
    EXPECT_FALSE(panel->shown);
    EXPECT_FALSE(clicks->active());
    EXPECT_EQ(state->cameraSwitch().mode(), AppMode::Loop);
}

}  // namespace
}  // namespace velmora
