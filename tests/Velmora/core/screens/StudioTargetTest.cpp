/*
 * Tests StudioTarget. forTarget picks the instruction text and the ghost clip from whether the
 * target is live and from the target and active clips. keyOperation maps plain Return and
 * Shift-Return to an operation for that target.
 */
#include "Velmora/core/screens/StudioTarget.h"

#include <gtest/gtest.h>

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
    // Heading for a loop ghosts the target clip, whatever is looping. Heading live ghosts the clip
    // currently looping, or nothing if no clip is looping.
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
        // Plain Return always performs. Shift-Return aligns only when the target is live and does
        // nothing when the target is a loop.
        EXPECT_EQ(StudioTarget::keyOperation(c.live, false), Op::Perform);
        EXPECT_EQ(StudioTarget::keyOperation(c.live, true), c.shiftReturn);
    }
}

}  // namespace
}  // namespace velmora
