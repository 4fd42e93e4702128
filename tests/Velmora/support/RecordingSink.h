#pragma once

#include <memory>
#include <vector>

#include "Velmora/core/pictures/FrameSink.h"
#include "platform/PixelBuffer.h"

namespace velmora::test {

// Keeps every frame a feed hands it, null ones too. present() runs on the feed's queue: read
// `shown` only after the feed settled.
class RecordingSink final : public FrameSink {
public:
    void present(std::shared_ptr<const platform::PixelBuffer> frame) override {
        shown.push_back(std::move(frame));
    }
    [[nodiscard]] PixelSize shownSize() const override { return size; }

    std::vector<std::shared_ptr<const platform::PixelBuffer>> shown;
    PixelSize size;  // what it says it shows frames at; 0 × 0: any size
};

}  // namespace velmora::test
