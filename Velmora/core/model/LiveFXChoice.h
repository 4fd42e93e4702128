#pragma once

#include <QObject>

#include <optional>

#include "VelmoraShared/LiveFXEffect.h"

namespace velmora {

// The LiveFX effect as the tray program's screens choose it: one of the effects, or None for no
// effect (an absent std::optional<LiveFXEffect>, which the shared core, having no Qt, cannot
// show QML). Declared once, in a namespace of its own; QML reads it by the effect's name
// (LiveFXEffect.None, .Lag, .Freeze, .Bitrate). The effects keep LiveFXEffect's order.
namespace livefxchoice {
Q_NAMESPACE
enum class LiveFXChoice { None, Lag, Freeze, Bitrate };
Q_ENUM_NS(LiveFXChoice)
}  // namespace livefxchoice
using livefxchoice::LiveFXChoice;

[[nodiscard]] LiveFXChoice liveFXChoice(std::optional<LiveFXEffect> effect);
// None for a value that is no choice (a number from QML outside the cases).
[[nodiscard]] std::optional<LiveFXEffect> liveFXEffect(LiveFXChoice choice);

}  // namespace velmora
