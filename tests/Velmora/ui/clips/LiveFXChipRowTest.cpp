/*
 * Tests LiveFXChipRow's static helpers. They cover which of the three effect chips is active or
 * highlighted, the tint each state picks, what a click selects, how hover enter and leave events
 * combine, and the hint text chosen by a flag.
 */
#include "Velmora/ui/clips/LiveFXChipRow.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

constexpr auto kLag = LiveFXEffect::Lag;
constexpr auto kFreeze = LiveFXEffect::Freeze;
constexpr auto kBitrate = LiveFXEffect::Bitrate;
// An empty effect, standing for "no current effect" or "nothing hovered".
constexpr std::optional<LiveFXEffect> kNone;

TEST(LiveFXChipRowTest, ActiveAndHighlightedChipsAndTheirTints) {
    struct Case {
        bool supported;
        std::optional<LiveFXEffect> current;
        std::optional<LiveFXEffect> hovered;
        // In kChips order, the tint the lag, freeze and bitrate chips should each get.
        std::array<const char*, 3> tints;  // lag, freeze, bitrate
    };
    // Unsupported means nothing is active or highlighted. Otherwise the current chip gets onCoral,
    // a hovered chip that is not current gets textPrimary, and hovering the current chip leaves it
    // onCoral.
    const Case cases[] = {
        {true, kNone, kNone, {"textSecondary", "textSecondary", "textSecondary"}},
        {true, kFreeze, kNone, {"textSecondary", "onCoral", "textSecondary"}},
        {true, kFreeze, kLag, {"textPrimary", "onCoral", "textSecondary"}},
        {true, kFreeze, kFreeze, {"textSecondary", "onCoral", "textSecondary"}},
        {false, kBitrate, kLag, {"textSecondary", "textSecondary", "textSecondary"}},
    };
    for (const Case& c : cases) {
        for (std::size_t i = 0; i < 3; ++i) {
            const LiveFXEffect chip = LiveFXChipRow::kChips[i].effect;
            const bool active = LiveFXChipRow::isActive(chip, c.supported, c.current);
            const bool highlighted =
                LiveFXChipRow::isHighlighted(chip, c.supported, c.hovered, c.current);
            // In no case may one chip be both active and highlighted.
            EXPECT_FALSE(active && highlighted);
            EXPECT_EQ(LiveFXChipRow::tint(active, highlighted), c.tints[i]) << i;
        }
    }
    EXPECT_EQ(LiveFXChipRow::kChips[2].label, "Low bitrate");
    EXPECT_EQ(LiveFXChipRow::kChips[2].selectedSymbol, "square.grid.3x3.fill");
}

TEST(LiveFXChipRowTest, ClicksHoversAndHints) {
    using Chosen = std::optional<std::optional<LiveFXEffect>>;
    EXPECT_EQ(LiveFXChipRow::select(kFreeze, false, true), Chosen(kFreeze));
    EXPECT_EQ(LiveFXChipRow::select(kFreeze, true, true), Chosen(kNone)) << "the active one: off";
    EXPECT_EQ(LiveFXChipRow::select(kLag, false, false), Chosen()) << "unsupported: nothing";

    // Lag's leave arrives after Freeze's enter: Freeze stays highlighted.
    auto hovered = LiveFXChipRow::hover(true, kLag, kNone);
    hovered = LiveFXChipRow::hover(true, kFreeze, hovered);
    hovered = LiveFXChipRow::hover(false, kLag, hovered);
    EXPECT_EQ(hovered, kFreeze);
    // A leave for the chip that is hovered clears the hover.
    EXPECT_EQ(LiveFXChipRow::hover(false, kFreeze, hovered), kNone);

    // The flag picks between the restart wording and the wait-for-update wording.
    EXPECT_EQ(LiveFXChipRow::hint(true),
              "Live effects arrive with the camera update. Restart your computer to finish it.");
    EXPECT_EQ(LiveFXChipRow::hint(false),
              "Live effects need the newest camera engine. It updates by itself at a safe moment.");
}

}  // namespace
}  // namespace velmora
