#pragma once

#include <QString>

#include "Velmora/core/model/StateStyle.h"

namespace velmora {

// A moment the transition toast announces: what viewers of the virtual camera see from now on.
// The model sends these on its event stream; the toast shows the title and the symbol in the
// colours of the event's style.
enum class ToastEvent {
    Looping,       // the loop has been switched on
    Live,          // the switch back to the live camera has completed
    DeferredLive,  // an aligned switch to live waits for the end of the current loop cycle
    Warming,       // the switch to live waits for a clean camera image
    FxFrozen,      // the frozen-frame live effect has been switched on
    FxOn,          // the lag or the low-bitrate live effect has been switched on
    FxUnfrozen,    // the active live effect has been switched off
};

// The title in the current language. The English texts are the translation keys (context
// "velmora::ToastEvent").
[[nodiscard]] QString title(ToastEvent event);

// The style of the event's chip: the loop mode's style for Looping, FxFrozen and FxOn, the live
// mode's style for the others. The toast uses its colours; its label is not shown.
[[nodiscard]] StateStyle style(ToastEvent event);

// The symbol the toast shows: DeferredLive, Warming, FxFrozen and FxOn have their own, the others
// show their style's symbol.
[[nodiscard]] QString symbol(ToastEvent event);

}  // namespace velmora
