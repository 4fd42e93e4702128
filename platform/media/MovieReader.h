#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/media/VideoFrame.h"

namespace velmora::platform {

// Reads the first video track of a local QuickTime/MP4 movie and decodes it frame by frame, in
// presentation order. Only local files are opened, only with the QuickTime/MP4 demuxer, and
// external data references are never followed. At the end of the file the decoder is drained, so
// every frame of the movie is delivered before the status turns Completed.
//
// Damage: a packet the decoder rejects as invalid is skipped and the decoder conceals it in the
// pictures that follow. A long run of such packets, a read or decoder error, or a file cut short
// (its index points past its end) turn the status Failed, after the pictures decoded before it.
// Frames carry their presentation time in seconds (NaN when the movie gives none) and the track's
// display rotation, and stay valid after the reader is gone.
//
// Home queue: the caller's; one thread at a time. cancel() may be called from any thread.
class MovieReader {
public:
    enum class Status { Reading, Completed, Failed, Cancelled };

    struct Track {
        int width = 0;  // coded size
        int height = 0;
        int displayWidth = 0;  // size as displayed, after the display matrix's rotation
        int displayHeight = 0;
        int rotationDegrees = 0;  // clockwise quarter turns of the display matrix: 0, 90, 180, 270
        double durationSeconds = 0;  // NaN when the movie does not say
        double frameRate = 0;        // average frames per second, 0 when unknown
        // The track's sample index points past the end of the file: the file was cut short, and
        // reading it will fail where its data ends.
        bool truncated = false;
    };

    // The largest picture either side may have: nothing the programs record or import comes
    // near it, and a larger one would cost gigabytes and seconds a frame.
    static constexpr int kMaxPictureSide = 4096;

    // Opens the movie. On failure returns null and sets *error to a description ("no video
    // track" when the file has none). A track whose pictures exceed kMaxPictureSide either way
    // is refused, and so is any larger picture the decoder meets later.
    static std::unique_ptr<MovieReader> open(const std::filesystem::path& path, std::string* error);
    ~MovieReader();

    MovieReader(const MovieReader&) = delete;
    MovieReader& operator=(const MovieReader&) = delete;

    [[nodiscard]] const Track& track() const;

    // The next frame, or null when there is none now: status() tells whether the movie ended,
    // failed or was cancelled.
    [[nodiscard]] std::shared_ptr<VideoFrame> nextFrame();

    [[nodiscard]] Status status() const;
    // The failure's description; empty unless status() is Failed.
    [[nodiscard]] std::string error() const;

    // Goes back to the start of the movie to read it again, keeping the demuxer, the decoder and
    // the decoder's picture memory: a movie played in a loop is not opened anew for every pass.
    // Works in any status but Cancelled. False, with status Failed, when the movie cannot seek.
    bool rewind();

    // Goes to the key frame at or before the presentation time `seconds` (a frame's timeSeconds()),
    // so that the next frames decode from there, in presentation order; the frames between that
    // key frame and `seconds` come first. Works in any status but Cancelled. False, with status
    // Failed, when the movie cannot seek.
    bool seek(double seconds);

    // True while path still names the file this reader opened, unchanged (same file, size and
    // modification time): a file replaced or rewritten since must be opened anew to be seen.
    [[nodiscard]] bool readsFileAt(const std::filesystem::path& path) const;

    // Stops reading: later nextFrame() calls return null with status Cancelled.
    void cancel();

private:
    struct Impl;
    explicit MovieReader(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace velmora::platform
