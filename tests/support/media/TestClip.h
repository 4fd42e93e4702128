#pragma once

#include <filesystem>

#include "platform/ImageView.h"

namespace velmora::test {

// Test movies whose frames carry their own index, and the reader of that index.
//
// A clip is H.264 (yuv420p, BT.709 tags) in a QuickTime .mov with time scale 30: frame n is
// shown at n/30 s for 1/30 s, every packet has its duration. With bFrames the encoder always
// puts two B-frames between reference frames, so the decoding order differs from the display
// order and the decoder holds pictures back until it is drained.
//
// Each frame is grey-scale: a white rim, inside it a 6 × 6 grid of black or white blocks whose
// outer ring is a fixed marker and whose inner 4 × 4 blocks are the index's 16 bits. The blocks
// are large enough to survive compression and scaling; readFrameIndex finds the picture by its
// rim, so a frame that was aspect-fit into a larger frame with a letterbox reads back too.
//
// Plain functions, any thread. Sizes must be even and at least 32 × 32.

// Writes frames 0 … frameCount-1. False when the movie could not be written.
bool writeIndexedClip(const std::filesystem::path& path, int frameCount, int width = 1280,
                      int height = 720, bool bFrames = true);

// The same clip tagged BT.601 (SMPTE 170M) rather than BT.709.
bool writeBt601Clip(const std::filesystem::path& path, int frameCount, int width, int height);

// The same clip with a display matrix that turns the picture clockwise by rotationDegrees
// (0, 90, 180 or 270). The pixels stay as coded.
bool writeRotatedClip(const std::filesystem::path& path, int frameCount, int width, int height,
                      int rotationDegrees);

// The index a frame carries, or -1 when the picture is not a clean index frame. Reads YUV420P
// (and full-range YUVJ420P) by the luma plane, and BGRA.
int readFrameIndex(const platform::ImageView& view);
// The index a BGRA frame carries whose picture shows a clip turned clockwise by degrees (0, 90, 180
// or 270): the frame is turned back, pixel by pixel, before it is read.
int readTurnedFrameIndex(const platform::PixelBuffer& frame, int degrees);

// Broken fixtures for the failure paths of movie readers.
// A valid .mov whose only track is one second of silent audio.
bool writeAudioOnlyMovie(const std::filesystem::path& path);
// A 60-frame 320 × 180 clip cut to the first half of its bytes. With the index at the end (as a
// writer leaves it) the cut removes the index; with indexFirst the index survives and points
// past the end of the file, so the first frames still read.
bool writeTruncatedClip(const std::filesystem::path& path, bool indexFirst);
// A clip of frameCount 320 × 180 frames whose second half of media data is overwritten with
// noise: the first frames read, then every packet is damaged.
bool writeDamagedClip(const std::filesystem::path& path, int frameCount);
// A text file that is no movie at all.
bool writeNonMovieFile(const std::filesystem::path& path);

}  // namespace velmora::test
