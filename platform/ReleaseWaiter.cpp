#include "platform/ReleaseWaiter.h"

#include <chrono>
#include <thread>

namespace velmora::platform {

ReleaseWaiter::~ReleaseWaiter() {
    // The work that holds an object lasts one item of its queue: a short wait, only at teardown.
    for (const auto& gone : watched_) {
        while (!gone()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

}  // namespace velmora::platform
