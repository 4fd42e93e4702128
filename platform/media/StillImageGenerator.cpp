#include "platform/media/StillImageGenerator.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/PixelBuffer.h"
#include "platform/media/BGRAScaler.h"
#include "platform/media/MovieReader.h"

namespace velmora::platform {

namespace {

// Frame times come from a time scale; a frame due "at" the requested time may land a hair after it.
constexpr double kTimeTolerance = 1e-6;

std::shared_ptr<PixelBuffer> fail(std::string* error, std::string description) {
    if (error != nullptr) {
        *error = std::move(description);
    }
    return nullptr;
}

// src turned clockwise by degrees (90, 180 or 270) into a new frame.
std::shared_ptr<PixelBuffer> rotated(const PixelBuffer& src, int degrees) {
    const bool quarter = degrees == 90 || degrees == 270;
    const int w = quarter ? src.height() : src.width();
    const int h = quarter ? src.width() : src.height();
    auto dst = PixelBuffer::create(w, h);
    if (!dst) {
        return nullptr;
    }
    const auto pixel = [&src](int x, int y) {
        std::uint32_t value;
        std::memcpy(&value, src.row(y) + 4 * std::size_t(x), sizeof value);
        return value;
    };
    for (int y = 0; y < h; ++y) {
        std::uint8_t* out = dst->row(y);
        for (int x = 0; x < w; ++x) {
            std::uint32_t value = 0;
            if (degrees == 90) {
                value = pixel(y, src.height() - 1 - x);
            } else if (degrees == 180) {
                value = pixel(src.width() - 1 - x, src.height() - 1 - y);
            } else {
                value = pixel(src.width() - 1 - y, x);
            }
            std::memcpy(out + 4 * std::size_t(x), &value, sizeof value);
        }
    }
    return dst;
}

}  // namespace

StillImageGenerator::Size StillImageGenerator::fittedSize(int width, int height, int maxWidth,
                                                          int maxHeight) {
    double scale = 1.0;
    if (maxWidth > 0 && width > 0) {
        scale = std::min(scale, double(maxWidth) / width);
    }
    if (maxHeight > 0 && height > 0) {
        scale = std::min(scale, double(maxHeight) / height);
    }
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
        if (chosen && std::isfinite(at) && at > request.timeSeconds + kTimeTolerance) {
            break;
        }
        chosen = std::move(frame);
    }
    if (!chosen) {
        const std::string why = reader->error();
        return fail(error, why.empty() ? "the movie has no frame" : why);
    }

    const MovieReader::Track& track = reader->track();
    const int rotation = request.appliesPreferredTrackTransform ? track.rotationDegrees : 0;
    const bool quarter = rotation == 90 || rotation == 270;
    const ImageView view = chosen->view();
    const int shownWidth = quarter ? view.height : view.width;
    const int shownHeight = quarter ? view.width : view.height;
    const Size size = fittedSize(shownWidth, shownHeight, request.maxWidth, request.maxHeight);
    auto coded =
        PixelBuffer::create(quarter ? size.height : size.width, quarter ? size.width : size.height);
    if (!coded) {
        return fail(error, "out of memory");
    }
    BGRAScaler scaler("com.qelvarn.velmora");
    if (!scaler.scale(view, *coded)) {
        return fail(error, "cannot convert the frame to BGRA");
    }
    if (rotation == 0) {
        return coded;
    }
    auto turned = rotated(*coded, rotation);
    return turned ? turned : fail(error, "out of memory");
}

}  // namespace velmora::platform
