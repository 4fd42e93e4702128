#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "Velmora/runtime/MainQueue.h"
#include "platform/SerialQueue.h"

namespace velmora {

// Runs `work` on `background` and hands its result to `done` on the main queue. The blocking
// reads of the extension layer (device discovery, bundle and heartbeat reads) go through it so
// that the main thread never waits for them. `main` must outlive the work handed to `background`.
//
// Any thread.
template <typename T>
void runOffMain(platform::SerialQueue& background, MainQueue& main, std::function<T()> work,
                std::function<void(T)> done) {
    background.async([&main, work = std::move(work), done = std::move(done)]() mutable {
        T result = work();
        main.async([done = std::move(done), result = std::move(result)]() mutable {
            done(std::move(result));
        });
    });
}

// A piece of main-thread work that proceeds in steps, waiting between them on the main queue's
// clock or for a result computed off the main thread. Its owner keeps the shared_ptr as the
// task's handle; pending steps keep the task alive until they have run. cancel() ends the task at
// its next step: a pending sleep never wakes up and a result that arrives later is dropped. A
// step that holds its owner weakly ends the task itself when the owner is gone.
//
// Main thread only.
class MainTask : public std::enable_shared_from_this<MainTask> {
public:
    explicit MainTask(MainQueue& queue) : queue_(queue) {}

    MainTask(const MainTask&) = delete;
    MainTask& operator=(const MainTask&) = delete;

    void cancel();
    [[nodiscard]] bool isCancelled() const { return cancelled_; }

    // `next` runs `delay` from now unless the task has been cancelled by then.
    void sleep(platform::Nanos delay, std::function<void()> next);

    // `work` runs on `background`; `next` gets its result on the main thread unless the task has
    // been cancelled by then.
    template <typename T>
    void await(platform::SerialQueue& background, std::function<T()> work,
               std::function<void(T)> next) {
        runOffMain<T>(background, queue_, std::move(work),
                      [self = shared_from_this(), next = std::move(next)](T result) {
                          if (!self->cancelled_) {
                              next(std::move(result));
                          }
                      });
    }

private:
    MainQueue& queue_;
    bool cancelled_ = false;
    std::weak_ptr<platform::WorkItem> pendingSleep_;  // owned by the queue
};

}  // namespace velmora
