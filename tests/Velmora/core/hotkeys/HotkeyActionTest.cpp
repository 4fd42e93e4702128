#include "Velmora/core/hotkeys/HotkeyAction.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace velmora {
namespace {

TEST(HotkeyAction, ActionsInOrderWithIdsAndDefaultShortcuts) {
    struct Case {
        HotkeyAction action;
        std::uint32_t id;
        std::uint32_t keyCode;
        const char* display;
    };
    const Case cases[] = {
        {HotkeyAction::Instant, 1, 37, "⌃⌥L"},   {HotkeyAction::Align, 4, 0, "⌃⌥A"},
        {HotkeyAction::Record, 2, 15, "⌃⌥R"},    {HotkeyAction::Menu, 3, 46, "⌃⌥M"},
        {HotkeyAction::FreezeFX, 5, 3, "⌃⌥F"},   {HotkeyAction::LagFX, 6, 5, "⌃⌥G"},
        {HotkeyAction::BitrateFX, 7, 11, "⌃⌥B"},
    };
    ASSERT_EQ(kHotkeyActions.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.display);
        EXPECT_EQ(kHotkeyActions[i], c.action);
        EXPECT_EQ(hotkeyId(c.action), c.id);
        EXPECT_EQ(hotkeyActionFromId(c.id), c.action);
        const HotkeyBinding binding = defaultBinding(c.action);
        EXPECT_EQ(binding.keyCode, c.keyCode);
        EXPECT_EQ(binding.carbonMods, 0x1800u);
        EXPECT_EQ(binding.display, QString::fromUtf8(c.display));
        EXPECT_EQ(binding.display.toUtf8().size(), 7);
    }
}

TEST(HotkeyAction, IdsOutsideOneToSevenNameNoAction) {
    for (const std::uint32_t id : {0u, 8u, 9u, std::numeric_limits<std::uint32_t>::max()}) {
        EXPECT_EQ(hotkeyActionFromId(id), std::nullopt) << id;
    }
}

}  // namespace
}  // namespace velmora
