#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>

#include "Velmora/core/pictures/FrameFeed.h"
#include "Velmora/core/pictures/QueuedSinks.h"
#include "platform/Clock.h"
#include "platform/SerialQueue.h"
#include "platform/StrictTimer.h"
#include "platform/media/BGRAScaler.h"
#include "platform/media/BoundedFramePool.h"
#include "platform/media/MovieReader.h"
#include "platform/media/PixelBufferPool.h"

namespace velmora {

// Plays one movie silently and endlessly for a clip's hover preview: one decoder, whose frames
// every attached sink shows (the tile or row and its pop-out share it). It starts at once, paced
// at the movie's own frame rate (30 fps when the movie does not say) on the clock it is given, and
// starts over at the first frame after the last. Frames are BGRA, upright by the movie's display
// rotation and in its displayed aspect, scaled down to fit kMaxWidth × kMaxHeight and never up.
//
// A movie that cannot be opened, or that yields no frame in a whole pass, leaves the player idle:
// no frame is shown, nothing is reported and no work runs any more. Only video is read, so it is
// always muted.
//
// Threads: create and destroy on any one thread; attachSink/detachSink from any thread. Decoding
// runs on the player's own queue ("com.qelvarn.velmora.clipplayer"), where sinks are handed their
// frames. Destruction stops the ticks and joins the queue: sinks get nothing after it.
class ClipLoopPlayer final : public FrameFeed {
    Q_OBJECT

public:
    static constexpr int kMaxWidth = 640;
    static constexpr int kMaxHeight = 360;
    static constexpr double kFallbackRate = 30;

    explicit ClipLoopPlayer(
        std::filesystem::path movie,
        std::shared_ptr<platform::Clock> clock = platform::SystemClock::shared(),
        QObject* parent = nullptr);
    ~ClipLoopPlayer() override;

    ClipLoopPlayer(const ClipLoopPlayer&) = delete;
    ClipLoopPlayer& operator=(const ClipLoopPlayer&) = delete;

    [[nodiscard]] const std::filesystem::path& movie() const { return movie_; }

    void attachSink(std::shared_ptr<FrameSink> sink) override;
    void detachSink(const std::shared_ptr<FrameSink>& sink) override;

    // True while frames are paced out; false before the movie opened and once the player went
    // idle. Any thread.
    [[nodiscard]] bool isPlaying() const { return playing_.load(std::memory_order_acquire); }

    // For tests: returns once the queue ran all work due now.
    void settle();

private:
    // Queue only.
    void open();
    void tick();
    bool reopen();
    void goIdle();
    std::shared_ptr<const platform::PixelBuffer> convert(const platform::VideoFrame& frame);

    const std::filesystem::path movie_;
    std::atomic<bool> playing_{false};

    // Queue only.
    std::unique_ptr<platform::MovieReader> reader_;
    platform::BGRAScaler scaler_;
    platform::BoundedFramePool pool_;
    std::shared_ptr<const platform::PixelBuffer> latest_;
    QueuedSinks sinks_{[this] { return latest_; }};
    int framesThisPass_ = 0;
    std::unique_ptr<platform::StrictTimer> timer_;

    // Last: joined before anything its work uses dies.
    std::unique_ptr<platform::SerialQueue> queue_;
};

}  // namespace velmora
