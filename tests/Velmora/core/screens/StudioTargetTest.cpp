#include "Velmora/core/screens/StudioTarget.h"

#include <gtest/gtest.h>

#include "Velmora/core/screens/ViewersCard.h"

namespace velmora {
namespace {

using Op = StudioTarget::Operation;

TEST(StudioTarget, TheTargetChoosesTextGhostAndKeys) {
    const std::optional<std::string> none;
    struct Case {
        const char* name;
        bool live;
        std::optional<std::string> targetClip;
        std::optional<std::string> activeClip;
        const char* instruction;
        std::optional<std::string> ghost;
        Op shiftReturn;
    };
    const char* toLoop = "Line yourself up with the clip, then start the loop.";
    const char* toLive = "Line up with the loop, then cut to your live camera.";
    const Case cases[] = {
        {"loop while live", false, "b", none, toLoop, "b", Op::None},
        {"another loop while looping", false, "b", "a", toLoop, "b", Op::None},
        {"live while looping", true, none, "a", toLive, "a", Op::Aligned},
        {"live with nothing looping", true, none, none, toLive, none, Op::Aligned},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto target = StudioTarget::forTarget(c.live, c.targetClip, c.activeClip);
        EXPECT_EQ(target.toLoop, !c.live);
        EXPECT_EQ(target.instruction, QString::fromUtf8(c.instruction));
        EXPECT_EQ(target.ghostClipId, c.ghost);
        EXPECT_EQ(StudioTarget::keyOperation(c.live, false), Op::Perform);
        EXPECT_EQ(StudioTarget::keyOperation(c.live, true), c.shiftReturn);
    }
}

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

}  // namespace
}  // namespace velmora
