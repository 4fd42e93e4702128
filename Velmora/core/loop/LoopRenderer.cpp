#include "Velmora/core/loop/LoopRenderer.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include "Velmora/core/loop/BackwardFrames.h"
#include "Velmora/core/loop/CompactFrame.h"
#include "Velmora/core/loop/FrameCompactor.h"
#include "Velmora/core/loop/FrameInterpolator.h"
#include "platform/MemoryTrim.h"
#include "platform/PixelBuffer.h"
#include "platform/media/BGRAScaler.h"
#include "platform/media/MovieReader.h"
#include "platform/media/MovieWriter.h"

namespace velmora {

namespace {

using Compact = std::shared_ptr<CompactFrame>;

struct Size {
    int width;
    int height;
};

int evenAtLeastTwo(int value) {
    return std::max(2, value - value % 2);
}

// The movie's displayed size; the record's size, then the first picture's, stand in when the
// movie does not say.
Size outputSize(const platform::MovieReader::Track& track, const ClipMetadata& clip,
                const platform::ImageView& firstPicture) {
    if (track.displayWidth > 0 && track.displayHeight > 0) {
        return {evenAtLeastTwo(track.displayWidth), evenAtLeastTwo(track.displayHeight)};
    }
    if (clip.width > 0 && clip.height > 0 && clip.width <= 16384 && clip.height <= 16384) {
        return {evenAtLeastTwo(static_cast<int>(clip.width)),
                evenAtLeastTwo(static_cast<int>(clip.height))};
    }
    return {evenAtLeastTwo(firstPicture.width), evenAtLeastTwo(firstPicture.height)};
}

// What the copy pass keeps: the first and the latest frame, and every frame's time so that the
// ping-pong tail can find the frames again.
struct Kept {
    Compact first;
    Compact last;
    std::vector<double> times;
    std::size_t frameBytes = 0;

    void keep(const Compact& frame, double seconds) {
        if (times.empty()) {
            first = frame;
            frameBytes = frame->byteSize();
        }
        last = frame;
        times.push_back(seconds);
    }

    [[nodiscard]] int count() const { return static_cast<int>(times.size()); }

    // Long enough to turn, and short enough to be played backwards.
    [[nodiscard]] bool canReverse() const {
        return count() >= 3 && count() <= LoopRenderer::kPingPongStoreLimit;
    }

    // Frames read again at a time while the clip is played backwards.
    [[nodiscard]] int reverseWindow() const {
        const std::size_t fit =
            LoopRenderer::kReverseWindowBytes / std::max<std::size_t>(1, frameBytes);
        return static_cast<int>(
            std::clamp<std::size_t>(fit, 1, LoopRenderer::kReverseWindowFrames));
    }
};

std::shared_ptr<platform::PixelBuffer> toBGRA(const CompactFrame& frame,
                                              platform::BGRAScaler& scaler) {
    auto buffer = platform::PixelBuffer::create(frame.width(), frame.height());
    if (!buffer || !scaler.scale(frame.view(), *buffer)) {
        return nullptr;
    }
    return buffer;
}

}  // namespace

LoopRenderer::LoopRenderer(FrameInterpolator& interpolator) : interpolator_(interpolator) {}

LoopRenderer::~LoopRenderer() {
    stopping_.store(true, std::memory_order_relaxed);
}

void LoopRenderer::render(ClipMetadata clip, Style style, std::filesystem::path output,
                          std::function<void(bool)> done, Lane lane) {
    platform::SerialQueue& queue = lane == Lane::Recording ? recordingQueue_ : libraryQueue_;
    queue.async(
        [this, clip = std::move(clip), style, output = std::move(output), done = std::move(done)] {
            const bool written = renderNow(clip, style, output);
            // The decoder's, the encoder's and the frames' memory goes back to the system.
            platform::returnFreeMemory();
            if (done) {
                done(written);
            }
        });
}

bool LoopRenderer::renderNow(const ClipMetadata& clip, Style style,
                             const std::filesystem::path& output) {
    std::string error;
    auto reader = platform::MovieReader::open(clip.movURL(), &error);
    if (!reader) {
        return false;
    }
    std::shared_ptr<platform::VideoFrame> picture = reader->nextFrame();
    if (!picture) {
        // No frame decodes: there is nothing to loop, and an older variant stays in place.
        return false;
    }
    const Size size = outputSize(reader->track(), clip, picture->view());
    FrameCompactor compactor(size.width, size.height, reader->track().rotationDegrees);

    std::error_code ignored;
    std::filesystem::remove(output, ignored);
    // An unfinished writer removes its file when it goes. A variant is rendered once and then
    // only played, so the fastest encoder preset keeps the render short; at the encoder's default
    // quality target the picture holds up, the file is just larger.
    platform::MovieWriter::Options options;
    options.preset = "ultrafast";
    options.threads = kEncoderThreads;
    auto writer = platform::MovieWriter::open(output, size.width, size.height, options, &error);
    if (!writer) {
        return false;
    }
    const auto append = [&](const platform::ImageView& frame) {
        if (stopping_.load(std::memory_order_relaxed)) {
            return false;
        }
        if (tap_) {
            tap_(frame);
        }
        return writer->append(frame);
    };

    Kept kept;
    for (; picture; picture = reader->nextFrame()) {
        Compact frame = compactor.compact(picture->view());
        if (!frame || !append(frame->view())) {
            return false;
        }
        kept.keep(frame, picture->timeSeconds());
    }
    picture.reset();

    if (style == Style::Pingpong && kept.canReverse()) {
        const int count = kept.count();
        BackwardFrames backward(*reader, compactor, std::move(kept.times), kept.reverseWindow());
        kept = {};
        return backward.visit(count - 2, 1, [&](const CompactFrame& frame) {
            return append(frame.view());
        }) && writer->finish();
    }
    reader.reset();
    if (style == Style::Smooth) {
        platform::BGRAScaler scaler("com.qelvarn.velmora");
        const auto last = toBGRA(*kept.last, scaler);
        const auto first = toBGRA(*kept.first, scaler);
        std::vector<FrameInterpolator::Frame> morph;
        if (last && first) {
            morph = interpolator_.interpolateFrames(*last, *first, kMorphLength);
            if (morph.empty()) {
                morph = FrameInterpolator::flowMorphFrames(*last, *first, kMorphLength);
            }
        }
        if (!morph.empty()) {
            for (const auto& frame : morph) {
                if (!append(platform::ImageView::of(*frame))) {
                    return false;
                }
            }
            return writer->finish();
        }
    }
    for (int i = 0; i < kHoldLength; ++i) {
        if (!append(kept.last->view())) {
            return false;
        }
    }
    return writer->finish();
}

}  // namespace velmora
