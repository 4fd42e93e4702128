#include "Velmora/core/capture/CameraFrameWriter.h"

#include <atomic>
#include <cstdint>
#include <utility>

#include "VelmoraShared/CameraFeed.h"
#include "platform/media/OutputPixels.h"

namespace velmora {

namespace {

// Frames and movie pictures a recording may hold at once: those waiting for the recorder's next
// tick (RecordingEngine::kWaitingFrames at most), the one it appended last, the newest, a
// preview's and the one being written.
constexpr std::size_t kRecordingFrames = 8;  // made when the recording begins
constexpr std::size_t kRecordingFrameLimit = 16;
constexpr std::size_t kMoviePictureLimit = 16;

// The size of the frame a picture is written into at full size: its own, scaled down to fit the
// bound when larger (as BoundedFramePool does).
PixelSize boundedSize(PixelSize picture, int maxWidth, int maxHeight) {
    if (picture.width <= maxWidth && picture.height <= maxHeight) {
        return picture;
    }
    const auto fit = platform::BGRAScaler::fit(picture.width, picture.height, maxWidth, maxHeight);
    return {fit.width, fit.height};
}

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

// A written picture: the pool frame, which is not written again while this holds it, the movie
// picture written beside it, if any, when it was written and whether at full size.
struct CameraFrameWriter::Written final : platform::CapturedFrame {
    Written(std::shared_ptr<platform::PixelBuffer> f, std::shared_ptr<const MoviePicture> m,
            platform::Nanos t, bool w)
        : frame(std::move(f)), movie(std::move(m)), at(t), whole(w) {}

    [[nodiscard]] int width() const override { return frame->width(); }
    [[nodiscard]] int height() const override { return frame->height(); }
    void read(const std::function<void(const platform::ImageView&)>& reader) const override {
        reader(platform::ImageView::of(*frame));
    }

    const std::shared_ptr<platform::PixelBuffer> frame;
    const std::shared_ptr<const MoviePicture> movie;
    const platform::Nanos at;
    const bool whole;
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
                                     std::size_t allocationThreshold, std::string logSubsystem,
                                     std::shared_ptr<platform::Clock> clock)
    : maxWidth_(maxWidth),
      maxHeight_(maxHeight),
      clock_(std::move(clock)),
      pool_(maxWidth, maxHeight, minimumCount, allocationThreshold),
      scaler_(std::move(logSubsystem)) {}

std::shared_ptr<const platform::CapturedFrame> CameraFrameWriter::write(
    const platform::ImageView& image) {
    if (!image.hasPixels()) {
        return nullptr;
    }
    const platform::Nanos at = clock_->now();
    std::lock_guard guard(mutex_);
    if (!open_) {
        return nullptr;
    }
    if (!picturesWanted_) {
        if (const auto luma = CameraFeed::sampledLuma(image)) {
            return std::make_shared<const Sampled>(image.width, image.height, *luma);
        }
    }
    const PixelSize picture{image.width, image.height};
    lastPicture_ = picture;
    lastPictureIsMovie_ =
        picture == PixelSize{maxWidth_, maxHeight_} && platform::OutputPixels::isYUV(image);
    const PixelSize size = coveringSize(picture, shownSize_);
    const bool whole = size == picture;
    const PixelSize bounded = boundedSize(size, maxWidth_, maxHeight_);
    const bool fitsRecording = whole && recordingPool_ &&
                               recordingPool_->width() == bounded.width &&
                               recordingPool_->height() == bounded.height;
    std::shared_ptr<platform::PixelBuffer> frame =
        fitsRecording ? recordingPool_->take() : pool_.take(size.width, size.height);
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
    return std::make_shared<const Written>(std::move(frame), writeMoviePicture(image), at, whole);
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
    recordingPool_.reset();
}

void CameraFrameWriter::setPicturesWanted(bool wanted) {
    std::lock_guard guard(mutex_);
    picturesWanted_ = wanted;
    if (!wanted) {
        pool_.reset();
        moviePool_.clear();
        recordingPool_.reset();
    }
}

void CameraFrameWriter::setShownSize(PixelSize size) {
    std::lock_guard guard(mutex_);
    shownSize_ = size;
}

void CameraFrameWriter::setMoviePicturesWanted(bool wanted) {
    if (!wanted) {
        std::lock_guard guard(mutex_);
        moviePicturesWanted_ = false;
        moviePool_.clear();
        recordingPool_.reset();
        return;
    }
    PixelSize picture;
    bool movie = false;
    {
        std::lock_guard guard(mutex_);
        picture = lastPicture_;
        movie = lastPictureIsMovie_;
    }
    // Made here, outside the lock, so that the camera's thread neither waits for nor makes them.
    std::shared_ptr<platform::PixelBufferPool> frames;
    if (!picture.isEmpty()) {
        const PixelSize size = boundedSize(picture, maxWidth_, maxHeight_);
        frames = std::make_shared<platform::PixelBufferPool>(
            size.width, size.height, kRecordingFrames, kRecordingFrameLimit);
        frames->prepare();
    }
    std::vector<std::shared_ptr<MoviePicture>> pictures;
    for (std::size_t i = 0; movie && i < kRecordingFrames; ++i) {
        pictures.push_back(std::make_shared<MoviePicture>(maxWidth_, maxHeight_));
    }
    std::lock_guard guard(mutex_);
    moviePicturesWanted_ = true;
    recordingPool_ = std::move(frames);
    if (moviePool_.empty()) {
        moviePool_ = std::move(pictures);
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

std::optional<platform::Nanos> CameraFrameWriter::writtenAt(
    const std::shared_ptr<const platform::CapturedFrame>& picture) {
    const auto* written = dynamic_cast<const Written*>(picture.get());
    return written != nullptr ? std::optional(written->at) : std::nullopt;
}

bool CameraFrameWriter::writtenWhole(
    const std::shared_ptr<const platform::CapturedFrame>& picture) {
    const auto* written = dynamic_cast<const Written*>(picture.get());
    return written == nullptr || written->whole;
}

std::optional<double> CameraFrameWriter::lumaOf(
    const std::shared_ptr<const platform::CapturedFrame>& picture) {
    const auto* sampled = dynamic_cast<const Sampled*>(picture.get());
    return sampled != nullptr ? std::optional<double>(sampled->luma) : std::nullopt;
}

}  // namespace velmora
