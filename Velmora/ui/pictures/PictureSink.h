#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "Velmora/core/pictures/FrameSink.h"
#include "Velmora/core/pictures/FrameSlot.h"

namespace velmora::ui {

// What a picture item lends to the frame feed it shows: the feed hands it frames on its own
// thread, and it keeps the newest for the item in a FrameSlot, waking the item's thread once per
// batch.
//
// It also tells the feed the size the item shows frames at, so that the feed can hand it frames
// of about that size rather than larger ones the item would scale down each time it paints.
//
// present() and shownSize() from any thread; take(), close() and setShownSize() on the item's
// thread.
class PictureSink final : public FrameSink {
public:
    explicit PictureSink(std::function<void()> wake);

    void present(std::shared_ptr<const platform::PixelBuffer> frame) override;
    [[nodiscard]] PixelSize shownSize() const override;
    // The item's size in pixels; 0 × 0: any size.
    void setShownSize(PixelSize size);

    [[nodiscard]] std::optional<std::shared_ptr<const platform::PixelBuffer>> take();
    void close();

private:
    FrameSlot slot_;
    // Width in the high half, height in the low one: read whole on the feed's thread.
    std::atomic<std::uint64_t> shownSize_{0};
};

}  // namespace velmora::ui
