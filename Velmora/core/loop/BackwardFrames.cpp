#include "Velmora/core/loop/BackwardFrames.h"

#include <algorithm>
#include <cmath>

#include "Velmora/core/loop/FrameCompactor.h"
#include "platform/media/MovieReader.h"

namespace velmora {

namespace {

// Frames are found again by their times only when every time is a number and each is later than
// the one before.
bool strictlyIncreasing(const std::vector<double>& times) {
    for (std::size_t i = 0; i < times.size(); ++i) {
        if (!std::isfinite(times[i]) || (i > 0 && !(times[i] > times[i - 1]))) {
            return false;
        }
    }
    return !times.empty();
}

// How far before a window a seek that landed too late tries again, in seconds.
constexpr double kSeekStepBack = 1.0;
constexpr int kSeekAttempts = 4;

}  // namespace

BackwardFrames::BackwardFrames(platform::MovieReader& reader, FrameCompactor& compactor,
                               std::vector<double> times, int windowFrames)
    : reader_(reader),
      compactor_(compactor),
      times_(std::move(times)),
      windowFrames_(std::max(1, windowFrames)),
      seekable_(strictlyIncreasing(times_)) {}

bool BackwardFrames::visit(int high, int low,
                           const std::function<bool(const CompactFrame&)>& each) {
    for (int end = high + 1; end > low;) {
        // Windows start on multiples of their length: a movie with a key frame every that many
        // frames (as recordings are made) then decodes each frame once.
        const int from = std::max(low, (end - 1) / windowFrames_ * windowFrames_);
        auto frames = window(from, end);
        if (!frames) {
            return false;
        }
        for (auto frame = frames->rbegin(); frame != frames->rend(); ++frame) {
            if (!each(**frame)) {
                return false;
            }
        }
        compactor_.recycle(std::move(*frames));
        end = from;
    }
    return true;
}

std::optional<std::vector<BackwardFrames::Frame>> BackwardFrames::window(int from, int to) {
    if (seekable_) {
        if (auto frames = windowBySeeking(from, to)) {
            return frames;
        }
        seekable_ = false;
    }
    return windowFromStart(from, to);
}

std::optional<std::vector<BackwardFrames::Frame>> BackwardFrames::windowBySeeking(int from,
                                                                                  int to) {
    double target = times_[static_cast<std::size_t>(from)];
    for (int attempt = 0; attempt < kSeekAttempts; ++attempt) {
        if (!reader_.seek(target)) {
            return std::nullopt;
        }
        std::vector<Frame> frames;
        bool landedLate = false;
        while (auto picture = reader_.nextFrame()) {
            const std::optional<int> index = indexAt(picture->timeSeconds());
            if (!index) {
                return std::nullopt;
            }
            if (*index < from) {
                continue;
            }
            if (*index != from + static_cast<int>(frames.size())) {
                // A gap: the seek's key frame lies after the window's start, or frames went
                // missing; only the first can be mended by seeking earlier.
                landedLate = frames.empty();
                break;
            }
            Frame frame = compactor_.compact(picture->view());
            if (!frame) {
                return std::nullopt;
            }
            frames.push_back(std::move(frame));
            if (*index == to - 1) {
                return frames;
            }
        }
        if (!landedLate) {
            return std::nullopt;
        }
        target -= kSeekStepBack;
    }
    return std::nullopt;
}

std::optional<std::vector<BackwardFrames::Frame>> BackwardFrames::windowFromStart(int from,
                                                                                  int to) {
    if (!reader_.rewind()) {
        return std::nullopt;
    }
    std::vector<Frame> frames;
    int index = 0;
    while (index < to) {
        auto picture = reader_.nextFrame();
        if (!picture) {
            return std::nullopt;
        }
        if (index >= from) {
            Frame frame = compactor_.compact(picture->view());
            if (!frame) {
                return std::nullopt;
            }
            frames.push_back(std::move(frame));
        }
        ++index;
    }
    return frames;
}

std::optional<int> BackwardFrames::indexAt(double seconds) const {
    const auto found = std::lower_bound(times_.begin(), times_.end(), seconds);
    if (found == times_.end() || *found != seconds) {
        return std::nullopt;
    }
    return static_cast<int>(found - times_.begin());
}

}  // namespace velmora
