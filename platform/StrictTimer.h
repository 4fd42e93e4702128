#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/Clock.h"

namespace velmora::platform {

class SerialQueue;

// A periodic timer on absolute deadlines of the queue's clock. start() puts tick 0 at once (due
// now) and tick n at start + n * interval, so ticks never drift. A tick that runs late by more
// than one interval is not repeated: the timer fires once and goes on at the first deadline of the
// grid that lies after the time the late tick ran; a tick late by one interval or less is followed
// by the next deadline of the grid as usual. On a virtual clock, advance(3.5 * interval) past a
// pending tick therefore gives one tick, and the next one is due at the grid.
//
// Home queue: the queue it is given, which must outlive the timer; the handler runs there.
// start(), stop() and isRunning() may be called from any thread, the handler included.
// start() on a running timer does nothing; start() after stop() begins a new grid at the new
// start time. After stop() returns no tick starts any more; a tick that had already started when
// stop() was called (a handler running on the queue) may finish, as stop() does not wait for it.
// The destructor stops and, unless it runs on the queue's thread, also waits for a running tick
// to finish, so the handler's captures may die right after it (the handler must therefore not
// wait for the thread that destroys the timer). Ticks still queued when the timer stops or dies
// are cancelled and hold nothing of it. The clock is the queue's: on a VirtualClock the timer runs
// on virtual time.
class StrictTimer {
public:
    StrictTimer(SerialQueue& queue, Nanos interval, std::function<void()> handler);
    ~StrictTimer();

    StrictTimer(const StrictTimer&) = delete;
    StrictTimer& operator=(const StrictTimer&) = delete;

    void start();
    void stop();
    [[nodiscard]] bool isRunning() const;

private:
    struct State;
    static void schedule(const std::shared_ptr<State>& state, std::uint64_t generation,
                         Nanos deadline);
    static void tick(const std::shared_ptr<State>& state, std::uint64_t generation, Nanos deadline);

    std::shared_ptr<State> state_;
};

}  // namespace velmora::platform
