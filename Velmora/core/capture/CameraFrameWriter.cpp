#include "Velmora/core/capture/CameraFrameWriter.h"

#include <atomic>
#include <cstdint>
#include <utility>

#include "VelmoraShared/CameraFeed.h"
#include "platform/media/OutputPixels.h"

namespace velmora {

namespace {

// Movie pictures the writer keeps at most: the recorder holds the newest and the one before.
constexpr std::size_t kMoviePictureLimit = 4;

}  // namespace

// A picture as planar 4:2:0 of the movie's matrix and levels, in memory of its own.
struct CameraFrameWriter::MoviePicture final : platform::CapturedFrame {
    MoviePicture(int width, int height)
        : bytes(std::make_unique<std::uint8_t[]>(
              platform::OutputPixels::frameBytes(platform::OutputFormat::I420, width, height))),
          image(platform::OutputPixels::packedAt(platform::OutputFormat::I420, width, height,
                                                 bytes.get(), platform::OutputMatrix::BT709)) {}

    [[nodiscard]] int width() const override { return image.width; }
    [[nodiscard]] int height() const override { return image.height; }
    void read(const std::function<void(const platform::ImageView&)>& reader) const override {
        reader(platform::OutputPixels::viewOf(image));
    }

    const std::unique_ptr<std::uint8_t[]> bytes;
    const platform::OutputImage image;
};

// A written picture: the pool frame, which is not written again while this holds it, and the
// movie picture written beside it, if any.
struct CameraFrameWriter::Written final : platform::CapturedFrame {
    Written(std::shared_ptr<platform::PixelBuffer> f, std::shared_ptr<const MoviePicture> m)
        : frame(std::move(f)), movie(std::move(m)) {}

    [[nodiscard]] int width() const override { return frame->width(); }
    [[nodiscard]] int height() const override { return frame->height(); }
    void read(const std::function<void(const platform::ImageView&)>& reader) const override {
        reader(platform::ImageView::of(*frame));
    }

    const std::shared_ptr<platform::PixelBuffer> frame;
    const std::shared_ptr<const MoviePicture> movie;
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
    : maxWidth_(maxWidth),
      maxHeight_(maxHeight),
      pool_(maxWidth, maxHeight, minimumCount, allocationThreshold),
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
    const PixelSize size = coveringSize({image.width, image.height}, shownSize_);
    std::shared_ptr<platform::PixelBuffer> frame = pool_.take(size.width, size.height);
    if (!frame) {
        return nullptr;
    }
    // A preview's smaller frame from a YUV picture: scaled before it is converted, so that only
    // the small picture is.
    const bool preview =
        !shownSize_.isEmpty() && (frame->width() < image.width || frame->height() < image.height);
    if (!preview || !previewScaler_.scale(image, *frame)) {
        scaler_.scale(image, *frame);  // a failed scale leaves the frame neutral
    }
    return std::make_shared<const Written>(std::move(frame), writeMoviePicture(image));
}

std::shared_ptr<const CameraFrameWriter::MoviePicture> CameraFrameWriter::writeMoviePicture(
    const platform::ImageView& image) {
    if (!moviePicturesWanted_ || image.width != maxWidth_ || image.height != maxHeight_ ||
        !platform::OutputPixels::isYUV(image)) {
        return nullptr;
    }
    std::shared_ptr<MoviePicture> picture;
    for (const auto& pooled : moviePool_) {
        if (pooled.use_count() == 1) {
            // Its last reader let go on another thread: see its reads done before writing.
            std::atomic_thread_fence(std::memory_order_acquire);
            picture = pooled;
            break;
        }
    }
    if (!picture) {
        if (moviePool_.size() >= kMoviePictureLimit) {
            return nullptr;
        }
        picture = std::make_shared<MoviePicture>(image.width, image.height);
        moviePool_.push_back(picture);
    }
    if (!platform::OutputPixels::write(image, picture->image)) {
        return nullptr;
    }
    return picture;
}

void CameraFrameWriter::open() {
    std::lock_guard guard(mutex_);
    open_ = true;
}

void CameraFrameWriter::close() {
    std::lock_guard guard(mutex_);
    open_ = false;
    pool_.reset();
    moviePool_.clear();
}

void CameraFrameWriter::setPicturesWanted(bool wanted) {
    std::lock_guard guard(mutex_);
    picturesWanted_ = wanted;
    if (!wanted) {
        pool_.reset();
        moviePool_.clear();
    }
}

void CameraFrameWriter::setShownSize(PixelSize size) {
    std::lock_guard guard(mutex_);
    shownSize_ = size;
}

void CameraFrameWriter::setMoviePicturesWanted(bool wanted) {
    std::lock_guard guard(mutex_);
    moviePicturesWanted_ = wanted;
    if (!wanted) {
        moviePool_.clear();
    }
}

std::shared_ptr<const platform::CapturedFrame> CameraFrameWriter::moviePictureOf(
    const std::shared_ptr<const platform::CapturedFrame>& picture) {
    const auto* written = dynamic_cast<const Written*>(picture.get());
    return written != nullptr ? written->movie : nullptr;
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
