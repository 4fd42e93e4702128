#pragma once

#include <cstddef>
#include <cstdint>

namespace velmora::platform {

// A movie's display rotation: how far its coded pictures are turned clockwise to be seen as meant,
// in quarter turns (0, 90, 180 or 270 degrees), as MovieReader reads it from the track's display
// matrix. Every picture made from a movie for someone to see (stills, previews, the virtual
// camera's frames, rendered loops) is turned by this one rule.
//
// Plain functions; any thread.
class DisplayRotation {
public:
    // True for a quarter turn (90 or 270 degrees), which swaps a picture's width and height.
    [[nodiscard]] static bool swapsSides(int degrees) { return degrees == 90 || degrees == 270; }

    // True for a turn that moves pixels: 90, 180 or 270 degrees. Any other value shows the
    // picture as coded.
    [[nodiscard]] static bool turns(int degrees) { return swapsSides(degrees) || degrees == 180; }

    // Writes a width × height plane of samples of bytesPerSample bytes (1: one plane of a YUV
    // picture, 4: BGRA) turned clockwise by degrees (90, 180 or 270) into dst, which holds the
    // turned size. False, with nothing written, for any other angle or sample size.
    static bool turn(const std::uint8_t* src, std::ptrdiff_t srcStride, int width, int height,
                     std::uint8_t* dst, std::ptrdiff_t dstStride, int degrees, int bytesPerSample);
};

}  // namespace velmora::platform
