/*
 * Checks HoverPreviewModel, which creates a ClipLoopPlayer through a factory while a thumbnail is
 * hovered, can pop that preview out into an enlarged window, and decides when the window closes.
 * Time runs on a virtual clock, and runDue fires any timers that have fallen due, so the
 * tap-suppression period after a pop ends at an exact moment. The tests cover reusing and
 * releasing the player, suppression timed from the latest pop, the close rules as step sequences,
 * and the geometry of popoutFrame.
 */
#include "Velmora/core/clips/HoverPreviewModel.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "Velmora/core/clips/ClipLoopPlayer.h"
#include "tests/support/VirtualClock.h"

namespace velmora {
namespace {

using std::chrono::milliseconds;

class HoverPreviewModelTest : public testing::Test {
protected:
    // Moves the clock and then fires any timers that are due, so checks that follow see the state
    // at the new time.
    void advance(milliseconds by) {
        clock->advance(by);
        model.runDue();
    }

    std::shared_ptr<platform::VirtualClock> clock = std::make_shared<platform::VirtualClock>();
    std::vector<std::filesystem::path> made;
    // The factory records each movie path it is asked for, so the tests can count how many players
    // were made.
    HoverPreviewModel model{clock, [this](const std::filesystem::path& movie) {
                                made.push_back(movie);
                                return std::make_unique<ClipLoopPlayer>(movie, clock);
                            }};
    const QUrl movie = QUrl::fromLocalFile(QStringLiteral("/clips/A1.mov"));
};

TEST_F(HoverPreviewModelTest, HoveringKeepsOnePlayerAndLeavingReleasesIt) {
    QSignalSpy players(&model, &HoverPreviewModel::playerChanged);
    // Popping with no running preview is ignored: nothing is enlarged and no suppression starts.
    model.pop();
    EXPECT_FALSE(model.enlarged()) << "no pop without a running preview";
    EXPECT_FALSE(model.suppressTap());

    model.setHovering(true, movie);
    QObject* first = model.player();
    ASSERT_NE(first, nullptr);
    model.setHovering(true, movie);
    EXPECT_EQ(model.player(), first) << "hovering on again keeps the first player";
    EXPECT_EQ(made, std::vector<std::filesystem::path>{"/clips/A1.mov"});

    model.setHovering(false, movie);
    EXPECT_EQ(model.player(), nullptr);
    // Two signals: one when the player was created and one when it was released. The repeated
    // hover on the same movie emitted nothing.
    EXPECT_EQ(players.count(), 2);

    model.setHovering(true, movie);
    EXPECT_EQ(made.size(), 2u) << "a new hover starts a new player";
}

TEST_F(HoverPreviewModelTest, ClosingIsIgnoredWhileTapsAreSuppressedAndOnlyTheLatestPopEndsIt) {
    model.setHovering(true, movie);
    model.pop();
    EXPECT_TRUE(model.suppressTap());
    advance(milliseconds(300));
    // The window reporting that it closed is ignored while taps are suppressed.
    model.setPresented(false);
    EXPECT_TRUE(model.enlarged()) << "a click outside during the suppression keeps it open";

    // The second pop restarts the 450 ms suppression from 300 ms, so it lasts until 750 ms. The
    // checks fall at 500 and 749 ms (still suppressed) and at 750 ms (over).
    model.pop();  // a second pop at 300 ms
    advance(milliseconds(200));
    EXPECT_TRUE(model.suppressTap()) << "the first pop's time is over, the second's is not";
    advance(milliseconds(249));
    EXPECT_TRUE(model.suppressTap());
    advance(milliseconds(1));
    EXPECT_FALSE(model.suppressTap()) << "450 ms after the second pop";

    // With suppression over, the presented flag drives enlarged directly, both off and back on.
    model.setPresented(false);
    EXPECT_FALSE(model.enlarged());
    model.setPresented(true);
    EXPECT_TRUE(model.enlarged());
}

// What closes the pop-out: the pointer leaving its owner, whenever; a press outside it once the
// suppression after the pop is over; its owner going out of sight. Never a press on the pop-out.
TEST_F(HoverPreviewModelTest, ThePopoutClosesWhenThePointerLeavesOrOnAPressOutsideIt) {
    // Wait100 lands inside the suppression after a pop; Wait450 reaches its end.
    enum class Step { Enter, Leave, Pop, Wait100, Wait450, PressOutside, PressOnPopout, Hide };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool enlarged;
        bool playing;
    };
    using enum Step;
    const Case cases[] = {
        {"leaving the owner closes it and stops the preview",
         {Enter, Pop, Wait450, Leave},
         false,
         false},
        {"leaving during the suppression closes it too",
         {Enter, Pop, Wait100, Leave},
         false,
         false},
        {"a press on it keeps it", {Enter, Pop, Wait450, PressOnPopout}, true, true},
        {"a press outside during the suppression is ignored",
         {Enter, Pop, Wait100, PressOutside},
         true,
         true},
        {"a press outside afterwards closes it; the preview plays on in the owner",
         {Enter, Pop, Wait450, PressOutside},
         false,
         true},
        {"the owner hidden closes it even during the suppression",
         {Enter, Pop, Wait100, Hide},
         false,
         true},
        {"a press outside while only previewing changes nothing",
         {Enter, Wait450, PressOutside},
         false,
         true},
        {"leaving once it closed releases the player",
         {Enter, Pop, Wait450, PressOutside, Leave},
         false,
         false},
        {"back on the owner plays a new preview, not popped out",
         {Enter, Pop, Leave, Enter},
         false,
         true},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh model, so enlarged and player state never leak from one case into
        // the next.
        HoverPreviewModel rule(clock, [this](const std::filesystem::path& path) {
            return std::make_unique<ClipLoopPlayer>(path, clock);
        });
        for (const Step step : c.steps) {
            switch (step) {
                case Enter:
                    rule.setHovering(true, movie);
                    break;
                case Leave:
                    rule.setHovering(false, movie);
                    break;
                case Pop:
                    rule.pop();
                    break;
                case Wait100:
                    clock->advance(milliseconds(100));
                    break;
                case Wait450:
                    clock->advance(milliseconds(450));
                    break;
                case PressOutside:
                    rule.pressed(false);
                    break;
                case PressOnPopout:
                    rule.pressed(true);
                    break;
                case Hide:
                    rule.ownerHidden();
                    break;
            }
            // Fires due timers after every step, so a suppression that has ended is already
            // cleared before the next press or leave.
            rule.runDue();
        }
        EXPECT_EQ(rule.enlarged(), c.enlarged) << c.name;
        // Playing means the model still holds a player.
        EXPECT_EQ(rule.player() != nullptr, c.playing) << c.name;
    }
}

// Beside the panel that holds the thumbnail, never over it, and inside the work area; the window
// reaches the 8 px margin past the card.
TEST_F(HoverPreviewModelTest, ThePopoutStandsBesideThePanelInsideTheWorkArea) {
    constexpr int kMargin = 8;
    struct Case {
        const char* what;
        QRect owner;
        QRect panel;
        QRect available;
        QPoint expected;
    };
    const QRect wide(0, 0, 1280, 800);
    const Case cases[] = {
        {"panel at the right: left of it, below the top",
         {892, 50, 56, 32},
         {872, 30, 400, 620},
         wide,
         {376, 8}},
        {"1024 x 600, bar at the top: left of the panel, below the bar",
         {636, 56, 56, 32},
         {616, 36, 400, 556},
         {0, 30, 1024, 570},
         {120, 38}},
        {"panel at the left: right of it, level with the thumbnail",
         {66, 400, 56, 32},
         {46, 100, 400, 620},
         {40, 0, 1240, 800},
         {462, 281}},
        {"a thumbnail near the bottom: its window above the bar",
         {892, 740, 56, 32},
         {872, 144, 400, 620},
         {0, 0, 1280, 770},
         {376, 492}},
        {"no room on either side: the roomier one, kept in the work area",
         {220, 300, 56, 32},
         {200, 0, 400, 600},
         {0, 0, 800, 600},
         {312, 181}},
    };
    for (const Case& c : cases) {
        // In the first case the frame sits left of the panel: 872 − 8 − 480 − 8 = 376, and 8 px
        // below the work area's top. In the third it sits right of the panel at 446 + 8 + 8 = 462,
        // centred on the thumbnail: 416 − 135 = 281.
        const QRect frame = HoverPreviewModel::popoutFrame(c.owner, c.panel, c.available, kMargin);
        EXPECT_EQ(frame.topLeft(), c.expected) << c.what;
        EXPECT_EQ(frame.size(), QSize(480, 270)) << c.what;
        // The window is the frame grown by the margin on each side. It is this window that must
        // fit inside the work area.
        const QRect window = frame.adjusted(-kMargin, -kMargin, kMargin, kMargin);
        EXPECT_TRUE(c.available.contains(window)) << c.what << ": inside the work area";
        // 504 is the 480 px frame plus its two 8 px margins plus an 8 px gap. The no-room case
        // fails this test and so skips the side check.
        if (c.panel.left() - c.available.left() >= 504 ||
            c.available.right() - c.panel.right() >= 504) {
            EXPECT_FALSE(window.intersects(c.panel.adjusted(-7, 0, 7, 0)))
                << c.what << ": 8 px beside the panel";
        }
    }
}

}  // namespace
}  // namespace velmora
