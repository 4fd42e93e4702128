#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "VelmoraShared/LagConfig.h"
#include "VelmoraShared/LagController.h"
#include "VelmoraShared/RandomSource.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/Picture.h"
#include "platform/PixelBuffer.h"
#include "platform/SerialQueue.h"
#include "platform/VirtualCameraIdentity.h"
#include "platform/media/BGRAScaler.h"
#include "platform/media/MovieReader.h"
#include "platform/media/PixelBufferPool.h"

namespace velmora::cameraext {

// Plays the active clip's movie as an endless, seamless stream of 1280 × 720 BGRA frames, one per
// frame-clock tick, each picture turned upright by the movie's display rotation and fitted.
// Decoding runs ahead on the player's own decode queue into a ring of at most 10 decoded
// pictures, in bursts: once the ring is full the decoder sleeps (no timer, no wake-up) until the
// frame clock has taken it down to kRefillMark pictures, then refills it back to back. The frame
// clock converts each picture to BGRA as it hands it out, once (a held picture gives the same
// frame again), into a small pool of output frames: the ring holds a third of the memory BGRA
// frames would, and a player nobody watches converts nothing. A caller that can take the
// decoder's own picture gets it instead whenever it would be shown as it is (nothing to pixelate,
// of the output's size, not turned, a format CameraPixels converts with the colours the BGRA
// scaler gives), so that the output converts it once, straight into the buffer that goes out. At
// the end of the movie the reader goes back to its start within the same decoding pass, so that
// the end flows straight into the beginning on one reader and one decoder for as long as the clip
// plays (a movie replaced on disk meanwhile is opened anew). For lag-style clips the lag engine
// holds, pixelates or skips frames. Frame buffers are made when the first frame needs one.
//
// Threads:
// - load(), stop(), configureLag(): any thread (the frame producer's control queue); load and
//   stop only post work to the decode queue and return at once.
// - nextOutput(), nextFrame(): the frame-clock queue only (it owns the pixelation scaler and pool);
// it never
//   waits for the decoder.
// - hasFrame(), ringLength(), openAttempts(): any thread.
// - Everything else (readers, pump, skip draining) runs on the decode queue.
// `lock_` guards only what the frame clock reads per tick: the ring, lastServed, the lag engine
// and the pending skip count. It is held just to copy or set those.
//
// The player must be owned by a std::shared_ptr: work on the decode queue holds it weakly, so
// work still queued when the owner lets go does nothing.
//
// A movie that gives no frame at all (it cannot be reopened, or every read of it ends without a
// picture) is retried after a delay that starts at 1/30 s and doubles up to 2 s, and then every
// 2 s until another movie is loaded or the player stops; after kMaxCyclesWithoutFrame such reads
// in a row it says so once.
class ClipPlayer final : public std::enable_shared_from_this<ClipPlayer> {
public:
    static constexpr int kWidth = platform::VirtualCameraIdentity::width;
    static constexpr int kHeight = platform::VirtualCameraIdentity::height;
    static constexpr int kFramesPerSecond = platform::VirtualCameraIdentity::framesPerSecond;
    // Frames decoded ahead at most.
    static constexpr int kRingCapacity = 10;
    // The ring's length at which a sleeping decoder wakes to refill it.
    static constexpr int kRefillMark = 4;
    // Frames one pump pass decodes at most.
    static constexpr int kRoundsPerPass = kRingCapacity;
    // Samples one pump pass discards at most to catch up after a freeze.
    static constexpr int kMaxSkipPerPass = 90;
    // BGRA output frames at most: the one on screen, those the frame's takers still hold (the
    // camera node keeps up to three, an effect one), and one being written. With none free, the
    // frame clock's picture is dropped and the previous frame shown again.
    static constexpr std::size_t kOutputFrames = 8;
    // Reads in a row that end without a frame before the player logs that the movie gives none.
    static constexpr int kMaxCyclesWithoutFrame = 8;
    // The longest wait between two tries of a movie that gives no frame, in frame intervals (2 s).
    static constexpr int kMaxRetryDelayFrames = 60;
    // The longest material framesForDuration() reports: one day.
    static constexpr int kMaxDurationFrames = kFramesPerSecond * 60 * 60 * 24;

    explicit ClipPlayer(std::shared_ptr<platform::Clock> clock = platform::SystemClock::shared(),
                        std::shared_ptr<RandomSource> lagRandom = nullptr);
    ~ClipPlayer();

    ClipPlayer(const ClipPlayer&) = delete;
    ClipPlayer& operator=(const ClipPlayer&) = delete;

    // Starts playing the movie at path from its beginning. The frame shown last stays available
    // until the new movie delivers its first frame.
    void load(std::filesystem::path path);

    // handler runs on the decode queue each time a load's first frame reaches the ring, so that
    // whoever waits for the movie need not poll for it; it must not call back into the player.
    // Applied on the decode queue: loads posted after this call see it.
    void setFirstFrameHandler(std::function<void()> handler);

    // Stops decoding and forgets the movie and every frame. The lag engine is switched off at
    // once (so a configureLag() that follows is kept); the rest happens on the decode queue.
    void stop();

    // The frame to show now, or none (empty). With takesPicture, a picture shown as it is comes
    // as the decoded picture itself, which CameraPixels::toBGRA turns into the same pixels the
    // BGRA frame would have; otherwise, and always without takesPicture, a BGRA frame. Callers
    // only read either; it may come back on later ticks.
    [[nodiscard]] platform::Picture nextOutput(bool takesPicture);

