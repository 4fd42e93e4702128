/*
 * Tests VelmoraDeviceSource, which publishes one virtual camera on a FakeVirtualCameraHost and,
 * while clients stream, sends frames on a 1/30 s grid timed by a VirtualClock. Host start and stop
 * calls move a streaming counter. The first start and the last stop switch the renderer's
 * streaming state, the shared ExtHeartbeat flag and the stop hook. Each timer tick asks the
 * renderer for a frame from the pixel buffer pool. The fixture's advance() moves the clock and
 * then syncs the source's timer queue, so every due tick has run before the host's sent frames are
 * read.
 */
#include "com_qelvarn_velmora_cameraext/VelmoraDeviceSource.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "VelmoraShared/ExtHeartbeat.h"
#include "platform/PixelBuffer.h"
#include "platform/media/PixelBufferPool.h"
#include "tests/support/FakeCameraSystem.h"
#include "tests/support/FakeVirtualCameraHost.h"
#include "tests/support/VirtualClock.h"

namespace velmora::cameraext {
namespace {

using platform::Nanos;
using test::FakeVirtualCameraHost;

// This is 1/30 s truncated to whole nanoseconds. The source places frames by rounding, so this
// value is only the step advance() moves by.
constexpr Nanos kInterval{33'333'333};
// Filled into each rendered frame, so the host's firstPixel shows the frame came from this
// renderer.
constexpr std::uint32_t kFrameColour = 0xFF2040A0u;

// Stands in for the frame producer: records what the frame clock tells it and renders a plain
// frame from the pool. On request it takes every frame the pool will still give and holds them,
// as slow readers would, so that the pool runs dry.
class RecordingRenderer final : public VelmoraDeviceSource::Renderer {
public:
    void setStreaming(bool streaming) override {
        std::lock_guard guard(mutex_);
        streamingCalls_.push_back(streaming);
    }

    platform::Picture renderOutgoing(platform::PixelBufferPool& pool) override {
        std::lock_guard guard(mutex_);
        ++renderCalls_;
        if (drain_) {
            // Empties the pool, so this render and later ones get nothing until releaseHeld()
            // drops the held frames.
            while (auto frame = pool.take()) {
                held_.push_back(std::move(frame));
            }
            drain_ = false;
        }
        // This is empty when the pool is dry, and the source must then send nothing for this tick.
        auto frame = pool.take();
        if (frame) {
            frame->fill(kFrameColour);
        }
        return frame;
    }

    // The next render first takes and holds every frame the pool gives.
    void drainPoolOnNextRender() {
        std::lock_guard guard(mutex_);
        drain_ = true;
    }
    std::size_t releaseHeld() {
        std::lock_guard guard(mutex_);
        const std::size_t count = held_.size();
        held_.clear();
        return count;
    }
    [[nodiscard]] std::vector<bool> streamingCalls() const {
        std::lock_guard guard(mutex_);
        return streamingCalls_;
    }
    [[nodiscard]] int renderCalls() const {
        std::lock_guard guard(mutex_);
        return renderCalls_;
    }

private:
    mutable std::mutex mutex_;  // guards the fields below
    std::vector<bool> streamingCalls_;
    std::vector<std::shared_ptr<platform::PixelBuffer>> held_;
    bool drain_ = false;
    int renderCalls_ = 0;
};

class VelmoraDeviceSourceTest : public ::testing::Test {
protected:
    // Before each test the fixture's source is already published on host_, so tests begin with a
    // camera the host can stream.
    void SetUp() override {
        VelmoraDeviceSource::Dependencies dependencies;
        dependencies.clock = clock_;
        dependencies.producer.clock = clock_;
        dependencies.producer.cameras = cameras_;
        dependencies.renderer = renderer_;
        source_ = VelmoraDeviceSource::create("Velmora", std::move(dependencies));
        source_->setOnStoppedStreaming([this] {
            std::lock_guard guard(hookMutex_);
            ++hookCalls_;
        });
        std::string error;
        ASSERT_TRUE(source_->addTo(host_, &error)) << error;
    }

    void TearDown() override {
        // Stops the frame producer before the source is destroyed. A test that already reset
        // source_ skips this.
        if (source_) {
            source_->frameProducer().stop();
        }
        source_.reset();
    }

    // Moves virtual time and lets every tick due by then run.
    void advance(Nanos by) {
        clock_->advance(by);
        source_->syncTimerQueue();
    }

