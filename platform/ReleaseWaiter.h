#pragma once

#include <functional>
#include <memory>
#include <vector>

namespace velmora::platform {

// Waits, as it is destroyed, until every object it watches is gone. For an owner of objects whose
// queued work takes a strong reference while it runs: letting go of them does not end them while
// such work is under way, and their destructor then runs on the queue's thread, later. Declared
// before the members it watches, the waiter is destroyed after them and keeps the owner's
// destructor from returning while any of their threads still runs their code (a process that
// exits next would tear down what that code still uses).
//
// The objects must not be waiting, directly or through their work, for the thread that destroys
// the waiter.
class ReleaseWaiter {
public:
    ReleaseWaiter() = default;
    ~ReleaseWaiter();
    ReleaseWaiter(const ReleaseWaiter&) = delete;
    ReleaseWaiter& operator=(const ReleaseWaiter&) = delete;

    template <typename T>
    void watch(const std::shared_ptr<T>& object) {
        watched_.push_back([gone = std::weak_ptr<T>(object)] { return gone.expired(); });
    }

private:
    std::vector<std::function<bool()>> watched_;
};

}  // namespace velmora::platform
