#pragma once

namespace velmora {

// The named colours of the tray program's palette, in the palette's order. Each name carries a
// light and a dark value; views resolve a name for the current appearance, so models keep names.
enum class PaletteColor {
    Coral,
    CoralWash,
    Mint,
    MintWash,
    TextPrimary,
    TextSecondary,
    TextTertiary,
    Fill,
    PanelBackground,
    Canvas,
    Surface,
    Border,
    Success,
    Warning,
    Danger,
    CoralInk,
    MintInk,
    SuccessInk,
    WarningInk,
    DangerInk,
    CoralFill,
    CoralFillPressed,
    OnCoral,
};

}  // namespace velmora
