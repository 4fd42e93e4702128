/*
 * SystemClock reads monotonic time as nanoseconds and wall time as fractional seconds; shared()
 * hands out one instance made on first use.
 */
#include "platform/Clock.h"

#include <time.h>

namespace velmora::platform {

Nanos SystemClock::now() const {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // For example, 5 s and 250 ns give 5000000250 ns.
    return std::chrono::seconds(ts.tv_sec) + Nanos(ts.tv_nsec);
}

double SystemClock::wallSeconds() const {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

std::shared_ptr<Clock> SystemClock::shared() {
    static const std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
    return clock;
}

}  // namespace velmora::platform
