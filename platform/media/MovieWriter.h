#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/ImageView.h"

namespace velmora::platform {

// Writes an H.264 movie (libx264, yuv420p, BT.709 colour tags, limited range) in a QuickTime .mov
// container at time scale 30: the n-th appended picture (from 0) is frame n, shown at n/30 s for
// 1/30 s, and every packet carries its duration, so the movie lasts frames / 30 s. Pictures come
// in any format and size FFmpeg knows (BGRA frames from the camera, decoded YUV, ...) and are
// converted and scaled to the movie's size in one swscale pass; a BGRA picture becomes BT.709
// limited-range YUV.
//
// Every write is checked: a failed encode, packet write, trailer, flush or close turns the writer
// Failed with a description, and later appends and finish() return false. A writer that does not
// finish successfully leaves no file behind: finish() removes the movie when anything failed, as
// do cancel() and the destructor of an unfinished writer. Nothing is logged and nothing throws
// (FFmpeg's own messages go through FFmpegLog).
//
// From open() until it is destroyed the writer holds a flock on the movie, so that a program
// starting meanwhile can tell a movie being written from one a killed writer left
// (Files::removeUnlocked). A movie that another writer holds cannot be opened. Moving the finished
// movie to its place before the writer goes keeps it held until it is there.
//
// Home queue: the caller's; one thread at a time.
class MovieWriter {
public:
    struct Options {
        // libx264's speed preset; the other encoder settings (bit rate, profile, key frames) are
        // the encoder's defaults. The default keeps a 720p30 recording well ahead of real time
        // on two cores while the call application encodes its own video beside it.
        std::string preset = "superfast";
        // Frames from one key frame to the next; 0 leaves it to the encoder. A short interval
        // lets a reader start anew close to any frame (see MovieReader::seek).
        int keyFrameInterval = 0;
        // The encoder's threads; 0 leaves it to the encoder (about one and a half per core). Each
        // thread holds pictures of its own, so fewer threads hold less memory.
        int threads = 0;
    };

    enum class Status { Writing, Finished, Failed, Cancelled };

    static constexpr int kTimeScale = 30;

    // Creates (or truncates) the movie at path and writes its header. width and height must be
    // even and positive. On failure returns null, sets *error and *errorNumber (the system error
    // behind the failure, EROFS for a read-only folder, or 0 when it was none; see errorNumber())
    // and leaves no file.
    static std::unique_ptr<MovieWriter> open(const std::filesystem::path& path, int width,
                                             int height, const Options& options, std::string* error,
                                             int* errorNumber = nullptr);
    static std::unique_ptr<MovieWriter> open(const std::filesystem::path& path, int width,
                                             int height, std::string* error);
    ~MovieWriter();

    MovieWriter(const MovieWriter&) = delete;
    MovieWriter& operator=(const MovieWriter&) = delete;

    // Encodes picture as the next frame. False when the writer is not Writing, or when the picture
    // cannot be converted or written; a picture without pixels is refused and leaves the writer
    // Writing, every other failure turns it Failed.
    bool append(const ImageView& picture);

    // Drains the encoder, writes the trailer and closes the file. True when the whole movie is on
    // disk; otherwise the writer is Failed and the file is removed.
    bool finish();

    // Stops writing and removes the file. Nothing happens once finished.
    void cancel();

    [[nodiscard]] Status status() const;
    // The description of the last failure; empty when nothing failed.
    [[nodiscard]] const std::string& error() const;
    // The system error behind the last failure (ENOSPC for a full disk), or 0 when it was none.
    [[nodiscard]] int errorNumber() const;
    [[nodiscard]] std::int64_t framesAppended() const;
    [[nodiscard]] const std::filesystem::path& path() const;
    [[nodiscard]] int width() const;
    [[nodiscard]] int height() const;

private:
    struct Impl;
    explicit MovieWriter(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace velmora::platform
