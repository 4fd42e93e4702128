#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace velmora::platform {

class PixelBuffer;

// Still pictures of a local movie (read with MovieReader, so only local QuickTime/MP4 files): the
// frame shown at a given time, optionally turned upright by the video track's display rotation,
// scaled down to fit a maximum size with its aspect ratio kept (never enlarged), as one BGRA
// frame. The movie is decoded from its start, so this is meant for times near the beginning
// (thumbnails, posters).
//
// Plain functions; any thread. Nothing is logged.
class StillImageGenerator {
public:
    struct Request {
        double timeSeconds = 0.0;
        // Fit within this size; 0 leaves that axis unbounded.
        int maxWidth = 0;
        int maxHeight = 0;
        // Turn the picture by the track's display rotation first (the displayed size is fitted).
        bool appliesPreferredTrackTransform = true;
    };

    // The frame shown at request.timeSeconds: the last one starting at or before it, the first
    // one when the time lies before the first frame, the last one when it lies past the end. Null
    // with *error set when the movie cannot be opened or no frame can be decoded.
    [[nodiscard]] static std::shared_ptr<PixelBuffer> imageAt(const std::filesystem::path& movie,
                                                              const Request& request,
                                                              std::string* error);

    // The size a width × height picture takes when fitted within maxWidth × maxHeight (0: that
    // axis unbounded) without enlarging it; each side at least 2 pixels.
    struct Size {
        int width;
        int height;
        bool operator==(const Size&) const = default;
    };
    [[nodiscard]] static Size fittedSize(int width, int height, int maxWidth, int maxHeight);
};

}  // namespace velmora::platform
