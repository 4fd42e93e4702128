/*
 * Makes one BGRA still from a local movie. It decodes frames from the start and stops at the first
 * one that begins after the requested time, keeping the frame before it. It then fits the
 * displayed, possibly turned, size within the request's bounds and has a BGRAScaler write straight
 * into a new PixelBuffer. Failures come back as null, with the reason written into the optional
 * error string.
 */
#include "platform/media/StillImageGenerator.h"

#include <algorithm>
#include <cmath>

#include "platform/PixelBuffer.h"
#include "platform/media/BGRAScaler.h"
#include "platform/media/DisplayRotation.h"
#include "platform/media/MovieReader.h"

namespace velmora::platform {

namespace {

// Frame times come from a time scale; a frame due "at" the requested time may land a hair after it.
constexpr double kTimeTolerance = 1e-6;

// Writes the description only when the caller passed a string, and returns null so that each
// failure path is a single return.
std::shared_ptr<PixelBuffer> fail(std::string* error, std::string description) {
    if (error != nullptr) {
        *error = std::move(description);
    }
    return nullptr;
}

}  // namespace

StillImageGenerator::Size StillImageGenerator::fittedSize(int width, int height, int maxWidth,
                                                          int maxHeight) {
    double scale = 1.0;
    // Scale starts at 1.0 and only shrinks, so a small picture is never enlarged. For example,
    // 1920 × 1080 within 640 × 0 gives min(1, 640/1920) = 1/3, which is 640 × 360.
    if (maxWidth > 0 && width > 0) {
        scale = std::min(scale, double(maxWidth) / width);
    }
    if (maxHeight > 0 && height > 0) {
        scale = std::min(scale, double(maxHeight) / height);
    }
    // The floor of 2 keeps each side usable even when a thin picture rounds down to 0 or 1.
    return {std::max(2, int(std::lround(width * scale))),
            std::max(2, int(std::lround(height * scale)))};
}

std::shared_ptr<PixelBuffer> StillImageGenerator::imageAt(const std::filesystem::path& movie,
                                                          const Request& request,
                                                          std::string* error) {
    std::string openError;
    const auto reader = MovieReader::open(movie, &openError);
    if (!reader) {
        return fail(error, openError);
    }
    std::shared_ptr<VideoFrame> chosen;
    while (auto frame = reader->nextFrame()) {
        const double at = frame->timeSeconds();
        // The first frame is always kept, and a frame with a non-finite time never ends the loop.
        // A request before the first frame therefore yields the first frame, and one past the end
        // yields the last.
        if (chosen && std::isfinite(at) && at > request.timeSeconds + kTimeTolerance) {
            break;
        }
        chosen = std::move(frame);
    }
    if (!chosen) {
        const std::string why = reader->error();
        return fail(error, why.empty() ? "the movie has no frame" : why);
    }

    const int rotation = request.appliesPreferredTrackTransform ? chosen->rotationDegrees() : 0;
    // When the rotation swaps the sides, the displayed width is the coded height, so the fit is
    // computed on the turned size that the scaler will produce.
    const bool quarter = DisplayRotation::swapsSides(rotation);
    const ImageView view = chosen->view();
    const Size size =
        fittedSize(quarter ? view.height : view.width, quarter ? view.width : view.height,
                   request.maxWidth, request.maxHeight);
    auto image = PixelBuffer::create(size.width, size.height);
    if (!image) {
        return fail(error, "out of memory");
    }
    BGRAScaler scaler("com.qelvarn.velmora");
    if (!scaler.scale(view, *image, rotation)) {
        return fail(error, "cannot convert the frame to BGRA");
    }
    return image;
}

}  // namespace velmora::platform
