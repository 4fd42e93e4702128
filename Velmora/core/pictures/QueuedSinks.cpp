#include "Velmora/core/pictures/QueuedSinks.h"

#include <utility>

namespace velmora {

QueuedSinks::QueuedSinks(std::function<Frame()> newest) : newest_(std::move(newest)) {}

void QueuedSinks::attach(platform::SerialQueue& queue, std::shared_ptr<FrameSink> sink) {
    if (!sink) {
        return;
    }
    // Held weakly on the way, so that a sink that dies before the queue runs this is not kept.
    queue.async([this, weak = std::weak_ptr<FrameSink>(sink)] {
        const auto held = weak.lock();
        if (!held || !sinks_.add(held)) {
            return;
        }
        if (auto frame = newest_()) {
            held->present(std::move(frame));
        }
    });
}

void QueuedSinks::detach(platform::SerialQueue& queue, const std::shared_ptr<FrameSink>& sink) {
    if (!sink) {
        return;
    }
    queue.async([this, weak = std::weak_ptr<FrameSink>(sink)] {
        // A sink that died meanwhile is dropped all the same.
        sinks_.remove(weak.lock());
    });
}

void QueuedSinks::present(const Frame& frame) const {
    sinks_.present(frame);
}

}  // namespace velmora
