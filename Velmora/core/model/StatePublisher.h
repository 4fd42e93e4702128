#pragma once

#include <memory>
#include <string_view>

#include "VelmoraShared/SharedState.h"

namespace velmora {

// Where the model's word reaches the camera daemon: the shared state file and the notifications.
// The program's publisher writes "state.json" in the App Group container and posts through
// DarwinNotifier; tests and screenshot runs hand in one of their own, so that no container is
// needed.
// Main thread only.
class StatePublisher {
public:
    virtual ~StatePublisher() = default;

    // The stored state; SharedState::fallback() when there is none or it is unreadable.
    [[nodiscard]] virtual SharedState read() const = 0;
    // Replaces the stored state; throws StorageError when it cannot be written.
    virtual void write(const SharedState& state) = 0;
    // Posts the notification name to the camera daemon.
    virtual void post(std::string_view name) = 0;

    // "state.json" of the App Group container and the notifications between the programs.
    [[nodiscard]] static std::shared_ptr<StatePublisher> container();
};

}  // namespace velmora
