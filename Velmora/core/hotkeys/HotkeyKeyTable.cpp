/*
 * Maps stored key codes to and from X keycodes, US keysyms and the characters each key types,
 * through one table of key positions searched linearly. It also turns stored modifier bits into an
 * X core modifier mask for grabbing. Lookups by stored code or X keycode take the matching row; a
 * keysym may match either of a row's keysym columns.
 */
#include "Velmora/core/hotkeys/HotkeyKeyTable.h"

#include <X11/keysym.h>

#include <algorithm>
#include <array>

#include "Velmora/core/hotkeys/HotkeyBinding.h"

namespace velmora {

namespace {

// X core modifier masks (the protocol's fixed bit positions).
constexpr std::uint16_t kX11Shift = 1 << 0;
constexpr std::uint16_t kX11Control = 1 << 2;
constexpr std::uint16_t kX11Mod1 = 1 << 3;
constexpr std::uint16_t kX11Mod4 = 1 << 6;

// Each row is {stored key code, X keycode, unshifted keysym, shifted keysym, characters}. A
// shifted keysym of 0 means none. Every stored code and every X keycode appears in one row only,
// so each lookup by them finds at most one position.
constexpr std::array kPositions = std::to_array<HotkeyKeyPosition>({
    // Letters.
    {0, 38, XK_a, XK_A, "a"},
    {11, 56, XK_b, XK_B, "b"},
    {8, 54, XK_c, XK_C, "c"},
    {2, 40, XK_d, XK_D, "d"},
    {14, 26, XK_e, XK_E, "e"},
    {3, 41, XK_f, XK_F, "f"},
    {5, 42, XK_g, XK_G, "g"},
    {4, 43, XK_h, XK_H, "h"},
    {34, 31, XK_i, XK_I, "i"},
    {38, 44, XK_j, XK_J, "j"},
    {40, 45, XK_k, XK_K, "k"},
    {37, 46, XK_l, XK_L, "l"},
    {46, 58, XK_m, XK_M, "m"},
    {45, 57, XK_n, XK_N, "n"},
    {31, 32, XK_o, XK_O, "o"},
    {35, 33, XK_p, XK_P, "p"},
    {12, 24, XK_q, XK_Q, "q"},
    {15, 27, XK_r, XK_R, "r"},
    {1, 39, XK_s, XK_S, "s"},
    {17, 28, XK_t, XK_T, "t"},
    {32, 30, XK_u, XK_U, "u"},
    {9, 55, XK_v, XK_V, "v"},
    {13, 25, XK_w, XK_W, "w"},
    {7, 53, XK_x, XK_X, "x"},
    {16, 29, XK_y, XK_Y, "y"},
    {6, 52, XK_z, XK_Z, "z"},
    // Digits.
    {29, 19, XK_0, XK_parenright, "0"},
    {18, 10, XK_1, XK_exclam, "1"},
    {19, 11, XK_2, XK_at, "2"},
    {20, 12, XK_3, XK_numbersign, "3"},
    {21, 13, XK_4, XK_dollar, "4"},
    {23, 14, XK_5, XK_percent, "5"},
    {22, 15, XK_6, XK_asciicircum, "6"},
    {26, 16, XK_7, XK_ampersand, "7"},
    {28, 17, XK_8, XK_asterisk, "8"},
    {25, 18, XK_9, XK_parenleft, "9"},
    // Punctuation.
    {24, 21, XK_equal, XK_plus, "="},
    {27, 20, XK_minus, XK_underscore, "-"},
    {30, 35, XK_bracketright, XK_braceright, "]"},
    {33, 34, XK_bracketleft, XK_braceleft, "["},
    {39, 48, XK_apostrophe, XK_quotedbl, "'"},
    {41, 47, XK_semicolon, XK_colon, ";"},
    {42, 51, XK_backslash, XK_bar, "\\"},
    {43, 59, XK_comma, XK_less, ","},
    {44, 61, XK_slash, XK_question, "/"},
    {47, 60, XK_period, XK_greater, "."},
    {50, 49, XK_grave, XK_asciitilde, "`"},
    // Editing and movement.
    {36, 36, XK_Return, 0, ""},
    {48, 23, XK_Tab, XK_ISO_Left_Tab, ""},
    {49, 65, XK_space, 0, " "},
    {51, 22, XK_BackSpace, 0, ""},
    {53, 9, XK_Escape, 0, ""},
    {117, 119, XK_Delete, 0, ""},
    {115, 110, XK_Home, 0, ""},
    {119, 115, XK_End, 0, ""},
    {116, 112, XK_Prior, 0, ""},
    {121, 117, XK_Next, 0, ""},
    {123, 113, XK_Left, 0, ""},
    {124, 114, XK_Right, 0, ""},
    {125, 116, XK_Down, 0, ""},
    {126, 111, XK_Up, 0, ""},
    // Function keys.
    {122, 67, XK_F1, 0, ""},
    {120, 68, XK_F2, 0, ""},
    {99, 69, XK_F3, 0, ""},
    {118, 70, XK_F4, 0, ""},
    {96, 71, XK_F5, 0, ""},
    {97, 72, XK_F6, 0, ""},
    {98, 73, XK_F7, 0, ""},
    {100, 74, XK_F8, 0, ""},
    {101, 75, XK_F9, 0, ""},
    {109, 76, XK_F10, 0, ""},
    {103, 95, XK_F11, 0, ""},
    {111, 96, XK_F12, 0, ""},
});

// Shared by x11KeycodeForKeyCode and keyCharacters; null when the stored code is not in the table.
const HotkeyKeyPosition* findByKeyCode(std::uint32_t keyCode) {
    const auto* found = std::find_if(kPositions.begin(), kPositions.end(),
                                     [&](const auto& p) { return p.keyCode == keyCode; });
    return found == kPositions.end() ? nullptr : found;
}

}  // namespace

std::span<const HotkeyKeyPosition> hotkeyKeyPositions() {
    return kPositions;
}

std::optional<std::uint32_t> x11KeycodeForKeyCode(std::uint32_t keyCode) {
    const auto* position = findByKeyCode(keyCode);
    return position ? std::optional(position->x11Keycode) : std::nullopt;
}

std::optional<std::uint32_t> keyCodeForX11Keycode(std::uint32_t x11Keycode) {
    const auto* found = std::find_if(kPositions.begin(), kPositions.end(),
                                     [&](const auto& p) { return p.x11Keycode == x11Keycode; });
    return found == kPositions.end() ? std::nullopt : std::optional(found->keyCode);
}

std::optional<std::uint32_t> keyCodeForKeysym(std::uint32_t keysym) {
    // Keysym 0 is X's NoSymbol. It must not match, because every row without a shifted keysym
    // holds 0 in that column.
    if (keysym == 0) {
        return std::nullopt;
    }
    const auto* found = std::find_if(kPositions.begin(), kPositions.end(), [&](const auto& p) {
        // Both cases of a letter are listed, so XK_l and XK_L both give 37. A US shifted symbol
        // such as XK_exclam gives its digit's position, 18.
        return p.keysym == keysym || p.shiftedKeysym == keysym;
    });
    return found == kPositions.end() ? std::nullopt : std::optional(found->keyCode);
}

QString keyCharacters(std::uint32_t keyCode) {
    const auto* position = findByKeyCode(keyCode);
    // fromLatin1 is enough because every characters entry is ASCII. An unknown code gives an
    // empty, null QString.
    return position ? QString::fromLatin1(position->characters) : QString();
}

std::uint16_t x11Modifiers(std::uint32_t carbonMods) {
    // Each stored bit is tested on its own, so kControl|kOption (0x1800) becomes Control|Mod1,
    // 0x0C. Bits outside the four are dropped.
    std::uint16_t mask = 0;
    if (carbonMods & HotkeyBinding::kControl) {
        mask |= kX11Control;
    }
    if (carbonMods & HotkeyBinding::kOption) {
        mask |= kX11Mod1;
    }
    if (carbonMods & HotkeyBinding::kShift) {
        mask |= kX11Shift;
    }
    if (carbonMods & HotkeyBinding::kCommand) {
        mask |= kX11Mod4;
    }
    return mask;
}

}  // namespace velmora
