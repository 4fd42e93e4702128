/*
 * Tests PanelState on its own, built over a defaults file of the current test or over no defaults
 * at all. The fixture counts every armedStartDropped signal, so each test can check which calls
 * drop an armed recording start. The tests cover the state at creation, how route and notice
 * changes interact, opening and closing the menu, the stored picture-in-picture switch and the
 * scroll target. They also check the start route chosen from the onboarding key.
 */
#include "Velmora/core/model/PanelState.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/ChildProcess.h"

namespace velmora {
namespace {

class PanelStateTest : public testing::Test {
protected:
    // The drop counter is connected before the panel is returned, so drops from every later call
    // are counted. A null defaults pointer is allowed.
    std::unique_ptr<PanelState> make(std::shared_ptr<platform::Defaults> defaults) {
        auto panel = std::make_unique<PanelState>(std::move(defaults));
        QObject::connect(panel.get(), &PanelState::armedStartDropped, [this] { ++dropped; });
        return panel;
    }

    // The program's defaults, in a file of this test's own.
    std::shared_ptr<platform::Defaults> userDefaults = std::make_shared<platform::Defaults>(
        test::sandbox() /
        (std::string("PanelStateTest.") +
         testing::UnitTest::GetInstance()->current_test_info()->name() + ".defaults.json"));
    // How often the panel dropped an armed recording start.
    int dropped = 0;
};

TEST_F(PanelStateTest, CreationShowsHomeClosedAndReadsTheStoredPictureInPictureSwitch) {
    struct Case {
        const char* name;
        bool withDefaults;
        std::optional<nlohmann::json> stored;
        bool pipHidden;
    };
    // A stored number 1 counts as hidden, and with no defaults the switch starts shown.
    const std::vector<Case> cases{
        {"nothing stored", true, std::nullopt, false}, {"stored hidden", true, true, true},
        {"stored shown", true, false, false},          {"stored as a number", true, 1, true},
        {"no defaults", false, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The key is removed first because every case writes to the same file.
        userDefaults->remove(PanelState::kPipHiddenKey);
        if (c.stored) {
            userDefaults->set(PanelState::kPipHiddenKey, *c.stored);
        }
        const auto panel = make(c.withDefaults ? userDefaults : nullptr);
        EXPECT_EQ(panel->pipHidden(), c.pipHidden);
        EXPECT_EQ(panel->route(), MenuRoute::Home);
        EXPECT_EQ(panel->notice(), QString());
        EXPECT_EQ(panel->settingsScrollTarget(), SettingsScrollTarget::None);
        EXPECT_FALSE(panel->menuOpen());
        EXPECT_EQ(dropped, 0) << "creation drops nothing";
    }
}

TEST_F(PanelStateTest, RoutesDropTheArmedStartOffTheRecordScreenAndTheNoticeOnAChange) {
    const auto panel = make(userDefaults);
    QSignalSpy routes(panel.get(), &PanelState::routeChanged);
    QSignalSpy notices(panel.get(), &PanelState::noticeChanged);
    struct Step {
        const char* name;
        std::function<void()> act;
        MenuRoute route;
        QString notice;
        int dropped;
        int routeSignals;
        int noticeSignals;
    };
    const QString gone = QStringLiteral("This clip was deleted.");
    // Each go(route) captures its route by value, so the steps can be built ahead and run later.
    const auto go = [&](MenuRoute route) { return [&panel, route] { panel->setRoute(route); }; };
    const auto notice = [&] { panel->showHome(gone); };
    // Counts are cumulative over the steps. Setting any route but Record drops the armed start,
    // even Home on Home. Any real route change clears the notice, but Home on Home keeps it.
    // showHome sets the notice and drops as well, and a second clearNotice signals nothing.
    const std::vector<Step> steps{
        {"a notice on home", notice, MenuRoute::Home, gone, 1, 0, 1},
        {"home again keeps it", go(MenuRoute::Home), MenuRoute::Home, gone, 2, 0, 1},
        {"the record screen", go(MenuRoute::Record), MenuRoute::Record, {}, 2, 1, 2},
        {"staying there", go(MenuRoute::Record), MenuRoute::Record, {}, 2, 1, 2},
        {"leaving it", go(MenuRoute::Library), MenuRoute::Library, {}, 3, 2, 2},
        {"a notice from elsewhere", notice, MenuRoute::Home, gone, 4, 3, 3},
        {"cleared", [&] { panel->clearNotice(); }, MenuRoute::Home, {}, 4, 3, 4},
        {"cleared again", [&] { panel->clearNotice(); }, MenuRoute::Home, {}, 4, 3, 4},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_EQ(panel->route(), step.route);
        EXPECT_EQ(panel->notice(), step.notice);
        EXPECT_EQ(dropped, step.dropped);
        EXPECT_EQ(routes.count(), step.routeSignals);
        EXPECT_EQ(notices.count(), step.noticeSignals);
    }
}

TEST_F(PanelStateTest, ClosingThePanelDropsTheArmedStartEveryTime) {
    const auto panel = make(userDefaults);
    panel->setRoute(MenuRoute::Record);
    QSignalSpy opened(panel.get(), &PanelState::menuOpenChanged);

    // Opening twice signals once and drops nothing.
    panel->setMenuOpen(true);
    panel->setMenuOpen(true);
    EXPECT_TRUE(panel->menuOpen());
    EXPECT_EQ(opened.count(), 1);
    EXPECT_EQ(dropped, 0);

    // Every close drops the armed start, even when the panel was already closed. Only the first
    // close signals, and the route stays on Record.
    panel->setMenuOpen(false);
    EXPECT_FALSE(panel->menuOpen());
    EXPECT_EQ(opened.count(), 2);
    EXPECT_EQ(dropped, 1);
    panel->setMenuOpen(false);
    EXPECT_EQ(opened.count(), 2);
    EXPECT_EQ(dropped, 2) << "a close is a close also when the panel was closed";
    EXPECT_EQ(panel->route(), MenuRoute::Record) << "the route is the closer's to choose";
}

TEST_F(PanelStateTest, ThePictureInPictureSwitchIsStoredAtEverySetAndAnnouncedOnAChange) {
    const auto panel = make(userDefaults);
    QSignalSpy hidden(panel.get(), &PanelState::pipHiddenChanged);
    panel->setPipHidden(true);
    EXPECT_TRUE(panel->pipHidden());
    EXPECT_TRUE(userDefaults->boolValue(PanelState::kPipHiddenKey));
    EXPECT_EQ(hidden.count(), 1);

    // Stored also when it did not change, e.g. after the file lost it.
    userDefaults->remove(PanelState::kPipHiddenKey);
    panel->setPipHidden(true);
    EXPECT_TRUE(userDefaults->boolValue(PanelState::kPipHiddenKey));
    EXPECT_EQ(hidden.count(), 1);

    panel->setPipHidden(false);
    // Showing stores false rather than removing the key.
    EXPECT_TRUE(userDefaults->contains(PanelState::kPipHiddenKey));
    EXPECT_FALSE(userDefaults->boolValue(PanelState::kPipHiddenKey));
    EXPECT_EQ(hidden.count(), 2);
    EXPECT_FALSE(make(userDefaults)->pipHidden()) << "the next run reads it back";

    // Without defaults the switch still changes in memory, and nothing is stored.
    const auto withoutDefaults = make(nullptr);
    withoutDefaults->setPipHidden(true);
    EXPECT_TRUE(withoutDefaults->pipHidden());
}

TEST_F(PanelStateTest, TheScrollTargetIsAnnouncedOnlyOnAChange) {
    const auto panel = make(userDefaults);
    QSignalSpy targets(panel.get(), &PanelState::settingsScrollTargetChanged);
    // The target starts as None, so setting None signals nothing.
    panel->setSettingsScrollTarget(SettingsScrollTarget::None);
    EXPECT_EQ(targets.count(), 0);
    panel->setSettingsScrollTarget(SettingsScrollTarget::EngineUpdate);
    panel->setSettingsScrollTarget(SettingsScrollTarget::EngineUpdate);
    EXPECT_EQ(targets.count(), 1);
    panel->setSettingsScrollTarget(SettingsScrollTarget::None);
    EXPECT_EQ(panel->settingsScrollTarget(), SettingsScrollTarget::None);
    EXPECT_EQ(targets.count(), 2);
}

TEST_F(PanelStateTest, OpeningAndClosingShowTheStartRouteAndClosingDropsTheNotice) {
    const QString gone = QStringLiteral("This clip was deleted.");
    for (const bool onboarded : {true, false}) {
        SCOPED_TRACE(onboarded ? "onboarded" : "first run");
        // kDidCompleteOnboardingKey picks the start route: Home when onboarding is done,
        // Onboarding otherwise.
        userDefaults->set(PanelState::kDidCompleteOnboardingKey, onboarded);
        const MenuRoute start = onboarded ? MenuRoute::Home : MenuRoute::Onboarding;
        const auto panel = make(userDefaults);
        QSignalSpy opened(panel.get(), &PanelState::menuOpenChanged);
        QSignalSpy openings(panel.get(), &PanelState::menuOpened);
        panel->setRoute(MenuRoute::Library);

        // openMenu jumps to the start route every time, even on a panel that is already open. It
        // fires menuOpened on each call but menuOpenChanged only when the panel was closed.
        panel->openMenu();
        EXPECT_TRUE(panel->menuOpen());
        EXPECT_EQ(panel->route(), start);
        panel->setRoute(MenuRoute::Record);
        panel->openMenu();
        EXPECT_EQ(panel->route(), start) << "an opening of the open panel starts over too";
        EXPECT_EQ(opened.count(), 1);
        EXPECT_EQ(openings.count(), 2);

        panel->showHome(gone);
        panel->setRoute(MenuRoute::Record);
        panel->showHome(gone);
        const int droppedBefore = dropped;
        // Closing resets the route to the start route, clears the notice and drops the armed
        // start.
        panel->closeMenu();
        EXPECT_FALSE(panel->menuOpen());
        EXPECT_EQ(panel->route(), start);
        EXPECT_EQ(panel->notice(), QString());
        EXPECT_GT(dropped, droppedBefore);
        EXPECT_EQ(opened.count(), 2);

        panel->toggleMenu();
        EXPECT_TRUE(panel->menuOpen());
        panel->toggleMenu();
        EXPECT_FALSE(panel->menuOpen());
        // Two toggles add two open changes to the two from before.
        EXPECT_EQ(opened.count(), 4);
    }
    // With no defaults the panel counts as not onboarded.
    EXPECT_EQ(make(nullptr)->startRoute(), MenuRoute::Onboarding) << "no defaults: not onboarded";
}

}  // namespace
}  // namespace velmora
