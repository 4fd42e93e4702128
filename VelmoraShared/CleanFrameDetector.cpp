/*
 * Measures a frame's brightness as the mean luma of a sparse grid over its BGRA rows, and turns
 * that stream of values into a latched clean verdict. Every ingest path ends in judge(), which
 * compares each value with the previous one and counts consecutive steady frames in prevLuma_ and
 * stableFrames_. isClean_ is set once the count is high enough. It is cleared only by a black
 * frame or by reset().
 */
#include "VelmoraShared/CleanFrameDetector.h"

#include <algorithm>
#include <cmath>

#include "platform/PixelBuffer.h"

namespace velmora {

namespace {

// The BT.601 luma weights, listed in the B, G, R order of the pixel bytes.
constexpr double kBlueWeight = 0.114;
constexpr double kGreenWeight = 0.587;
constexpr double kRedWeight = 0.299;
// Relative change is measured against at least this, so that near-black frames do not make
// every small change look huge.
constexpr double kMinReferenceLuma = 1.0;

}  // namespace

CleanFrameDetector::Config CleanFrameDetector::Config::defaultConfig() {
    return Config{};
}

CleanFrameDetector::CleanFrameDetector() : CleanFrameDetector(Config::defaultConfig()) {}

CleanFrameDetector::CleanFrameDetector(Config config) : config_(config) {}

void CleanFrameDetector::reset() {
    prevLuma_.reset();
    stableFrames_ = 0;
    isClean_ = false;
}

bool CleanFrameDetector::ingest(const platform::PixelBuffer& frame) {
    return judge(meanLuma(frame));
}

bool CleanFrameDetector::ingest(const platform::PixelBuffer& frame, const Region& picture) {
    return judge(meanLuma(frame, picture));
}

bool CleanFrameDetector::judge(double luma) {
    // A black frame also becomes the previous value, so the next frame is compared with it. With a
    // previous value of 3, a next frame of 4.1 changes by 0.37 and is not steady.
    if (luma < config_.blackFloor) {
        stableFrames_ = 0;
        prevLuma_ = luma;
        isClean_ = false;
        return false;
    }
    // The first frame after reset() only records its luma, so the default of 10 steady frames
    // needs at least 11 non-black frames. For example, 100 then 104 is a change of 0.04, which is
    // steady.
    if (prevLuma_) {
        const double reference = *prevLuma_ <= kMinReferenceLuma ? kMinReferenceLuma : *prevLuma_;
        const double change = std::abs(luma - *prevLuma_) / reference;
        stableFrames_ = change < config_.stableRelDelta ? stableFrames_ + 1 : 0;
    }
    prevLuma_ = luma;
    // Once set, isClean_ stays true even when later frames are unsteady, until a black frame
    // arrives.
    if (stableFrames_ >= config_.requiredStableFrames) {
        isClean_ = true;
        return true;
    }
    return isClean_;
}

double CleanFrameDetector::meanLuma(const platform::PixelBuffer& frame) {
    return meanLuma(frame.data(), frame.width(), frame.height(), frame.bytesPerRow());
}

double CleanFrameDetector::meanLuma(const platform::PixelBuffer& frame, const Region& picture) {
    // Clipped to the frame in 64 bits, so that no corner of a wild region overflows.
    const long long left = std::max<long long>(picture.x, 0);
    const long long top = std::max<long long>(picture.y, 0);
    // For example, x = -10 with width 100 in an 80-pixel frame is clipped to columns 0 to 80.
    const long long right =
        std::min<long long>(static_cast<long long>(picture.x) + picture.width, frame.width());
    const long long bottom =
        std::min<long long>(static_cast<long long>(picture.y) + picture.height, frame.height());
    if (frame.data() == nullptr || right <= left || bottom <= top) {
        return 0.0;
    }
    // The offset uses 4 bytes per pixel, because frames are BGRA.
    const std::uint8_t* origin =
        frame.data() + std::size_t(top) * frame.bytesPerRow() + std::size_t(left) * 4;
    return meanLuma(origin, int(right - left), int(bottom - top), frame.bytesPerRow());
}

double CleanFrameDetector::meanLuma(const std::uint8_t* base, int width, int height,
                                    std::size_t bytesPerRow) {
    if (base == nullptr || width < 1 || height < 1) {
        return 0.0;
    }
    // About 32 samples per axis; every pixel on pictures smaller than 64 in that direction.
    const int columnStep = std::max(width, kSamplesPerAxis) / kSamplesPerAxis;
    const int rowStep = std::max(height, kSamplesPerAxis) / kSamplesPerAxis;
    double sum = 0.0;
    long samples = 0;
    for (int y = 0; y < height; y += rowStep) {
        const std::uint8_t* row = base + std::size_t(y) * bytesPerRow;
        for (int x = 0; x < width; x += columnStep) {
            const std::uint8_t* pixel = row + std::size_t(x) * 4;
            sum += kBlueWeight * pixel[0] + kGreenWeight * pixel[1] + kRedWeight * pixel[2];
            ++samples;
        }
    }
    return samples == 0 ? 0.0 : sum / double(samples);
}

}  // namespace velmora
