#include "Velmora/core/hotkeys/HotkeyAction.h"

#include <algorithm>

namespace velmora {

namespace {

constexpr std::uint32_t kControlOption = HotkeyBinding::kControl | HotkeyBinding::kOption;

// Control sign, option sign, then the key's capital letter.
HotkeyBinding controlOption(std::uint32_t keyCode, char letter) {
    return {keyCode, kControlOption, QStringLiteral("\u2303\u2325") + QChar::fromLatin1(letter)};
}

}  // namespace

std::optional<HotkeyAction> hotkeyActionFromId(std::uint32_t id) {
    const auto* found = std::find_if(kHotkeyActions.begin(), kHotkeyActions.end(),
                                     [id](HotkeyAction action) { return hotkeyId(action) == id; });
    return found == kHotkeyActions.end() ? std::nullopt : std::optional(*found);
}

const char* hotkeyActionName(HotkeyAction action) {
    switch (action) {
        case HotkeyAction::Instant:
            return "instant";
        case HotkeyAction::Align:
            return "align";
        case HotkeyAction::Record:
            return "record";
        case HotkeyAction::Menu:
            return "menu";
        case HotkeyAction::FreezeFX:
            return "freezeFX";
        case HotkeyAction::LagFX:
            return "lagFX";
        case HotkeyAction::BitrateFX:
            break;
    }
    return "bitrateFX";
}

QString hotkeyActionTitle(HotkeyAction action) {
    switch (action) {
        case HotkeyAction::Instant:
            return QStringLiteral("Switch loop / live instantly");
        case HotkeyAction::Align:
            return QStringLiteral("Switch with alignment");
        case HotkeyAction::Record:
            return QStringLiteral("Start / stop recording");
        case HotkeyAction::Menu:
            return QStringLiteral("Open / close menu");
        case HotkeyAction::FreezeFX:
            return QStringLiteral("Freeze live camera");
        case HotkeyAction::LagFX:
            return QStringLiteral("Toggle lag effect");
        case HotkeyAction::BitrateFX:
            break;
    }
    return QStringLiteral("Toggle low bitrate effect");
}

HotkeyBinding defaultBinding(HotkeyAction action) {
    switch (action) {
        case HotkeyAction::Instant:
            return controlOption(37, 'L');
        case HotkeyAction::Align:
            return controlOption(0, 'A');
        case HotkeyAction::Record:
            return controlOption(15, 'R');
        case HotkeyAction::Menu:
            return controlOption(46, 'M');
        case HotkeyAction::FreezeFX:
            return controlOption(3, 'F');
        case HotkeyAction::LagFX:
            return controlOption(5, 'G');
        case HotkeyAction::BitrateFX:
            break;
    }
    return controlOption(11, 'B');
}

}  // namespace velmora
