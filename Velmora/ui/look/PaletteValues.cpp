/*
 * Holds the light and dark sRGB value of each palette colour and turns them into QColors. It also
 * lists the text-on-fill pairs that must stay readable and computes the contrast ratio of two
 * colours, so those pairs can be checked against 4.5:1. Finally, it gives the translucent
 * separator colour.
 */
#include "Velmora/ui/look/PaletteValues.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace velmora {

PaletteValues paletteValues(PaletteColor color) {
    // Each case returns its own pair. OnCoral breaks out to the return after the switch, which
    // also serves any value outside the enum.
    switch (color) {
        case PaletteColor::Coral:
            return {0xFF6B6B, 0xFF7A78};
        case PaletteColor::CoralWash:
            return {0xFFF0EF, 0x3A2A2B};
        case PaletteColor::Mint:
            return {0x2ED3A0, 0x3EE3B0};
        case PaletteColor::MintWash:
            return {0xE4FAF3, 0x1E332C};
        case PaletteColor::TextPrimary:
            return {0x1B1A1F, 0xF4F2F7};
        case PaletteColor::TextSecondary:
            return {0x6E6C78, 0xA7A4B0};
        case PaletteColor::TextTertiary:
            return {0x9C99A6, 0x817E8A};
        case PaletteColor::Fill:
            return {0xE7E5EC, 0x34323B};
        case PaletteColor::PanelBackground:
            return {0xF7F5F2, 0x201F25};
        case PaletteColor::Canvas:
            return {0xF7F5F2, 0x201F25};
        case PaletteColor::Surface:
            return {0xFFFFFF, 0x2A2930};
        case PaletteColor::Border:
            return {0xE7E5EC, 0x34323B};
        case PaletteColor::Success:
            return {0x30C46B, 0x42D67E};
        case PaletteColor::Warning:
            return {0xFFB020, 0xFFC04D};
        case PaletteColor::Danger:
            return {0xE5484D, 0xF26669};
        case PaletteColor::CoralInk:
            return {0xC22F2C, 0xFF7A78};
        case PaletteColor::MintInk:
            return {0x0B7D5D, 0x3EE3B0};
        case PaletteColor::SuccessInk:
            return {0x15753A, 0x42D67E};
        case PaletteColor::WarningInk:
            return {0x9A5B00, 0xFFC04D};
        case PaletteColor::DangerInk:
            return {0xC5303A, 0xF26669};
        case PaletteColor::CoralFill:
            return {0xD63A37, 0xFF7A78};
        case PaletteColor::CoralFillPressed:
            return {0xC22F2C, 0xF0514E};
        case PaletteColor::OnCoral:
            break;
    }
    return {0xFFFFFF, 0x1B1A1F};
}

QColor paletteColor(PaletteColor color, bool dark) {
    const PaletteValues values = paletteValues(color);
    // fromRgb ignores the alpha byte of a QRgb, so the result is opaque even though the table
    // leaves the top byte 0.
    return QColor::fromRgb(dark ? values.dark : values.light);
}

std::span<const TextOnFill> textOnFillPairs() {
    // A static constexpr array, so the returned span points at storage that lasts for the whole
    // run.
    static constexpr std::array<TextOnFill, 6> kPairs{{
        {PaletteColor::OnCoral, PaletteColor::CoralFill},
        {PaletteColor::OnCoral, PaletteColor::CoralFillPressed},
        {PaletteColor::CoralInk, PaletteColor::CoralWash},
        {PaletteColor::MintInk, PaletteColor::MintWash},
        {PaletteColor::TextPrimary, PaletteColor::Fill},
        {PaletteColor::TextPrimary, PaletteColor::Surface},
    }};
    return kPairs;
}

namespace {

double relativeLuminance(const QColor& color) {
    const auto linear = [](double channel) {
        // Undoes the sRGB transfer curve per channel: values up to 0.04045 are linear, and the
        // rest follow the 2.4 power.
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    // Only red, green and blue enter the sum; alpha is never read.
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) +
           0.0722 * linear(color.blueF());
}

}  // namespace

double contrastRatio(const QColor& a, const QColor& b) {
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    // The brighter luminance always goes on top, so argument order does not matter. The 0.05 terms
    // bound the result: black on white gives (1 + 0.05) / (0 + 0.05) = 21, and equal colours give
    // 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor separatorColor(bool dark) {
    constexpr int kAlpha = 26;  // 10 %
    return dark ? QColor(255, 255, 255, kAlpha) : QColor(0, 0, 0, kAlpha);
}

}  // namespace velmora
