#include "tests/support/VirtualClock.h"

#include <algorithm>
#include <cassert>

namespace velmora::platform {

VirtualClock::VirtualClock() : VirtualClock(std::chrono::seconds(1)) {}

VirtualClock::VirtualClock(Nanos start, double wallStart)
    : start_(start), wallStart_(wallStart), now_(start) {}

Nanos VirtualClock::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

double VirtualClock::wallSeconds() const {
    std::lock_guard lock(mutex_);
    // Derived from the elapsed nanoseconds rather than summed, so that many small advances do not
    // pile up rounding errors.
    return wallStart_ + std::chrono::duration<double>(now_ - start_).count();
}

std::uint64_t VirtualClock::addListener(Listener listener) {
    std::lock_guard call(callMutex_);
    std::lock_guard lock(mutex_);
    const std::uint64_t id = nextId_++;
    listeners_.emplace_back(id, std::move(listener));
    return id;
}

void VirtualClock::removeListener(std::uint64_t id) {
    std::lock_guard call(callMutex_);
    std::lock_guard lock(mutex_);
    std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
}

void VirtualClock::advance(Nanos by) {
    assert(by >= Nanos::zero() && "virtual time only moves forward");
    if (by < Nanos::zero()) {
        return;
    }
    std::lock_guard call(callMutex_);
    {
        std::lock_guard lock(mutex_);
        now_ += by;
    }
    // Listeners take their own locks and read now(), so they run without mutex_ held. callMutex_
    // keeps the list stable meanwhile: add and remove wait for the calls to end.
    for (const auto& [id, listener] : listeners_) {
        listener();
    }
}

}  // namespace velmora::platform
