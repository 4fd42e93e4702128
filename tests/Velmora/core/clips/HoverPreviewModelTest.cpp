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

TEST_F(HoverPreviewModelTest, HoveringKeepsOnePlayerAndLeavingReleasesItAndThePopout) {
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

    model.pop();
    EXPECT_TRUE(model.enlarged());
    model.setHovering(false, movie);
    EXPECT_EQ(model.player(), nullptr);
    EXPECT_FALSE(model.enlarged()) << "leaving closes the pop-out";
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