    [[nodiscard]] int hookCalls() {
        std::lock_guard guard(hookMutex_);
        return hookCalls_;
    }

    // Offsets from the stream's start let grid positions be compared whatever the clock's starting
    // value.
    [[nodiscard]] std::vector<std::int64_t> presentationOffsets(std::int64_t start) const {
        std::vector<std::int64_t> offsets;
        for (const auto& frame : host_.sentFrames()) {
            offsets.push_back(frame.presentationNanos - start);
        }
        return offsets;
    }

    const std::shared_ptr<platform::VirtualClock> clock_ =
        std::make_shared<platform::VirtualClock>();
    const std::shared_ptr<test::FakeCameraSystem> cameras_ =
        std::make_shared<test::FakeCameraSystem>();
    const std::shared_ptr<RecordingRenderer> renderer_ = std::make_shared<RecordingRenderer>();
    FakeVirtualCameraHost host_;  // outlives the device source's published device
    std::mutex hookMutex_;        // guards hookCalls_
    int hookCalls_ = 0;
    std::shared_ptr<VelmoraDeviceSource> source_;
};

// Checks the identity the host sees: the source's fixed unique ID, the name given to create() and
// a 1280x720 format.
TEST_F(VelmoraDeviceSourceTest, PublishesTheCameraIdentity) {
    const auto spec = host_.publishedSpec();
    ASSERT_TRUE(spec.has_value());
    EXPECT_EQ(spec->uniqueID, "5E1F0A2B-0001-4000-A000-7B3D9E4F6A02");
    EXPECT_EQ(spec->localizedName, "Velmora");
    EXPECT_EQ(spec->width, 1280);
    EXPECT_EQ(spec->height, 720);
    EXPECT_EQ(source_->displayName(), "Velmora");
}

// The producer's first evaluation (which may open a clip: loading the movie libraries and decoding
// ahead) waits for the camera to be published, and a second publication does not start it again.
TEST_F(VelmoraDeviceSourceTest, TheProducerStartsOnceTheCameraIsPublished) {
    VelmoraDeviceSource::Dependencies dependencies;
    dependencies.clock = clock_;
    dependencies.producer.clock = clock_;
    dependencies.producer.cameras = cameras_;
    dependencies.renderer = std::make_shared<RecordingRenderer>();
    source_.reset();  // one device on the host at a time
    auto source = VelmoraDeviceSource::create("Velmora", std::move(dependencies));
    // Before addTo, the producer has not evaluated even once, however long it is left to settle.
    source->frameProducer().settle();
    EXPECT_EQ(source->frameProducer().evaluations(), 0);

    std::string error;
    ASSERT_TRUE(source->addTo(host_, &error)) << error;
    source->frameProducer().settle();
    EXPECT_EQ(source->frameProducer().evaluations(), 1);

    // Withdrawing and publishing the same source again leaves the evaluation count at one.
    source->removeFromHost();
    ASSERT_TRUE(source->addTo(host_, &error)) << error;
    source->frameProducer().settle();
    EXPECT_EQ(source->frameProducer().evaluations(), 1);
    source->frameProducer().stop();
}

TEST_F(VelmoraDeviceSourceTest, AddFailureReportsTheErrorAndRemovalWithdraws) {
    // removeFromHost withdraws the device, so the host counts one withdrawal and has no device for
    // startStream.
    source_->removeFromHost();
    EXPECT_FALSE(host_.publishedSpec().has_value());
    EXPECT_EQ(host_.withdrawals(), 1);
    EXPECT_FALSE(host_.startStream());  // nobody to start

    host_.setAddFailure("the service refused the device");
    std::string error;
    // A refused add returns false, puts the host's message in error and publishes nothing.
    EXPECT_FALSE(source_->addTo(host_, &error));
    EXPECT_EQ(error, "the service refused the device");
    EXPECT_FALSE(host_.publishedSpec().has_value());

    host_.setAddFailure(std::nullopt);
    EXPECT_TRUE(source_->addTo(host_, &error));
    EXPECT_TRUE(host_.publishedSpec().has_value());

    source_.reset();  // destruction withdraws too
    EXPECT_FALSE(host_.publishedSpec().has_value());
    EXPECT_EQ(host_.withdrawals(), 2);
}

TEST_F(VelmoraDeviceSourceTest, TwoClientsShareOneFrameClock) {
    ASSERT_FALSE(ExtHeartbeat::isStreaming());
    ASSERT_TRUE(host_.startStream());
    EXPECT_TRUE(ExtHeartbeat::isStreaming());
    // Only the first start writes the flag: a second start leaves a hand-cleared flag alone.
    ExtHeartbeat::setStreaming(false);
    ASSERT_TRUE(host_.startStream());
    EXPECT_FALSE(ExtHeartbeat::isStreaming());
    ExtHeartbeat::setStreaming(true);
    // Each host start adds one client and calls setStreaming(true) on the renderer, yet both
    // clients are served by one timer.
    EXPECT_EQ(source_->streamingCounter(), 2u);
    EXPECT_EQ(renderer_->streamingCalls(), (std::vector<bool>{true, true}));

    // One timer: tick 0 at once, then one frame per interval.
    advance(Nanos(0));
    // advance(0) runs tick 0, and three interval steps add three more: 4 frames in all, not the 8
    // two timers would give.
    for (int i = 0; i < 3; ++i) {
        advance(kInterval);
    }
    EXPECT_EQ(host_.sentFrames().size(), 4u);

    // Dropping to one client changes neither the flag, the renderer nor the hook, and frames keep
    // coming.
    ASSERT_TRUE(host_.stopStream());
    EXPECT_EQ(source_->streamingCounter(), 1u);
    EXPECT_TRUE(ExtHeartbeat::isStreaming());
    EXPECT_EQ(renderer_->streamingCalls(), (std::vector<bool>{true, true}));
    EXPECT_EQ(hookCalls(), 0);
    advance(kInterval);
    EXPECT_EQ(host_.sentFrames().size(), 5u);

    // The last stop clears the flag, calls setStreaming(false) once and runs the stop hook, and no
    // tick sends a frame after it.
    ASSERT_TRUE(host_.stopStream());
    EXPECT_EQ(source_->streamingCounter(), 0u);
    EXPECT_FALSE(ExtHeartbeat::isStreaming());
    EXPECT_EQ(renderer_->streamingCalls(), (std::vector<bool>{true, true, false}));
    EXPECT_EQ(hookCalls(), 1);
    for (int i = 0; i < 3; ++i) {
        advance(kInterval);
    }
    EXPECT_EQ(host_.sentFrames().size(), 5u);
}

TEST_F(VelmoraDeviceSourceTest, StopWithoutStartIsALastStop) {
    // Set by hand so that the stop can be seen to clear it.
    ExtHeartbeat::setStreaming(true);
    // The counter stays at 0 instead of wrapping below zero, and the stop is handled as a last
    // stop.
    ASSERT_TRUE(host_.stopStream());
    EXPECT_EQ(source_->streamingCounter(), 0u);
    EXPECT_FALSE(ExtHeartbeat::isStreaming());
    EXPECT_EQ(renderer_->streamingCalls(), (std::vector<bool>{false}));
    EXPECT_EQ(hookCalls(), 1);
    advance(kInterval);
    advance(kInterval);
    EXPECT_TRUE(host_.sentFrames().empty());
}

TEST_F(VelmoraDeviceSourceTest, PresentationTimeIsRoundedHalfAwayFromZero) {
    struct Case {
        std::int64_t start;
        std::int64_t index;
        std::int64_t expected;
    };
    constexpr std::int64_t kDay = 30LL * 86'400;  // frames in a day
    for (const Case& c : {
             Case{1'000'000'000, 0, 1'000'000'000},
             Case{1'000'000'000, 1, 1'033'333'333},  // 33 333 333.33 rounds down
             Case{1'000'000'000, 2, 1'066'666'667},  // 66 666 666.67 rounds up
             Case{1'000'000'000, 3, 1'100'000'000},
             Case{7, 29, 7 + 966'666'667},
             Case{7, 30, 1'000'000'007},
             Case{0, kDay * 365 * 200 + 1, 86'400LL * 365 * 200 * 1'000'000'000 + 33'333'333},
         }) {
        // The last case asks for 200 years of frames plus one. Index times 10^9 would be about
        // 1.9e20, past the int64 range, while the expected 6.3072e18 plus one frame still fits. So
        // the computation must neither overflow nor pass through a double, which cannot hold that
        // value exactly.
        EXPECT_EQ(VelmoraDeviceSource::presentationNanos(c.start, c.index), c.expected)
            << c.start << " + " << c.index << "/30 s";
    }
}

TEST_F(VelmoraDeviceSourceTest, FramesLieOnTheExactGridWhateverTheTimerDoes) {
    // Read before the stream starts, since frame 0 is expected exactly at this time.
    const std::int64_t start = clock_->now().count();
    ASSERT_TRUE(host_.startStream());
    advance(Nanos(0));
    advance(kInterval);
    advance(kInterval);
    // A tick late by more than one interval is not repeated, yet its frame takes the next grid
    // position, not the time the tick ran.
    advance(kInterval * 7 / 2);
    // One more interval gives grid position 4, so there are five frames in all, each one grid step
    // after the last.
    advance(kInterval);

    EXPECT_EQ(presentationOffsets(start),
              (std::vector<std::int64_t>{0, 33'333'333, 66'666'667, 100'000'000, 133'333'333}));
    // Every frame keeps the published 1280x720 size and the renderer's fill colour.
    for (const auto& frame : host_.sentFrames()) {
        EXPECT_EQ(frame.width, 1280);
        EXPECT_EQ(frame.height, 720);
        EXPECT_EQ(frame.firstPixel, kFrameColour);
    }
}

TEST_F(VelmoraDeviceSourceTest, TickWithoutABufferSendsNothingAndKeepsTheGrid) {
    const std::int64_t start = clock_->now().count();
    ASSERT_TRUE(host_.startStream());
    advance(Nanos(0));
    ASSERT_EQ(host_.sentFrames().size(), 1u);

    // The next render takes and holds every pool buffer, so this tick and the next both find the
    // pool empty, and each logs one line.
    renderer_->drainPoolOnNextRender();
    testing::internal::CaptureStderr();
    advance(kInterval);
    advance(kInterval);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, "Velmora: out of pixel buffers\nVelmora: out of pixel buffers\n");
    EXPECT_EQ(host_.sentFrames().size(), 1u);
    // The pool gave exactly kPoolAllocationThreshold buffers before running dry.
    EXPECT_EQ(renderer_->releaseHeld(), VelmoraDeviceSource::kPoolAllocationThreshold);

    // With the buffers dropped, the next tick sends again at grid position 1, because the two
    // empty ticks used up no position.
    advance(kInterval);
    EXPECT_EQ(presentationOffsets(start), (std::vector<std::int64_t>{0, 33'333'333}));
}

TEST_F(VelmoraDeviceSourceTest, RestartBeginsANewGrid) {
    ASSERT_TRUE(host_.startStream());
    advance(Nanos(0));
    // A jump of two intervals gives two more frames here, so three are sent before the stop.
    advance(kInterval * 2);
    ASSERT_TRUE(host_.stopStream());
    ASSERT_EQ(host_.sentFrames().size(), 3u);

    advance(Nanos(500'000'001));
    const std::int64_t restart = clock_->now().count();
    ASSERT_TRUE(host_.startStream());
    advance(Nanos(0));
    advance(kInterval);
    const auto frames = host_.sentFrames();
    ASSERT_EQ(frames.size(), 5u);
    // The second stream's frames are counted from its own start time.
    EXPECT_EQ(frames[3].presentationNanos, restart);
    EXPECT_EQ(frames[4].presentationNanos, restart + 33'333'333);
    // Only the one last stop so far ran the hook; the restart did not.
    EXPECT_EQ(hookCalls(), 1);
}

TEST_F(VelmoraDeviceSourceTest, CancelledTimerSendsNoMoreFrames) {
    ASSERT_TRUE(host_.startStream());
    advance(Nanos(0));
    source_->cancelTimer();
    advance(kInterval);
    advance(kInterval);
    EXPECT_EQ(host_.sentFrames().size(), 1u);
    // Cancelling the timer stops the frames but leaves the client counted.
    EXPECT_EQ(source_->streamingCounter(), 1u);
}

TEST_F(VelmoraDeviceSourceTest, DestroyingWhileStreamingStopsTheClock) {
    ASSERT_TRUE(host_.startStream());
    advance(Nanos(0));
    const int rendered = renderer_->renderCalls();
    source_->frameProducer().stop();
    source_.reset();
    EXPECT_FALSE(host_.publishedSpec().has_value());
    // advance() would use source_, which is gone, so the clock is moved directly, and no render
    // may follow.
    clock_->advance(kInterval);
    clock_->advance(kInterval);
    EXPECT_EQ(renderer_->renderCalls(), rendered);
}

}  // namespace
}  // namespace velmora::cameraext
