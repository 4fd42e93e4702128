#pragma once

#include <QObject>

namespace velmora {

// What viewers of the virtual camera get. Idle until the start-up restore has chosen live or loop.
// Declared once, in a namespace of its own, so that QML reads it by name (AppMode.…).
namespace appmode {
Q_NAMESPACE
enum class AppMode {
    Idle,  // nothing chosen yet
    Live,  // the real camera, passed through
    Loop,  // the recorded clip, looping
};
Q_ENUM_NS(AppMode)
}  // namespace appmode
using appmode::AppMode;

}  // namespace velmora
