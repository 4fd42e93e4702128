#pragma once

#include <memory>

#include "platform/PixelBuffer.h"

namespace velmora {

// Something that shows frames. A producer hands it each new frame from the producer's own thread,
// and null when it has no picture any more (a stopped camera). An implementation keeps only the
// newest frame and returns at once: a producer never waits for the one who shows its frames.
//
// present() may be called from any thread, one producer thread at a time.
class FrameSink {
public:
    virtual ~FrameSink() = default;

    virtual void present(std::shared_ptr<const platform::PixelBuffer> frame) = 0;
};

}  // namespace velmora
