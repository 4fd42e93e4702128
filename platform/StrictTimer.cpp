#include "platform/StrictTimer.h"

#include <algorithm>
#include <cassert>
#include <condition_variable>
#include <mutex>

#include "platform/SerialQueue.h"

namespace velmora::platform {

// Shared between the timer and its queued ticks. A queued tick holds it weakly and by generation,
// so a tick of an earlier start() or of a destroyed timer does nothing.
struct StrictTimer::State {
    State(SerialQueue& q, Nanos i, std::function<void()> h)
        : queue(q), interval(std::max(i, Nanos(1))), handler(std::move(h)) {}

    SerialQueue& queue;
    const Nanos interval;
    const std::function<void()> handler;

    std::mutex mutex;              // guards the fields below
    std::condition_variable idle;  // signalled when inHandler goes false
    bool running = false;
    std::uint64_t generation = 0;  // bumped by every start() and stop()
    Nanos origin{0};               // the time of start(): tick n is due at origin + n * interval
    std::shared_ptr<WorkItem> pending;  // the queued tick, cancelled by stop()
    bool inHandler = false;
};

StrictTimer::StrictTimer(SerialQueue& queue, Nanos interval, std::function<void()> handler)
    : state_(std::make_shared<State>(queue, interval, std::move(handler))) {
    assert(interval > Nanos::zero() && "a StrictTimer needs a positive interval");
}

StrictTimer::~StrictTimer() {
    stop();
    if (state_->queue.isCurrent()) {
        // In the handler (or elsewhere on the queue): a running tick keeps state_ alive itself.
        return;
    }
    std::unique_lock lock(state_->mutex);
    state_->idle.wait(lock, [this] { return !state_->inHandler; });
}

void StrictTimer::start() {
    std::uint64_t generation = 0;
    Nanos origin{};
    {
        std::lock_guard lock(state_->mutex);
        if (state_->running) {
            return;
        }
        state_->running = true;
        generation = ++state_->generation;
        origin = state_->origin = state_->queue.clock()->now();
    }
    schedule(state_, generation, origin);
}

void StrictTimer::stop() {
    std::shared_ptr<WorkItem> pending;
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->running) {
            return;
        }
        state_->running = false;
        ++state_->generation;
        pending = std::move(state_->pending);
    }
    if (pending) {
        pending->cancel();
    }
}

bool StrictTimer::isRunning() const {
    std::lock_guard lock(state_->mutex);
    return state_->running;
}

void StrictTimer::schedule(const std::shared_ptr<State>& state, std::uint64_t generation,
                           Nanos deadline) {
    std::weak_ptr<State> weak = state;
    auto item = std::make_shared<WorkItem>([weak, generation, deadline] {
        if (const std::shared_ptr<State> locked = weak.lock()) {
            tick(locked, generation, deadline);
        }
    });
    {
        std::lock_guard lock(state->mutex);
        if (!state->running || state->generation != generation) {
            return;  // stopped meanwhile
        }
        state->pending = item;
    }
    // Queued outside the lock. A stop() in between cancels the item before or after it is
    // queued; either way it never runs its tick.
    state->queue.asyncAt(deadline, std::move(item));
}

void StrictTimer::tick(const std::shared_ptr<State>& state, std::uint64_t generation,
                       Nanos deadline) {
    const Nanos now = state->queue.clock()->now();
    Nanos next{};
    {
        std::lock_guard lock(state->mutex);
        if (!state->running || state->generation != generation) {
            return;
        }
        state->pending.reset();
        state->inHandler = true;
        const Nanos interval = state->interval;
        if (now - deadline > interval) {
            // Too late: fire once and go on at the first grid deadline after now.
            next = state->origin + ((now - state->origin) / interval + 1) * interval;
        } else {
            next = deadline + interval;
        }
    }
    state->handler();
    {
        std::lock_guard lock(state->mutex);
        state->inHandler = false;
        state->idle.notify_all();
    }
    // Reschedules only if no stop() or start() came in meanwhile (the handler may call both).
    schedule(state, generation, next);
}

}  // namespace velmora::platform
