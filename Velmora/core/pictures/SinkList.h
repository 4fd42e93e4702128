#pragma once

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/PixelBuffer.h"

namespace velmora {

// The sinks a producer hands its frames to, held weakly: a sink that died drops out. Added once
// however often it is added. Not thread-safe: the producer's frames queue owns it.
template <typename Sink>
class SinkList {
public:
    void add(const std::shared_ptr<Sink>& sink) {
        remove(sink);
        sinks_.push_back(sink);
    }
    void remove(const std::shared_ptr<Sink>& sink) {
        std::erase_if(sinks_, [&](const auto& weak) {
            const auto held = weak.lock();
            return !held || held == sink;
        });
    }
    void present(const std::shared_ptr<const platform::PixelBuffer>& frame) const {
        for (const auto& weak : sinks_) {
            if (const auto sink = weak.lock()) {
                sink->present(frame);
            }
        }
    }

private:
    std::vector<std::weak_ptr<Sink>> sinks_;
};

}  // namespace velmora
