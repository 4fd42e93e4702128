#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Velmora/core/loop/CompactFrame.h"

namespace velmora {

class FrameCompactor;

namespace platform {
class MovieReader;
}

// Reads a movie's frames again from the last wanted one to the first, one window of frames at a
// time, so that a clip can be played backwards while only a window of it is held. Frame i is the
// i-th picture the reader gave on the forward pass that came first; times holds their
// presentation times in that order.
//
// Windows start on multiples of their length. Each is decoded anew from the key frame at or
// before its first frame, found by the reader's seek and recognised by the frames' times; frames
// that decode before the window are dropped, and a window's frames are handed back to the
// compactor for the next one. When the times do not identify every frame (missing, repeated or
// out of order), or a seek does not land where the times say, the windows are decoded from the
// start of the movie instead and their frames counted as on the forward pass: slower, but the
// same pictures.
//
// Works on the caller's thread, on a reader and a compactor it borrows for its whole life.
class BackwardFrames {
public:
    using Frame = std::shared_ptr<CompactFrame>;

    // windowFrames at least 1.
    BackwardFrames(platform::MovieReader& reader, FrameCompactor& compactor,
                   std::vector<double> times, int windowFrames);

    // Calls each with frames high, high − 1, …, low, in that order, while it returns true. False
    // when a frame could not be read again or each returned false.
    bool visit(int high, int low, const std::function<bool(const CompactFrame&)>& each);

private:
    // Frames [from, to) in order; none when they could not all be read.
    std::optional<std::vector<Frame>> window(int from, int to);
    std::optional<std::vector<Frame>> windowBySeeking(int from, int to);
    std::optional<std::vector<Frame>> windowFromStart(int from, int to);
    // The index of the frame shown at seconds; none when no frame is.
    [[nodiscard]] std::optional<int> indexAt(double seconds) const;

    platform::MovieReader& reader_;
    FrameCompactor& compactor_;
    const std::vector<double> times_;
    const int windowFrames_;
    bool seekable_;
};

}  // namespace velmora
