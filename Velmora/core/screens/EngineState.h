#pragma once

namespace velmora {

// The camera daemon's lifecycle as the home screen reads it, in the lifecycle's own order
// (updatePending, updatePendingUrgent, healthy, restartNeeded, updating). The core does not link
// the extension layer, so the screens' rules take this copy of its cases.
enum class EngineState { UpdatePending, UpdatePendingUrgent, Healthy, RestartNeeded, Updating };

}  // namespace velmora
