#pragma once

#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/PixelBuffer.h"

namespace velmora {

// A size in pixels; 0 × 0 where a size is not known.
struct PixelSize {
    int width = 0;
    int height = 0;

    [[nodiscard]] bool isEmpty() const { return width <= 0 || height <= 0; }
    bool operator==(const PixelSize&) const = default;
};

// Something that shows frames. A producer hands it each new frame from the producer's own thread,
// and null when it has no picture any more (a stopped camera). An implementation keeps only the
// newest frame and returns at once: a producer never waits for the one who shows its frames.
//
// present() and shownSize() may be called from any thread, one producer thread at a time.
class FrameSink {
public:
    virtual ~FrameSink() = default;

    virtual void present(std::shared_ptr<const platform::PixelBuffer> frame) = 0;

    // The pixels the sink shows a frame on (its picture's size on screen), or 0 × 0 for a sink
    // that shows frames at any size: a producer may hand it frames scaled down to cover that
    // size rather than at full size (coveringSize()).
    [[nodiscard]] virtual PixelSize shownSize() const { return {}; }
};

// The size a picture of `picture` size is scaled to so that it covers `shown` in its own aspect:
// scaled down by one factor on both axes, never up; the picture's own size when shown is empty.
[[nodiscard]] inline PixelSize coveringSize(PixelSize picture, PixelSize shown) {
    if (shown.isEmpty() || picture.isEmpty() || shown.width >= picture.width ||
        shown.height >= picture.height) {
        return picture;
    }
    const double scale =
        std::max(double(shown.width) / picture.width, double(shown.height) / picture.height);
    // Rounded up, so that rounding never leaves the shown size uncovered.
    return {std::min(picture.width, int(std::ceil(picture.width * scale - 1e-9))),
            std::min(picture.height, int(std::ceil(picture.height * scale - 1e-9)))};
}

}  // namespace velmora
