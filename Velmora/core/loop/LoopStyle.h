#pragma once

#include <QObject>

#include <optional>
#include <string_view>

namespace velmora {

// How a clip's loop variant closes the loop, in declaration order: the clip played backwards
// ("pingpong"), a short morph from the last frame to the first ("smooth"), or no variant at all,
// the camera daemon playing the clip with the lag effect ("lag"). The user's default style is
// applied to every recorded clip.
// Declared once, in a namespace of its own, so that QML reads it by name (LoopStyle.…).
namespace loopstyle {
Q_NAMESPACE
enum class LoopStyle { Pingpong, Smooth, SimulatedLag };
Q_ENUM_NS(LoopStyle)
}  // namespace loopstyle
using loopstyle::LoopStyle;

// The stored text of a style: "pingpong", "smooth" or "lag", the vocabulary the recorder, the
// restyle, the clip records and the setting share.
[[nodiscard]] std::string_view rawValue(LoopStyle style);
// Exactly "pingpong", "smooth" or "lag"; any other text is no style.
[[nodiscard]] std::optional<LoopStyle> loopStyleFromRaw(std::string_view raw);
// A style name as stored in a clip's metadata or a setting: as loopStyleFromRaw, and the older
// name "freeze" reads as SimulatedLag.
[[nodiscard]] std::optional<LoopStyle> loopStyleFromStored(std::string_view stored);

}  // namespace velmora
