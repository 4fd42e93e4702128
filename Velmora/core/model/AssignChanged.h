#pragma once

#include <utility>

namespace velmora {

// Sets field to value and emits the owner's signal, only when the value differs.
template <typename Owner, typename T>
void assignChanged(Owner* owner, T& field, T value, void (Owner::*changed)()) {
    if (field == value) {
        return;
    }
    field = std::move(value);
    emit(owner->*changed)();
}

}  // namespace velmora
