/*
 * Tests ViewersCard. forState takes the swapped, hidden and receiving flags, the app mode, effect
 * support and the effect flag. It yields the card's layout, the viewers' layer and a caption.
 * animationBetween compares two of those results and picks the transition between them.
 */
#include "Velmora/core/screens/ViewersCard.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// Hiding always gives a Normal layout with a show button. When the card is not hidden, the inset
// appears only while frames are arriving. The swapped layout needs a swap with frames arriving,
// and a swap without frames falls back to Normal with no layer.
TEST(ViewersCard, TheViewersPictureIsLargeOnlyWhenSwappedShownAndArriving) {
    using Layout = ViewersCard::Layout;
    using Layer = ViewersCard::ViewersLayer;
    struct Case {
        bool swapped;
        bool hidden;
        bool receiving;
        Layout layout;
        Layer layer;
    };
    const Case cases[] = {
        {false, false, false, Layout::Normal, Layer::None},
        {false, false, true, Layout::Normal, Layer::Inset},
        {false, true, false, Layout::Normal, Layer::ShowButton},
        {false, true, true, Layout::Normal, Layer::ShowButton},
        {true, false, true, Layout::Swapped, Layer::Inset},
        {true, false, false, Layout::Normal, Layer::None},
        {true, true, false, Layout::Normal, Layer::ShowButton},
        {true, true, true, Layout::Normal, Layer::ShowButton},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.swapped << c.hidden << c.receiving);
        const auto card =
            ViewersCard::forState(c.swapped, c.hidden, c.receiving, AppMode::Live, true, false);
        EXPECT_EQ(card.layout, c.layout);
        EXPECT_EQ(card.viewersLayer, c.layer);
    }
}

// Loop mode always gets the loop caption, whatever the support and effect flags are. Live mode
// gets the effect caption only when the effect is both supported and on. A swapped layout never
// shows a caption.
TEST(ViewersCard, TheCaptionExplainsALoopOrAnEffectInTheNormalLayoutOnly) {
    struct Case {
        AppMode mode;
        bool supported;
        bool effect;
        bool swapped;
        const char* caption;
    };
    const Case cases[] = {
        {AppMode::Loop, false, false, false, "Live preview — viewers see your loop"},
        {AppMode::Loop, true, true, false, "Live preview — viewers see your loop"},
        {AppMode::Live, true, true, false, "Viewers see the effect"},
        {AppMode::Live, false, true, false, ""},
        {AppMode::Live, true, false, false, ""},
        {AppMode::Idle, true, false, false, ""},
        {AppMode::Loop, true, true, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        const auto card =
            ViewersCard::forState(c.swapped, false, true, c.mode, c.supported, c.effect);
        EXPECT_EQ(card.caption, QString::fromUtf8(c.caption));
    }
}

// Any change of layout springs, including a swapped card whose frames stop or start. When the
// layout stays the same, the viewers layer eases in as it goes away (to the show button or to
// nothing) and eases out when it leaves the show button or gains its first frames. A layer that
// does not change does not animate.
TEST(ViewersCard, ASwapSpringsAndTheViewersPictureEasesOutAndIn) {
    using Animation = ViewersCard::Animation;
    struct Card {
        bool swapped;
        bool hidden;
        bool receiving;
    };
    struct Case {
        const char* name;
        Card from;
        Card to;
        Animation animation;
    };
    const Case cases[] = {
        {"swap", {false, false, true}, {true, false, true}, Animation::Spring},
        {"swap back", {true, false, true}, {false, false, true}, Animation::Spring},
        {"swapped, the frames stop", {true, false, true}, {true, false, false}, Animation::Spring},
        {"hide", {false, false, true}, {false, true, true}, Animation::EaseIn},
        {"hidden, the mirror stops", {false, true, true}, {false, true, false}, Animation::None},
        {"show", {false, true, false}, {false, false, false}, Animation::EaseOut},
        {"first frames", {false, false, false}, {false, false, true}, Animation::EaseOut},
        {"frames stop", {false, false, true}, {false, false, false}, Animation::EaseIn},
        {"swapped, shown again", {true, true, false}, {true, false, false}, Animation::EaseOut},
        {"swapped, frames arrive", {true, false, false}, {true, false, true}, Animation::Spring},
        {"nothing changes", {false, false, true}, {false, false, true}, Animation::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The helper fixes Live mode with the effect supported and off, so only the three card
        // flags vary.
        auto card = [](Card s) {
            return ViewersCard::forState(s.swapped, s.hidden, s.receiving, AppMode::Live, true,
                                         false);
        };
        EXPECT_EQ(ViewersCard::animationBetween(card(c.from), card(c.to)), c.animation);
    }
    // The caption alone changes at once.
    EXPECT_EQ(ViewersCard::animationBetween(
                  ViewersCard::forState(false, false, true, AppMode::Live, true, false),
                  ViewersCard::forState(false, false, true, AppMode::Loop, true, false)),
              Animation::None);
}

}  // namespace
}  // namespace velmora
