#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "Velmora/core/capture/CameraPreviewSink.h"
#include "Velmora/core/capture/ViewerMirrorPreviewSink.h"
#include "Velmora/core/pictures/FrameSlot.h"

namespace velmora::ui {

// What a picture item lends to the producer it shows: the camera source, the viewer mirror or any
// frame feed hands it frames on their own threads, and it keeps the newest for the item in a
// FrameSlot, waking the item's thread once per batch.
//
// present(), source(), setSource(), mirror() and setMirror() from any thread; take() and close()
// on the item's thread.
class PictureSink final : public CameraPreviewSink, public ViewerMirrorPreviewSink {
public:
    explicit PictureSink(std::function<void()> wake);

    void present(std::shared_ptr<const platform::PixelBuffer> frame) override;

    [[nodiscard]] const CameraSource* source() const override;
    void setSource(const CameraSource* source) override;
    [[nodiscard]] const ViewerMirror* mirror() const override;
    void setMirror(const ViewerMirror* mirror) override;

    [[nodiscard]] std::optional<std::shared_ptr<const platform::PixelBuffer>> take();
    void close();

private:
    FrameSlot slot_;
    std::atomic<const CameraSource*> source_{nullptr};
    std::atomic<const ViewerMirror*> mirror_{nullptr};
};

}  // namespace velmora::ui
