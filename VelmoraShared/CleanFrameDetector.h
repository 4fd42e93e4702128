#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace velmora {

namespace platform {
class PixelBuffer;
}

// Decides from the mean luminance of each frame when a camera feed shows a settled picture: the
// feed is clean once frames are above a black floor and their brightness has stayed steady for a
// number of consecutive frames. The verdict is latched: only a black frame or reset() clears it.
//
// A plain value; the owner feeds it every frame and serialises its calls. ingest() samples about
// a thousand pixels in constant time and allocates nothing. Frames are BGRA; the format is not
// checked.
class CleanFrameDetector {
public:
    struct Config {
        // Mean luminance (0-255) below which a frame counts as black.
        double blackFloor = 4.0;
        // Largest relative change between consecutive frames that still counts as steady.
        double stableRelDelta = 0.05;
        // Consecutive steady frames after which the feed is clean.
        int requiredStableFrames = 10;

        // Black floor 4.0, 5 % steadiness, 10 frames.
        [[nodiscard]] static Config defaultConfig();
    };

    // The part of a frame that holds the picture, in pixels; for a letterboxed frame the fitted
    // picture, so that the fill around it does not count towards the brightness. Parts outside
    // the frame are ignored.
    struct Region {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };

    // With Config::defaultConfig().
    CleanFrameDetector();
    explicit CleanFrameDetector(Config config);

    // Back to the initial state (not clean, nothing seen); the configuration is kept. Call it
    // when the feed starts over, so that a new input must prove itself again.
    void reset();

    // Takes one frame; returns the verdict after it.
    bool ingest(const platform::PixelBuffer& frame);
    // The same, judging only the picture region of the frame.
    bool ingest(const platform::PixelBuffer& frame, const Region& picture);

    // The same for a frame whose mean luminance was measured elsewhere, on the grid meanLuma()
    // uses (a camera picture that is never turned into a BGRA frame of its own).
    bool ingestLuma(double meanLuma) { return judge(meanLuma); }

    [[nodiscard]] bool isClean() const { return isClean_; }

    // Samples per axis of the luminance grid.
    static constexpr int kSamplesPerAxis = 32;

    // Sampled mean luminance (0.114 B + 0.587 G + 0.299 R) on the 0-255 scale, over a grid of
    // about 32 × 32 pixels. A frame without pixels or with an empty size reads as 0.
    [[nodiscard]] static double meanLuma(const platform::PixelBuffer& frame);
    // The same over the picture region only, sampled on the same grid laid over the region. A
    // region with nothing inside the frame reads as 0.
    [[nodiscard]] static double meanLuma(const platform::PixelBuffer& frame, const Region& picture);
    // The same over raw BGRA rows; base may be null. bytesPerRow must cover width pixels.
    [[nodiscard]] static double meanLuma(const std::uint8_t* base, int width, int height,
                                         std::size_t bytesPerRow);

private:
    bool judge(double luma);

    Config config_;
    std::optional<double> prevLuma_;
    int stableFrames_ = 0;
    bool isClean_ = false;
};

}  // namespace velmora
