/*
 * Pins the fixed table of hotkey actions: their order in kHotkeyActions, numeric ids, internal
 * names, user-facing titles, linked live effects and default bindings. The first test walks one
 * row per action in table order, so adding or reordering an action breaks both the index
 * comparison and the per-field checks. The second test covers ids that map back to no action.
 */
#include "Velmora/core/hotkeys/HotkeyAction.h"

#include <gtest/gtest.h>

#include <QMetaEnum>

#include <iterator>
#include <limits>
#include <optional>
#include <vector>

namespace velmora {
namespace {

TEST(HotkeyAction, EveryRowInOrderWithIdNameTitleShortcutAndEffect) {
    struct Case {
        HotkeyAction action;
        std::uint32_t id;
        const char* name;
        const char* title;
        std::uint32_t keyCode;
        const char* display;
        std::optional<LiveFXEffect> effect;
    };
    // Ids are not in table order: Align sits second but has id 4. The loop therefore proves the id
    // is a stored property, not the row index plus one.
    const Case cases[] = {
        {HotkeyAction::Instant, 1, "instant", "Switch loop / live instantly", 37, "⌃⌥L",
         std::nullopt},
        {HotkeyAction::Align, 4, "align", "Switch with alignment", 0, "⌃⌥A", std::nullopt},
        {HotkeyAction::Record, 2, "record", "Start / stop recording", 15, "⌃⌥R", std::nullopt},
        {HotkeyAction::Menu, 3, "menu", "Open / close menu", 46, "⌃⌥M", std::nullopt},
        {HotkeyAction::FreezeFX, 5, "freezeFX", "Freeze live camera", 3, "⌃⌥F",
         LiveFXEffect::Freeze},
        {HotkeyAction::LagFX, 6, "lagFX", "Toggle lag effect", 5, "⌃⌥G", LiveFXEffect::Lag},
        {HotkeyAction::BitrateFX, 7, "bitrateFX", "Toggle low bitrate effect", 11, "⌃⌥B",
         LiveFXEffect::Bitrate},
    };
    // Checked with ASSERT so the indexed loop never reads past the end of kHotkeyActions when the
    // table grows or shrinks.
    ASSERT_EQ(kHotkeyActions.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.display);
        EXPECT_EQ(kHotkeyActions[i], c.action);
        EXPECT_EQ(hotkeyId(c.action), c.id);
        EXPECT_EQ(hotkeyActionFromId(c.id), c.action);
        EXPECT_STREQ(hotkeyActionName(c.action), c.name);
        EXPECT_EQ(hotkeyActionTitle(c.action), QString::fromUtf8(c.title));
        EXPECT_EQ(hotkeyActionEffect(c.action), c.effect);
        const HotkeyBinding binding = defaultBinding(c.action);
        EXPECT_EQ(binding.keyCode, c.keyCode);
        // Every default uses the same modifier bits, 0x1800, which is the control bit 0x1000 plus
        // the option bit 0x0800.
        EXPECT_EQ(binding.carbonMods, 0x1800u);
        EXPECT_EQ(binding.display, QString::fromUtf8(c.display));
        // This is a byte count in UTF-8: each of the two modifier symbols takes three bytes and
        // the letter one, so 3 + 3 + 1 = 7. A display in the spelled-out Ctrl+Alt+L form would
        // fail here.
        EXPECT_EQ(binding.display.toUtf8().size(), 7);
    }
    // The values QML names the actions by are their ids.
    const QMetaEnum meta = QMetaEnum::fromType<HotkeyAction>();
    // The Qt meta-enum must expose exactly one key per row, so an enum value added without a table
    // row is caught.
    ASSERT_EQ(meta.keyCount(), static_cast<int>(std::size(cases)));
    EXPECT_EQ(meta.keyToValue("Menu"), 3);
    EXPECT_EQ(meta.keyToValue("BitrateFX"), 7);
}

TEST(HotkeyAction, IdsOutsideOneToSevenNameNoAction) {
    // Zero, the two ids just past the largest, and the largest 32-bit value.
    for (const std::uint32_t id : {0u, 8u, 9u, std::numeric_limits<std::uint32_t>::max()}) {
        EXPECT_EQ(hotkeyActionFromId(id), std::nullopt) << id;
    }
}

}  // namespace
}  // namespace velmora
