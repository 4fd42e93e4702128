#include "VelmoraShared/CameraFeed.h"

#include <utility>

#include "platform/media/CameraPixels.h"

namespace velmora {

CameraFeed::CameraFeed(Config config) : config_(std::move(config)), scaler_(config_.logSubsystem) {
    if (config_.shape == Shape::Letterbox) {
        fixedPool_.emplace(config_.width, config_.height, config_.minimumCount,
                           config_.allocationThreshold);
    } else {
        boundedPool_.emplace(config_.width, config_.height, config_.minimumCount,
                             config_.allocationThreshold);
    }
}

std::shared_ptr<platform::PixelBuffer> CameraFeed::takeFrame(int width, int height) {
    return fixedPool_ ? fixedPool_->take() : boundedPool_->take(width, height);
}

std::optional<bool> CameraFeed::ingest(const platform::ImageView& image, double at) {
    Newest previous;  // released on return, outside the lock
    return ingest(image, at, previous);
}

std::optional<bool> CameraFeed::ingest(const platform::ImageView& image, double at,
                                       Newest& previous) {
    if (!image.hasPixels()) {
        return std::nullopt;
    }
    std::shared_ptr<platform::PixelBuffer> frame = takeFrame(image.width, image.height);
    if (!frame) {
        return std::nullopt;
    }
    scaler_.scale(image, *frame);  // a failed scale leaves the frame neutral
    bool clean = false;
    if (fixedPool_) {
        // Only the fitted picture is judged: the neutral letterbox around a 4:3 picture would
        // lift a black camera above the black floor.
        const platform::BGRAScaler::Fit fit =
            platform::BGRAScaler::fit(image.width, image.height, frame->width(), frame->height());
        clean = detector_.ingest(*frame, {fit.x, fit.y, fit.width, fit.height});
    } else {
        clean = detector_.ingest(*frame);
    }
    previous = Newest{std::move(frame), at, clean};
    return store(previous);
}

std::optional<bool> CameraFeed::ingest(std::shared_ptr<const platform::CapturedFrame> picture,
                                       double at) {
    if (!picture) {
        return std::nullopt;
    }
    // One captured reference, so that the reader fits std::function without allocating.
    struct Reading {
        bool keep = false;
        double luma = 0.0;
    } reading;
    if (fixedPool_ && picture->width() == config_.width && picture->height() == config_.height) {
        picture->read([&reading](const platform::ImageView& view) {
            const std::optional<double> luma = sampledLuma(view);
            reading.keep = luma.has_value();
            reading.luma = luma.value_or(0.0);
        });
    }
    if (!reading.keep) {
        // The picture this one replaces is let go only after the read, outside the lock.
        struct Scaling {
            CameraFeed* feed;
            double at;
            std::optional<bool> verdict;
            Newest previous;
        } scaling{this, at, std::nullopt, {}};
        picture->read([&scaling](const platform::ImageView& view) {
            scaling.verdict = scaling.feed->ingest(view, scaling.at, scaling.previous);
        });
        return scaling.verdict;
    }
    // The picture fills the frame, so there is no letterbox: all of it is judged.
    const bool clean = detector_.ingestLuma(reading.luma);
    Newest previous{std::move(picture), at, clean};
    return store(previous);
}

std::optional<bool> CameraFeed::ingest(std::shared_ptr<platform::PixelBuffer> frame, double at) {
    if (!frame || frame->data() == nullptr) {
        return std::nullopt;
    }
    const bool clean = detector_.ingest(*frame);
    Newest previous{std::move(frame), at, clean};
    return store(previous);
}

bool CameraFeed::ingestLuma(double luma, double at) {
    Newest previous{{}, at, detector_.ingestLuma(luma)};
    return store(previous);
}

std::optional<double> CameraFeed::sampledLuma(const platform::ImageView& image) {
    if (!image.hasPixels() || !platform::CameraPixels::canConvert(image)) {
        return std::nullopt;
    }
    return platform::CameraPixels::meanLuma(image, 0, 0, image.width, image.height,
                                            CleanFrameDetector::kSamplesPerAxis);
}

bool CameraFeed::store(Newest& next) {
    const bool clean = next.isClean;
    std::lock_guard guard(lock_);
    std::swap(newest_, next);
    // next now holds the previous picture, which the caller lets go outside the lock.
    return clean;
}

void CameraFeed::resetVerdict() {
    detector_.reset();
    std::lock_guard guard(lock_);
    newest_.isClean = false;
}

void CameraFeed::releaseFrames() {
    if (fixedPool_) {
        fixedPool_.emplace(config_.width, config_.height, config_.minimumCount,
                           config_.allocationThreshold);
    } else {
        boundedPool_->reset();
    }
}

void CameraFeed::forget() {
    Newest forgotten;
    {
        std::lock_guard guard(lock_);
        std::swap(newest_, forgotten);
    }
}

CameraFeed::Newest CameraFeed::newest() const {
    std::lock_guard guard(lock_);
    return newest_;
}

}  // namespace velmora
