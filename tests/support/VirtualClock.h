#pragma once

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/Clock.h"

namespace velmora::platform {

// Time that moves only when a test says so. Starts at monotonic 1 s and wall time
// 2026-01-01 00:00:00 UTC unless told otherwise.
//
// advance() moves both times forward and then calls every listener, in the order they were
// added, on the advancing thread. Advances are serialized: a second advance() waits for the
// listeners of the first. The clock itself runs nothing: a SerialQueue on this clock wakes up from
// its listener and runs what became due on its own thread (see SerialQueue.h for the contract
// tests rely on).
//
// Any thread.
class VirtualClock final : public Clock {
public:
    VirtualClock();
    explicit VirtualClock(Nanos start, double wallStart = kDefaultWallStart);

    VirtualClock(const VirtualClock&) = delete;
    VirtualClock& operator=(const VirtualClock&) = delete;

    [[nodiscard]] Nanos now() const override;
    [[nodiscard]] double wallSeconds() const override;
    [[nodiscard]] bool isVirtual() const override { return true; }

    std::uint64_t addListener(Listener) override;
    void removeListener(std::uint64_t) override;

    // Moves both times forward by `by` (not negative) and wakes the listeners.
    void advance(Nanos by);

    static constexpr double kDefaultWallStart = 1767225600.0;

private:
    // Held while listeners are called, and by addListener/removeListener, so that a removed
    // listener is never running. Taken before mutex_, never while a listener holds its own lock.
    std::mutex callMutex_;

    mutable std::mutex mutex_;  // guards the fields below
    const Nanos start_;
    const double wallStart_;
    Nanos now_;
    std::uint64_t nextId_ = 1;
    std::vector<std::pair<std::uint64_t, Listener>> listeners_;
};

}  // namespace velmora::platform
