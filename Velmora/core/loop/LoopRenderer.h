#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>

#include "Velmora/core/loop/LoopStyle.h"
#include "VelmoraShared/ClipMetadata.h"
#include "platform/ImageView.h"
#include "platform/SerialQueue.h"

namespace velmora {

class FrameInterpolator;

// Writes a clip's loop variant: a movie that copies every frame of the clip's movie and then
// leads from its last frame back to its first, so that it loops without a jump. The tail is the
// clip backwards (ping-pong), a 16-frame morph from the last frame to the first (smooth: the
// interpolation model, else the optical-flow morph), or the last frame held for 30 frames.
//
// The output is an H.264 QuickTime movie at 30 frames per second, frame k at k/30 s (the source's
// own timing is ignored, so a 60 fps movie plays at half speed). Pictures are turned upright by
// the movie's display rotation, and the movie has the source's displayed size rounded down to even
// numbers (the encoder's 4:2:0 samples need them).
//
// Frames kept past the next read (the first and the latest) are held as compact yuv420p frames.
// Ping-pong plays the clip backwards when it has 3 to kPingPongStoreLimit frames, whatever their
// size, else it holds the last frame. The backward half is read again from the movie one window at
// a time (at most kReverseWindowFrames frames and, past one frame, kReverseWindowBytes), each
// window from the key frame before it, so a render holds a window of the clip, never the clip.
//
// Renders run on one of two lanes, never on the caller's thread: each lane renders one at a time,
// and the lanes run side by side, so the loop of a fresh recording (which keeps the recorder
// saving) never waits behind restyles of the library's clips. The renderer keeps no state between
// renders. Destroying it stops the running renders at their next frame (they fail) and drops the
// queued ones without calling them back. render() may be called from any thread.
class LoopRenderer {
public:
    using Style = LoopStyle;

    // Where a render waits its turn: restyles of the library's clips, or the recorder's render of
    // the clip it has just saved.
    enum class Lane { Library, Recording };

    static constexpr const char* kQueueLabel = "com.qelvarn.velmora.looprenderer.render";
    static constexpr const char* kRecordingQueueLabel =
        "com.qelvarn.velmora.looprenderer.render.recording";
    static constexpr int kPingPongStoreLimit = 360;
    static constexpr int kReverseWindowFrames = 30;
    static constexpr std::size_t kReverseWindowBytes = std::size_t{48} << 20;
    // Enough to keep the fastest preset ahead of the decoder; more would only hold more pictures
    // (a 4K frame is 12 MB in each thread).
    static constexpr int kEncoderThreads = 4;
    static constexpr int kMorphLength = 16;
    static constexpr int kHoldLength = 30;

    // Morphs come from interpolator, which must outlive the renderer.
    explicit LoopRenderer(FrameInterpolator& interpolator);
    ~LoopRenderer();

    LoopRenderer(const LoopRenderer&) = delete;
    LoopRenderer& operator=(const LoopRenderer&) = delete;

    // Renders the loop variant of clip's movie in style into output, on the lane's queue, and
    // calls done there with true when the movie was completely written. Any file at output is
    // removed once the source has given its first frame; on failure output may be missing or
    // partial and the caller removes it. Failures: a movie that cannot be opened, has no video
    // track or no frame that decodes; an output that cannot be written. A reading error after the
    // first frame ends the copy early and the loop is made from the frames read so far.
    void render(ClipMetadata clip, Style style, std::filesystem::path output,
                std::function<void(bool)> done, Lane lane = Lane::Library);

    // Sees every picture just before it goes to the encoder, on the render's queue; for tests
    // that compare what is encoded. Set it before the first render.
    using EncoderTap = std::function<void(const platform::ImageView&)>;
    void setEncoderTap(EncoderTap tap) { tap_ = std::move(tap); }

private:
    bool renderNow(const ClipMetadata& clip, Style style, const std::filesystem::path& output);

    FrameInterpolator& interpolator_;
    EncoderTap tap_;
    std::atomic<bool> stopping_{false};
    // Last: they stop before the rest goes.
    platform::SerialQueue libraryQueue_{kQueueLabel};
    platform::SerialQueue recordingQueue_{kRecordingQueueLabel};
};

}  // namespace velmora
