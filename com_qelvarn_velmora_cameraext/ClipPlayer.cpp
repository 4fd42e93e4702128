#include "com_qelvarn_velmora_cameraext/ClipPlayer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <utility>

#include "platform/media/CameraPixels.h"
#include "platform/media/DisplayRotation.h"

namespace velmora::cameraext {

namespace {

using platform::MovieReader;
using platform::Nanos;

constexpr const char* kLogSubsystem = "com.qelvarn.velmora.cameraext";
constexpr const char* kLogCategory = "ClipPlayer";
constexpr const char* kDecodeQueueLabel = "com.qelvarn.velmora.cameraext.clip.decode";

// Made one by one as the frame clock needs them.
constexpr std::size_t kOutPoolMinimum = 0;
// Only lag-style clips pixelate, so these frames are made when the first one is.
constexpr std::size_t kFxPoolMinimum = 0;
constexpr std::size_t kFxPoolThreshold = 2;

constexpr Nanos kFrameInterval =
    std::chrono::duration_cast<Nanos>(std::chrono::seconds(1)) / ClipPlayer::kFramesPerSecond;

// The wait before the n-th try (n >= 1) of a movie that gave no frame: 1/30 s doubling, capped.
Nanos retryDelay(int attempt) {
    int frames = 1;
    for (int i = 1; i < attempt && frames < ClipPlayer::kMaxRetryDelayFrames; ++i) {
        frames *= 2;
    }
    return kFrameInterval * std::min(frames, ClipPlayer::kMaxRetryDelayFrames);
}

}  // namespace

ClipPlayer::ClipPlayer(std::shared_ptr<platform::Clock> clock,
                       std::shared_ptr<RandomSource> lagRandom)
    : log_(kLogSubsystem, kLogCategory),
      lag_(std::nullopt, 1, std::move(lagRandom)),
      outPool_(kWidth, kHeight, kOutPoolMinimum, kOutputFrames),
      fxPool_(kWidth, kHeight, kFxPoolMinimum, kFxPoolThreshold),
      decodeQueue_(std::make_unique<platform::SerialQueue>(kDecodeQueueLabel, std::move(clock))) {}

ClipPlayer::~ClipPlayer() {
    if (decodeQueue_ && decodeQueue_->isCurrent()) {
        // The owner let go while decode work held the player, so that work runs this destructor.
        // A queue cannot join its own thread: another thread waits for this work to return and
        // then takes the queue down. Work still queued holds the player weakly and does nothing.
        std::thread([queue = std::move(decodeQueue_)]() mutable { queue.reset(); }).detach();
    }
}

void ClipPlayer::load(std::filesystem::path path) {
    std::uint64_t ticket = 0;
    {
        std::lock_guard guard(lock_);
        ticket = ++latestTicket_;
        loadTicket_ = ticket;
    }
    decodeQueue_->async([weak = weak_from_this(), path = std::move(path), ticket] {
        if (auto self = weak.lock()) {
            self->loadOnQueue(path, ticket);
        }
    });
}

void ClipPlayer::setFirstFrameHandler(std::function<void()> handler) {
    decodeQueue_->async([weak = weak_from_this(), handler = std::move(handler)]() mutable {
        if (auto self = weak.lock()) {
            self->firstFrameHandler_ = std::move(handler);
        }
    });
}

void ClipPlayer::stop() {
    // Here rather than on the decode queue: a configureLag() that follows a stop (the producer
    // stopping one clip and starting the next) must not be undone by the stop running later.
    {
        std::lock_guard guard(lock_);
        ++latestTicket_;
        lag_.setConfig(std::nullopt);
        lag_.reset();
    }
    decodeQueue_->async([weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->stopOnQueue();
        }
    });
}

