#include "Velmora/core/capture/CameraFrameWriter.h"

#include <utility>

#include "VelmoraShared/CameraFeed.h"

namespace velmora {

// A written picture: the pool frame, which is not written again while this holds it.
struct CameraFrameWriter::Written final : platform::CapturedFrame {
    explicit Written(std::shared_ptr<platform::PixelBuffer> f) : frame(std::move(f)) {}

    [[nodiscard]] int width() const override { return frame->width(); }
    [[nodiscard]] int height() const override { return frame->height(); }
    void read(const std::function<void(const platform::ImageView&)>& reader) const override {
        reader(platform::ImageView::of(*frame));
    }

    const std::shared_ptr<platform::PixelBuffer> frame;
};

// A sampled picture: its size and mean luma, no pixels.
struct CameraFrameWriter::Sampled final : platform::CapturedFrame {
    Sampled(int w, int h, double l) : pictureWidth(w), pictureHeight(h), luma(l) {}

    [[nodiscard]] int width() const override { return pictureWidth; }
    [[nodiscard]] int height() const override { return pictureHeight; }
    void read(const std::function<void(const platform::ImageView&)>& reader) const override {
        reader(platform::ImageView{});
    }

    const int pictureWidth;
    const int pictureHeight;
    const double luma;
};

CameraFrameWriter::CameraFrameWriter(int maxWidth, int maxHeight, std::size_t minimumCount,
                                     std::size_t allocationThreshold, std::string logSubsystem)
    : pool_(maxWidth, maxHeight, minimumCount, allocationThreshold),
      scaler_(std::move(logSubsystem)) {}

std::shared_ptr<const platform::CapturedFrame> CameraFrameWriter::write(
    const platform::ImageView& image) {
    if (!image.hasPixels()) {
        return nullptr;
    }
    std::lock_guard guard(mutex_);
    if (!open_) {
        return nullptr;
    }
    if (!picturesWanted_) {
        if (const auto luma = CameraFeed::sampledLuma(image)) {
            return std::make_shared<const Sampled>(image.width, image.height, *luma);
        }
    }
    std::shared_ptr<platform::PixelBuffer> frame = pool_.take(image.width, image.height);
    if (!frame) {
        return nullptr;
    }
    scaler_.scale(image, *frame);  // a failed scale leaves the frame neutral
    return std::make_shared<const Written>(std::move(frame));
}

void CameraFrameWriter::open() {
    std::lock_guard guard(mutex_);
    open_ = true;
}

void CameraFrameWriter::close() {
    std::lock_guard guard(mutex_);
    open_ = false;
    pool_.reset();
}

void CameraFrameWriter::setPicturesWanted(bool wanted) {
    std::lock_guard guard(mutex_);
    picturesWanted_ = wanted;
    if (!wanted) {
        pool_.reset();
    }
}

std::shared_ptr<platform::PixelBuffer> CameraFrameWriter::frameOf(
    const std::shared_ptr<const platform::CapturedFrame>& picture) {
    const auto* written = dynamic_cast<const Written*>(picture.get());
    return written != nullptr ? written->frame : nullptr;
}

std::optional<double> CameraFrameWriter::lumaOf(
    const std::shared_ptr<const platform::CapturedFrame>& picture) {
    const auto* sampled = dynamic_cast<const Sampled*>(picture.get());
    return sampled != nullptr ? std::optional<double>(sampled->luma) : std::nullopt;
}

}  // namespace velmora
