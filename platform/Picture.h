#pragma once

#include <concepts>
#include <functional>
#include <memory>
#include <utility>

#include "platform/CameraSystem.h"
#include "platform/ImageView.h"
#include "platform/PixelBuffer.h"

namespace velmora::platform {

// One picture on its way to the output, shared by reference: a BGRA frame, or a captured or
// decoded picture in its own format (a camera's, a decoder's, or one written ahead into the
// output's memory), which whoever writes it out converts on the way. Either way its owner never
// writes to it while anyone holds it, so holders only read it. Empty when it holds nothing.
//
// A small value: copying it shares the picture. Any thread, like what it holds.
class Picture {
public:
    Picture() = default;
    // Implicit, so that either kind of picture is passed or returned as a Picture as it is.
    template <typename Frame>
    requires std::convertible_to<Frame*, const PixelBuffer*> Picture(std::shared_ptr<Frame> frame) {
        frame_ = std::move(frame);
    }
    template <typename Captured>
    requires std::convertible_to<Captured*, const CapturedFrame*> Picture(
        std::shared_ptr<Captured> captured) {
        captured_ = std::move(captured);
    }

    [[nodiscard]] bool empty() const { return !frame_ && !captured_; }
    // 0 × 0 when empty.
    [[nodiscard]] int width() const;
    [[nodiscard]] int height() const;

    // The BGRA frame when it is one, else null.
    [[nodiscard]] const std::shared_ptr<const PixelBuffer>& frame() const { return frame_; }
    // The captured or decoded picture when it is one, else null.
    [[nodiscard]] const std::shared_ptr<const CapturedFrame>& captured() const { return captured_; }
    // What it holds, to tell one picture from another (only ever compared); null when empty.
    [[nodiscard]] const void* identity() const;

    // Calls reader with the picture as a view, valid only during the call; never when empty. A
    // BGRA frame is read directly; a captured picture through its read(), with one reference
    // captured, so that no call allocates.
    template <typename Reader>
    void read(Reader&& reader) const {
        if (frame_) {
            reader(ImageView::of(*frame_));
        } else if (captured_) {
            captured_->read([&reader](const ImageView& view) { reader(view); });
        }
    }

private:
    // At most one is set: only the constructors set either. (Not a std::variant: GCC 12 warns
    // of its moves as maybe uninitialised in sanitizer builds.)
    std::shared_ptr<const PixelBuffer> frame_;
    std::shared_ptr<const CapturedFrame> captured_;
};

}  // namespace velmora::platform
