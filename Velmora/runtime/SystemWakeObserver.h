#pragma once

#include <cstdint>
#include <functional>

namespace velmora {

// Tells when the system wakes from sleep. On Linux the real observer watches logind's
// org.freedesktop.login1.Manager PrepareForSleep(false) signal; tests hand in a fake.
//
// Any thread. The handler runs on an unspecified thread and must only hop onto its owner's queue.
// Once removeObserver() returns, the handler is neither running nor called again.
class SystemWakeObserver {
public:
    using Handler = std::function<void()>;

    virtual ~SystemWakeObserver() = default;

    virtual std::uint64_t addObserver(Handler onWake) = 0;
    virtual void removeObserver(std::uint64_t token) = 0;
};

}  // namespace velmora
