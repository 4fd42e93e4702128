#pragma once

#include <QObject>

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

}  // namespace velmora
