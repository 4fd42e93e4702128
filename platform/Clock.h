#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace velmora::platform {

using Nanos = std::chrono::nanoseconds;

// A source of time. Monotonic time is nanoseconds of CLOCK_MONOTONIC (the clock PipeWire stamps
// frames with); wall time is seconds since 1970-01-01 UTC. Every component that waits, debounces
// or polls takes a Clock so that tests can run it on virtual time (VirtualClock.h).
//
// Any thread.
class Clock {
public:
    virtual ~Clock() = default;

    [[nodiscard]] virtual Nanos now() const = 0;
    [[nodiscard]] virtual double wallSeconds() const = 0;
    [[nodiscard]] virtual bool isVirtual() const { return false; }

    // Virtual clocks call every listener after the time moved, so that queues waiting on virtual
    // deadlines can wake up. The real clock never calls them. The returned id removes the
    // listener; once removeListener() returns, the listener is neither running nor called again,
    // so it may be removed just before whatever it captures dies. A listener must be quick, must
    // not block, and must not add, remove or advance on the clock that calls it.
    using Listener = std::function<void()>;
    virtual std::uint64_t addListener(Listener) { return 0; }
    virtual void removeListener(std::uint64_t) {}
};

// CLOCK_MONOTONIC and CLOCK_REALTIME.
class SystemClock final : public Clock {
public:
    [[nodiscard]] Nanos now() const override;
    [[nodiscard]] double wallSeconds() const override;

    // The one process-wide real clock.
    static std::shared_ptr<Clock> shared();
};

}  // namespace velmora::platform