platform::Picture ClipPlayer::nextOutput(bool takesPicture) {
    LagController::Decision decision;
    std::shared_ptr<platform::VideoFrame> picture;
    int blockFactor = 0;
    bool wake = false;
    {
        std::lock_guard guard(lock_);
        decision = lag_.tick();
        if (decision.skip > 0) {
            // The frames waiting in the ring are skipped as well.
            pendingSkip_ += decision.skip;
            ring_.clear();
        }
        // A held frame with nothing shown yet starts with the oldest ready frame.
        if ((decision.advance != 0 || !lastServed_) && !ring_.empty()) {
            lastServed_ = std::move(ring_.front());
            ring_.pop_front();
        }
        picture = lastServed_;
        blockFactor = lag_.blockFactor();
        if (pumpAsleep_ && ring_.size() <= std::size_t(kRefillMark)) {
            pumpAsleep_ = false;
            wake = true;
        }
    }
    if (wake) {
        // On the next frame interval, as the pump ran before it slept; timed from here, so that
        // the refill's time does not depend on when the decode queue gets to it.
        decodeQueue_->asyncAfter(kFrameInterval, [weak = weak_from_this()] {
            if (auto self = weak.lock()) {
                self->wakePump();
            }
        });
    }
    if (takesPicture && !decision.pixelate && showsAsItIs(picture)) {
        // No BGRA frame of it is needed: the one kept for a held picture (and the decoder's
        // memory its picture holds) can go.
        shownPicture_.reset();
        shownFrame_.reset();
        return picture;
    }
    std::shared_ptr<platform::PixelBuffer> frame = converted(picture);
    if (!frame || !decision.pixelate) {
        return frame;
    }
    std::shared_ptr<platform::PixelBuffer> pixelated = fxPool_.take();
    if (pixelated && fxScaler_.pixelate(*frame, *pixelated, blockFactor)) {
        return pixelated;
    }
    return frame;
}

bool ClipPlayer::showsAsItIs(const std::shared_ptr<platform::VideoFrame>& picture) {
    return picture && picture->width() == kWidth && picture->height() == kHeight &&
           !platform::DisplayRotation::turns(picture->rotationDegrees()) &&
           platform::CameraPixels::canConvert(picture->view());
}

std::shared_ptr<platform::PixelBuffer> ClipPlayer::converted(
    const std::shared_ptr<platform::VideoFrame>& picture) {
    if (!picture) {
        // Stopped: what was shown goes, and with it the decoder's memory it kept.
        shownPicture_.reset();
        shownFrame_.reset();
        return nullptr;
    }
    if (picture == shownPicture_) {
        return shownFrame_;
    }
    std::shared_ptr<platform::PixelBuffer> frame = outPool_.take();
    if (!frame) {
        // Every output frame is still held: this picture is dropped and the last one stays.
        return shownFrame_;
    }
    // Upright, as the movie's display rotation says, in the same pass that fits it.
    outScaler_.scale(picture->view(), *frame, picture->rotationDegrees());
    shownPicture_ = picture;
    shownFrame_ = frame;
    return frame;
}

bool ClipPlayer::hasFrame() const {
    std::lock_guard guard(lock_);
    return lastServed_ != nullptr || !ring_.empty();
}

bool ClipPlayer::hasLoadedFrame() const {
    std::lock_guard guard(lock_);
    return readyTicket_ != 0 && readyTicket_ == latestTicket_;
}

bool ClipPlayer::isLoading() const {
    std::lock_guard guard(lock_);
    return loadTicket_ == latestTicket_ && readyTicket_ != latestTicket_ &&
           failedTicket_ != latestTicket_;
}

void ClipPlayer::noteNoFirstFrame() {
    if (awaitingFirstFrame_) {
        std::lock_guard guard(lock_);
        failedTicket_ = loadingTicket_;
    }
}

void ClipPlayer::configureLag(std::optional<LagConfig> config, int durationFrames) {
    std::lock_guard guard(lock_);
    lag_.setConfig(config);
    lag_.setDurationFrames(durationFrames);
    lag_.reset();
}

int ClipPlayer::framesForDuration(double seconds) {
    const double frames = std::round(seconds * kFramesPerSecond);
    // Written so that NaN fails the first test.
    if (!(frames >= 1.0)) {
        return 1;
    }
    if (frames >= kMaxDurationFrames) {
        return kMaxDurationFrames;
    }
    return static_cast<int>(frames);
}

int ClipPlayer::ringLength() const {
    std::lock_guard guard(lock_);
    return static_cast<int>(ring_.size());
}

void ClipPlayer::settle() {
    decodeQueue_->sync([] {});
}

