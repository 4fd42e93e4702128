#pragma once

#include <QObject>

namespace velmora {

// A moment the transition toast announces: what viewers of the virtual camera see from now on.
// The model sends these on its event stream; the toast shows the title and the symbol in the
// colours of the event's style.
// Declared once, in a namespace of its own, so that QML reads it by name (ToastEvent.…).
namespace toastevent {
Q_NAMESPACE
enum class ToastEvent {
    Looping,       // the loop has been switched on
    Live,          // the switch back to the live camera has completed
    DeferredLive,  // an aligned switch to live waits for the end of the current loop cycle
    Warming,       // the switch to live waits for a clean camera image
    FxFrozen,      // the frozen-frame live effect has been switched on
    FxOn,          // the lag or the low-bitrate live effect has been switched on
    FxUnfrozen,    // the active live effect has been switched off
};
Q_ENUM_NS(ToastEvent)
}  // namespace toastevent
using toastevent::ToastEvent;

}  // namespace velmora
