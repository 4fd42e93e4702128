#pragma once

#include <QSizeF>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "Velmora/core/pictures/FrameSink.h"
#include "Velmora/core/pictures/FrameSlot.h"
#include "Velmora/core/pictures/PictureFit.h"

namespace velmora::ui {

// What a picture item lends to the frame feed it shows: the feed hands it frames on its own
// thread, and it keeps the newest for the item in a FrameSlot, waking the item's thread once per
// batch.
//
// A frame larger than the box the item draws it into (drawInto) is scaled down to the size it is
// drawn at, smoothly, on the feed's thread before it is kept: the item's thread then draws it
// without scaling, and a camera's 30 frames a second cost the GUI thread a copy each.
//
// present() from any thread; drawInto(), take() and close() on the item's thread.
class PictureSink final : public FrameSink {
public:
    explicit PictureSink(std::function<void()> wake);

    void present(std::shared_ptr<const platform::PixelBuffer> frame) override;

    // The box, in device pixels, and how pictures fill it; an empty box keeps frames as they come.
    void drawInto(QSizeF box, PictureFitMode mode);
    [[nodiscard]] std::optional<std::shared_ptr<const platform::PixelBuffer>> take();
    void close();

private:
    [[nodiscard]] std::shared_ptr<const platform::PixelBuffer> shrunk(
        std::shared_ptr<const platform::PixelBuffer> frame) const;

    FrameSlot slot_;
    mutable std::mutex lock_;  // guards the box and the mode
    QSizeF box_;
    PictureFitMode mode_ = PictureFitMode::Fill;
};

}  // namespace velmora::ui