void ClipPlayer::runOnDecodeQueue(std::function<void()> fn) {
    decodeQueue_->async(std::move(fn));
}

void ClipPlayer::loadOnQueue(const std::filesystem::path& path, std::uint64_t ticket) {
    ++generation_;
    loadingTicket_ = ticket;
    dropReaders();
    cyclesWithoutFrame_ = 0;
    awaitingFirstFrame_ = true;
    clipURL_ = path;
    {
        // lastServed_ stays: the previous clip's last frame bridges the gap until this one
        // delivers.
        std::lock_guard guard(lock_);
        ring_.clear();
        pendingSkip_ = 0;
        pumpAsleep_ = false;
    }
    std::unique_ptr<MovieReader> reader = openReader(path);
    if (!reader) {
        noteNoFirstFrame();
        log_.error("Failed to open clip reader for " + path.filename().string());
        // Silent until the next load: nothing to pump.
        cancelPump();
        return;
    }
    current_ = ReaderState{std::move(reader), 0};
    pumpPass();
    // The previous movie's pump may be asleep, with nothing scheduled to go on with this one.
    if (clipURL_ && !pumpItem_) {
        pumpScheduled_ = true;
        if (!sleepIfFull()) {
            schedulePump(Nanos::zero());
        }
    }
}

void ClipPlayer::stopOnQueue() {
    ++generation_;
    dropReaders();
    cyclesWithoutFrame_ = 0;
    awaitingFirstFrame_ = false;
    {
        std::lock_guard guard(lock_);
        ring_.clear();
        lastServed_.reset();
        pendingSkip_ = 0;
        pumpAsleep_ = false;
    }
    clipURL_.reset();
    cancelPump();
}

std::unique_ptr<MovieReader> ClipPlayer::openReader(const std::filesystem::path& path) {
    // Opening is synchronous here, so its result always belongs to the generation that asked.
    openAttempts_.fetch_add(1, std::memory_order_relaxed);
    std::string error;
    std::unique_ptr<MovieReader> reader = MovieReader::open(path, &error);
    if (!reader) {
        log_.error("loadTracks failed: " + (error.empty() ? std::string("no video track") : error));
    }
    return reader;
}

void ClipPlayer::schedulePump(Nanos delay) {
    auto item = std::make_shared<platform::WorkItem>([weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->pumpRun();
        }
    });
    pumpItem_ = item;
    decodeQueue_->asyncAfter(delay, std::move(item));
}

void ClipPlayer::cancelPump() {
    // Cancelled rather than left to notice the flag: a load right after a stop would otherwise
    // find the pump off, start a second one, and the old run would carry on beside it.
    pumpScheduled_ = false;
    if (pumpItem_) {
        pumpItem_->cancel();
        pumpItem_.reset();
    }
}

void ClipPlayer::pumpRun() {
    pumpItem_.reset();
    pumpRuns_.fetch_add(1, std::memory_order_relaxed);
    if (!pumpScheduled_ || !clipURL_) {
        pumpScheduled_ = false;
        return;
    }
    const int appended = pumpPass();
    if (!pumpScheduled_ || sleepIfFull()) {
        return;  // the pass gave up on the movie, or the ring is full
    }
    // Again at once while frames come; otherwise at the frame rate, so a pass that cannot decode
    // (no reader, no free buffer) never spins.
    schedulePump(appended == 0 ? kFrameInterval : Nanos::zero());
}

bool ClipPlayer::sleepIfFull() {
    std::lock_guard guard(lock_);
    if (ring_.size() < std::size_t(kRingCapacity)) {
        return false;
    }
    pumpAsleep_ = true;
    return true;
}

void ClipPlayer::wakePump() {
    // A load or stop since then has its own pump (or none).
    if (pumpScheduled_ && !pumpItem_) {
        pumpRun();
    }
}

