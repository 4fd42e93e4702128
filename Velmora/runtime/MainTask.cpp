/*
 * Cancellation sets a flag that every step's closure checks, and also cancels the pending sleep
 * item so the queue skips it without running it.
 */
#include "Velmora/runtime/MainTask.h"

namespace velmora {

void MainTask::cancel() {
    cancelled_ = true;
    if (auto item = pendingSleep_.lock()) {
        item->cancel();
    }
    pendingSleep_.reset();
}

void MainTask::sleep(platform::Nanos delay, std::function<void()> next) {
    if (cancelled_) {
        return;
    }
    auto item =
        std::make_shared<platform::WorkItem>([self = shared_from_this(), next = std::move(next)] {
            if (!self->cancelled_) {
                next();
            }
        });
    pendingSleep_ = item;
    queue_.asyncAfter(delay, std::move(item));
}

}  // namespace velmora
