#pragma once

#include <QString>

#include "Velmora/core/model/ToastEvent.h"

namespace velmora {

// What the transition toast shows for an event: its title and its symbol, drawn in the colours
// of the event's style (StateStyle.h).

// The title in the current language. The English texts are the translation keys (context
// "velmora::ToastEvent").
[[nodiscard]] QString title(ToastEvent event);

// The symbol the toast shows: DeferredLive, Warming, FxFrozen and FxOn have their own, the others
// show their style's symbol.
[[nodiscard]] QString symbol(ToastEvent event);

}  // namespace velmora
