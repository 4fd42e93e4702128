#include "Velmora/core/clips/ClipLoopPlayer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <utility>

#include "platform/ImageView.h"
#include "platform/media/DisplayRotation.h"

namespace velmora {

namespace {

// Room for the frame being drawn, the one waiting in each sink and the one being made.
constexpr std::size_t kPoolMinimumCount = 3;
constexpr std::size_t kPoolAllocationThreshold = 6;

platform::Nanos frameInterval(double rate) {
    if (!std::isfinite(rate) || rate < 1 || rate > 240) {
        rate = ClipLoopPlayer::kFallbackRate;
    }
    return std::chrono::duration_cast<platform::Nanos>(std::chrono::duration<double>(1.0 / rate));
}

}  // namespace

ClipLoopPlayer::ClipLoopPlayer(std::filesystem::path movie, std::shared_ptr<platform::Clock> clock,
                               QObject* parent)
    : FrameFeed(parent),
      movie_(std::move(movie)),
      scaler_("com.qelvarn.velmora"),
      pool_(kMaxWidth, kMaxHeight, kPoolMinimumCount, kPoolAllocationThreshold),
      queue_(std::make_unique<platform::SerialQueue>("com.qelvarn.velmora.clipplayer",
                                                     std::move(clock))) {
    queue_->async([this] { open(); });
}

ClipLoopPlayer::~ClipLoopPlayer() {
    // The timer lives on the queue; stopping it there means no tick starts after this.
    queue_->sync([this] { timer_.reset(); });
    queue_.reset();
}

void ClipLoopPlayer::attachSink(std::shared_ptr<FrameSink> sink) {
    sinks_.attach(*queue_, std::move(sink));
}

void ClipLoopPlayer::detachSink(const std::shared_ptr<FrameSink>& sink) {
    sinks_.detach(*queue_, sink);
}

void ClipLoopPlayer::settle() {
    queue_->sync([] {});
}

void ClipLoopPlayer::open() {
    if (!reopen()) {
        return;  // a movie that cannot be played leaves the picture empty
    }
    timer_ = std::make_unique<platform::StrictTimer>(
        *queue_, frameInterval(reader_->track().frameRate), [this] { tick(); });
    playing_.store(true, std::memory_order_release);
    timer_->start();
}

bool ClipLoopPlayer::reopen() {
    std::string error;
    reader_ = platform::MovieReader::open(movie_, &error);
    framesThisPass_ = 0;
    return reader_ != nullptr;
}

void ClipLoopPlayer::tick() {
    std::shared_ptr<platform::VideoFrame> frame = reader_->nextFrame();
    if (!frame) {
        // The end of a pass (or a failure part-way): start over, unless the pass gave nothing.
        if (framesThisPass_ == 0 || !reopen() || !(frame = reader_->nextFrame())) {
            goIdle();
            return;
        }
    }
    ++framesThisPass_;
    if (auto picture = convert(*frame)) {
        latest_ = std::move(picture);
        sinks_.present(latest_);
    }
}

void ClipLoopPlayer::goIdle() {
    playing_.store(false, std::memory_order_release);
    // Stopped from its own tick: the timer object stays until the player goes.
    timer_->stop();
    reader_.reset();
}

std::shared_ptr<const platform::PixelBuffer> ClipLoopPlayer::convert(
    const platform::VideoFrame& frame) {
    const platform::ImageView view = frame.view();
    if (!view.hasPixels()) {
        return nullptr;
    }
    // Upright, in the movie's displayed aspect.
    const int rotation = frame.rotationDegrees();
    const bool quarter = platform::DisplayRotation::swapsSides(rotation);
    std::shared_ptr<platform::PixelBuffer> buffer =
        pool_.take(quarter ? view.height : view.width, quarter ? view.width : view.height);
    if (!buffer || !scaler_.scale(view, *buffer, rotation)) {
        return nullptr;
    }
    return buffer;
}

}  // namespace velmora
