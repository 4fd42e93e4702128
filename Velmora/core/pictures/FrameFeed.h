#pragma once

#include <memory>

namespace velmora {

class FrameSink;

// A producer of frames that sinks attach to: an attached sink is handed the feed's newest frame at
// once (when it has one) and every frame after it, until it is detached. Attaching a sink twice
// keeps one attachment; detaching one that is not attached does nothing.
//
// Both may be called from any thread; frames may still reach a sink shortly after detachSink()
// returns, on the feed's own thread.
class FrameFeed {
public:
    virtual ~FrameFeed() = default;

    virtual void attachSink(std::shared_ptr<FrameSink> sink) = 0;
    virtual void detachSink(const std::shared_ptr<FrameSink>& sink) = 0;
};

}  // namespace velmora
