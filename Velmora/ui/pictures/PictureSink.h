#pragma once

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
// present() from any thread; take() and close() on the item's thread.
class PictureSink final : public FrameSink {
public:
    explicit PictureSink(std::function<void()> wake);

    void present(std::shared_ptr<const platform::PixelBuffer> frame) override;

    [[nodiscard]] std::optional<std::shared_ptr<const platform::PixelBuffer>> take();
    void close();

private:
    FrameSlot slot_;
};

}  // namespace velmora::ui