    // The frame to show now as a BGRA frame, or null.
    [[nodiscard]] std::shared_ptr<const platform::PixelBuffer> nextFrame() {
        return nextOutput(false).frame();
    }

    // True when a frame was shown already or one waits in the ring.
    [[nodiscard]] bool hasFrame() const;
    // True once the movie of the latest load has a frame ready: what a switch to it waits for.
    // Takes no frame. False again from the next load() or stop() on.
    [[nodiscard]] bool hasLoadedFrame() const;
    // True while the movie of the latest load is still on its way to its first frame: being
    // opened or decoded, neither ready nor found unplayable (it could not be opened, or a read of
    // it ended without a picture). False after a stop().
    [[nodiscard]] bool isLoading() const;

    // Applies a clip's loop style: sets the lag engine's configuration (absent: no lag) and the
    // clip's length in frames, and resets the engine, all under the lock. The engine's random
    // source stays.
    void configureLag(std::optional<LagConfig> config, int durationFrames);

    // A clip length in frames for the lag engine: seconds × 30 rounded half away from zero, at
    // least 1 and at most kMaxDurationFrames (NaN and negative lengths give 1).
    [[nodiscard]] static int framesForDuration(double seconds);

    // For tests and diagnostics: frames waiting in the ring.
    [[nodiscard]] int ringLength() const;
    // For tests and diagnostics: readers opened so far, successfully or not.
    [[nodiscard]] int openAttempts() const { return openAttempts_.load(std::memory_order_relaxed); }
    // For tests and diagnostics: decoder runs so far.
    [[nodiscard]] int pumpRuns() const { return pumpRuns_.load(std::memory_order_relaxed); }
    // For tests: returns once the decode queue has run all work that is due now (on a virtual
    // clock: everything due up to the clock's time). Never call it from the decode queue's work.
    void settle();
    // For tests: runs fn on the decode queue, after the work posted before it (a decoder that is
    // slow to deliver). Returns at once.
    void runOnDecodeQueue(std::function<void()> fn);

private:
    // A reader and how many frames it has given so far.
    struct ReaderState {
        std::unique_ptr<platform::MovieReader> reader;
        int framesRead = 0;
    };

    // All of these run on the decode queue.
    void loadOnQueue(const std::filesystem::path& path, std::uint64_t ticket);
    void stopOnQueue();
    std::unique_ptr<platform::MovieReader> openReader(const std::filesystem::path& path);
    void schedulePump(platform::Nanos delay);
    void cancelPump();
    void pumpRun();
    // True (and the pump asleep until nextFrame wakes it) when the ring is full.
    bool sleepIfFull();
    void wakePump();
    int pumpPass();
    void drainSkips();
    // After a read without a usable frame: when the current reader has ended, moves on (back to
    // the start, reopen or a delayed retry). True when it went back and reading can go on.
    bool moveOnFromEndedReader();
    void reopen();
    void retryWithoutFrame();
    // The load being decoded gave up on its first frame (for now): it is no longer loading.
    void noteNoFirstFrame();
    void retryOpen(std::uint64_t generation);
    void dropReaders();

    platform::Log log_;

    // Decode queue only.
    std::optional<ReaderState> current_;
    std::optional<std::filesystem::path> clipURL_;
    std::uint64_t generation_ = 0;
    bool pumpScheduled_ = false;
    std::shared_ptr<platform::WorkItem> pumpItem_;  // the next pump run, cancelled by stop
    int cyclesWithoutFrame_ = 0;
    bool awaitingFirstFrame_ = false;  // the current load has not delivered a frame yet
    std::function<void()> firstFrameHandler_;

    std::uint64_t loadingTicket_ = 0;  // the ticket of the load being decoded

    mutable std::mutex lock_;  // guards ring_, lastServed_, lag_, pendingSkip_ and the tickets
    // Every load() and stop() takes the next ticket; readyTicket_ is the load whose movie has
    // delivered its first frame.
    std::uint64_t latestTicket_ = 0;
    std::uint64_t readyTicket_ = 0;
    std::uint64_t loadTicket_ = 0;    // the latest load()'s
    std::uint64_t failedTicket_ = 0;  // the load whose movie gave no first frame
    bool pumpAsleep_ = false;         // the pump waits for the ring to drain to kRefillMark
    std::deque<std::shared_ptr<platform::VideoFrame>> ring_;
    std::shared_ptr<platform::VideoFrame> lastServed_;
    LagController lag_;
    int pendingSkip_ = 0;

    // Whether picture, at its own size, is the output frame as CameraPixels converts it.
    static bool showsAsItIs(const std::shared_ptr<platform::VideoFrame>& picture);

    // Frame-clock queue only.
    // The BGRA frame of a picture: the one converted last, else a new one from outPool_.
    std::shared_ptr<platform::PixelBuffer> converted(
        const std::shared_ptr<platform::VideoFrame>& picture);
    platform::BGRAScaler outScaler_;
    platform::PixelBufferPool outPool_;
    std::shared_ptr<platform::VideoFrame> shownPicture_;  // the picture shownFrame_ was made from
    std::shared_ptr<platform::PixelBuffer> shownFrame_;
    platform::BGRAScaler fxScaler_;
    platform::PixelBufferPool fxPool_;

    std::atomic<int> openAttempts_{0};
    std::atomic<int> pumpRuns_{0};

    // Last, so that it stops and joins before anything its work uses goes away.
    std::unique_ptr<platform::SerialQueue> decodeQueue_;
};

}  // namespace velmora::cameraext