int ClipPlayer::pumpPass() {
    drainSkips();
    int appended = 0;
    for (int round = 0; round < kRoundsPerPass; ++round) {
        if (ringLength() >= kRingCapacity || !current_) {
            break;
        }
        std::shared_ptr<platform::VideoFrame> frame = current_->reader->nextFrame();
        if (frame) {
            ++current_->framesRead;
            cyclesWithoutFrame_ = 0;
            if (!frame->view().hasPixels()) {
                frame.reset();
            }
        }
        if (frame) {
            {
                std::lock_guard guard(lock_);
                if (ring_.size() < static_cast<std::size_t>(kRingCapacity)) {
                    ring_.push_back(std::move(frame));
                }
                readyTicket_ = loadingTicket_;
            }
            ++appended;
            if (awaitingFirstFrame_) {
                awaitingFirstFrame_ = false;
                if (firstFrameHandler_) {
                    firstFrameHandler_();
                }
            }
            continue;
        }
        // No usable frame: the reader may have ended; going back to the start counts as a round.
        if (moveOnFromEndedReader()) {
            continue;
        }
        break;
    }
    return appended;
}

void ClipPlayer::drainSkips() {
    int pending = 0;
    {
        std::lock_guard guard(lock_);
        pending = pendingSkip_;
    }
    if (pending < 1) {
        return;
    }
    const int wanted = std::min(pending, kMaxSkipPerPass);
    int discarded = 0;
    while (discarded < wanted && current_) {
        if (current_->reader->nextFrame()) {
            ++current_->framesRead;
            cyclesWithoutFrame_ = 0;
            ++discarded;
            continue;
        }
        if (!moveOnFromEndedReader()) {
            break;
        }
    }
    std::lock_guard guard(lock_);
    pendingSkip_ = std::max(0, pendingSkip_ - discarded);
}

bool ClipPlayer::moveOnFromEndedReader() {
    const MovieReader::Status status = current_->reader->status();
    if (status != MovieReader::Status::Completed && status != MovieReader::Status::Failed) {
        return false;
    }
    if (status == MovieReader::Status::Failed) {
        const std::string error = current_->reader->error();
        log_.error("Clip reader failed: " + (error.empty() ? std::string("unknown") : error));
    }
    if (current_->framesRead == 0) {
        current_->reader->cancel();
        current_.reset();
        retryWithoutFrame();
        return false;
    }
    // The loop's seam: the reader that ended goes back to the start of the same movie and reads
    // on in the same pass, so the end flows straight into the beginning, on the same decoder and
    // its picture memory. A movie replaced meanwhile, or one that fails, is opened anew.
    if (status == MovieReader::Status::Completed && clipURL_ &&
        current_->reader->readsFileAt(*clipURL_) && current_->reader->rewind()) {
        current_->framesRead = 0;
        return true;
    }
    reopen();
    return false;
}

void ClipPlayer::reopen() {
    if (current_) {
        current_->reader->cancel();
        current_.reset();
    }
    if (!clipURL_) {
        return;
    }
    if (std::unique_ptr<MovieReader> reader = openReader(*clipURL_)) {
        current_ = ReaderState{std::move(reader), 0};
    } else {
        retryWithoutFrame();
    }
}

void ClipPlayer::retryWithoutFrame() {
    noteNoFirstFrame();
    ++cyclesWithoutFrame_;
    if (cyclesWithoutFrame_ == kMaxCyclesWithoutFrame) {
        // Said once: from here on the movie is tried every 2 s for as long as it stays chosen,
        // so that a folder that is unreadable for a while does not freeze the loop for good.
        const std::string name = clipURL_ ? clipURL_->filename().string() : std::string();
        log_.error("No frame from clip " + name + " after " + std::to_string(cyclesWithoutFrame_) +
                   " tries; trying again every 2 s");
    }
    auto item =
        std::make_shared<platform::WorkItem>([weak = weak_from_this(), generation = generation_] {
            if (auto self = weak.lock()) {
                self->retryOpen(generation);
            }
        });
    decodeQueue_->asyncAfter(retryDelay(cyclesWithoutFrame_), std::move(item));
}

void ClipPlayer::retryOpen(std::uint64_t generation) {
    // A load or stop since then, or a reader that came back some other way, wins.
    if (generation != generation_ || !clipURL_ || current_) {
        return;
    }
    reopen();
}

void ClipPlayer::dropReaders() {
    if (current_) {
        current_->reader->cancel();
        current_.reset();
    }
}

}  // namespace velmora::cameraext
