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
    void advance(milliseconds by) {
        clock->advance(by);
        model.runDue();
    }

    std::shared_ptr<platform::VirtualClock> clock = std::make_shared<platform::VirtualClock>();
    std::vector<std::filesystem::path> made;
    HoverPreviewModel model{clock, [this](const std::filesystem::path& movie) {
                                made.push_back(movie);
                                return std::make_unique<ClipLoopPlayer>(movie, clock);
                            }};
    const QUrl movie = QUrl::fromLocalFile(QStringLiteral("/clips/A1.mov"));
};

TEST_F(HoverPreviewModelTest, HoveringKeepsOnePlayerAndLeavingReleasesIt) {
    QSignalSpy players(&model, &HoverPreviewModel::playerChanged);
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
    EXPECT_EQ(players.count(), 2);

    model.setHovering(true, movie);
    EXPECT_EQ(made.size(), 2u) << "a new hover starts a new player";
}

TEST_F(HoverPreviewModelTest, ClosingIsIgnoredWhileTapsAreSuppressedAndOnlyTheLatestPopEndsIt) {
    model.setHovering(true, movie);
    model.pop();
    EXPECT_TRUE(model.suppressTap());
    advance(milliseconds(300));
    model.setPresented(false);
    EXPECT_TRUE(model.enlarged()) << "a click outside during the suppression keeps it open";

    model.pop();  // a second pop at 300 ms
    advance(milliseconds(200));
    EXPECT_TRUE(model.suppressTap()) << "the first pop's time is over, the second's is not";
    advance(milliseconds(249));
    EXPECT_TRUE(model.suppressTap());
    advance(milliseconds(1));
    EXPECT_FALSE(model.suppressTap()) << "450 ms after the second pop";

    model.setPresented(false);
    EXPECT_FALSE(model.enlarged());
    model.setPresented(true);
    EXPECT_TRUE(model.enlarged());
}

// What closes the pop-out: the pointer leaving its owner, whenever; a press outside it once the
// suppression after the pop is over; its owner going out of sight. Never a press on the pop-out.
TEST_F(HoverPreviewModelTest, ThePopoutClosesWhenThePointerLeavesOrOnAPressOutsideIt) {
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
            rule.runDue();
        }
        EXPECT_EQ(rule.enlarged(), c.enlarged) << c.name;
        EXPECT_EQ(rule.player() != nullptr, c.playing) << c.name;
    }
}

TEST_F(HoverPreviewModelTest, ThePopoutSitsBesideTheOwnerOnTheScreen) {
    const QRect screen(0, 0, 1280, 800);
    struct Case {
        QRect owner;
        QPoint expected;
    };
    const Case cases[] = {
        {{100, 300, 56, 32}, {164, 181}},   // trailing side, centred
        {{900, 300, 56, 32}, {412, 181}},   // no room on the trailing side: leading
        {{100, 10, 56, 32}, {164, 0}},      // kept below the top
        {{100, 780, 56, 20}, {164, 530}},   // kept above the bottom
        {{400, 300, 800, 32}, {800, 181}},  // no room on either side: kept on the screen
    };
    for (const Case& c : cases) {
        const QRect frame = HoverPreviewModel::popoutFrame(c.owner, screen);
        EXPECT_EQ(frame.topLeft(), c.expected) << c.owner.x() << "," << c.owner.y();
        EXPECT_EQ(frame.size(), QSize(480, 270));
    }
}

}  // namespace
}  // namespace velmora
