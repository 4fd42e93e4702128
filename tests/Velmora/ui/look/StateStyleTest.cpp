/*
 * Checks that style() gives each AppMode a fixed look made of a palette colour, a text colour, a
 * symbol name and a label. The expected values sit in one table, and each row's label is traced
 * when a check fails.
 */
#include "Velmora/ui/look/StateStyle.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(AppMode, EachModeHasItsFixedLook) {
    struct Case {
        AppMode mode;
        PaletteColor color;
        PaletteColor textColor;
        const char* symbol;
        const char* label;
    };
    const Case cases[] = {
        {AppMode::Idle, PaletteColor::TextSecondary, PaletteColor::TextSecondary, "moon.zzz.fill",
         "Idle"},
        {AppMode::Live, PaletteColor::Mint, PaletteColor::MintInk, "dot.radiowaves.left.and.right",
         "Live"},
        {AppMode::Loop, PaletteColor::Coral, PaletteColor::CoralInk, "repeat", "Looping"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const StateStyle s = style(c.mode);
        EXPECT_EQ(s.color, c.color);
        EXPECT_EQ(s.textColor, c.textColor);
        // The table holds UTF-8 C strings, so symbols and labels are converted to QString before
        // the comparison.
        EXPECT_EQ(s.symbol, QString::fromUtf8(c.symbol));
        EXPECT_EQ(s.label, QString::fromUtf8(c.label));
    }
}

}  // namespace
}  // namespace velmora
