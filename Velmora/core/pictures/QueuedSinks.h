#pragma once

#include <functional>
#include <memory>

#include "Velmora/core/pictures/FrameSink.h"
#include "Velmora/core/pictures/SinkList.h"
#include "platform/PixelBuffer.h"
#include "platform/SerialQueue.h"

namespace velmora {

// The sinks of a frame feed that makes its frames on one serial queue: attach() and detach() hop
// onto that queue from any thread, and a newly attached sink is handed the feed's newest frame
// there, so before any later one. Sinks are held weakly.
//
// attach() and detach() from any thread, with the feed's queue; present() and hasSinks() on that
// queue only. The queue must be joined before this dies.
class QueuedSinks {
public:
    using Frame = std::shared_ptr<const platform::PixelBuffer>;

    // newest: the feed's newest frame, or null; called on the queue.
    explicit QueuedSinks(std::function<Frame()> newest);

    QueuedSinks(const QueuedSinks&) = delete;
    QueuedSinks& operator=(const QueuedSinks&) = delete;

    void attach(platform::SerialQueue& queue, std::shared_ptr<FrameSink> sink);
    void detach(platform::SerialQueue& queue, const std::shared_ptr<FrameSink>& sink);

    // Hands every attached sink the frame (null: no picture any more).
    void present(const Frame& frame) const;
    // Whether a sink that is still alive is attached.
    [[nodiscard]] bool hasSinks() const { return sinks_.hasSinks(); }
    // What the attached sinks show (SinkList::shownSize()).
    [[nodiscard]] PixelSize shownSize() const { return sinks_.shownSize(); }

private:
    const std::function<Frame()> newest_;
    SinkList<FrameSink> sinks_;  // queue only
};

}  // namespace velmora
