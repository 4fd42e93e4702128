#pragma once

#include <algorithm>
#include <memory>
#include <vector>

#include "Velmora/core/pictures/FrameSink.h"
#include "platform/PixelBuffer.h"

namespace velmora {

// The sinks a producer hands its frames to, held weakly: a sink that died drops out. Added once
// however often it is added; removing a null sink drops only the dead ones. Not thread-safe: the
// producer's frames queue owns it.
template <typename Sink>
class SinkList {
public:
    // False when the sink was there already.
    bool add(const std::shared_ptr<Sink>& sink) {
        std::erase_if(sinks_, [](const auto& weak) { return weak.expired(); });
        const bool known = std::any_of(sinks_.begin(), sinks_.end(),
                                       [&](const auto& weak) { return weak.lock() == sink; });
        if (!known) {
            sinks_.push_back(sink);
        }
        return !known;
    }
    void remove(const std::shared_ptr<Sink>& sink) {
        std::erase_if(sinks_, [&](const auto& weak) {
            const auto held = weak.lock();
            return !held || held == sink;
        });
    }
    // Whether a sink that is still alive is there.
    [[nodiscard]] bool hasSinks() const {
        return std::any_of(sinks_.begin(), sinks_.end(),
                           [](const auto& weak) { return !weak.expired(); });
    }
    // The size that covers what every live sink shows (the largest width and height); 0 × 0
    // when any of them shows frames at any size, or there is none.
    [[nodiscard]] PixelSize shownSize() const {
        PixelSize covering;
        for (const auto& weak : sinks_) {
            if (const auto sink = weak.lock()) {
                const PixelSize shown = sink->shownSize();
                if (shown.isEmpty()) {
                    return {};
                }
                covering.width = std::max(covering.width, shown.width);
                covering.height = std::max(covering.height, shown.height);
            }
        }
        return covering;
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
